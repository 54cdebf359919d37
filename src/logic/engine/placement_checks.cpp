/*
 * Decides whether a lesson may take a cell or a block of cells in an occupancy index, and places a
 * block once one is chosen. There are two families of tests. The EngineLesson form uses keys
 * already interned on the lesson. The ScheduleSlot form first looks up the slot's text ids in the
 * index's tables. Each full test builds on a minimal one: teacher, partner and classes free and
 * teachers available. It then adds room concurrency and the teacher's daily maximum when the
 * constraints ask for them. Block tests are split into day rules and per-period rules, so a caller
 * can check the day once for every start.
 */
#include "logic/engine/timetable_solver.h"

#include "utils/schedule_entity_ids.h"

// The subject used for scheduling counts is the teacher's main subject when teacherMainSubject has
// an entry under the normalised teacher id; otherwise it is the lesson's own subject.
QString TimetableSolver::_schedSubjectKey(const Lesson& lesson, const QHash<QString, QString>& teacherMainSubject)
{
    const auto it = teacherMainSubject.constFind(normalizeScheduleEntityId(lesson.teacherId));
    return it != teacherMainSubject.cend() ? *it : lesson.subjectId;
}

QString TimetableSolver::_dayNameForIndex(int day) const { return engineDayName(dayNames, day); }

// The probe carries the lesson's text ids at the given cell; no interned keys are stored in it.
ScheduleSlot TimetableSolver::_slotProbe(const EngineLesson& lesson, int day, int period) const
{
    return ScheduleSlot{lesson.id(), lesson.teacherId, lesson.classIds, day, period, lesson.roomId};
}

// Creates and adds one slot per period, from start to start + length - 1, with the lesson's
// pre-interned keys, and returns the refs in period order. Nothing is tested here, so the caller
// must have checked the block. A length of zero or less places nothing and returns an empty list.
std::vector<Idx::SlotRef> TimetableSolver::_placeBlock(const EngineLesson& lesson, int day, int start, int length,
                                                       Idx& index)
{
    std::vector<Idx::SlotRef> refs;
    refs.reserve(std::max(0, length));
    for (int i = 0; i < length; ++i) {
        const Idx::SlotRef r = index.makeSlot(_slotProbe(lesson, day, start + i), lesson.key, lesson.teacher,
                                              lesson.classes, lesson.room);
        index.add(r, lesson.subject);
        refs.push_back(r);
    }
    return refs;
}

// On top of the minimal test, a room is full once its concurrent count at the cell reaches the
// room's limit, and a limit of EngineContext::noRoom skips that check. The teacher is refused once
// its periods on the day already reach maxPeriodsPerDay. Each check runs only when its constraint
// flag is set.
bool TimetableSolver::hardOkAt(const EngineLesson& lesson, int day, int period, const Idx& index,
                               const TimetableGenerationConstraints& constraints) const
{
    if (!minimalHardAt(lesson, day, period, index))
        return false;
    if (constraints.respect_room_constraints && lesson.room >= 0) {
        const int limit = m_ctx->roomLimitOfKey(lesson.room);
        if (limit != EngineContext::noRoom && index.rConc(lesson.room, day, period) >= limit)
            return false;
    }
    if (constraints.respect_teacher_max_periods_per_day && lesson.teacherRecord >= 0 &&
        index.tDay(lesson.teacher, day) >= m_ctx->teacherRecord(lesson.teacherRecord).maxPeriodsPerDay)
        return false;
    return true;
}

// Refuses the cell if the teacher or partner already holds it, if any of the lesson's classes is
// taken there, or if the teacher or partner record marks it unavailable. Any key or record of -1
// skips its own check.
bool TimetableSolver::minimalHardAt(const EngineLesson& lesson, int day, int period, const Idx& index) const
{
    if (lesson.teacher >= 0 && index.tBusy(lesson.teacher, day, period))
        return false;
    if (lesson.partner >= 0 && index.tBusy(lesson.partner, day, period))
        return false;
    for (int c : lesson.classes)
        if (index.classCell(c, day, period) >= 0)
            return false;
    if (lesson.teacherRecord >= 0 && !m_ctx->teacherAvailable(lesson.teacherRecord, day, period))
        return false;
    if (lesson.partnerRecord >= 0 && !m_ctx->teacherAvailable(lesson.partnerRecord, day, period))
        return false;
    return true;
}

namespace {
// A slot's ids as the index keys them; ids the index has never seen read as absent.
struct SlotKeys {
    int teacher = -1;
    EngineKeys classes;
    int room = -1;
};

// Empty ids are skipped and stay -1 or absent; for any other id the result of find is kept as it
// is, and Idx queries read -1 or an unseen key as free.
SlotKeys keysOf(const ScheduleSlot& slot, const EngineIds& ids)
{
    SlotKeys k;
    if (!slot.teacherId.isEmpty())
        k.teacher = ids.teachers.find(slot.teacherId);
    for (const QString& c : slot.classIds)
        if (!c.isEmpty())
            k.classes.append(ids.classes.find(c));
    if (slot.assignedRoomId && !slot.assignedRoomId->isEmpty())
        k.room = ids.rooms.find(*slot.assignedRoomId);
    return k;
}
}  // namespace

// Text-id form of minimalHardAt. Teacher availability is looked up through the teacher found by id
// and the day's name. The partner comes from the lesson found by the slot's lessonId, so a slot
// whose lesson is not found gets no partner check.
bool TimetableSolver::_minimalHard(const ScheduleSlot& slot, const Idx& index) const
{
    const SlotKeys k = keysOf(slot, index.ids());
    const int d = slot.dayIndex;
    const int p = slot.periodIndex;
    if (k.teacher >= 0 && index.tBusy(k.teacher, d, p))
        return false;
    for (int c : k.classes)
        if (index.classCell(c, d, p) >= 0)
            return false;
    if (!slot.teacherId.isEmpty()) {
        // Teachers by id is keyed by normalised ids; the slot's id is looked up as it is.
        const Teacher* t = m_ctx->teacherById(slot.teacherId);
        if (t && !t->isAvailable(_dayNameForIndex(d), p))
            return false;
    }
    // The partner teacher of the slot's lesson must be free and available too.
    if (const EngineLesson* lesson = m_ctx->lessonById(slot.lessonId); lesson && lesson->partner >= 0) {
        if (index.tBusy(lesson->partner, d, p))
            return false;
        if (lesson->partnerRecord >= 0 && !m_ctx->teacherAvailable(lesson->partnerRecord, d, p))
            return false;
    }
    return true;
}

// The room limit is the classroom's maxConcurrentLessons, found under the normalised room id,
// while rConc is queried with the id as the slot stores it. A room or teacher that is not found
// skips its check.
bool TimetableSolver::_hardOK(const ScheduleSlot& slot, const Idx& index,
                              const TimetableGenerationConstraints& constraints) const
{
    if (!_minimalHard(slot, index))
        return false;
    const int d = slot.dayIndex;
    const int p = slot.periodIndex;
    if (constraints.respect_room_constraints && slot.assignedRoomId && !slot.assignedRoomId->isEmpty()) {
        const ClassroomModel* room = m_ctx->classroomById(normalizeScheduleEntityId(*slot.assignedRoomId));
        if (room && index.rConc(*slot.assignedRoomId, d, p) >= room->maxConcurrentLessons)
            return false;
    }
    if (constraints.respect_teacher_max_periods_per_day && !slot.teacherId.isEmpty()) {
        const Teacher* t = m_ctx->teacherById(slot.teacherId);
        if (t && index.tDay(slot.teacherId, d) >= t->maxPeriodsPerDay)
            return false;
    }
    return true;
}

// With no current lesson set, this is the lesson's own weekly count. Otherwise it is the sum from
// the aggregates, rebuilt lazily when invalid, keyed by the subject key in the high 32 bits and
// the class key in the low 32. For example, subject 3 and class 7 give (3 << 32) | 7. A sum of 0
// falls back to the lesson's own count.
int TimetableSolver::_aggregatedWeeklySubjectClass(int subjectKey, int classKey, const EngineLesson& lesson) const
{
    if (!m_currentLessons)
        return lesson.weeklyLessons();
    if (!m_aggregatesValid)
        rebuildAggregates();
    const int sum = m_weeklyBySubjectClass.value((quint64(quint32(subjectKey)) << 32) | quint32(classKey), 0);
    return sum == 0 ? lesson.weeklyLessons() : sum;
}

// subjectClasses runs parallel to classes. A class that already has the subject on this day blocks
// the placement when its weekly count is 5 or less. Above 5, the placement is blocked until every
// day already has the subject. Example: weekly 6 over 5 days with the subject on 4 of them refuses
// a second period on a day until the fifth day has one.
bool TimetableSolver::_subjectDistributionHard(const EngineLesson& lesson, int day, const Idx& index) const
{
    const int days = index.days();
    for (qsizetype i = 0; i < lesson.classes.size(); ++i) {
        const int sc = lesson.subjectClasses[i];
        const int today = index.subjectClassDayCount(sc, day);
        if (today <= 0)
            continue;
        const int weekly = _aggregatedWeeklySubjectClass(lesson.subject, lesson.classes[i], lesson);
        if (weekly > 5) {
            // A further placement on a day only once every day of the week has one.
            int covered = 0;
            for (int d = 0; d < days; ++d)
                if (index.subjectClassDayCount(sc, d) > 0)
                    ++covered;
            if (covered < days)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Single periods always pass. A block of two or more is refused when any class already has a
// contiguous run of two or more periods that day.
bool TimetableSolver::_atMostOneDoubleBlockPerClassDay(const EngineLesson& lesson, int day, int length,
                                                       const Idx& index) const
{
    if (length < 2)
        return true;
    for (int c : lesson.classes)
        if (index.classDayHasContiguousRunLen2Plus(c, day))
            return false;
    return true;
}

bool TimetableSolver::_blockOK(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                               const TimetableGenerationConstraints& constraints) const
{
    // Blocks that run past the day's end are refused first, e.g. with 8 periods, start 7 and
    // length 2 give 9 > 8.
    if (start + length > index.periods())
        return false;
    return blockDayOK(lesson, day, length, index) && blockPeriodsOK(lesson, day, start, length, index, constraints);
}

bool TimetableSolver::blockDayOK(const EngineLesson& lesson, int day, int length, const Idx& index) const
{
    // Neither day rule depends on the start, so chooseBest and _validCount test this once per day.
    return _subjectDistributionHard(lesson, day, index) && _atMostOneDoubleBlockPerClassDay(lesson, day, length, index);
}

bool TimetableSolver::blockPeriodsOK(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                                     const TimetableGenerationConstraints& constraints) const
{
    for (int p = start; p < start + length; ++p)
        if (!hardOkAt(lesson, day, p, index, constraints))
            return false;
    return true;
}

// A block is refused if the teacher's count in the day's last two periods plus the block's late
// periods would exceed the cap. The cap is 4 when teacherDemand is under 12 and 2 otherwise.
// Example: 8 periods and start 5, length 3 make periods 6 and 7 late, so late is 2; with cap 2 and
// a count of 1, 3 > 2 refuses. A block at period 0 is refused once the teacher already counts two
// there.
bool TimetableSolver::_enginePolicyOK(const EngineLesson& lesson, int start, int length, const Idx& index) const
{
    if (lesson.teacherId.isEmpty())
        return true;
    const int t = lesson.teacher;
    const int periods = index.periods();
    const int cap = teacherDemand(t) < 12 ? 4 : 2;
    int late = 0;
    for (int j = 0; j < length; ++j)
        if (periods > 0 && start + j >= periods - 2)
            ++late;
    // The window is the day's last two periods, whatever last_periods_limit_per_teacher says.
    if (late > 0 && index.tLastCount(t, 2) + late > cap)
        return false;
    const int first = start == 0 ? 1 : 0;
    if (first > 0 && periods > 0 && index.tPeriodCount(t, 0) + first > 2)
        return false;
    return true;
}

// Counts (day, start) positions where a block of the lesson's duration passes the day and
// per-period tests under the default constraints; the policy test is not applied. The result is 0
// when the duration exceeds the periods.
int TimetableSolver::_validCount(const EngineLesson& lesson, const Idx& index) const
{
    const int n = lesson.duration();
    int count = 0;
    for (int d = 0; d < index.days(); ++d) {
        if (index.periods() - n < 0 || !blockDayOK(lesson, d, n, index))
            continue;
        for (int b = 0; b <= index.periods() - n; ++b)
            if (blockPeriodsOK(lesson, d, b, n, index, defaultEngineConstraints))
                ++count;
    }
    return count;
}

TimetableGenerationConstraints TimetableSolver::_relaxedConstraintsForFill(const TimetableGenerationConstraints& v)
{
    // Starts from a default-constructed set, so any field not set here keeps its default. It
    // copies the weekly-target and last-periods settings from v, turns off room, daily-maximum and
    // class-unavailability checks, and forces spreading on.
    TimetableGenerationConstraints c;
    c.respect_room_constraints = false;
    c.respect_teacher_max_periods_per_day = false;
    c.respect_class_unavailable_slots = false;
    c.respect_teacher_target_weekly_periods = v.respect_teacher_target_weekly_periods;
    c.last_periods_limit_per_teacher = v.last_periods_limit_per_teacher;
    c.spread_teacher_periods_across_days = true;
    return c;
}

TimetableGenerationConstraints TimetableSolver::relaxedChooserConstraints(const TimetableGenerationConstraints& v)
{
    // Same as the fill set, but room constraints follow v again.
    TimetableGenerationConstraints c = _relaxedConstraintsForFill(v);
    c.respect_room_constraints = v.respect_room_constraints;
    return c;
}
