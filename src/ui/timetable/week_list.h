#pragma once

#include "logic/timetable/week_timetable_state.h"

#include <QAbstractListModel>
#include <QListView>
#include <QMetaType>
#include <QStyledItemDelegate>

// One row of the list beside a week grid: a teacher (with his padlock and quota) or a class.
struct WeekListRow {
    QString id;
    QString name;
    QString subjectLine;  // teachers: the main subject, else the first of his subjects
    int count = 0;        // teachers: placed periods; classes: distinct busy cells
    bool countOver = false;  // above the teacher's target: red
    bool selected = false;
    bool locked = false;     // the teacher's timetable lock
    bool teacher = true;
};
Q_DECLARE_METATYPE(WeekListRow)

inline constexpr int WeekListRowRole = Qt::UserRole + 60;

// The teachers (teacher view) or classes (class view) of the providers, with their counts from the
// editing core; refreshed on every change of the map, the selection or the lists.
class WeekListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit WeekListModel(WeekTimetableState* state, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    WeekListRow rowAt(int row) const;
    // The row of the teacher or class whose week is shown, or -1.
    int selectedRow() const;
    void refresh();

    // The subject line of a teacher: his main subject, else the first of the list among his subjects.
    static QString subjectLineOf(const Teacher& teacher, const QList<SubjectModel>& subjects);

private:
    WeekTimetableState* m_state;
    int m_rows = 0;
};

// Paints a list row: 60 px, the padlock at the start side (teachers), the name cell, the count cell.
class WeekListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kPadlockWidth = 36;
    static constexpr int kCountWidth = 56;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The padlock's rectangle inside a row's rectangle.
    static QRect padlockRect(const QRect& row, Qt::LayoutDirection direction);
    // A class name in at most `most` lines of `width` in `font`: broken at its blanks (a word wider than
    // the line anywhere), the last line shortened with "…" when the name needs more.
    static QStringList nameLines(const QString& name, const QFont& font, int width, int most);
};

// The list view: a tap on a teacher's padlock asks for the lock toggle and selects nothing; a tap
// elsewhere chooses the row. From the keyboard it is a list: Tab reaches it, its current row shows the
// focus frame, the arrow keys (and Home, End, Page Up and Down) choose the row they move to, and Enter
// or Space chooses the current row.
class WeekListView : public QListView {
    Q_OBJECT
public:
    explicit WeekListView(QWidget* parent = nullptr);

signals:
    void rowChosen(int row);
    void padlockTapped(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QPersistentModelIndex m_pressed;
};
