#pragma once

#include "logic/timetable/week_timetable_state.h"
#include "ui/timetable/timetable_cell.h"

#include <QAbstractTableModel>
#include <QPersistentModelIndex>

#include <optional>

// One teacher's or one class's week as a table for TimetableGridView: a row per work day (its name in
// the vertical header), a column per period (number and timing in the horizontal header). Cells are
// described for TimetableCellDelegate from the week state: the placed card, the unavailable cell, the
// status colour of the carried lesson or of a dragged one hovering there, the free-place marks and
// the carry frame.
class WeekGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit WeekGridModel(WeekTimetableState* state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static int dayOf(const QModelIndex& index) { return index.row(); }
    static int periodOf(const QModelIndex& index) { return index.column(); }

    // The entry the cell shows: the shown teacher's (teacher view) or the class's occupant.
    const SlotEntry* entryAt(int day, int period) const;
    // The teacher of the cell: the shown teacher, or the occupant's row (class view); none when empty.
    std::optional<QString> cellTeacher(int day, int period) const;
    // Where a lesson dropped at the cell goes: the shown teacher, or the class cell's target teacher.
    std::optional<QString> targetTeacher(int day, int period, const Lesson& lesson) const;
    bool isAvailable(int day, int period) const;
    // The acceptance rule: the block fits the target teacher's row there.
    bool accepts(int day, int period, const Lesson& lesson) const;
    // The carried payload when it carries `lesson`, else none.
    const DraggableLessonData* movingOf(const Lesson& lesson) const;

    // A dragged lesson hovering over a cell (not carried): that cell shows its status.
    void setDragCandidate(std::optional<Lesson> lesson, const QModelIndex& at);
    // The block being dragged: drawn faded.
    void setDragSource(std::optional<std::pair<int, int>> cell);

    void refresh();

private:
    TimetableCell cellAt(int day, int period) const;

    WeekTimetableState* m_state;
    std::optional<Lesson> m_candidate;
    QPersistentModelIndex m_candidateAt;
    std::optional<std::pair<int, int>> m_dragSource;
};
