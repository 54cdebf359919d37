/*
 * Exposes one teacher's or one class's week as a table for the grid: rows are days, columns are
 * periods, and with nothing selected it has neither. Each cell is built on demand by cellAt from
 * the editor state and handed to the delegate through TimetableCellRole; the state holds all the
 * data, so each watched signal simply resets the whole model. Drags add two pieces held here: a
 * candidate lesson over one cell, which refreshes its old and new cells, and a source cell, which
 * refreshes the whole grid. Availability and fit are asked of the target teacher, who in the
 * teachers view is the selected one.
 */
#include "ui/timetable/week_grid_model.h"

#include "ui/timetable/master_grid_model.h"
#include "ui/theme/theme.h"

#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/timetable_lock_actions.h"

#include <QRegularExpression>

namespace {

const QString kKeptAsideTip = QStringLiteral("حصة مخزنة تتداخل مع حصة أخرى للمعلم نفسه؛ تبقى محفوظة كما هي");

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

// A stored colour is "#" and six hexadecimal digits; anything else takes the card's placeholder.
QColor weekCardColor(const QString& stored, const QColor& placeholder) {
    // Anchored at both ends, so "#1A2B3C" passes while "#ABC", an empty string or a colour name
    // takes the placeholder.
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return hex.match(stored).hasMatch() ? QColor(stored) : placeholder;
}

WeekGridModel::WeekGridModel(WeekTimetableState* state, QObject* parent)
    : QAbstractTableModel(parent), m_state(state) {
    // A watched change may move lessons, the selection or names anywhere in the week, so the model
    // is reset rather than updated cell by cell.
    auto reset = [this] { refresh(); };
    connect(&state->editor(), &TimetableEditor::slotMapChanged, this, reset);
    connect(state, &WeekTimetableState::selectionChanged, this, reset);
    connect(state, &WeekTimetableState::carriedLessonChanged, this, reset);
    connect(state, &WeekTimetableState::loadFinished, this, reset);
    connect(&state->teachers(), &ChangeNotifier::changed, this, reset);
}

void WeekGridModel::refresh() {
    // Nothing happens between the two calls: the data lives in the state, and the reset only makes
    // views query it afresh.
    beginResetModel();
    endResetModel();
}

int WeekGridModel::rowCount(const QModelIndex& parent) const {
    // Without a selection both counts are zero, so the view shows an empty grid.
    return parent.isValid() || !m_state->selectedId() ? 0 : int(m_state->editor().days().size());
}

int WeekGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_state->selectedId() ? 0 : m_state->editor().periodsPerDay();
}

QVariant WeekGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (orientation == Qt::Horizontal && role == TimetableHeaderTimingRole) {
        // Timings are keyed by the 1-based period as text: column 0 looks up "1", and a missing
        // key gives an empty string.
        const QString* timing = m_state->periodsTimings().find(QString::number(section + 1));
        return timing ? *timing : QString();
    }
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical) {
        const QStringList& days = m_state->editor().days();
        // An out-of-range section gives an empty name rather than failing.
        return section >= 0 && section < days.size() ? days.at(section) : QString();
    }
    return QString::number(section + 1);
}

const SlotEntry* WeekGridModel::entryAt(int day, int period) const {
    const std::optional<QString>& selected = m_state->selectedId();
    if (!selected)
        return nullptr;
    // The teachers view reads the teacher's slot directly; the classes view asks the state for the
    // slot this class holds at that day and period.
    if (m_state->view() == WeekView::Teachers)
        return m_state->editor().occupantAt(*selected, day, period);
    return m_state->_findSlotForClass(*selected, day, period);
}

std::optional<QString> WeekGridModel::cellTeacher(int day, int period) const {
    if (m_state->view() == WeekView::Teachers)
        return m_state->selectedId();
    const SlotEntry* occupant = entryAt(day, period);
    // In the classes view an empty cell has no teacher, which isAvailable treats as open.
    return occupant ? std::optional<QString>(occupant->teacherId) : std::nullopt;
}

std::optional<QString> WeekGridModel::targetTeacher(int day, int period, const Lesson& lesson) const {
    if (m_state->view() == WeekView::Teachers)
        return m_state->selectedId();
    if (!m_state->selectedId())
        return std::nullopt;
    return m_state->_targetTeacherForClassCell(*m_state->selectedId(), day, period, lesson);
}

bool WeekGridModel::isAvailable(int day, int period) const {
    const std::optional<QString> teacher = cellTeacher(day, period);
    // A class cell with no teacher to check is open to anything; the teachers view always checks,
    // with an empty id when nothing is selected.
    if (m_state->view() == WeekView::Classes && (!teacher || teacher->isEmpty()))
        return true;
    return m_state->editor()._isTeacherAvailable(teacher.value_or(QString()), day, period);
}

bool WeekGridModel::accepts(int day, int period, const Lesson& lesson) const {
    const std::optional<QString> t = targetTeacher(day, period, lesson);
    if (!t || t->isEmpty())
        return false;
    // The whole block must fit: a duration of 0 or less counts as one period, and the carried
    // lesson is passed along so its own slots are set aside.
    return m_state->editor()._isTeacherAvailableBlock(*t, day, period, std::max(1, lesson.duration), movingOf(lesson));
}

const DraggableLessonData* WeekGridModel::movingOf(const Lesson& lesson) const {
    // The carried lesson's own old place does not close a cell to it.
    const std::optional<DraggableLessonData>& carried = m_state->carriedLesson();
    // Matched by lesson id, so any other lesson gets nullptr and is checked with nothing set
    // aside.
    return carried && carried->lesson.id == lesson.id ? &*carried : nullptr;
}

void WeekGridModel::setDragCandidate(std::optional<Lesson> lesson, const QModelIndex& at) {
    const QModelIndex before = m_candidateAt;
    m_candidate = std::move(lesson);
    m_candidateAt = at;
    // The old cell is refreshed too so it loses the candidate's colour; each refresh covers a
    // single cell.
    if (before.isValid())
        emit dataChanged(before, before);
    if (at.isValid())
        emit dataChanged(at, at);
}

void WeekGridModel::setDragSource(std::optional<std::pair<int, int>> cell) {
    m_dragSource = cell;
    // The whole grid is refreshed because cellAt checks every cell against the source; an empty
    // grid has no valid corner indexes and is skipped.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

QVariant WeekGridModel::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid())
        return {};
    const int d = dayOf(idx), p = periodOf(idx);
    if (role == TimetableCellRole)
        return QVariant::fromValue(cellAt(d, p));
    if (role == Qt::ToolTipRole) {
        const TimetableCell cell = cellAt(d, p);
        // Kept aside wins over the lock text; other unlocked cells have no tooltip here, and a
        // lock with an empty reason shows the bare label.
        if (cell.keptAside)
            return kKeptAsideTip;
        if (cell.content != TimetableCell::Content::Locked)
            return {};
        return cell.lockReason && !cell.lockReason->isEmpty() ? QStringLiteral("مقفلة: ") + *cell.lockReason
                                                              : QStringLiteral("مقفلة");
    }
    return {};
}

TimetableCell WeekGridModel::cellAt(int d, int p) const {
    TimetableCell cell;
    const TimetableEditor& ed = m_state->editor();
    const bool teacherView = m_state->view() == WeekView::Teachers;
    const SlotEntry* entry = entryAt(d, p);
    const bool available = isAvailable(d, p);
    const QStringList& days = ed.days();
    cell.periodNumber = p + 1;
    cell.dayName = d >= 0 && d < days.size() ? days.at(d) : QString();

    // An unavailable period in the teachers view is a locked cell only: no block and no status
    // colour. Its reason comes from the teacher's unavailable slots for that day's name and
    // period, and stays unset when the teacher is not loaded.
    if (teacherView && !available) {
        cell.background = theme::colors::unavailableCell();
        const QString teacherId = m_state->selectedId().value_or(QString());
        const Teacher* t = ed.teacherById(teacherId);
        if (d >= 0 && d < days.size()) {
            cell.content = TimetableCell::Content::Locked;
            cell.knownTeacher = t != nullptr;
            if (t)
                if (const DayUnavailability* day = unavailablePeriodsOn(t->unavailableSlots, days.at(d)))
                    if (const std::optional<QString>* reason = day->find(p))
                        cell.lockReason = *reason;
        }
        return cell;
    }

    if (entry && entry->lesson) {
        cell.content = TimetableCell::Content::Block;
        cell.keptAside = entry->keptAside;
        const SlotLesson& l = *entry->lesson;
        const QString subjectId = json::textOf(json::member(l.map, "subject_id")).value_or(QString());
        const SubjectModel* s = subjectId.isEmpty() ? nullptr : ed.subjectById(subjectId);
        cell.title = s ? s->name : QStringLiteral("مادة");
        // A missing subject or a stored colour that is not "#" and six hex digits takes the
        // placeholder colour.
        cell.blockColor = weekCardColor(s ? s->defaultColor : QString(), QColor(0xFF, 0x57, 0x33));
        if (teacherView) {
            // The teachers view names the classes taught; the classes view names the teacher.
            for (const SlotClassRef& c : l.classes)
                cell.classNames << c.name;
        } else {
            QString t = entry->teacherId;
            // The slot's own teacher first, then the teacher written on the lesson.
            if (t.isEmpty())
                t = l.teacherId.value_or(QString());
            const Teacher* teacher = t.isEmpty() ? nullptr : ed.teacherById(t);
            // A vacant lesson is named as the master's vacant row is; a teacher no longer loaded "معلم".
            const bool vacant = t.isEmpty() || isVacantRowId(t);
            cell.classNames << (teacher ? teacher->name : vacant ? MasterGridModel::kVacantName : QStringLiteral("معلم"));
        }
        // Only the source day is checked; a cell is marked when blockStartAt for it equals the
        // source period, so with a source of (2, 3) each cell of day 2 whose block start comes
        // back as 3 is marked.
        if (m_dragSource && m_dragSource->first == d) {
            const int start = ed.blockStartAt(entry->teacherId, d, p);
            cell.dragSource = start == m_dragSource->second;
        }
    } else if (entry) {
        // An entry without a lesson is an occupied but empty slot, told apart from a cell with no
        // entry at all.
        cell.content = TimetableCell::Content::Empty;
    }
    // An unavailable class cell keeps its block but gets no status colour.
    if (!available) {
        cell.background = theme::colors::unavailableCell();
        return cell;
    }

    // The status colour: the carried lesson where its block fits, else a dragged one hovering here.
    const std::optional<DraggableLessonData>& carried = m_state->carriedLesson();
    const Lesson* lesson = nullptr;
    bool carriedColours = false;
    // A carried lesson colours each cell where it fits and frames the ones with no entry; cells
    // where it does not fit stay plain.
    if (carried) {
        const std::optional<QString> t = targetTeacher(d, p, carried->lesson);
        if (t && !t->isEmpty() && accepts(d, p, carried->lesson)) {
            lesson = &carried->lesson;
            carriedColours = true;
            if (!entry)
                cell.carryFrame = true;
        }
    }
    // A hovering drag candidate counts only when nothing is carried, and only on its own cell.
    if (!lesson && !carried && m_candidate && m_candidateAt.isValid() && m_candidateAt.row() == d &&
        m_candidateAt.column() == p && accepts(d, p, *m_candidate))
        lesson = &*m_candidate;
    if (!lesson)
        return cell;
    const QString target = targetTeacher(d, p, *lesson).value_or(QString());
    // The carried and candidate cases use different colours, e.g. a class conflict is drawn at 0.4
    // alpha for a carried lesson and 0.3 for a candidate; a free slot is marked free only where
    // there is no entry.
    const int status = ed._checkSlotStatus(target, d, p, *lesson, movingOf(*lesson));
    switch (status) {
    case slotFree:
        cell.background = carriedColours ? withAlpha(QColor(0xB2, 0xFF, 0x59), 0.5) : withAlpha(QColor(0x4C, 0xAF, 0x50), 0.3);
        cell.markedFree = !entry;
        break;
    case slotClassConflict:
        cell.background = withAlpha(QColor(0xF4, 0x43, 0x36), carriedColours ? 0.4 : 0.3);
        break;
    case slotWrongTeacher:
        // A carried lesson leaves wrong-teacher cells uncoloured; only a hovering candidate shows
        // them.
        if (!carriedColours)
            cell.background = withAlpha(QColor(0xB7, 0x1C, 0x1C), 0.5);
        break;
    // Any other status greys the cell as unavailable.
    default:
        cell.background = theme::colors::unavailableCell();
    }
    return cell;
}
