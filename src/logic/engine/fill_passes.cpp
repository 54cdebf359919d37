/*
 * Fills missing lesson periods into an existing timetable and trims conflicting slots from one.
 * prepareFill sets up the run, and indexOfSlots turns slots into an occupancy index. The greedy
 * pass adds single periods through the engine's exhaustive placement, growing one index. The sweep
 * adds whole or shorter blocks, and it accepts a position only when a local mirror of the conflict
 * checker's rules and the engine's tests both pass; the working list, the cell mirror and the
 * index are kept in step. The trim reruns ConflictChecker and removes one slot per round by fixed
 * rules.
 */
#include "logic/engine/conflict_checker.h"
#include "logic/engine/timetable_solver.h"

#include "utils/schedule_entity_ids.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {
// Caps the removals in one trim call; each removal costs a full checker run.
constexpr int kTrimLimit = 4000;

// Packs the day into the high 32 bits and the period into the low ones: day 2, period 5 becomes 2
// << 32 | 5. Negative values are cast to quint32, so they stay distinct.
quint64 cellKey(int day, int period) { return (quint64(quint32(day)) << 32) | quint32(period); }

bool inGrid(const ScheduleSlot& s, int days, int periods)
{
    return s.dayIndex >= 0 && s.dayIndex < days && s.periodIndex >= 0 && s.periodIndex < periods;
}

QStringList normalizedClasses(const QStringList& classIds)
{
    // Empty ids are dropped after normalising; order and duplicates are kept.
    QStringList out;
    for (const QString& c : classIds) {
        const QString n = normalizeScheduleEntityId(c);
        if (!n.isEmpty())
            out.append(n);
    }
    return out;
}

bool sharesClass(const QStringList& a, const QStringList& b)
{
    // An empty list on either side shares nothing.
    for (const QString& c : b)
        if (a.contains(c))
            return true;
    return false;
}

// The day name the conflict checker reads a slot's availability under; empty when it passes the
// slot over.
QString checkerDayName(const QStringList& dayNames, int day)
{
    // Unlike engineDayName, a day outside the run's names and 0 … 6 gives an empty name instead of
    // a fallback day.
    if (day >= 0 && day < dayNames.size())
        return dayNames.at(day);
    if (day >= 0 && day <= 6)
        return arabicWeekDays().at(day);
    return {};
}

QHash<QString, const Teacher*> teachersByNormalizedId(const QList<Teacher>& teachers)
{
    // Pointers point into the caller's list and stay valid only while that list is unchanged. A
    // later teacher with the same normalised id overwrites an earlier one, and a teacher whose id
    // normalises to empty sits under the empty key.
    QHash<QString, const Teacher*> out;
    for (const Teacher& t : teachers)
        out.insert(normalizeScheduleEntityId(t.id), &t);
    return out;
}

QHash<QString, const ClassroomModel*> roomsByNormalizedId(const QList<ClassroomModel>& classrooms)
{
    QHash<QString, const ClassroomModel*> out;
    for (const ClassroomModel& c : classrooms)
        out.insert(normalizeScheduleEntityId(c.id), &c);
    return out;
}

// The room the checker looks a group up by: the part of its key after the last "_".
QString checkerRoomId(const QString& assignedRoomId)
{
    // lastIndexOf gives -1 when there is no "_", so mid(0) keeps the whole text. A group key
    // "3_4_R1" gives "R1", and a room id that itself contains "_" yields only its tail.
    return normalizeScheduleEntityId(assignedRoomId.mid(assignedRoomId.lastIndexOf(QLatin1Char('_')) + 1));
}

// Whether the checker reports the slot's teacher as unavailable at the slot's cell.
bool unavailableForChecker(const ScheduleSlot& s, const QHash<QString, const Teacher*>& teachers,
                           const QStringList& dayNames)
{
    // A slot without a teacher, with a teacher not in the list, or on a day without a checker name
    // is never reported unavailable.
    if (s.teacherId.isEmpty())
        return false;
    const Teacher* t = teachers.value(normalizeScheduleEntityId(s.teacherId), nullptr);
    if (!t)
        return false;
    const QString day = checkerDayName(dayNames, s.dayIndex);
    return !day.isEmpty() && !t->isAvailable(day, s.periodIndex);
}
}  // namespace

void TimetableSolver::prepareFill(const QList<ClassroomModel>& classrooms, int days, const QList<Lesson>& lessons,
                                  int periods, const QList<Teacher>& teachers, const QStringList& givenDayNames)
{
    // The day names are resolved before the run is prepared; breaks are passed empty. The current
    // lessons set here are cleared again by the guard in each fill function.
    dayNames = runDayNames(givenDayNames, days);
    prepareRun(lessons, teachers, classrooms, days, periods, {});
    rebuildTeacherWeeklyDemand(lessons);
    setCurrentLessons(lessons);
}

Idx TimetableSolver::indexOfSlots(const QList<ScheduleSlot>& slotsIn)
{
    Idx index = m_ctx->newIndex();
    EngineIds& ids = index.ids();
    QHash<QString, const EngineLesson*> byNormalizedId;
    for (const EngineLesson& l : m_ctx->lessons()) {
        // When several lessons share a normalised id, the first one in input order is the one
        // found.
        const QString n = normalizeLessonIdForSchedule(l.id());
        if (!byNormalizedId.contains(n))
            byNormalizedId.insert(n, &l);
    }
    for (const ScheduleSlot& s : slotsIn) {
        // A slot outside the grid has no cell to go to.
        if (!inGrid(s, index.days(), index.periods()))
            continue;
        const EngineLesson* lesson = m_ctx->lessonById(s.lessonId);
        // An exact id match wins, and the normalised match is tried only after it. A slot whose
        // lesson is unknown is still indexed, with subject -1.
        if (!lesson)
            lesson = byNormalizedId.value(normalizeLessonIdForSchedule(s.lessonId), nullptr);
        // Keyed by normalised ids, so that slots written with other spellings (the sweep's
        // trimmed teacher ids) still make their teacher and classes busy.
        const QString teacher = normalizeScheduleEntityId(s.teacherId);
        EngineKeys classes;
        for (const QString& c : normalizedClasses(s.classIds))
            classes.append(ids.classes.intern(c));
        const QString room = s.assignedRoomId ? normalizeScheduleEntityId(*s.assignedRoomId) : QString();
        // The lesson key comes from the slot's raw id, while teacher, classes and room are
        // normalised first, and empty ones become -1.
        const Idx::SlotRef ref =
            index.makeSlot(s, ids.lessons.intern(s.lessonId), teacher.isEmpty() ? -1 : ids.teachers.intern(teacher),
                           classes, room.isEmpty() ? -1 : ids.rooms.intern(room));
        index.add(ref, lesson ? lesson->subject : -1);
    }
    return index;
}

int TimetableSolver::countDistinctCellsForLessonOnSlots(const QList<ScheduleSlot>& slotsIn, const QString& lessonId,
                                                        int days, int periods)
{
    // An empty normalised id counts nothing. Two slots of the lesson in one cell count once,
    // because cells are collected in a set.
    const QString id = normalizeLessonIdForSchedule(lessonId);
    if (id.isEmpty())
        return 0;
    QSet<quint64> cells;
    for (const ScheduleSlot& s : slotsIn)
        if (inGrid(s, days, periods) && normalizeLessonIdForSchedule(s.lessonId) == id)
            cells.insert(cellKey(s.dayIndex, s.periodIndex));
    return int(cells.size());
}

int TimetableSolver::_countPeriodsOnGridForLesson(const Idx& index, const QString& lessonId, int days, int periods)
{
    const QString id = normalizeLessonIdForSchedule(lessonId);
    if (id.isEmpty())
        return 0;
    int n = 0;
    // Unlike the distinct-cell count, every slot reference counts, so two slots of the lesson in
    // one cell count twice. Only the overlap of the given grid size and the index's grid is
    // scanned.
    for (int d = 0; d < std::min(days, index.days()); ++d)
        for (int p = 0; p < std::min(periods, index.periods()); ++p)
            for (Idx::SlotRef r : index.cell(d, p))
                if (normalizeLessonIdForSchedule(index.slot(r).lessonId) == id)
                    ++n;
    return n;
}

bool TimetableSolver::_blockWarehouseFillOK(const EngineLesson& lesson, int day, int start, int length,
                                            const Idx& index, const TimetableGenerationConstraints& constraints) const
{
    // A block running past the last period is refused. Beyond that, only the per-period hard tests
    // apply, with no block-level or policy test.
    if (start < 0 || start + length > index.periods())
        return false;
    for (int p = start; p < start + length; ++p)
        if (!hardOkAt(lesson, day, p, index, constraints))
            return false;
    return true;
}

bool TimetableSolver::_engineCanPlaceBlockOnBaseSlots(const QList<ScheduleSlot>& base, const EngineLesson& lesson,
                                                      int day, int start, int length)
{
    // A new index is built from the base on every call, so the cost grows with the size of the
    // base.
    const Idx index = indexOfSlots(base);
    return _blockOK(lesson, day, start, length, index, defaultEngineConstraints) &&
           _enginePolicyOK(lesson, start, length, index);
}

bool TimetableSolver::_warehouseFillBlockAllowedOnSlots(const QList<ScheduleSlot>& base, const EngineLesson& lesson,
                                                        int day, int start, int length)
{
    const Idx index = indexOfSlots(base);
    return _blockWarehouseFillOK(lesson, day, start, length, index, defaultEngineConstraints);
}

FillResult TimetableSolver::greedyFillMissingSinglePeriods(const QList<ClassroomModel>& classrooms, int days,
                                                           const QList<ScheduleSlot>& slotsIn,
                                                           const QList<Lesson>& lessons, int cycleLimit, int periods,
                                                           const QList<Teacher>& teachers,
                                                           const QStringList& givenDayNames,
                                                           const QSet<QString>& wholeOnly)
{
    // The guard clears the current lessons on every return path, including early ones.
    struct CurrentLessons {
        TimetableSolver* solver;
        ~CurrentLessons() { solver->setCurrentLessons(std::nullopt); }
    } current{this};
    prepareFill(classrooms, days, lessons, periods, teachers, givenDayNames);
    Idx index = indexOfSlots(slotsIn);

    // Periods per normalised lesson id in the index, kept up to date as periods are added.
    QHash<QString, int> onGrid;
    // Every slot reference adds one, so duplicate slots in a cell count twice here.
    for (Idx::SlotRef r : index.flattenRefs())
        ++onGrid[normalizeLessonIdForSchedule(index.slot(r).lessonId)];
    const std::vector<EngineLesson>& plan = m_ctx->lessons();
    std::vector<QString> normalizedIds;
    for (const EngineLesson& l : plan)
        normalizedIds.push_back(normalizeLessonIdForSchedule(l.id()));
    // A lesson whose id normalises to empty always counts 0, so its whole weekly count stays
    // missing. Lessons that share a normalised id read one shared count.
    const auto countOf = [&](size_t i) { return normalizedIds[i].isEmpty() ? 0 : onGrid.value(normalizedIds[i], 0); };

    FillResult result;
    // Each cycle places at most one period, so cycleLimit bounds the periods placed. Lessons are
    // re-sorted every cycle: most missing periods first, then the larger weekly count, with ties
    // kept in input order by the stable sort.
    for (int cycle = 0; cycle < cycleLimit; ++cycle) {
        yieldNow();
        std::vector<size_t> order(plan.size());
        std::vector<int> remaining(plan.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            order[i] = i;
            remaining[i] = plan[i].weeklyLessons() - countOf(i);
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (remaining[a] != remaining[b])
                return remaining[a] > remaining[b];
            return plan[a].weeklyLessons() > plan[b].weeklyLessons();
        });
        bool placed = false;
        int walked = 0;
        for (size_t i : order) {
            // Yields on every second lesson walked.
            if (++walked % 2 == 0)
                yieldNow();
            if (remaining[i] <= 0)
                break;  // sorted: no later lesson lacks anything
            // A lesson whose kept block was refused takes no single period while a whole block is missing.
            if (plan[i].duration() >= 2 && remaining[i] >= plan[i].duration() && wholeOnly.contains(normalizedIds[i]))
                continue;
            if (_tryExhaustiveValidPlacementAsync(plan[i], 1, index, defaultEngineConstraints, false)) {
                // A successful try is taken as one more period in the index, so the count is
                // raised by hand to match it.
                ++onGrid[normalizedIds[i]];
                ++result.periodsPlaced;
                placed = true;
                break;
            }
        }
        // The pass ends at the first cycle in which no lesson could take a period.
        if (!placed)
            break;
    }
    result.schedule = index.flatten();
    return result;
}

FillResult TimetableSolver::sweepFillMissingWithConflictChecker(const QList<ClassroomModel>& classrooms, int days,
                                                                const QList<ScheduleSlot>& slotsIn,
                                                                const QList<Lesson>& lessons, int cycleLimit,
                                                                int periods, const QList<Teacher>& teachers,
                                                                const QStringList& givenDayNames,
                                                                const QSet<QString>& wholeOnly)
{
    struct CurrentLessons {
        TimetableSolver* solver;
        ~CurrentLessons() { solver->setCurrentLessons(std::nullopt); }
    } current{this};
    prepareFill(classrooms, days, lessons, periods, teachers, givenDayNames);

    FillResult result;
    // working is a reference to the result, so every slot appended to it is part of what is
    // returned.
    result.schedule = slotsIn;
    QList<ScheduleSlot>& working = result.schedule;
    // One index of the working timetable, grown with every block taken: the same answers as an
    // index rebuilt from it for every position.
    Idx index = indexOfSlots(working);
    const QHash<QString, const Teacher*> teacherById = teachersByNormalizedId(teachers);
    const QHash<QString, const ClassroomModel*> roomById = roomsByNormalizedId(classrooms);

    // The in-grid working slots of each cell with their ids as the checker compares them.
    struct CellSlot {
        QString teacher;
        QStringList classes;
        std::optional<QString> room;
    };
    // Cells are day-major: the cell of day d and period p is at d × periods + p.
    const int cellsCount = index.days() * index.periods();
    std::vector<std::vector<CellSlot>> cells(cellsCount);
    // Teacher and classes are stored normalised, but the room is stored raw, so the room
    // comparison in slotClean is exact text equality.
    const auto addToCells = [&](const ScheduleSlot& s) {
        if (inGrid(s, index.days(), index.periods()))
            cells[s.dayIndex * index.periods() + s.periodIndex].push_back(
                {normalizeScheduleEntityId(s.teacherId), normalizedClasses(s.classIds), s.assignedRoomId});
    };
    for (const ScheduleSlot& s : working)
        addToCells(s);

    // The checker finds nothing in working + a slot when it finds nothing in working and nothing
    // that involves the slot: a pair in its cell, its teacher's availability, its room's group.
    const auto slotClean = [&](const ScheduleSlot& s) {
        // sameRoom starts at 1 to count the slot itself: with a room limit of 1 and one working
        // slot already in that room, 2 > 1 refuses it. The room limit is skipped when no
        // classrooms were given or the slot has no room, and an unknown room sets no limit.
        const QString teacher = normalizeScheduleEntityId(s.teacherId);
        const QStringList classes = normalizedClasses(s.classIds);
        int sameRoom = 1;
        for (const CellSlot& w : cells[s.dayIndex * index.periods() + s.periodIndex]) {
            // A clash on teacher needs a non-empty teacher on both sides of the comparison.
            if (!teacher.isEmpty() && teacher == w.teacher)
                return false;
            if (sharesClass(w.classes, classes))
                return false;
            if (s.assignedRoomId && !s.assignedRoomId->isEmpty() && w.room == s.assignedRoomId)
                ++sameRoom;
        }
        if (unavailableForChecker(s, teacherById, givenDayNames))
            return false;
        if (!roomById.isEmpty() && s.assignedRoomId && !s.assignedRoomId->isEmpty()) {
            const ClassroomModel* room = roomById.value(checkerRoomId(*s.assignedRoomId), nullptr);
            if (room && sameRoom > room->maxConcurrentLessons)
                return false;
        }
        return true;
    };

    const std::vector<EngineLesson>& plan = m_ctx->lessons();
    std::vector<QString> normalizedIds;
    for (const EngineLesson& l : plan)
        normalizedIds.push_back(normalizeLessonIdForSchedule(l.id()));

    for (int cycle = 0; cycle < cycleLimit; ++cycle) {
        yieldNow();
        // Counts are distinct cells per normalised id, rebuilt from working at the start of every
        // cycle.
        QHash<QString, QSet<quint64>> distinct;
        for (const ScheduleSlot& s : working)
            if (inGrid(s, index.days(), index.periods()))
                distinct[normalizeLessonIdForSchedule(s.lessonId)].insert(cellKey(s.dayIndex, s.periodIndex));
        std::vector<int> count(plan.size());
        std::vector<size_t> lacking;
        for (size_t i = 0; i < plan.size(); ++i) {
            count[i] = normalizedIds[i].isEmpty() ? 0 : int(distinct.value(normalizedIds[i]).size());
            if (count[i] < plan[i].weeklyLessons())
                lacking.push_back(i);
        }
        if (lacking.empty())
            break;
        // Same order as the greedy pass: most missing first, then the larger weekly count, stable
        // on ties.
        std::stable_sort(lacking.begin(), lacking.end(), [&](size_t a, size_t b) {
            const int ra = plan[a].weeklyLessons() - count[a];
            const int rb = plan[b].weeklyLessons() - count[b];
            if (ra != rb)
                return ra > rb;
            return plan[a].weeklyLessons() > plan[b].weeklyLessons();
        });
        // Nothing can be added while the working timetable itself holds a conflict.
        if (!ConflictChecker::check(working, teachers, classrooms, lessons, givenDayNames).isEmpty())
            break;

        bool any = false;
        // Unlike the greedy pass, one cycle can give a block to every lacking lesson in turn.
        for (size_t i : lacking) {
            const EngineLesson& l = plan[i];
            const int remaining = l.weeklyLessons() - count[i];
            const std::optional<QString> room = l.roomId;
            // The teacher text is only trimmed, not normalised; slotClean and the index normalise
            // it when they read it.
            const QString teacher = l.lesson.teacherId.value_or(QString()).trimmed();
            // Takes the first position, scanning days and then start periods, at which every slot
            // of the block passes slotClean and either the engine's block and policy tests or the
            // warehouse test passes. A length above the missing count or the period count is
            // refused.
            const auto tryBlock = [&](int m) {
                if (m < 1 || m > remaining || m > index.periods())
                    return false;
                for (int d = 0; d < index.days(); ++d) {
                    for (int b = 0; b <= index.periods() - m; ++b) {
                        QList<ScheduleSlot> block;
                        bool clean = true;
                        // The block is built one slot at a time and stops at the first slot that
                        // fails.
                        for (int p = b; clean && p < b + m; ++p) {
                            block.append(ScheduleSlot{l.id(), teacher, l.lesson.classIds, d, p, room});
                            clean = slotClean(block.last());
                        }
                        if (!clean)
                            continue;
                        if (!_blockOK(l, d, b, m, index, defaultEngineConstraints) ||
                            !_enginePolicyOK(l, b, m, index)) {
                            // The warehouse test is a fallback: it is reached only when the
                            // stricter tests refuse the position.
                            if (!_blockWarehouseFillOK(l, d, b, m, index, defaultEngineConstraints))
                                continue;
                        }
                        // The working list and the cell mirror take the slots before the index is
                        // updated, so all three describe the same timetable for the next position.
                        for (const ScheduleSlot& s : block) {
                            working.append(s);
                            addToCells(s);
                        }
                        _placeBlock(l, d, b, m, index);
                        return true;
                    }
                }
                return false;
            };
            // A multi-period lesson missing at least a full block starts at its duration, and
            // otherwise at 1. With duration 3 and 5 missing, lengths 3, 2 and 1 are tried; with 2
            // missing, only 1 is tried.
            const int first = l.duration() < 2 || remaining < l.duration() ? 1 : l.duration();
            // A lesson whose kept block was refused takes its missing blocks whole.
            const int last = wholeOnly.contains(normalizedIds[i]) ? first : 1;
            for (int m = first; m >= last; --m) {
                if (tryBlock(m)) {
                    result.periodsPlaced += m;
                    // Every plan entry with the same normalised id takes the added count, so a
                    // later entry in this cycle sees it through its remaining count.
                    for (size_t j = 0; j < plan.size(); ++j)
                        if (normalizedIds[j] == normalizedIds[i])
                            count[j] += m;
                    any = true;
                    break;
                }
            }
        }
        // The sweep stops after a full cycle that adds nothing.
        if (!any)
            break;
    }
    return result;
}

QString TimetableSolver::trimKeptCellKey(const QString& lessonId, int day, int period)
{
    // Builds "normalised id_day_period", e.g. "L1_2_3" for a lesson normalised to L1 at day 2,
    // period 3; the kept set has to use the same form.
    return normalizeLessonIdForSchedule(lessonId) + QLatin1Char('_') + QString::number(day) + QLatin1Char('_') +
           QString::number(period);
}

QList<ScheduleSlot> TimetableSolver::_trimConflictingSlotsFromSchedule(const QList<ScheduleSlot>& slotsIn,
                                                                       const QList<ClassroomModel>& classrooms,
                                                                       const QList<Lesson>& lessons,
                                                                       const QList<Teacher>& teachers,
                                                                       const QStringList& dayNames,
                                                                       const QSet<QString>& kept,
                                                                       QList<ScheduleSlot>* keptRemoved)
{
    QList<ScheduleSlot> list = slotsIn;
    const QHash<QString, const Teacher*> teacherById = teachersByNormalizedId(teachers);
    const QHash<QString, const ClassroomModel*> roomById = roomsByNormalizedId(classrooms);
    // Each round runs the checker on the whole list and removes at most one slot.
    for (int removal = 0; removal < kTrimLimit; ++removal) {
        const QList<Conflict> conflicts = ConflictChecker::check(list, teachers, classrooms, lessons, dayNames);
        if (conflicts.isEmpty())
            break;
        // The kept flags are rebuilt every round, because indices shift after each removal.
        std::vector<quint8> isKept(list.size(), 0);
        if (!kept.isEmpty())
            for (qsizetype i = 0; i < list.size(); ++i)
                isKept[i] = kept.contains(trimKeptCellKey(list.at(i).lessonId, list.at(i).dayIndex,
                                                          list.at(i).periodIndex));
        const QStringList partners = ConflictChecker::partnersOfSlots(list, lessons);
        std::vector<QString> teacher(list.size());
        std::vector<QStringList> classes(list.size());
        // The indices in each cell stay in ascending list order.
        QHash<quint64, std::vector<qsizetype>> byCell;
        for (qsizetype i = 0; i < list.size(); ++i) {
            teacher[i] = normalizeScheduleEntityId(list.at(i).teacherId);
            classes[i] = normalizedClasses(list.at(i).classIds);
            byCell[cellKey(list.at(i).dayIndex, list.at(i).periodIndex)].push_back(i);
        }
        const auto teaches = [&](qsizetype k, const QString& t) {
            // An empty id never matches, so slots without a teacher or partner never clash on
            // teacher.
            return !t.isEmpty() && (teacher[k] == t || partners.at(k) == t);
        };

        // The rules below are tried first among the slots that are not kept, then among all: a
        // kept slot goes only when nothing else can clear the conflict.
        qsizetype victim = -1;
        // The second pass runs only when the first found no victim among the slots that are not
        // kept.
        for (int pass = 0; pass < 2 && victim < 0; ++pass) {
            const bool allowKept = pass == 1;
            const auto may = [&](qsizetype i) { return allowKept || !isKept[i]; };
            // 1. Two slots of one teacher (a partner counts) or one class in a cell: the later one
            // goes, or the earlier when the later is kept.
            for (qsizetype i = 0; victim < 0 && i < list.size(); ++i) {
                for (qsizetype j : byCell.value(cellKey(list.at(i).dayIndex, list.at(i).periodIndex))) {
                    // Each pair is visited once, with i before j; the later slot j is preferred as
                    // the victim.
                    if (j <= i)
                        continue;
                    // i's teacher and i's partner are both tested against j's teacher and j's
                    // partner, and any shared class also counts.
                    if (teaches(j, teacher[i]) || teaches(j, partners.at(i)) || sharesClass(classes[i], classes[j])) {
                        if (may(j))
                            victim = j;
                        else if (may(i))
                            victim = i;
                        if (victim >= 0)
                            break;
                    }
                }
            }
            // 2. A teacher (or partner) unavailable at a period: the slot at that period goes (not
            // merely the lesson's last slot, which may sit at a good period).
            for (qsizetype i = 0; victim < 0 && i < list.size(); ++i) {
                // Slots whose lesson id normalises to empty are passed over.
                if (!may(i) || normalizeLessonIdForSchedule(list.at(i).lessonId).isEmpty())
                    continue;
                ScheduleSlot asPartner = list.at(i);
                // The partner's availability is tested by putting the partner in the teacher's
                // place; an empty partner is never unavailable.
                asPartner.teacherId = partners.at(i);
                if (unavailableForChecker(list.at(i), teacherById, dayNames) ||
                    unavailableForChecker(asPartner, teacherById, dayNames))
                    victim = i;
            }
            // 3. A room over its maximum: a slot in that crowded cell goes, of the first lesson
            // there that may go.
            if (victim < 0 && !roomById.isEmpty()) {
                QList<QString> order;
                QHash<QString, std::vector<qsizetype>> groups;
                for (qsizetype i = 0; i < list.size(); ++i) {
                    const ScheduleSlot& s = list.at(i);
                    if (!s.assignedRoomId || s.assignedRoomId->isEmpty())
                        continue;
                    // Groups are keyed by day, period and the raw room text, and order keeps their
                    // first appearance, so the earliest crowded group is handled first.
                    const QString key = QString::number(s.dayIndex) + QLatin1Char('_') +
                                        QString::number(s.periodIndex) + QLatin1Char('_') + *s.assignedRoomId;
                    auto it = groups.find(key);
                    if (it == groups.end()) {
                        order.append(key);
                        it = groups.insert(key, {});
                    }
                    it->push_back(i);
                }
                for (const QString& key : order) {
                    const std::vector<qsizetype>& group = groups[key];
                    const ClassroomModel* room = roomById.value(checkerRoomId(key), nullptr);
                    // A group is crowded when it holds more slots than the room's maximum: with a
                    // maximum of 1, two slots are crowded.
                    if (!room || qsizetype(group.size()) <= room->maxConcurrentLessons)
                        continue;
                    QString first;
                    for (qsizetype i : group) {
                        if (may(i) && !normalizeLessonIdForSchedule(list.at(i).lessonId).isEmpty()) {
                            first = normalizeLessonIdForSchedule(list.at(i).lessonId);
                            break;
                        }
                    }
                    if (first.isEmpty())
                        continue;
                    // The loop keeps overwriting victim, so the chosen slot is the last one of
                    // that lesson in the group.
                    for (qsizetype i : group)
                        if (may(i) && normalizeLessonIdForSchedule(list.at(i).lessonId) == first)
                            victim = i;  // the last of them in the cell
                    // Only the first crowded group that has a removable lesson is used.
                    break;
                }
            }
        }
        // 4. Otherwise the last slot of any lesson named by a conflict.
        if (victim < 0) {
            QSet<QString> named;
            for (const Conflict& c : conflicts)
                for (const QString& id : c.lessonIds)
                    named.insert(normalizeLessonIdForSchedule(id));
            for (qsizetype i = list.size() - 1; victim < 0 && i >= 0; --i)
                if (named.contains(normalizeLessonIdForSchedule(list.at(i).lessonId)))
                    victim = i;
        }
        // When no rule finds a slot, the list is returned with its conflicts still in it.
        if (victim < 0)
            break;
        // Removed kept slots are reported only when the caller passed a list for them.
        if (isKept[victim] && keptRemoved)
            keptRemoved->append(list.at(victim));
        list.removeAt(victim);
    }
    return list;
}
