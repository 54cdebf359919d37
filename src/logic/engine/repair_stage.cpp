#include "logic/engine/conflict_checker.h"
#include "logic/engine/timetable_solver.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <tuple>

// The repair stage: conflict-directed repair (min-conflicts with a tabu list) for the periods the
// passes left out. A missing block goes to the position that evicts the least: the fewest periods,
// cheaper when an evicted period has a free place elsewhere, whole runs of multi-period lessons;
// the evicted periods go back at once where they fit freely and otherwise wait their turn, the
// latest first, so that a chain of moves runs through the timetable until it closes.
//
// Hard, always: class, teacher, partner teacher, unavailable periods, rooms, kept slots. The
// subject spread, the one-double-a-day rule, the edge-of-day caps and the daily maximum are a price
// in the choice of positions, not a wall: placing every period comes first. The spread is priced
// highest, so that a position keeping it is taken before one that breaks it.

namespace {
constexpr double kEvictCost = 1.0;
constexpr double kEvictMovableCost = 0.15;  // the evicted period has a free place elsewhere
constexpr double kSoftPrice = 0.3;         // per rule the placement breaks
constexpr double kSpreadPrice = 6.0;       // a repeat of the subject on the day: dearer than evicting a few periods
constexpr double kTabuCost = 4.0;          // evicting a lesson placed a moment ago
constexpr double kScoreWeight = 0.001;     // the placement score, as a tie-break of quality
constexpr int kNotifyEvery = 64;
constexpr int kTenure = 12;  // iterations a placed lesson is not evicted: kTenure … 2 kTenure − 1
constexpr int kRandomWalkOneIn = 100;  // a move taken at random instead of the cheapest
constexpr int kChainOneIn = 4;          // the latest evicted lesson next, but for one time in 4
constexpr int kStagnation = 20000;     // iterations without a gain that end the stage
constexpr int kKempeBelow = 8;          // missing periods from which the exchange moves are tried …
constexpr int kKempeBelowPer = 128;     // … or one per this many periods of the plan, if more

struct RepairMove {
    int day = 0;
    int start = 0;
    double cost = 0.0;
    std::vector<Idx::SlotRef> evict;
};

using Placement = std::tuple<int, int, int>;  // lesson key, day, period
}  // namespace

TimetableSolver::RepairLimits TimetableSolver::repairLimits(bool professional) const
{
    return professional ? repairLimitsProfessional : repairLimitsFast;
}

int TimetableSolver::repairBlockLength(const EngineLesson& lesson, int remaining)
{
    return lesson.duration() >= 2 && remaining >= lesson.duration() ? lesson.duration() : 1;
}

double TimetableSolver::repairSoftPrice(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                                        bool professional) const
{
    double price = 0.0;
    // A position that keeps the subject spread comes before any that breaks it, even at the price
    // of evicting more.
    if (!_subjectDistributionHard(lesson, day, index))
        price += kSpreadPrice;
    if (!_atMostOneDoubleBlockPerClassDay(lesson, day, length, index))
        price += kSoftPrice;
    if (!_enginePolicyOK(lesson, start, length, index))
        price += kSoftPrice;
    if (lesson.teacherRecord >= 0 &&
        index.tDay(lesson.teacher, day) + length > m_ctx->teacherRecord(lesson.teacherRecord).maxPeriodsPerDay)
        price += kSoftPrice;
    return price - kScoreWeight * _score(lesson, day, start, length, index, defaultEngineConstraints, professional);
}

std::optional<BlockPosition> TimetableSolver::repairFreePosition(const EngineLesson& lesson, int length,
                                                                 const Idx& index, bool professional,
                                                                 bool anyWillDo) const
{
    const TimetableGenerationConstraints hard = relaxedChooserConstraints(defaultEngineConstraints);
    std::optional<BlockPosition> best;
    double bestCost = 0.0;
    for (int d = 0; d < index.days(); ++d) {
        for (int b = 0; b + length <= index.periods(); ++b) {
            if (!blockPeriodsOK(lesson, d, b, length, index, hard))
                continue;
            if (anyWillDo)
                return BlockPosition{d, b};
            const double cost = repairSoftPrice(lesson, d, b, length, index, professional);
            if (!best || cost < bestCost) {
                best = BlockPosition{d, b};
                bestCost = cost;
            }
        }
    }
    return best;
}

bool TimetableSolver::repairConflicts(const EngineLesson& lesson, int day, int start, int length, const Idx& index,
                                      std::vector<Idx::SlotRef>& evict) const
{
    evict.clear();
    const int roomLimit = lesson.room >= 0 ? m_ctx->roomLimitOfKey(lesson.room) : EngineContext::noRoom;

    bool feasible = true;
    const auto evictSlot = [&](Idx::SlotRef r) {
        if (index.isLocked(r) || index.slotLessonKey(r) == lesson.key) {
            feasible = false;
            return;
        }
        if (std::find(evict.begin(), evict.end(), r) != evict.end())
            return;
        evict.push_back(r);
        // A multi-period lesson leaves with its whole run of the day, so that it comes back whole.
        const int key = index.slotLessonKey(r);
        const EngineLesson* other = m_ctx->lessonByKey(key);
        if (!other || other->duration() < 2)
            return;
        const auto holds = [&](int q) -> Idx::SlotRef {
            for (Idx::SlotRef s : index.cell(day, q))
                if (index.slotLessonKey(s) == key && !index.isLocked(s))
                    return s;
            return -1;
        };
        const int p = index.slot(r).periodIndex;
        for (int q = p - 1; q >= 0; --q) {
            const Idx::SlotRef s = holds(q);
            if (s < 0)
                break;
            if (std::find(evict.begin(), evict.end(), s) == evict.end())
                evict.push_back(s);
        }
        for (int q = p + 1; q < index.periods(); ++q) {
            const Idx::SlotRef s = holds(q);
            if (s < 0)
                break;
            if (std::find(evict.begin(), evict.end(), s) == evict.end())
                evict.push_back(s);
        }
    };

    for (int p = start; feasible && p < start + length; ++p) {
        if ((lesson.teacherRecord >= 0 && !m_ctx->teacherAvailable(lesson.teacherRecord, day, p)) ||
            (lesson.partnerRecord >= 0 && !m_ctx->teacherAvailable(lesson.partnerRecord, day, p))) {
            feasible = false;
            break;
        }
        // What holds the lesson's teachers and classes in the cell, read from the grids rather
        // than from the cell's slots, which on a big school are many.
        const auto evictLessonAt = [&](int key) {
            if (key < 0)
                return;
            for (Idx::SlotRef r : index.slotsOfLesson(key))
                if (feasible && index.slot(r).dayIndex == day && index.slot(r).periodIndex == p)
                    evictSlot(r);
        };
        if (lesson.teacher >= 0)
            evictLessonAt(index.teacherCell(lesson.teacher, day, p));
        if (lesson.partner >= 0)
            evictLessonAt(index.teacherCell(lesson.partner, day, p));
        for (int c : lesson.classes)
            evictLessonAt(index.classCell(c, day, p));
        if (!feasible || roomLimit == EngineContext::noRoom)
            continue;
        // The room holds at most its limit: slots of it in the cell leave until the block fits.
        int inRoom = index.rConc(lesson.room, day, p);
        for (Idx::SlotRef r : evict)
            if (index.slot(r).dayIndex == day && index.slot(r).periodIndex == p && index.slot(r).assignedRoomId == lesson.roomId)
                --inRoom;
        for (Idx::SlotRef r : index.cell(day, p)) {
            if (inRoom < roomLimit || !feasible)
                break;
            if (index.slot(r).assignedRoomId != lesson.roomId ||
                std::find(evict.begin(), evict.end(), r) != evict.end() || index.isLocked(r))
                continue;
            evictSlot(r);
            --inRoom;
        }
        if (inRoom >= roomLimit)
            feasible = false;
    }
    return feasible;
}

bool TimetableSolver::repairKempe(const EngineLesson& lesson, Idx& index, EngineRandom& random)
{
    const int days = index.days();
    const int periods = index.periods();
    const auto available = [this](const EngineLesson& l, int d, int p) {
        return (l.teacherRecord < 0 || m_ctx->teacherAvailable(l.teacherRecord, d, p)) &&
               (l.partnerRecord < 0 || m_ctx->teacherAvailable(l.partnerRecord, d, p));
    };
    const TimetableGenerationConstraints hard = relaxedChooserConstraints(defaultEngineConstraints);

    // Cells where the lesson's classes are free: only its teachers stand in the way there.
    QList<int> targets;
    for (int c = 0; c < days * periods; ++c) {
        bool classesFree = available(lesson, c / periods, c % periods);
        for (int k : lesson.classes)
            classesFree = classesFree && index.classCell(k, c / periods, c % periods) < 0;
        if (classesFree)
            targets.append(c);
    }
    random.shuffle(targets);
    QList<int> others;
    for (int c = 0; c < days * periods; ++c)
        others.append(c);

    std::vector<Idx::SlotRef> evict;
    std::vector<Idx::SlotRef> component;
    std::vector<quint8> side;  // 0: at f, 1: at g
    for (int f : targets) {
        const int fd = f / periods, fp = f % periods;
        if (!repairConflicts(lesson, fd, fp, 1, index, evict) || evict.empty())
            continue;
        random.shuffle(others);
        for (int g : others) {
            if (g == f)
                continue;
            // The chain: everything at f or g that clashes, transitively, with what must leave f.
            component.assign(evict.begin(), evict.end());
            side.assign(evict.size(), 0);
            bool valid = true;
            for (size_t i = 0; valid && i < component.size(); ++i) {
                const Idx::SlotRef x = component[i];
                const EngineLesson* owner = m_ctx->lessonByKey(index.slotLessonKey(x));
                if (index.isLocked(x) || !owner || owner->duration() > 1 || owner->key == lesson.key ||
                    component.size() > 24) {
                    valid = false;
                    break;
                }
                const int to = side[i] == 0 ? g : f;
                if (!available(*owner, to / periods, to % periods)) {
                    valid = false;
                    break;
                }
                // What x meets at the other cell: the lessons its teachers and classes hold there.
                const int td = to / periods, tp = to % periods;
                QVarLengthArray<int, 8> met;
                if (index.slotTeacherKey(x) >= 0)
                    met.append(index.teacherCell(index.slotTeacherKey(x), td, tp));
                if (index.slotPartnerKey(x) >= 0)
                    met.append(index.teacherCell(index.slotPartnerKey(x), td, tp));
                for (int c : index.slotClassSpan(x))
                    met.append(index.classCell(m_ctx->normalizedClassKey(c), td, tp));
                index.extendChain(met, td, tp, quint8(1 - side[i]), component, side);
            }
            if (!valid)
                continue;
            // Swap the chain's two sides, then the lesson must fit at f; otherwise undo.
            std::vector<Idx::SlotRef> placed;
            for (size_t i = 0; i < component.size(); ++i)
                index.rem(component[i], m_ctx->lessonByKey(index.slotLessonKey(component[i]))->subject);
            for (size_t i = 0; i < component.size(); ++i) {
                const EngineLesson* owner = m_ctx->lessonByKey(index.slotLessonKey(component[i]));
                const int to = side[i] == 0 ? g : f;
                placed.push_back(_placeBlock(*owner, to / periods, to % periods, 1, index).front());
            }
            bool fits = hardOkAt(lesson, fd, fp, index, hard);
            for (size_t i = 0; fits && i < component.size(); ++i) {
                // Rooms are the one limit the chain does not keep by itself.
                const EngineLesson* owner = m_ctx->lessonByKey(index.slotLessonKey(placed[i]));
                const int to = side[i] == 0 ? g : f;
                const int limit = owner->room >= 0 ? m_ctx->roomLimitOfKey(owner->room) : EngineContext::noRoom;
                if (limit != EngineContext::noRoom && index.rConc(owner->room, to / periods, to % periods) > limit)
                    fits = false;
            }
            if (fits) {
                _placeBlock(lesson, fd, fp, 1, index);
                return true;
            }
            for (size_t i = placed.size(); i-- > 0;)
                index.rem(placed[i], m_ctx->lessonByKey(index.slotLessonKey(placed[i]))->subject);
            for (Idx::SlotRef r : component)
                index.add(r, m_ctx->lessonByKey(index.slotLessonKey(r))->subject);
        }
    }
    return false;
}

namespace {

// The stage's run over one attempt's timetable: each iteration places one missing block of a lesson, at the
// position that evicts the least, and the evicted lessons wait their turn; the best timetable seen stands.
class RepairStage {
public:
    RepairStage(TimetableSolver& solver, Idx& index, AttemptReports& reports, EngineRandom& random,
                bool professional, const GenerationProgress& onProgress, int total, qint64 spentMs)
        : m_solver(solver),
          m_ctx(solver.context()),
          m_index(index),
          m_reports(reports),
          m_random(random),
          m_professional(professional),
          m_onProgress(onProgress),
          m_total(total),
          m_spentMs(spentMs),
          m_limits(solver.repairLimits(professional))
    {
    }

    RepairOutcome run()
    {
        m_outcome.missingBefore = m_reports.unplacedSum();
        m_outcome.missingAfter = m_outcome.missingBefore;
        if (m_outcome.missingBefore == 0)
            return m_outcome;
        m_clock.start();
        const std::vector<Placement> initial = snapshotNow();
        const qsizetype conflictsBefore = conflictCount();
        m_best = initial;
        m_bestMissing = m_outcome.missingBefore;
        const size_t lessonSlots = static_cast<size_t>(m_index.ids().lessons.size()) + 1;
        m_tabuUntil.assign(lessonSlots, -1);
        m_missingNow = m_outcome.missingBefore;
        m_lackingAt.assign(lessonSlots, -1);
        m_hopeless.assign(lessonSlots, 0);
        for (const EngineLesson& l : m_ctx.lessons())
            if (m_reports.remaining(l.key) > 0 && m_ctx.lessonByKey(l.key) == &l)
                setLacking(&l, true);

        iterate();
        m_outcome.iterations = m_iteration;
        m_elapsedMs = m_clock.elapsed();

        // Kept only when it places more; the best timetable seen is the result.
        if (m_bestMissing < m_outcome.missingBefore) {
            if (!m_currentIsBest || m_reports.unplacedSum() != m_bestMissing)
                restore(m_best);
        } else if (m_changed) {
            restore(initial);
        }
        if (m_bestMissing < m_outcome.missingBefore && conflictCount() > conflictsBefore) {
            restore(initial);  // a hard conflict crept in: the passes' timetable stands
            m_outcome.refused = true;
        }
        m_index.releaseRemovedSlots();
        m_outcome.missingAfter = m_reports.unplacedSum();
        notifyProgress(m_outcome.missingAfter);
        return m_outcome;
    }

    // The time the iterations took (none when nothing was missing).
    qint64 elapsedMs() const { return m_elapsedMs; }

private:
    int subjectOfKey(int key) const
    {
        const EngineLesson* l = m_ctx.lessonByKey(key);
        return l ? l->subject : -1;
    }

    std::vector<Placement> snapshotNow() const
    {
        std::vector<Placement> out;
        for (Idx::SlotRef r : m_index.flattenRefs())
            if (!m_index.isLocked(r))
                out.emplace_back(m_index.slotLessonKey(r), m_index.slot(r).dayIndex, m_index.slot(r).periodIndex);
        return out;
    }

    qsizetype conflictCount() const
    {
        QList<Lesson> plan;
        if (m_solver.currentLessons())
            plan = *m_solver.currentLessons();
        QList<ClassroomModel> rooms(m_ctx.classroomRecords().begin(), m_ctx.classroomRecords().end());
        QList<Teacher> teachers(m_ctx.teacherRecords().begin(), m_ctx.teacherRecords().end());
        return ConflictChecker::check(m_index.flatten(), teachers, rooms, plan, m_solver.dayNames).size();
    }

    // Puts the timetable back to a snapshot; the reports follow the index.
    void restore(const std::vector<Placement>& snapshot)
    {
        QHash<int, int> before;
        for (int key : m_reports.keys())
            before.insert(key, static_cast<int>(m_index.slotsOfLesson(key).size()));
        for (Idx::SlotRef r : m_index.flattenRefs())
            if (!m_index.isLocked(r))
                m_index.rem(r, subjectOfKey(m_index.slotLessonKey(r)));
        for (const auto& [key, day, period] : snapshot)
            if (const EngineLesson* l = m_ctx.lessonByKey(key))
                m_solver._placeBlock(*l, day, period, 1, m_index);
        for (int key : m_reports.keys())
            m_reports.addPlaced(key, static_cast<int>(m_index.slotsOfLesson(key).size()) - before.value(key));
        m_index.releaseRemovedSlots();
    }

    void notifyProgress(int missing) const
    {
        TimetableSolver::_notify(m_onProgress, std::clamp(m_total - missing, 0, m_total), m_total,
                                 QStringLiteral("الإصلاح النهائي"));
    }

    // The periods still missing and the lessons that lack some (less those no position can take) are
    // kept up to date with every placement and eviction, so that an iteration costs no walk over the
    // whole plan.
    void setLacking(const EngineLesson* l, bool lacks)
    {
        int& at = m_lackingAt[l->key];
        if (lacks && at < 0 && !m_hopeless[l->key]) {
            at = static_cast<int>(m_lacking.size());
            m_lacking.push_back(l);
        } else if (!lacks && at >= 0) {
            m_lackingAt[m_lacking.back()->key] = at;
            m_lacking[at] = m_lacking.back();
            m_lacking.pop_back();
            at = -1;
        }
    }

    void addPlaced(int key, int periods)
    {
        const int before = m_reports.remaining(key);
        m_reports.addPlaced(key, periods);
        const int after = m_reports.remaining(key);
        m_missingNow += after - before;
        if (const EngineLesson* l = m_ctx.lessonByKey(key); l && (before > 0) != (after > 0))
            setLacking(l, after > 0);
    }

    // Places a lesson's missing blocks where they fit without evicting anything.
    void placeFreely(const EngineLesson& l)
    {
        int remaining = m_reports.remaining(l.key);
        while (remaining > 0) {
            const int length = TimetableSolver::repairBlockLength(l, remaining);
            std::optional<BlockPosition> pos = m_solver.repairFreePosition(l, length, m_index, m_professional, false);
            if (!pos)
                break;
            m_solver._placeBlock(l, pos->day, pos->start, length, m_index);
            addPlaced(l.key, length);
            remaining -= length;
        }
    }

    // The lesson to place: the latest evicted one that still lacks periods, or a random one; none when
    // no lesson lacks any.
    const EngineLesson* nextLesson()
    {
        const EngineLesson* lesson = nullptr;
        while (!m_chain.empty() && !lesson) {
            const EngineLesson* l = m_ctx.lessonByKey(m_chain.back());
            if (l && m_reports.remaining(l->key) > 0 && m_random.nextInt(kChainOneIn) != 0)
                lesson = l;
            else
                m_chain.pop_back();
        }
        if (!lesson && !m_lacking.empty())
            lesson = m_lacking[m_random.nextInt(m_lacking.size())];
        return lesson;
    }

    void markPlaced(const EngineLesson& lesson)
    {
        m_tabuUntil[lesson.key] = m_iteration + kTenure + int(m_random.nextInt(kTenure));
        m_changed = true;
        m_currentIsBest = false;
    }

    // Every position a block of `length` may take, with what it would evict and at what price, into
    // m_moves; a block that fits nowhere comes back a period at a time, unless its lesson's kept block
    // was refused (AttemptReports::markWholeOnly). The length found, or 0 when there is no position at all.
    int collectMoves(const EngineLesson& lesson, int length)
    {
        m_moves.clear();
        QVarLengthArray<int, 2> tries{length};
        if (length > 1 && !m_reports.wholeOnly(lesson.key))
            tries.append(1);
        for (int attemptLength : tries) {
            QHash<quint64, bool> movable;  // lesson and block length: a free place elsewhere
            for (int d = 0; d < m_index.days(); ++d)
                for (int b = 0; b + attemptLength <= m_index.periods(); ++b)
                    collectMove(lesson, d, b, attemptLength, movable);
            if (!m_moves.empty())
                return attemptLength;
        }
        return 0;
    }

    void collectMove(const EngineLesson& lesson, int d, int b, int length, QHash<quint64, bool>& movable)
    {
        if (!m_solver.repairConflicts(lesson, d, b, length, m_index, m_evict))
            return;
        double cost = m_solver.repairSoftPrice(lesson, d, b, length, m_index, m_professional);
        QHash<int, int> evictedOf;
        for (Idx::SlotRef r : m_evict)
            ++evictedOf[m_index.slotLessonKey(r)];
        for (auto it = evictedOf.cbegin(); it != evictedOf.cend(); ++it) {
            const EngineLesson* other = m_ctx.lessonByKey(it.key());
            const int g = it.value();
            if (!other) {
                cost += kEvictCost * g;
                continue;
            }
            const int otherLength = TimetableSolver::repairBlockLength(*other, m_reports.remaining(other->key) + g);
            const quint64 cacheKey = (quint64(quint32(other->key)) << 32) | quint32(otherLength);
            auto cached = movable.constFind(cacheKey);
            if (cached == movable.cend())
                cached = movable.insert(
                    cacheKey, m_solver.repairFreePosition(*other, otherLength, m_index, m_professional, true).has_value());
            cost += (*cached ? kEvictMovableCost : kEvictCost) * g;
            if (m_tabuUntil[other->key] > m_iteration)
                cost += kTabuCost;
        }
        cost += double(m_random.nextInt(1000)) * 1e-5;
        m_moves.push_back({d, b, cost, m_evict});
    }

    // The cheapest move, or one at random now and then.
    const RepairMove& chooseMove()
    {
        size_t chosen = 0;
        if (m_random.nextInt(kRandomWalkOneIn) == 0) {
            chosen = m_random.nextInt(m_moves.size());
        } else {
            for (size_t i = 1; i < m_moves.size(); ++i)
                if (m_moves[i].cost < m_moves[chosen].cost)
                    chosen = i;
        }
        return m_moves[chosen];
    }

    // Evicts what stands in the move's way, places the block there and puts the evicted lessons back
    // where they fit freely; those still lacking wait in the chain.
    void makeMove(const EngineLesson& lesson, const RepairMove& move, int length)
    {
        std::vector<int> evictedLessons;
        for (Idx::SlotRef r : move.evict) {
            const int key = m_index.slotLessonKey(r);
            m_index.rem(r, subjectOfKey(key));
            addPlaced(key, -1);
            if (std::find(evictedLessons.begin(), evictedLessons.end(), key) == evictedLessons.end())
                evictedLessons.push_back(key);
        }
        m_solver._placeBlock(lesson, move.day, move.start, length, m_index);
        addPlaced(lesson.key, length);
        markPlaced(lesson);
        for (int key : evictedLessons) {
            if (const EngineLesson* other = m_ctx.lessonByKey(key))
                placeFreely(*other);
            if (m_reports.remaining(key) > 0)
                m_chain.push_back(key);
        }
        ++m_outcome.moves;
    }

    void iterate()
    {
        int lastGain = 0;
        int planPeriods = 0;
        for (const EngineLesson& l : m_ctx.lessons())
            planPeriods += l.weeklyLessons();
        const int kempeBelow = std::max(kKempeBelow, planPeriods / kKempeBelowPer);
        for (m_iteration = 0; m_iteration < m_limits.iterations; ++m_iteration) {
            const int missing = m_missingNow;
            if (missing < m_bestMissing) {
                m_bestMissing = missing;
                m_best = snapshotNow();
                m_currentIsBest = true;
                lastGain = m_iteration;
            }
            if (m_iteration - lastGain > kStagnation)
                break;
            if (missing == 0)
                break;
            if (m_iteration % kNotifyEvery == 0) {
                notifyProgress(missing);
                m_solver.yieldNow();
                if (m_spentMs + m_clock.elapsed() > m_limits.milliseconds)
                    break;
            }
            m_index.releaseRemovedSlots();

            const EngineLesson* lesson = nextLesson();
            if (!lesson)
                break;
            const int remaining = m_reports.remaining(lesson->key);
            const int length = TimetableSolver::repairBlockLength(*lesson, remaining);
            // The last periods: an exchange between two cells along a chain of clashes frees a cell.
            if (length == 1 && missing <= kempeBelow && m_solver.repairKempe(*lesson, m_index, m_random)) {
                addPlaced(lesson->key, 1);
                markPlaced(*lesson);
                ++m_outcome.moves;
                continue;
            }
            const int placedLength = collectMoves(*lesson, length);
            if (placedLength == 0) {
                // Nowhere at all (every position unavailable or kept): leave it to the others.
                setLacking(lesson, false);
                m_hopeless[lesson->key] = 1;
                m_chain.clear();
                continue;
            }
            makeMove(*lesson, chooseMove(), placedLength);
        }
    }

    TimetableSolver& m_solver;
    EngineContext& m_ctx;
    Idx& m_index;
    AttemptReports& m_reports;
    EngineRandom& m_random;
    const bool m_professional;
    const GenerationProgress& m_onProgress;
    const int m_total;
    const qint64 m_spentMs;
    const TimetableSolver::RepairLimits m_limits;
    QElapsedTimer m_clock;
    qint64 m_elapsedMs = 0;
    RepairOutcome m_outcome;

    std::vector<Placement> m_best;
    int m_bestMissing = 0;
    bool m_currentIsBest = true;
    bool m_changed = false;
    int m_iteration = 0;

    std::vector<int> m_tabuUntil;
    std::vector<int> m_chain;  // lessons evicted, the latest last
    std::vector<Idx::SlotRef> m_evict;
    std::vector<RepairMove> m_moves;
    int m_missingNow = 0;
    std::vector<const EngineLesson*> m_lacking;
    std::vector<int> m_lackingAt;
    std::vector<quint8> m_hopeless;  // lessons no position can take, whatever is evicted
};

}  // namespace

RepairOutcome TimetableSolver::repairStage(Idx& index, AttemptReports& reports, EngineRandom& random,
                                           bool professional, const GenerationProgress& onProgress, int total)
{
    RepairStage stage(*this, index, reports, random, professional, onProgress, total, m_repairSpentMs);
    const RepairOutcome outcome = stage.run();
    m_repairSpentMs += stage.elapsedMs();
    return outcome;
}
