/*
 * Table model of the master timetable. It has one row per teacher plus numbered vacant rows for
 * slots held by vacant ids, then a head column, a quota column and one column per day-period pair
 * from kFirstCellColumn on. It listens to the state and the editor, rebuilds its rows in refresh,
 * and in recomputeStatuses caches each cell's slot status and block fit for the carried lesson, or
 * else the dragged one. cellAt and data read those caches to build cell looks, tints and tooltips.
 * Hover and drag-source changes only repaint cells.
 */
#include "ui/timetable/master_grid_model.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"

#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/master_timetable_state.h"
#include "logic/timetable/timetable_lock_actions.h"
#include "ui/timetable/timetable_cell.h"

#include <QColor>

namespace {

// Carry-mode tints keyed by the editor's slot status. slotWrongTeacher has no case here, so like
// any other unlisted status it gets an invalid QColor and no tint.
QColor carriedColor(int status) {
    switch (status) {
    case slotFree: return QColor(0xB2, 0xFF, 0x59, 128);  // light green accent
    case slotClassConflict: return QColor(0xF4, 0x43, 0x36, 102);
    case slotOccupied: return QColor(0xFF, 0x98, 0x00, 102);
    case slotUnavailable: return theme::colors::unavailableCell();
    default: return QColor();
    }
}

// Drag tints, which unlike carriedColor include slotWrongTeacher.
QColor draggedColor(int status) {
    switch (status) {
    case slotFree: return QColor(0x4C, 0xAF, 0x50, 77);
    case slotClassConflict: return QColor(0xF4, 0x43, 0x36, 77);
    case slotOccupied: return QColor(0xFF, 0x98, 0x00, 77);
    case slotWrongTeacher: return QColor(0xB7, 0x1C, 0x1C, 128);
    case slotUnavailable: return theme::colors::unavailableCell();
    default: return QColor();
    }
}

}  // namespace

MasterGridModel::MasterGridModel(MasterTimetableState* state, QObject* parent)
    : QAbstractTableModel(parent), m_state(state) {
    // Registering the types lets TimetableCell and TimetableRowHead travel in QVariant roles.
    qRegisterMetaType<TimetableCell>();
    qRegisterMetaType<TimetableRowHead>();
    // Slot map, carried lesson and teacher list changes can change rows or statuses, so they
    // refresh. Highlight and store-filter changes only affect what data returns, so they just
    // repaint.
    connect(&state->editor(), &TimetableEditor::slotMapChanged, this, &MasterGridModel::refresh);
    connect(state, &MasterTimetableState::carriedLessonChanged, this, &MasterGridModel::refresh);
    connect(state, &MasterTimetableState::highlightsChanged, this, &MasterGridModel::repaintCells);
    connect(state, &MasterTimetableState::storeFilterChanged, this, &MasterGridModel::repaintCells);
    connect(&state->teachers(), &ChangeNotifier::changed, this, &MasterGridModel::refresh);
    refresh();
}

// Vacant row 1 carries kVacantName alone, and from 2 on the name gets a suffix: n = 3 gives
// kVacantName + " 3". Its target is 0, and data counts 0 placed lessons for it, so its quota never
// turns red.
Teacher MasterGridModel::vacantRowTeacher(int n) {
    QString name = kVacantName;
    if (n > 1)
        name += QLatin1Char(' ') + QString::number(n);
    Teacher t{.id = vacantRowId(n), .name = name};
    t.color = theme::css(theme::colors::unknownColour());
    t.targetPeriods = 0;
    t.maxPeriodsPerDay = 6;
    return t;
}

// At least 1, so the c / P and c % P below never divide by zero. columnCount uses the raw count
// clamped at 0, so zero periods per day means no cell columns at all.
int MasterGridModel::periods() const { return std::max(1, m_state->editor().periodsPerDay()); }

int MasterGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int MasterGridModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return kFirstCellColumn + int(m_state->editor().days().size()) * std::max(0, m_state->editor().periodsPerDay());
}

// A linear search by id; -1 when no row has that id.
int MasterGridModel::rowOfTeacher(const QString& teacherId) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == teacherId)
            return i;
    return -1;
}

const Lesson* MasterGridModel::statusLesson() const {
    // A carried lesson takes precedence, so a drag in progress does not change the statuses while
    // something is carried.
    if (const auto& carried = m_state->carriedLesson())
        return &carried->lesson;
    return m_dragged ? &*m_dragged : nullptr;
}

void MasterGridModel::refresh() {
    QList<Teacher> rows = m_state->teachers().teachers();
    int vacantRows = 0;
    // The vacant row count is the highest vacant number in the slot map, so entries for vacant 1
    // and 3 produce rows 1, 2 and 3.
    m_state->editor().slotMap().forEach(
        [&](const SlotEntry& e) { vacantRows = std::max(vacantRows, vacantRowNumber(e.teacherId)); });
    for (int n = 1; n <= vacantRows; ++n)
        rows.append(vacantRowTeacher(n));
    const int columns = columnCount();
    // The shape is the same when the ids match in order and the status cache still has rows ×
    // cells entries. Then a repaint is enough; otherwise the model is reset, with the rows
    // replaced between begin and end.
    bool sameShape = rows.size() == m_rows.size() && m_status.size() == rows.size() * std::max(0, columns - kFirstCellColumn);
    for (qsizetype i = 0; sameShape && i < rows.size(); ++i)
        sameShape = rows[i].id == m_rows[i].id;
    if (!sameShape) {
        beginResetModel();
        m_rows = rows;
        recomputeStatuses();
        endResetModel();
        return;
    }
    m_rows = rows;
    recomputeStatuses();
    repaintCells();
}

void MasterGridModel::repaintCells() {
    // One dataChanged covers the whole table; nothing is emitted when there are no rows.
    if (!m_rows.isEmpty() && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void MasterGridModel::recomputeStatuses() {
    const int cells = std::max(0, columnCount() - kFirstCellColumn);
    // Every cell first holds -1 and false, which is what is left when there is no lesson, and
    // statusAt then answers nullopt.
    m_status.fill(-1, m_rows.size() * cells);
    m_fits.fill(false, m_rows.size() * cells);
    const Lesson* lesson = statusLesson();
    if (!lesson)
        return;
    const TimetableEditor& ed = m_state->editor();
    const int duration = std::max(1, lesson->duration);
    const int P = periods();
    for (int r = 0; r < m_rows.size(); ++r)
        for (int c = 0; c < cells; ++c) {
            // Cell c maps to day c / P and period c % P: with P = 7, c = 9 is day 1, period 2. The
            // cache index is row × cells + c.
            const int d = c / P, p = c % P;
            const qsizetype i = qsizetype(r) * cells + c;
            m_status[i] = qint8(ed._checkSlotStatus(m_rows[r].id, d, p, *lesson));
            // The fit checks the teacher's availability for the lesson's whole duration starting
            // at p, with a duration of at least 1.
            m_fits[i] = ed._isTeacherAvailableBlock(m_rows[r].id, d, p, duration);
        }
}

std::optional<int> MasterGridModel::statusAt(int row, int day, int period) const {
    const int cells = std::max(0, columnCount() - kFirstCellColumn);
    const qsizetype i = qsizetype(row) * cells + day * periods() + period;
    // nullopt for a negative row, an index outside the cache, or a cell with no status.
    if (row < 0 || i < 0 || i >= m_status.size() || m_status[i] < 0)
        return std::nullopt;
    return m_status[i];
}

void MasterGridModel::setDraggedLesson(std::optional<Lesson> lesson) {
    // While a lesson is carried, statusLesson ignores the dragged one, so the statuses stay those
    // of the carried lesson.
    m_dragged = std::move(lesson);
    recomputeStatuses();
    repaintCells();
}

void MasterGridModel::setDragSource(std::optional<QString> cellKey) {
    // No repaint when the drag source is unchanged.
    if (m_dragSource == cellKey)
        return;
    m_dragSource = std::move(cellKey);
    repaintCells();
}

void MasterGridModel::setHoveredCell(const QModelIndex& idx) {
    if (QModelIndex(m_hovered) == idx)
        return;
    // Only the previous and the new hovered cell are repainted.
    const QModelIndex old = m_hovered;
    m_hovered = idx;
    if (old.isValid())
        emit dataChanged(old, old);
    if (idx.isValid())
        emit dataChanged(idx, idx);
}

TimetableCell MasterGridModel::cellAt(int row, int column) const {
    const TimetableEditor& ed = m_state->editor();
    const Teacher& teacher = m_rows.at(row);
    const int d = dayOf(column), p = periodOf(column);
    const int cells = columnCount() - kFirstCellColumn;
    // The same cell index as in recomputeStatuses; the size checks below treat an index past the
    // cache as no status and no fit.
    const qsizetype i = qsizetype(row) * cells + (column - kFirstCellColumn);
    TimetableCell cell;
    // periodNumber is 1-based, and dayStart marks the first period of each day.
    cell.dayStart = p == 0;
    cell.periodNumber = p + 1;
    cell.dayName = d < ed.days().size() ? ed.days().at(d) : QString();
    const bool available = ed._isTeacherAvailable(teacher.id, d, p);
    // A row kept aside shows where the grid holds nothing else for the teacher.
    const SlotEntry* slot = ed.occupantAt(teacher.id, d, p);
    const auto& carried = m_state->carriedLesson();
    const int status = i < m_status.size() ? m_status[i] : -1;
    const bool fits = i < m_fits.size() && m_fits[i];
    const bool hovered = QModelIndex(m_hovered) == index(row, column);
    // Background priority: unavailable first, then a carried lesson that fits with a known status,
    // then the hovered cell during a drag with nothing carried, then the neutral ground on each
    // day's first period.
    if (!available)
        cell.background = theme::colors::unavailableCell();
    else if (carried && fits && status >= 0)
        cell.background = carriedColor(status);
    else if (!carried && m_dragged && hovered && status >= 0)
        cell.background = draggedColor(status);
    else if (p == 0)
        cell.background = theme::colors::neutralGround();
    // A free marker uses the same conditions as those tints, but only for slotFree.
    const bool showsStatus = status == slotFree && ((carried && fits) || (!carried && m_dragged && hovered));

    if (available && slot) {
        cell.content = TimetableCell::Content::Block;
        // The subject colour is used when present, grey otherwise, and it is always forced opaque.
        cell.blockColor = slot->lesson && !slot->lesson->subjectColor.isEmpty() ? QColor(slot->lesson->subjectColor)
                                                                                : QColor(0x99, 0x99, 0x99);
        cell.blockColor.setAlpha(255);
        if (slot->lesson)
            for (const SlotClassRef& c : slot->lesson->classes)
                cell.classNames << c.name;
        cell.slotLocked = slot->locked();
        cell.partnerView = slot->isPartnerView;
        cell.keptAside = slot->keptAside;
        // A block is drawn from its first period, or from any period when it is kept aside.
        cell.blockStart = slot->keptAside || ed.blockStartAt(teacher.id, d, p) == p;
        const QString key = MasterTimetableState::slotKey(teacher.id, d, p);
        cell.justPlaced = m_state->lastPlacedCellKey() == key;
        cell.dragSource = m_dragSource && *m_dragSource == key;
    } else if (!available) {
        // An unavailable cell shows the reason that the teacher's unavailable slots give for this
        // day and period, when there is one.
        cell.content = TimetableCell::Content::Locked;
        cell.knownTeacher = ed.teacherById(teacher.id) != nullptr;
        if (d < ed.days().size())
            if (const DayUnavailability* day = unavailablePeriodsOn(teacher.unavailableSlots, ed.days().at(d)))
                if (const auto* reason = day->find(p))
                    cell.lockReason = *reason;
    } else {
        // An available empty cell gets the free marker and, when the carried lesson fits and
        // belongs to this row's teacher, the carry frame.
        cell.markedFree = showsStatus;
        cell.carryFrame = carried && fits && carried->lesson.teacherId == teacher.id;
    }
    return cell;
}

QVariant MasterGridModel::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.row() >= m_rows.size())
        return {};
    const Teacher& teacher = m_rows.at(idx.row());
    const TimetableEditor& ed = m_state->editor();
    if (role == TimetableRowTintRole)
        return idx.column() != kHeadColumn && m_state->highlightedTeacherId() == teacher.id;
    if (idx.column() == kHeadColumn) {
        if (role == TimetableRowHeadRole) {
            TimetableRowHead head;
            head.name = teacher.name;
            const QList<SubjectModel>& subjects = m_state->subjects().subjects();
            // The subject named by subjectsId wins; if it is not found, the first subject, in the
            // subjects list's order, that is among subjectIds is used.
            if (teacher.subjectsId)
                for (const SubjectModel& s : subjects)
                    if (!s.id.isEmpty() && s.id == *teacher.subjectsId)
                        head.subjectLine = s.name;
            if (head.subjectLine.isEmpty())
                for (const SubjectModel& s : subjects)
                    if (teacher.subjectIds.contains(s.id)) {
                        head.subjectLine = s.name;
                        break;
                    }
            head.highlighted = m_state->highlightedTeacherId() == teacher.id;
            head.filterOn = m_state->storeFilterTeacherId() == teacher.id;
            head.timetableLocked = teacher.isTimetableLocked;
            return QVariant::fromValue(head);
        }
        if (role == Qt::DisplayRole)
            return textdir::isolated(teacher.name);
        if (role == Qt::AccessibleTextRole)
            return teacher.name;
        return {};
    }
    if (idx.column() == kQuotaColumn) {
        // Vacant rows always count 0 placed; a count above targetPeriods turns red.
        const int placed = isVacantRowId(teacher.id) ? 0 : ed.placedCountForTeacher(teacher.id);
        if (role == TimetableQuotaRole || role == Qt::DisplayRole)
            return placed;
        if (role == Qt::ForegroundRole)
            return placed > teacher.targetPeriods ? theme::red700() : QColor(Qt::black);
        return {};
    }
    if (role == TimetableCellRole)
        return QVariant::fromValue(cellAt(idx.row(), idx.column()));
    if (role == Qt::ToolTipRole) {
        const int d = dayOf(idx.column()), p = periodOf(idx.column());
        // The tooltip reason comes from the teacher's unavailable slots through cellAt; then
        // kept-aside, partner-view and locked slots each get their own text, in that order of
        // priority.
        if (!ed._isTeacherAvailable(teacher.id, d, p)) {
            const TimetableCell cell = cellAt(idx.row(), idx.column());
            return cell.lockReason && !cell.lockReason->isEmpty() ? QStringLiteral("مقفلة: ") + textdir::isolated(*cell.lockReason)
                                                                 : QStringLiteral("مقفلة");
        }
        if (const SlotEntry* slot = ed.occupantAt(teacher.id, d, p)) {
            if (slot->keptAside)
                return QStringLiteral("حصة مخزنة تتداخل مع حصة أخرى للمعلم نفسه؛ تبقى محفوظة كما هي");
            if (slot->isPartnerView)
                return QStringLiteral("حصة مشاركة (يمكن تحريكها فقط من عند المعلم الأساسي)");
            if (slot->locked())
                return QStringLiteral("مقفل - لن يتغير مع التوليد التلقائي");
        }
        return {};
    }
    if (role == Qt::DisplayRole) {
        // Display text is the occupying slot's lessonId, or empty.
        const SlotEntry* slot = ed._findSlot(teacher.id, dayOf(idx.column()), periodOf(idx.column()));
        return slot ? slot->lessonId : QString();
    }
    return {};
}

QVariant MasterGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers use the base class; for horizontal ones, the period number is 1-based and
    // the day name comes only on each day's first period column.
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == kHeadColumn)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("المعلم")) : QVariant();
    if (section == kQuotaColumn)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("النصاب")) : QVariant();
    if (section < kFirstCellColumn || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return QString::number(periodOf(section) + 1);
    if (role == TimetableHeaderDayRole && periodOf(section) == 0) {
        const int d = dayOf(section);
        return d < m_state->editor().days().size() ? m_state->editor().days().at(d) : QString();
    }
    return {};
}
