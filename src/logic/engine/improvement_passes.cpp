/*
 * Runs the solver's later passes, which try to place the periods still missing after the main fill
 * and then tidy the finished timetable. Every pass works on the shared occupancy index and on
 * AttemptReports, which counts the placed periods of each lesson. lackingLessons reads those
 * counts at the start of each cycle, so each placement must also be recorded through addPlaced or
 * reportPlaced, or the pass would keep retrying it. The repair, reduce and saturation passes run
 * up to cycleLimit cycles and stop early when no lesson is lacking or when a whole cycle places
 * nothing. The conflict pass rebuilds one clashing lesson per cycle, and the swap pass exchanges
 * single periods on one day when that lowers the teachers' streak penalty.
 */
#include "logic/engine/conflict_checker.h"
#include "logic/engine/timetable_solver.h"

#include "utils/schedule_entity_ids.h"

#include <QSet>

#include <algorithm>

namespace {
// Periods the lesson still lacks, read from its report; a lesson with no report counts as lacking
// nothing, so the passes skip it.
int remainingOf(const AttemptReports& reports, const EngineLesson& lesson)
{
    const UnplacedLessonReport* r = reports.of(lesson.key);
    return r ? r->missing() : 0;
}

// Subject name used in progress labels, or "?" when the lesson has no report.
QString subjectOf(const AttemptReports& reports, const EngineLesson& lesson)
{
    const UnplacedLessonReport* r = reports.of(lesson.key);
    return r ? r->subjectName : QStringLiteral("?");
}

// The classrooms the conflict checker gets: the run's, or none when it has none.
std::optional<QList<ClassroomModel>> checkerRooms(const EngineContext& ctx)
{
    if (ctx.classroomRecords().empty())
        return std::nullopt;
    return QList<ClassroomModel>(ctx.classroomRecords().begin(), ctx.classroomRecords().end());
}

// Normalised class ids as a set, with empty ids dropped, so two slots compare equal when they name
// the same classes in any order or with repeats.
QSet<QString> normalizedClassSet(const QStringList& classIds)
{
    QSet<QString> out;
    for (const QString& c : classIds) {
        const QString n = normalizeScheduleEntityId(c);
        if (!n.isEmpty())
            out.insert(n);
    }
    return out;
}
}  // namespace

// Records the block, then reports progress as placedSum over total; for example, 45 placed of 60
// gives 0.75. The callback is skipped when none is set or when total is 0 or less, which also
// avoids dividing by zero.
void TimetableSolver::reportPlaced(AttemptReports& reports, const EngineLesson& lesson, int length,
                                   const GenerationProgress& onProgress, int total, const QString& label)
{
    reports.addPlaced(lesson.key, length);
    if (onProgress && total > 0) {
        const int sum = reports.placedSum();
        onProgress(double(sum) / total, sum, total, label);
    }
}

// Each cycle shuffles the lacking lessons. For each lesson it tries the allowed lengths in order,
// first at the position _bestLastResort finds and then through _deepDisplace with the default
// constraints. It records the first block that fits, at most one per lesson per cycle, and sends
// no progress.
void TimetableSolver::_repairPhase(Idx& index, AttemptReports& reports, EngineRandom& random, bool professional,
                                   int cycleLimit)
{
    for (int cycle = 0; cycle < cycleLimit; ++cycle) {
        yieldNow();
        const std::vector<const EngineLesson*> lacking = lackingLessons(reports);
        if (lacking.empty())
            return;
        QList<const EngineLesson*> order(lacking.begin(), lacking.end());
        // Shuffling gives a different lesson the first pick of free cells in each cycle.
        random.shuffle(order);
        bool any = false;
        for (const EngineLesson* l : order) {
            const int remaining = remainingOf(reports, *l);
            if (remaining <= 0)
                continue;
            // No double-only rule here: a double lesson may take its last periods as singles, unless
            // its kept block was refused (that block goes back whole or not at all).
            for (int len : allowedLengths(*l, remaining, reports.wholeOnly(l->key))) {
                bool placed = false;
                if (const auto pos = _bestLastResort(*l, len, index, random, professional)) {
                    _placeBlock(*l, pos->day, pos->start, len, index);
                    placed = true;
                } else {
                    placed = _deepDisplace(*l, len, index, defaultEngineConstraints, random, professional);
                }
                // Only one block per lesson per cycle; the lesson's other missing periods wait for
                // the next cycle.
                if (placed) {
                    reports.addPlaced(l->key, len);
                    any = true;
                    break;
                }
            }
        }
        // A cycle that placed nothing ends the pass instead of spending the rest of cycleLimit.
        if (!any)
            return;
    }
}

// Orders the lacking lessons with multi-period lessons first, then by more periods missing, then
// by longer duration. For each lesson it tries filling, then displacing, then deep displacing, all
// under the caller's constraints. Each success is reported with progressLabel and the subject.
void TimetableSolver::_postPassReduceUnplaced(Idx& index, AttemptReports& reports,
                                              const TimetableGenerationConstraints& constraints,
                                              const GenerationProgress& onProgress, int total, EngineRandom& random,
                                              bool professional, int cycleLimit, const QString& progressLabel)
{
    for (int cycle = 0; cycle < cycleLimit; ++cycle) {
        yieldNow();
        std::vector<const EngineLesson*> lacking = lackingLessons(reports);
        if (lacking.empty())
            return;
        // Example: a double lesson missing 1 period sorts before a single missing 3, and between
        // two singles the one missing 3 comes before the one missing 1.
        std::stable_sort(lacking.begin(), lacking.end(), [&reports](const EngineLesson* a, const EngineLesson* b) {
            if ((a->duration() > 1) != (b->duration() > 1))
                return a->duration() > 1;
            const int ra = remainingOf(reports, *a);
            const int rb = remainingOf(reports, *b);
            if (ra != rb)
                return ra > rb;
            return a->duration() > b->duration();
        });
        bool any = false;
        for (const EngineLesson* l : lacking) {
            yieldNow();
            const int remaining = remainingOf(reports, *l);
            if (remaining <= 0)
                continue;
            // Passes true as the third argument, where _repairPhase passes the lesson's wholeOnly
            // flag.
            for (int len : allowedLengths(*l, remaining, true)) {
                // The || chain stops at the first method that places the block, so the heavier
                // displacing steps run only when plain filling fails.
                if (_tryFillPlacementAsync(*l, len, index, constraints, professional) ||
                    _displace(*l, len, index, constraints, random, professional) ||
                    _deepDisplace(*l, len, index, constraints, random, professional)) {
                    reportPlaced(reports, *l, len, onProgress, total,
                                 progressLabel + QStringLiteral(" · ") + subjectOf(reports, *l));
                    any = true;
                    break;
                }
            }
        }
        if (!any)
            return;
    }
}

// Tries every day and start in random order and takes the first block that passes _blockOK under
// the default constraints and _enginePolicyOK. Nothing already placed is moved. Lessons are taken
// in sortInFillOrder's order.
void TimetableSolver::_conflictCheckerSaturationPass(Idx& index, AttemptReports& reports,
                                                     const GenerationProgress& onProgress, int total,
                                                     EngineRandom& random, int cycleLimit)
{
    for (int cycle = 0; cycle < cycleLimit; ++cycle) {
        yieldNow();
        std::vector<const EngineLesson*> lacking = lackingLessons(reports);
        if (lacking.empty())
            return;
        sortInFillOrder(lacking);
        bool any = false;
        for (const EngineLesson* l : lacking) {
            yieldNow();
            const int remaining = remainingOf(reports, *l);
            if (remaining <= 0)
                continue;
            for (int len : allowedLengths(*l, remaining, true)) {
                QList<int> days;
                // The day list is rebuilt and reshuffled for each length tried.
                for (int d = 0; d < index.days(); ++d)
                    days.append(d);
                random.shuffle(days);
                bool placed = false;
                for (int d : days) {
                    QList<int> starts;
                    // Starts run from 0 to periods minus len, so the block ends inside the day;
                    // with 6 periods and len 2 the starts are 0 to 4. When len exceeds periods the
                    // list is empty and the day is skipped.
                    for (int b = 0; b <= index.periods() - len; ++b)
                        starts.append(b);
                    random.shuffle(starts);
                    for (int b : starts) {
                        if (_blockOK(*l, d, b, len, index, defaultEngineConstraints) &&
                            _enginePolicyOK(*l, b, len, index)) {
                            _placeBlock(*l, d, b, len, index);
                            placed = true;
                            break;
                        }
                    }
                    if (placed)
                        break;
                }
                if (placed) {
                    reportPlaced(reports, *l, len, onProgress, total,
                                 QStringLiteral("تدقيق نهائي · ") + subjectOf(reports, *l));
                    any = true;
                    break;
                }
            }
        }
        if (!any)
            return;
    }
}

// Each cycle asks ConflictChecker for clashes across the whole flattened index. It walks the
// conflicts until one of its lessons can be taken out and rebuilt elsewhere, then starts a new
// cycle, because the conflict list is then out of date. The pass ends when no conflicts remain or
// when no lesson in any conflict can be rebuilt.
void TimetableSolver::_finalConflictResolutionPass(Idx& index, AttemptReports& reports,
                                                   const QList<Teacher>& teachers, EngineRandom& random,
                                                   bool professional, int cycleLimit)
{
    const std::optional<QList<ClassroomModel>> rooms = checkerRooms(*m_ctx);
    const EngineIds& ids = m_ctx->ids();
    for (int cycle = 0; cycle < cycleLimit; ++cycle) {
        yieldNow();
        // Recycles the slots that the previous cycle's rebuild took out, before new slots are
        // made.
        index.releaseRemovedSlots();
        const QList<Conflict> conflicts = ConflictChecker::check(index.flatten(), teachers, rooms, {}, dayNames);
        if (conflicts.isEmpty())
            return;
        bool resolved = false;
        for (const Conflict& conflict : conflicts) {
            QStringList order = conflict.lessonIds;
            const auto durationOf = [this](const QString& id) {
                const EngineLesson* l = m_ctx->lessonById(id);
                // An id with no known lesson is treated as one period long.
                return l ? l->duration() : 1;
            };
            const auto slotsOf = [&](const QString& id) {
                return index.slotsOfLesson(ids.lessons.find(id)).size();
            };
            // Longest lessons go first, and among equal lengths the one holding more slots goes
            // first.
            std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
                const int da = durationOf(a);
                const int db = durationOf(b);
                if (da != db)
                    return da > db;
                return slotsOf(a) > slotsOf(b);
            });
            for (const QString& id : order) {
                const EngineLesson* lesson = m_ctx->lessonById(id);
                if (!lesson)
                    continue;
                // Kept slots stay: only the lesson's other slots are taken out and rebuilt.
                const std::vector<Idx::SlotRef> held = movableSlots(lesson->key, index);
                // A lesson whose slots are all kept has nothing to move.
                if (held.empty())
                    continue;
                const int n = static_cast<int>(held.size());
                // The old slots come out first so they do not block the lesson's own new
                // positions, and the count drops by n so the reports match the index during the
                // rebuild.
                for (Idx::SlotRef r : held)
                    index.rem(r, lesson->subject);
                reports.addPlaced(lesson->key, -n);
                if (_rebuildLessonAfterConflict(*lesson, n, index, random, professional)) {
                    reports.addPlaced(lesson->key, n);
                    resolved = true;
                    break;
                }
                // On failure the rebuild has already removed its partial blocks, so the old slots
                // go back into their free cells. Re-adding them raises their placed count, so
                // releaseRemovedSlots will not recycle them.
                for (Idx::SlotRef r : held)
                    index.add(r, lesson->subject);
                reports.addPlaced(lesson->key, n);
            }
            if (resolved)
                break;
        }
        if (!resolved)
            return;
    }
}

// Places `periods` periods as blocks. For each block it tries the allowed lengths in order and,
// for each length, _best, then _bestRelaxed under the default constraints, then _bestLastResort.
// For example, with 3 periods, placing a block of 2 leaves 1 to place. If some remainder cannot be
// placed, every block this call placed is removed, newest first, and it returns false. The reports
// are left to the caller.
bool TimetableSolver::_rebuildLessonAfterConflict(const EngineLesson& lesson, int periods, Idx& index,
                                                  EngineRandom& random, bool professional)
{
    std::vector<std::vector<Idx::SlotRef>> blocks;
    int remaining = periods;
    while (remaining > 0) {
        bool placed = false;
        for (int len : allowedLengths(lesson, remaining, true)) {
            std::optional<BlockPosition> pos = _best(lesson, len, index, random, professional);
            if (!pos)
                pos = _bestRelaxed(lesson, len, index, defaultEngineConstraints, random, professional);
            if (!pos)
                pos = _bestLastResort(lesson, len, index, random, professional);
            if (pos) {
                // _placeBlock returns the refs of the block it made; they are kept so a failure
                // can undo them.
                blocks.push_back(_placeBlock(lesson, pos->day, pos->start, len, index));
                remaining -= len;
                placed = true;
                break;
            }
        }
        if (!placed) {
            for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
                for (Idx::SlotRef r : *it)
                    index.rem(r, lesson.subject);
            return false;
        }
    }
    return true;
}

// Each trial picks a day and two distinct periods at random. Both cells must each hold exactly one
// unlocked slot of a single-period lesson, with the same class set and with teachers on both. The
// two slots are removed and re-created with their periods exchanged. The swap is kept only if hard
// rules, engine policy and a full conflict check all pass and the two teachers' streak penalty
// strictly drops; otherwise it is undone. Penalty example: a teacher busy in periods 0, 1 and 2
// scores 9, while busy in 0, 1 and 3 scores 4 + 1 = 5.
void TimetableSolver::_postOptimizeSwapSingles(Idx& index, const QList<Teacher>& teachers, EngineRandom& random,
                                               int trials)
{
    const int days = index.days();
    const int periods = index.periods();
    // Guards the calls to nextInt with a zero bound.
    if (days <= 0 || periods <= 0)
        return;
    const std::optional<QList<ClassroomModel>> rooms = checkerRooms(*m_ctx);
    for (int trial = 0; trial < trials; ++trial) {
        index.releaseRemovedSlots();  // the slots a swap or an undone trial left
        const int day = int(random.nextInt(quint64(days)));
        int p1 = int(random.nextInt(quint64(periods)));
        int p2 = int(random.nextInt(quint64(periods)));
        // Drawing the same period twice still uses up a trial.
        if (p1 == p2)
            continue;
        if (p1 > p2)
            std::swap(p1, p2);
        // Empty cells and cells shared by several slots are skipped.
        if (index.cell(day, p1).size() != 1 || index.cell(day, p2).size() != 1)
            continue;
        const Idx::SlotRef a = index.cell(day, p1).front();
        const Idx::SlotRef b = index.cell(day, p2).front();
        if (index.isLocked(a) || index.isLocked(b))
            continue;  // kept slots stay where they are
        const EngineLesson* la = m_ctx->lessonByKey(index.slotLessonKey(a));
        const EngineLesson* lb = m_ctx->lessonByKey(index.slotLessonKey(b));
        if (!la || !lb || la->duration() != 1 || lb->duration() != 1)
            continue;
        const ScheduleSlot sa = index.slot(a);
        const ScheduleSlot sb = index.slot(b);
        // The same classes on both sides means each class only trades its own two periods, so no
        // class gains or loses a period.
        if (normalizedClassSet(sa.classIds) != normalizedClassSet(sb.classIds))
            continue;
        const QString ta = normalizeScheduleEntityId(sa.teacherId);
        const QString tb = normalizeScheduleEntityId(sb.teacherId);
        // The penalty is measured per teacher, so both slots need a teacher id.
        if (ta.isEmpty() || tb.isEmpty())
            continue;
        const auto penalty = [&] {
            return index.teacherDayStreakPenalty(ta, day) + index.teacherDayStreakPenalty(tb, day);
        };
        // Measured while both slots are still in place.
        const int before = penalty();

        index.rem(a, la->subject);
        index.rem(b, lb->subject);
        // Copies that keep their day and trade periods.
        ScheduleSlot movedA = sa;
        movedA.periodIndex = p2;
        ScheduleSlot movedB = sb;
        movedB.periodIndex = p1;
        // The originals were removed first, so the moved copies are not checked against
        // themselves.
        bool ok = _hardOK(movedA, index, defaultEngineConstraints) && _hardOK(movedB, index, defaultEngineConstraints);
        std::optional<Idx::SlotRef> a2;
        std::optional<Idx::SlotRef> b2;
        if (ok) {
            // New slots are made instead of editing the old ones; the old refs stay out and are
            // recycled at the next releaseRemovedSlots.
            a2 = index.makeSlot(movedA);
            index.add(*a2, la->subject);
            ok = _enginePolicyOK(*la, p2, 1, index);
        }
        if (ok) {
            b2 = index.makeSlot(movedB);
            index.add(*b2, lb->subject);
            ok = _enginePolicyOK(*lb, p1, 1, index);
        }
        // The full conflict check is the most expensive test, so it runs last.
        if (ok)
            ok = ConflictChecker::check(index.flatten(), teachers, rooms, {}, dayNames).isEmpty() && penalty() < before;
        // A kept swap leaves a and b out of the index.
        if (ok)
            continue;
        // The undo goes in reverse: the new slots come out, then the originals go back into their
        // cells.
        if (b2)
            index.rem(*b2, lb->subject);
        if (a2)
            index.rem(*a2, la->subject);
        index.add(a, la->subject);
        index.add(b, lb->subject);
    }
    index.releaseRemovedSlots();
}
