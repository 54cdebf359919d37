#pragma once

#include "logic/timetable/timetable_editor.h"
#include "ui/timetable/timetable_cell.h"

#include <QAbstractTableModel>
#include <QList>
#include <QVector>

#include <optional>

class MasterTimetableState;

// The master timetable as a table: one row per teacher of the provider, then the vacant-lesson rows
// that hold placed vacant lessons (as many as the busiest period needs); column 0 the row head, 1 the placed count, then one column per
// day and period. Cells are described for TimetableCellDelegate. The carried (or dragged) lesson's
// status at every cell is computed once per change and kept; hover changes repaint single cells.
class MasterGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kHeadColumn = 0;
    static constexpr int kQuotaColumn = 1;
    static constexpr int kFirstCellColumn = 2;

    explicit MasterGridModel(MasterTimetableState* state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The row's teacher (the placeholders "غير محدد", "غير محدد 2", … for the vacant rows).
    const Teacher& teacherAt(int row) const { return m_rows.at(row); }
    int rowOfTeacher(const QString& teacherId) const;
    // Column ↔ (day, period); cell i is day i div P, period i mod P.
    int dayOf(int column) const { return (column - kFirstCellColumn) / periods(); }
    int periodOf(int column) const { return (column - kFirstCellColumn) % periods(); }
    int columnOf(int day, int period) const { return kFirstCellColumn + day * periods() + period; }
    bool isCell(const QModelIndex& index) const { return index.isValid() && index.column() >= kFirstCellColumn; }

    // The lesson whose status the cells show: the carried lesson, else a dragged one.
    void setDraggedLesson(std::optional<Lesson> lesson);
    const std::optional<Lesson>& draggedLesson() const { return m_dragged; }
    void setHoveredCell(const QModelIndex& index);
    // The status of the carried (or dragged) lesson at a cell; none without such a lesson.
    std::optional<int> statusAt(int row, int day, int period) const;
    // The block being dragged, drawn faded.
    void setDragSource(std::optional<QString> cellKey);

    // Rebuilds rows and statuses (teachers, load, edits).
    void refresh();

    // The placeholder teacher of vacant row n (from 1).
    // What a lesson without a teacher is called, on the vacant row and wherever its teacher is named.
    static inline const QString kVacantName = QStringLiteral("غير محدد");
    static Teacher vacantRowTeacher(int n = 1);

private:
    int periods() const;
    const Lesson* statusLesson() const;
    void recomputeStatuses();
    void repaintCells();
    TimetableCell cellAt(int row, int column) const;

    MasterTimetableState* m_state;
    QList<Teacher> m_rows;
    std::optional<Lesson> m_dragged;
    QVector<qint8> m_status;  // per row × cell, −1 without a lesson
    QVector<bool> m_fits;     // the block fits there (_isTeacherAvailableBlock)
    QPersistentModelIndex m_hovered;
    std::optional<QString> m_dragSource;
};
