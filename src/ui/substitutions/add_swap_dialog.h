#pragma once

#include "data/models/teacher.h"
#include "data/services/substitutions_repository.h"

#include <QAbstractListModel>
#include <QDate>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

// Every slot of the timetable as one row each (by day, then period), with the texts the panes show.
class SwapSlotModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, DayRole, ClassesRole };

    SwapSlotModel(ScheduleSlotRows slotRows, const QStringList& workDays, const QHash<QString, QString>& teacherNames,
                  const QHash<QString, QString>& classNames, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Json& slotAt(int row) const { return m_slots.at(row); }
    int rowOf(const QString& id) const { return m_rowById.value(id, -1); }

private:
    ScheduleSlotRows m_slots;
    QStringList m_texts;
    QList<QStringList> m_classes;
    QHash<QString, int> m_rowById;
};

// One pane's view of the slots: the day (unless the whole week is shown), and for the second pane the
// slots other than the first choice that share one of its classes. The chosen row carries the radio mark.
class SwapPaneFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setDay(std::optional<int> day);
    // None: no class required (first pane); else rows sharing one of these classes, without `exceptId`.
    void setClassFilter(std::optional<QStringList> classes, const QString& exceptId);
    void setChosen(const QString& id, const QColor& tint);

    QVariant data(const QModelIndex& index, int role) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    std::optional<int> m_day;
    std::optional<QStringList> m_classes;
    QString m_except;
    QString m_chosen;
    QColor m_tint;
};

// The add-swap dialog: two slots that share a class on the swap date's weekday (or any day, with the
// tick box), and a reason. It answers accepted only with both chosen.
class AddSwapDialog : public QDialog {
    Q_OBJECT
public:
    AddSwapDialog(QWidget* parent, QDate swapDate, int dayPosition, ScheduleSlotRows slotRows, const QStringList& workDays,
                  const QHash<QString, QString>& teacherNames, const QHash<QString, QString>& classNames, QColor accent);

    // "⚠️ <day> ليس من أيام العمل في المدرسة.\nأيام العمل: …", or none on a work day.
    static std::optional<QString> nonWorkDayMessage(const QDate& date, const QStringList& workDays);
    // Whether two slots' lessons share a class id (compared as stored; a missing list is empty).
    static bool sharesClass(const Json& first, const Json& second);

    QStringList firstPaneIds() const;
    QStringList secondPaneIds() const;
    void chooseFirst(const QString& slotId);
    void chooseSecond(const QString& slotId);
    void setShowAllDays(bool all);

    std::optional<Json> firstChoice() const;
    std::optional<Json> secondChoice() const;
    QDate swapDate() const { return m_date; }
    QString reasonText() const;

    QCheckBox* showAllBox() const { return m_showAll; }
    QPushButton* saveButton() const { return m_save; }
    QLineEdit* reasonField() const { return m_reason; }
    QLabel* firstEmptyText() const { return m_firstEmpty; }
    QLabel* secondEmptyText() const { return m_secondEmpty; }
    QListView* firstPane() const { return m_firstView; }
    QListView* secondPane() const { return m_secondView; }

private:
    void _refresh();
    // Makes the row of `id` the selection of `view` (none when it is not listed or `id` is empty).
    void selectChosen(QListView* view, const QString& id);

    QDate m_date;
    int m_day = 0;
    SwapSlotModel* m_model = nullptr;
    SwapPaneFilter* m_firstFilter = nullptr;
    SwapPaneFilter* m_secondFilter = nullptr;
    QString m_first;
    QString m_second;
    bool m_syncing = false;  // the selections follow the choices, not the other way round

    QCheckBox* m_showAll = nullptr;
    QListView* m_firstView = nullptr;
    QListView* m_secondView = nullptr;
    QStackedWidget* m_firstStack = nullptr;
    QStackedWidget* m_secondStack = nullptr;
    QLabel* m_firstEmpty = nullptr;
    QLabel* m_secondEmpty = nullptr;
    QLabel* m_secondHeader = nullptr;
    QLineEdit* m_reason = nullptr;
    QPushButton* m_save = nullptr;
};
