#pragma once

#include "data/models/teacher.h"
#include "data/services/database_service.h"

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
    const Json& slotAt(int row) const { return _slots.at(row); }
    int rowOf(const QString& id) const { return _rowById.value(id, -1); }

private:
    ScheduleSlotRows _slots;
    QStringList _texts;
    QList<QStringList> _classes;
    QHash<QString, int> _rowById;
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
    std::optional<int> _day;
    std::optional<QStringList> _classes;
    QString _except;
    QString _chosen;
    QColor _tint;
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
    QDate swapDate() const { return _date; }
    QString reasonText() const;

    QCheckBox* showAllBox() const { return _showAll; }
    QPushButton* saveButton() const { return _save; }
    QLineEdit* reasonField() const { return _reason; }
    QLabel* firstEmptyText() const { return _firstEmpty; }
    QLabel* secondEmptyText() const { return _secondEmpty; }
    QListView* firstPane() const { return _firstView; }
    QListView* secondPane() const { return _secondView; }

private:
    void _refresh();

    QDate _date;
    int _day = 0;
    SwapSlotModel* _model = nullptr;
    SwapPaneFilter* _firstFilter = nullptr;
    SwapPaneFilter* _secondFilter = nullptr;
    QString _first;
    QString _second;

    QCheckBox* _showAll = nullptr;
    QListView* _firstView = nullptr;
    QListView* _secondView = nullptr;
    QStackedWidget* _firstStack = nullptr;
    QStackedWidget* _secondStack = nullptr;
    QLabel* _firstEmpty = nullptr;
    QLabel* _secondEmpty = nullptr;
    QLabel* _secondHeader = nullptr;
    QLineEdit* _reason = nullptr;
    QPushButton* _save = nullptr;
};
