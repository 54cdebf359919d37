#include "logic/engine/timetable_solver.h"

#include <QElapsedTimer>

#include <algorithm>
#include <bit>

// The spread stage: once the passes and the repair are done, blocks that repeat a subject for a
// class on one day move to days where the class does not have that subject yet.
//
// A move takes one block to another day. The lessons in its way there leave in the same move, each
// to where it fits best on a day without it; a single period may instead change places with what
// stands in its way, along the chain of everything that clashes (an exchange between two cells).
// Every period a move places keeps the hard rules (teacher, partner teacher, class, unavailable
// periods, rooms, the daily maximum); kept slots never move and nothing is taken out of the
// timetable. A move stands only when it lowers the repeats; a rule that placement keeps and the
// repair may have broken (one double block a class and day, the teacher policy at the edges of the
// day) broken once more weighs a little less than a repeat, and teachers' and classes' gaps weigh
// a little in the choice among moves. When no move lowers the repeats, a walk of sideways moves
// (the same repeats, no rule broken further) leaves the dead end; the best timetable seen stands.
//
// Repeats are counted as the timetable reads them: a lesson's blocks (its runs of a day cut into
// pieces of its duration) beyond the first on a day, plus, for a subject and a class, placements
// beyond the first on a day over all the lessons of that subject key (a class with more weekly
// placements than days has the excess wherever it goes).

namespace {
constexpr double kTeacherGapWeight = 0.2;
constexpr double kClassGapWeight = 0.1;
constexpr double kRuleWeight = 0.6;  // a rule broken once more, against a repeat less
constexpr int kMaxPeriods = 64;  // a day's periods fit in one mask
constexpr int kCheckClockEvery = 32;
constexpr double kSidewaysSlack = 0.5;  // the gaps a sideways move may add, weighted
constexpr int kSidewaysPerOffender = 10;
constexpr int kSidewaysMax = 1000;
constexpr int kSidewaysLeast = 400;
constexpr int kRefreshEvery = 8;  // walk steps at least between two countings of the offenders
constexpr int kTenure = 6;  // steps a lesson moved sideways stays: kTenure … 2 kTenure − 1
constexpr int kMaxEvicted = 3;  // lessons a move may take out of a block's way
constexpr size_t kMaxChain = 24;  // periods an exchange may carry across

using DayMask = quint64;

// Blocks in a day's mask of one lesson: each run of consecutive periods cut into pieces of the
// lesson's duration.
int piecesIn(DayMask mask, int duration)
{
    int pieces = 0;
    while (mask) {
        const int start = std::countr_zero(mask);
        const int run = std::countr_one(mask >> start);
        pieces += (run + duration - 1) / duration;
        mask = run >= 64 ? 0 : mask & ~(((DayMask(1) << run) - 1) << start);
    }
    return pieces;
}

int gapsIn(DayMask mask)
{
    if (!mask)
        return 0;
    const int first = std::countr_zero(mask);
    const int last = 63 - std::countl_zero(mask);
    return last - first + 1 - std::popcount(mask);
}

// The counting side of the stage: repeats and gaps read from the index.
// What a part of the timetable costs: its repeats, how far it breaks the rules that placement
// keeps and the stage does not make worse (one double block a class and day, the teacher policy
// at the edges of the day), and its gaps, weighted.
struct LocalCost {
    int repeats = 0;
    int rules = 0;
    double gaps = 0.0;
};

class SpreadBook {
public:
    // lateCap: the teacher policy's cap of periods in the day's last two, by teacher key.
    SpreadBook(const EngineContext& ctx, const Idx& index, std::vector<int> lateCap = {})
        : m_ctx(ctx), m_index(index), m_lateCap(std::move(lateCap))
    {
        for (const EngineLesson& l : ctx.lessons()) {
            if (ctx.lessonByKey(l.key) != &l)
                continue;  // a later lesson with the same id stands for both
            m_lessons.push_back(&l);
            for (int sc : l.subjectClasses) {
                if (sc >= static_cast<int>(m_bySubjectClass.size()))
                    m_bySubjectClass.resize(sc + 1);
                auto& list = m_bySubjectClass[sc];
                if (std::find(list.begin(), list.end(), &l) == list.end())
                    list.push_back(&l);
            }
        }
    }

    const std::vector<const EngineLesson*>& lessons() const { return m_lessons; }

    DayMask lessonMask(int lessonKey, int day) const
    {
        DayMask m = 0;
        for (Idx::SlotRef r : m_index.slotsOfLesson(lessonKey))
            if (m_index.slot(r).dayIndex == day)
                m |= DayMask(1) << m_index.slot(r).periodIndex;
        return m;
    }
    int pieces(const EngineLesson& l, int day) const { return piecesIn(lessonMask(l.key, day), std::max(1, l.duration())); }

    int lessonDayRepeats(const EngineLesson& l, int day) const { return std::max(0, pieces(l, day) - 1); }
    int subjectClassPlacements(int sc, int day) const
    {
        if (sc < 0 || sc >= static_cast<int>(m_bySubjectClass.size()))
            return 0;
        int n = 0;
        for (const EngineLesson* l : m_bySubjectClass[sc])
            n += pieces(*l, day);
        return n;
    }
    int subjectClassDayRepeats(int sc, int day) const { return std::max(0, subjectClassPlacements(sc, day) - 1); }

    // Repeats of the given lessons (and of their subjects for their classes) on the given days.
    int localRepeats(const QVarLengthArray<const EngineLesson*, 4>& lessons, const QVarLengthArray<int, 4>& days) const
    {
        QVarLengthArray<int, 16> scs;
        int sum = 0;
        for (const EngineLesson* l : lessons) {
            for (int d : days)
                sum += lessonDayRepeats(*l, d);
            for (int sc : l->subjectClasses)
                if (!scs.contains(sc))
                    scs.append(sc);
        }
        for (int sc : scs)
            for (int d : days)
                sum += subjectClassDayRepeats(sc, d);
        return sum;
    }

    // Whether the lesson's repeats, and those of its subject for each of its classes, are down to
    // what its placements force (more placements than days): no move can lower them.
    bool settled(const EngineLesson& l) const
    {
        const int days = m_index.days();
        int pieces = 0, repeats = 0;
        for (int d = 0; d < days; ++d) {
            const int n = this->pieces(l, d);
            pieces += n;
            repeats += std::max(0, n - 1);
        }
        if (repeats > std::max(0, pieces - days))
            return false;
        for (int sc : l.subjectClasses) {
            int placements = 0, scRepeats = 0;
            for (int d = 0; d < days; ++d) {
                const int n = subjectClassPlacements(sc, d);
                placements += n;
                scRepeats += std::max(0, n - 1);
            }
            if (scRepeats > std::max(0, placements - days))
                return false;
        }
        return true;
    }

    int totalRepeats() const
    {
        int sum = 0;
        for (const EngineLesson* l : m_lessons)
            for (int d = 0; d < m_index.days(); ++d)
                sum += lessonDayRepeats(*l, d);
        for (int sc = 0; sc < static_cast<int>(m_bySubjectClass.size()); ++sc)
            for (int d = 0; d < m_index.days(); ++d)
                sum += subjectClassDayRepeats(sc, d);
        return sum;
    }

    double localGaps(const QVarLengthArray<const EngineLesson*, 4>& lessons, const QVarLengthArray<int, 4>& days) const
    {
        QVarLengthArray<int, 8> teachers;
        QVarLengthArray<int, 16> classes;
        for (const EngineLesson* l : lessons) {
            for (int t : {l->teacher, l->partner})
                if (t >= 0 && !teachers.contains(t))
                    teachers.append(t);
            for (int c : l->classes)
                if (!classes.contains(c))
                    classes.append(c);
        }
        const int periods = m_index.periods();
        double sum = 0.0;
        for (int d : days) {
            for (int t : teachers) {
                DayMask m = 0;
                for (int p = 0; p < periods; ++p)
                    if (m_index.teacherCell(t, d, p) >= 0)
                        m |= DayMask(1) << p;
                sum += kTeacherGapWeight * gapsIn(m);
            }
            for (int c : classes) {
                DayMask m = 0;
                for (int p = 0; p < periods; ++p)
                    if (m_index.classCell(c, d, p) >= 0)
                        m |= DayMask(1) << p;
                sum += kClassGapWeight * gapsIn(m);
            }
        }
        return sum;
    }

    // Double blocks beyond the first of each class and day, and the policy's excess of each
    // teacher (late periods over the cap, starts at period 0 on more than two days).
    int localRules(const QVarLengthArray<const EngineLesson*, 4>& lessons, const QVarLengthArray<int, 4>& days) const
    {
        QVarLengthArray<int, 8> teachers;
        QVarLengthArray<int, 16> classes;
        for (const EngineLesson* l : lessons) {
            if (l->teacher >= 0 && !teachers.contains(l->teacher))
                teachers.append(l->teacher);
            for (int c : l->classes)
                if (!classes.contains(c))
                    classes.append(c);
        }
        int sum = 0;
        for (int t : teachers) {
            const int cap = t < static_cast<int>(m_lateCap.size()) ? m_lateCap[t] : 4;
            sum += std::max(0, m_index.tLastCount(t, 2) - cap) + std::max(0, m_index.tPeriodCount(t, 0) - 2);
        }
        for (int c : classes) {
            for (int d : days) {
                int doubles = 0;
                int previous = -1;
                int run = 0;
                for (int p = 0; p <= m_index.periods(); ++p) {
                    const int key = p < m_index.periods() ? m_index.classCell(c, d, p) : -1;
                    if (key >= 0 && key == previous) {
                        ++run;
                        continue;
                    }
                    if (run >= 2) {
                        // A longer run is as many double blocks as it holds.
                        const EngineLesson* l = m_ctx.lessonByKey(previous);
                        const int size = std::max(2, l ? l->duration() : 2);
                        doubles += (run + size - 1) / size;
                    }
                    previous = key;
                    run = key >= 0 ? 1 : 0;
                }
                sum += std::max(0, doubles - 1);
            }
        }
        return sum;
    }

    LocalCost local(const QVarLengthArray<const EngineLesson*, 4>& lessons, const QVarLengthArray<int, 4>& days) const
    {
        return {localRepeats(lessons, days), localRules(lessons, days), localGaps(lessons, days)};
    }

private:
    const EngineContext& m_ctx;
    const Idx& m_index;
    std::vector<int> m_lateCap;
    std::vector<const EngineLesson*> m_lessons;
    std::vector<std::vector<const EngineLesson*>> m_bySubjectClass;
};

// One block of a move: the lesson, the slots it leaves and where it goes.
struct Shift {
    const EngineLesson* lesson = nullptr;
    std::vector<Idx::SlotRef> from;
    int day = 0;
    int start = 0;
    int length = 0;
};

struct MoveChoice {
    std::vector<Shift> shifts;
    double value = 0.0;
    int repeatsGain = 0;
};

// The stage's run over one timetable: a descent over the blocks that repeat, then a walk of sideways
// moves out of the dead end it leaves. The index is the solver's; every trial move leaves it as it was.
class SpreadStage {
public:
    // `lateCap`: the teacher policy's cap of periods in the day's last two, by teacher key; the stage
    // ends once `spentMs` and its own time pass `limitMs`.
    SpreadStage(TimetableSolver& solver, Idx& index, EngineRandom& random, std::vector<int> lateCap,
                qint64 spentMs, qint64 limitMs)
        : m_solver(solver),
          m_ctx(solver.context()),
          m_index(index),
          m_random(random),
          m_days(index.days()),
          m_periods(index.periods()),
          m_spentMs(spentMs),
          m_limitMs(limitMs),
          m_book(m_ctx, index, std::move(lateCap)),
          m_tabuUntil(static_cast<size_t>(index.ids().lessons.size()) + 1, -1)
    {
        m_clock.start();
        for (int d = 0; d < m_days; ++d)
            m_allDays.append(d);
    }

    SpreadOutcome run()
    {
        m_outcome.repeatsBefore = m_book.totalRepeats();
        m_outcome.repeatsAfter = m_outcome.repeatsBefore;
        if (m_outcome.repeatsBefore == 0)
            return m_outcome;
        const int repeats = descend(m_outcome.repeatsBefore);
        walk(repeats);
        m_index.releaseRemovedSlots();
        m_outcome.repeatsAfter = m_book.totalRepeats();
        return m_outcome;
    }

    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    // The blocks on a day that holds a repeat of their lesson or of their subject for a class,
    // each named by its lesson, day and first period.
    struct Offender {
        int lessonKey;
        int day;
        int period;
    };
    using Placement = std::tuple<int, int, int>;  // lesson key, day, period

    // Whether a block of the lesson may stand at the position on the index as it is now, on the
    // hard rules; the others are weighed by the move's cost.
    bool blockFits(const EngineLesson& l, int day, int start, int length) const
    {
        if (start < 0 || start + length > m_periods)
            return false;
        for (int p = start; p < start + length; ++p)
            if (!m_solver.hardOkAt(l, day, p, m_index, defaultEngineConstraints))
                return false;
        return true;
    }

    // Sideways: moves that keep the repeats as they are, to leave a dead end; the lessons moved
    // lately (tabu) stay where they are meanwhile.
    bool isTabu(const EngineLesson* l) const
    {
        return l->key >= 0 && l->key < static_cast<int>(m_tabuUntil.size()) && m_tabuUntil[l->key] > m_step;
    }

    // How much a move from `before` to `after` is worth (lower is better): -1 when it is not taken.
    int judge(const LocalCost& before, const LocalCost& after, double& value) const
    {
        const int gain = before.repeats - after.repeats;
        if (gain < 0 || (gain == 0 && (!m_sideways || after.rules > before.rules)))
            return -1;
        value = -gain + kRuleWeight * (after.rules - before.rules) + (after.gaps - before.gaps);
        return value < (gain > 0 ? 0.0 : kSidewaysSlack) ? gain : -1;
    }

    void removeBlocks(const std::vector<Idx::SlotRef>& refs)
    {
        for (size_t i = refs.size(); i-- > 0;)
            m_index.rem(refs[i], m_ctx.lessonByKey(m_index.slotLessonKey(refs[i]))->subject);
    }

    void liftShifts(const std::vector<Shift>& shifts)
    {
        for (const Shift& s : shifts)
            for (Idx::SlotRef r : s.from)
                m_index.rem(r, s.lesson->subject);
    }

    void restoreShifts(const std::vector<Shift>& shifts)
    {
        for (const Shift& s : shifts)
            for (Idx::SlotRef r : s.from)
                m_index.add(r, s.lesson->subject);
    }

    // Applies a move: every shift's old slots out, then each block in; false (and the index as it
    // was) when a block does not fit. `placed` gets the new blocks' slots.
    bool apply(const std::vector<Shift>& shifts, std::vector<Idx::SlotRef>& placed)
    {
        placed.clear();
        liftShifts(shifts);
        for (const Shift& s : shifts) {
            if (!blockFits(*s.lesson, s.day, s.start, s.length)) {
                removeBlocks(placed);
                restoreShifts(shifts);
                placed.clear();
                return false;
            }
            const std::vector<Idx::SlotRef> block = m_solver._placeBlock(*s.lesson, s.day, s.start, s.length, m_index);
            placed.insert(placed.end(), block.begin(), block.end());
        }
        return true;
    }

    // The lesson's slots on a day in the run that holds the period, cut to its piece: the block
    // that period belongs to. Empty when a kept slot is part of it.
    std::vector<Idx::SlotRef> pieceAt(const EngineLesson& l, int day, int period, int& start, int& length) const
    {
        std::vector<Idx::SlotRef> refs;
        const DayMask mask = m_book.lessonMask(l.key, day);
        if (!(mask & (DayMask(1) << period)))
            return refs;
        int runStart = period;
        while (runStart > 0 && (mask & (DayMask(1) << (runStart - 1))))
            --runStart;
        const int duration = std::max(1, l.duration());
        start = runStart + (period - runStart) / duration * duration;
        length = 0;
        while (length < duration && start + length < m_periods && (mask & (DayMask(1) << (start + length))))
            ++length;
        for (Idx::SlotRef r : m_index.slotsOfLesson(l.key)) {
            const ScheduleSlot& s = m_index.slot(r);
            if (s.dayIndex == day && s.periodIndex >= start && s.periodIndex < start + length) {
                if (m_index.isLocked(r))
                    return std::vector<Idx::SlotRef>{};
                refs.push_back(r);
            }
        }
        if (static_cast<int>(refs.size()) != length)
            refs.clear();  // two slots of the lesson in one cell: left as they are
        return refs;
    }

    bool available(const EngineLesson& x, int d, int p) const
    {
        return (x.teacherRecord < 0 || m_ctx.teacherAvailable(x.teacherRecord, d, p)) &&
               (x.partnerRecord < 0 || m_ctx.teacherAvailable(x.partnerRecord, d, p));
    }

    // Where an evicted block goes best on a day without its lesson (other than the day it leaves):
    // its day and start set in `e`; false when it fits nowhere.
    bool placeEvicted(Shift& e)
    {
        const EngineLesson& b = *e.lesson;
        const int from = m_index.slot(e.from.front()).dayIndex;
        QVarLengthArray<const EngineLesson*, 4> just{&b};
        bool any = false;
        double bestHere = 0.0;
        for (int d3 = 0; d3 < m_days; ++d3) {
            if (d3 == from || m_book.pieces(b, d3) > 0)
                continue;
            QVarLengthArray<int, 4> one{d3};
            for (int s3 = 0; s3 + e.length <= m_periods; ++s3) {
                bool open = true;
                for (int p = s3; open && p < s3 + e.length; ++p)
                    open = available(b, d3, p);
                if (!open || !blockFits(b, d3, s3, e.length))
                    continue;
                const LocalCost was = m_book.local(just, one);
                const std::vector<Idx::SlotRef> block = m_solver._placeBlock(b, d3, s3, e.length, m_index);
                const LocalCost is = m_book.local(just, one);
                const double cost = (is.repeats - was.repeats) + (is.rules - was.rules) + (is.gaps - was.gaps);
                for (size_t k = block.size(); k-- > 0;)
                    m_index.rem(block[k], b.subject);
                if (!any || cost < bestHere) {
                    any = true;
                    bestHere = cost;
                    e.day = d3;
                    e.start = s3;
                }
            }
        }
        return any;
    }

    // Keeps the move in `best` when it is worth making and the best so far.
    void weigh(const LocalCost& before, const LocalCost& after, const std::vector<Shift>& shifts, MoveChoice& best,
               bool& found) const
    {
        double value = 0.0;
        const int gain = judge(before, after, value);
        if (gain >= 0 && (!found || value < best.value)) {
            best = MoveChoice{shifts, value, gain};
            found = true;
        }
    }

    // A move of the block to (d2, s2) that takes out the given blocks in its way and puts each
    // back where it fits best on a day without its lesson; kept in `best` when it is the best so
    // far. The index is unchanged afterwards.
    void tryMove(Shift&& first, std::vector<Shift>&& evicted, MoveChoice& best, bool& found)
    {
        QVarLengthArray<const EngineLesson*, 4> lessons{first.lesson};
        for (const Shift& e : evicted) {
            if (m_sideways && isTabu(e.lesson))
                return;
            if (!lessons.contains(e.lesson))
                lessons.append(e.lesson);
        }
        QVarLengthArray<int, 4> week(m_allDays.begin(), m_allDays.end());
        const LocalCost before = m_book.local(lessons, week);

        std::vector<Shift> shifts{std::move(first)};
        shifts.insert(shifts.end(), std::make_move_iterator(evicted.begin()), std::make_move_iterator(evicted.end()));
        liftShifts(shifts);
        std::vector<Idx::SlotRef> done;
        const auto place = [&](const Shift& s) {
            const std::vector<Idx::SlotRef> block = m_solver._placeBlock(*s.lesson, s.day, s.start, s.length, m_index);
            done.insert(done.end(), block.begin(), block.end());
        };
        bool ok = blockFits(*shifts[0].lesson, shifts[0].day, shifts[0].start, shifts[0].length);
        if (ok)
            place(shifts[0]);
        for (size_t i = 1; ok && i < shifts.size(); ++i) {
            ok = placeEvicted(shifts[i]);
            if (ok)
                place(shifts[i]);
        }
        if (ok)
            weigh(before, m_book.local(lessons, week), shifts, best, found);
        removeBlocks(done);
        restoreShifts(shifts);
    }

    // An exchange between the cell of a single period and a cell on another day: everything that
    // clashes, transitively, with what moves goes across too (a Kempe chain of single periods).
    // Kept in `best` when it is the best so far; the index is unchanged afterwards.
    void tryExchange(Idx::SlotRef x, int gd, int gp, MoveChoice& best, bool& found)
    {
        const int fd = m_index.slot(x).dayIndex, fp = m_index.slot(x).periodIndex;
        std::vector<Idx::SlotRef> component{x};
        std::vector<quint8> side{0};  // 0: from (fd, fp) to (gd, gp); 1: back
        for (size_t i = 0; i < component.size(); ++i) {
            const Idx::SlotRef y = component[i];
            const EngineLesson* owner = m_ctx.lessonByKey(m_index.slotLessonKey(y));
            if (m_index.isLocked(y) || !owner || owner->duration() > 1 || component.size() > kMaxChain ||
                (m_sideways && i > 0 && isTabu(owner)))
                return;
            const int td = side[i] == 0 ? gd : fd, tp = side[i] == 0 ? gp : fp;
            if (!available(*owner, td, tp))
                return;
            m_index.extendChain(holdersOf(m_index, *owner, td, tp), td, tp, quint8(1 - side[i]), component, side);
        }
        std::vector<Shift> shifts;
        QVarLengthArray<const EngineLesson*, 4> lessons;
        for (size_t i = 0; i < component.size(); ++i) {
            const EngineLesson* owner = m_ctx.lessonByKey(m_index.slotLessonKey(component[i]));
            shifts.push_back(Shift{owner, {component[i]}, side[i] == 0 ? gd : fd, side[i] == 0 ? gp : fp, 1});
            if (!lessons.contains(owner))
                lessons.append(owner);
        }
        const QVarLengthArray<int, 4> two{fd, gd};
        const LocalCost before = m_book.local(lessons, two);
        // Every period must pass the placement tests where it lands, with the others in place.
        for (const Shift& sh : shifts)
            m_index.rem(sh.from.front(), sh.lesson->subject);
        std::vector<Idx::SlotRef> done;
        for (const Shift& sh : shifts)
            done.push_back(m_solver._placeBlock(*sh.lesson, sh.day, sh.start, 1, m_index).front());
        bool ok = true;
        for (size_t i = 0; ok && i < done.size(); ++i) {
            const EngineLesson& owner = *shifts[i].lesson;
            m_index.rem(done[i], owner.subject);
            ok = blockFits(owner, shifts[i].day, shifts[i].start, 1);
            m_index.add(done[i], owner.subject);
        }
        if (ok)
            weigh(before, m_book.local(lessons, two), shifts, best, found);
        for (size_t i = done.size(); i-- > 0;)
            m_index.rem(done[i], shifts[i].lesson->subject);
        for (const Shift& sh : shifts)
            m_index.add(sh.from.front(), sh.lesson->subject);
    }

    // Who stands in the way of the lesson's block at (d2, s2): the lessons holding its teachers and
    // classes there. False when the block cannot go there at all (a teacher away, the lesson itself
    // or more than kMaxEvicted lessons in the way).
    bool holdersAt(const EngineLesson& l, int d2, int s2, int length, QVarLengthArray<int, 4>& holders) const
    {
        for (int p = s2; p < s2 + length; ++p) {
            if (!available(l, d2, p))
                return false;
            for (int h : holdersOf(m_index, l, d2, p)) {
                if (h < 0 || holders.contains(h))
                    continue;
                if (h == l.key || holders.size() == kMaxEvicted)
                    return false;
                holders.append(h);
            }
        }
        return true;
    }

    // The holders' blocks at (d2, s2 … s2 + length − 1), which leave in the same move; false when a
    // kept slot holds one of those cells.
    bool evictedBlocks(const QVarLengthArray<int, 4>& holders, int d2, int s2, int length,
                       std::vector<Shift>& evicted) const
    {
        for (int h : holders) {
            const EngineLesson* b = m_ctx.lessonByKey(h);
            if (!b)
                return false;
            for (int p = s2; p < s2 + length; ++p) {
                bool holds = false;
                for (Idx::SlotRef r : m_index.slotsOfLesson(h))
                    holds = holds || (m_index.slot(r).dayIndex == d2 && m_index.slot(r).periodIndex == p);
                if (!holds)
                    continue;
                int bStart = 0, bLength = 0;
                std::vector<Idx::SlotRef> bRefs = pieceAt(*b, d2, p, bStart, bLength);
                if (bRefs.empty())
                    return false;  // held by a kept slot
                bool known = false;
                for (const Shift& e : evicted)
                    known = known || (e.lesson == b && e.from == bRefs);
                if (!known)
                    evicted.push_back(Shift{b, std::move(bRefs), d2, bStart, bLength});
            }
        }
        return true;
    }

    // The best move for the block of lesson l at (day, start, length).
    bool bestMoveOf(const EngineLesson& l, int day, int length, const std::vector<Idx::SlotRef>& refs,
                    MoveChoice& best)
    {
        bool found = false;
        for (int d2 = 0; d2 < m_days; ++d2) {
            if (d2 == day || m_book.pieces(l, d2) > 0)
                continue;
            bool subjectThere = false;
            for (int sc : l.subjectClasses)
                subjectThere = subjectThere || m_book.subjectClassPlacements(sc, d2) > 0;
            if (subjectThere && m_book.lessonDayRepeats(l, day) == 0 && !m_sideways)
                continue;  // the block would only carry the repeat to another day
            for (int s2 = 0; s2 + length <= m_periods; ++s2) {
                QVarLengthArray<int, 4> holders;
                const bool open = holdersAt(l, d2, s2, length, holders);
                if (length == 1 && !holders.isEmpty())
                    tryExchange(refs.front(), d2, s2, best, found);
                if (!open)
                    continue;
                std::vector<Shift> evicted;
                if (evictedBlocks(holders, d2, s2, length, evicted))
                    tryMove(Shift{&l, refs, d2, s2, length}, std::move(evicted), best, found);
            }
        }
        return found;
    }

    // Whether a block of the lesson on the day is part of a repeat, of the lesson or of its subject
    // for one of its classes.
    bool repeatedOn(const EngineLesson& l, int day) const
    {
        bool repeated = m_book.lessonDayRepeats(l, day) > 0;
        for (int sc : l.subjectClasses)
            repeated = repeated || m_book.subjectClassDayRepeats(sc, day) > 0;
        return repeated;
    }

    QList<Offender> offenders() const
    {
        QList<Offender> out;
        for (const EngineLesson* l : m_book.lessons()) {
            bool any = false;
            for (int d = 0; d < m_days && !any; ++d)
                any = repeatedOn(*l, d);
            if (!any || m_book.settled(*l))
                continue;
            for (int d = 0; d < m_days; ++d) {
                const DayMask mask = m_book.lessonMask(l->key, d);
                if (!mask || !repeatedOn(*l, d))
                    continue;
                for (int p = 0; p < m_periods; ++p)
                    if (mask & (DayMask(1) << p))
                        out.append({l->key, d, p});
            }
        }
        return out;
    }

    bool timeUp()
    {
        if (++m_processed % kCheckClockEvery == 0 && m_spentMs + m_clock.elapsed() > m_limitMs)
            m_outOfTime = true;
        return m_outOfTime;
    }

    // The best move of an offender's block, made; its gain in repeats, or -1 when there is none.
    int moveOffender(const Offender& o)
    {
        const EngineLesson* l = m_ctx.lessonByKey(o.lessonKey);
        if (!l)
            return -1;
        // Still a repeat? Earlier moves may have settled it.
        if (!repeatedOn(*l, o.day))
            return -1;
        int start = 0, length = 0;
        const std::vector<Idx::SlotRef> refs = pieceAt(*l, o.day, o.period, start, length);
        if (refs.empty() || start != o.period)
            return -1;  // a kept block, or not the block's first period
        MoveChoice best;
        if (!bestMoveOf(*l, o.day, length, refs, best) || !apply(best.shifts, m_placed))
            return -1;
        ++m_outcome.moves;
        m_index.releaseRemovedSlots();
        if (m_sideways)
            for (const Shift& sh : best.shifts)
                if (sh.lesson->key >= 0 && sh.lesson->key < static_cast<int>(m_tabuUntil.size()))
                    m_tabuUntil[sh.lesson->key] = m_step + kTenure + int(m_random.nextInt(kTenure));
        return best.repeatsGain;
    }

    // Descent: every offender in turn, while a round lowers the repeats. The repeats left.
    int descend(int repeats)
    {
        while (!m_outOfTime && repeats > 0) {
            QList<Offender> list = offenders();
            m_random.shuffle(list);
            bool improved = false;
            for (const Offender& o : list) {
                if (timeUp())
                    break;
                const int gain = moveOffender(o);
                if (gain > 0) {
                    repeats -= gain;
                    improved = true;
                }
            }
            if (!improved)
                break;
        }
        return repeats;
    }

    std::vector<Placement> snapshotNow() const
    {
        std::vector<Placement> out;
        for (Idx::SlotRef r : m_index.flattenRefs())
            if (!m_index.isLocked(r))
                out.emplace_back(m_index.slotLessonKey(r), m_index.slot(r).dayIndex, m_index.slot(r).periodIndex);
        return out;
    }

    void restore(const std::vector<Placement>& placements)
    {
        for (Idx::SlotRef r : m_index.flattenRefs())
            if (!m_index.isLocked(r))
                m_index.rem(r, m_ctx.lessonByKey(m_index.slotLessonKey(r))->subject);
        for (const auto& [key, day, period] : placements)
            m_solver._placeBlock(*m_ctx.lessonByKey(key), day, period, 1, m_index);
    }

    // Then a walk: an offender's best move, improving or else sideways, step by step; the best
    // timetable seen stands.
    void walk(int repeats)
    {
        int bestRepeats = repeats;
        std::vector<Placement> bestPlacements;
        bool currentIsBest = true;
        const QList<Offender> stuck = offenders();
        const int steps = stuck.isEmpty() ? 0
                                          : std::min<int>(kSidewaysMax,
                                                          std::max<int>(kSidewaysLeast,
                                                                        kSidewaysPerOffender * static_cast<int>(stuck.size())));
        QList<Offender> list;
        int refreshAt = 0;
        for (m_step = 0; m_step < steps && repeats > 0 && !timeUp(); ++m_step) {
            if (m_step == refreshAt) {
                // Counted again after as many steps as it held (at least a few): between two countings
                // a settled entry is passed over by moveOffender.
                list = offenders();
                refreshAt = m_step + std::max<int>(kRefreshEvery, static_cast<int>(list.size()));
            }
            if (list.isEmpty())
                break;
            const Offender o = list.at(static_cast<qsizetype>(m_random.nextInt(list.size())));
            const EngineLesson* l = m_ctx.lessonByKey(o.lessonKey);
            if (!l || isTabu(l))
                continue;
            m_sideways = false;
            int gain = moveOffender(o);
            if (gain < 0) {
                m_sideways = true;
                gain = moveOffender(o);
                m_sideways = false;
            }
            if (gain < 0)
                continue;
            if (currentIsBest && gain == 0)
                bestPlacements = snapshotNow();  // leaving the best: keep it
            repeats -= gain;
            currentIsBest = false;
            if (repeats < bestRepeats) {
                bestRepeats = repeats;
                currentIsBest = true;
                bestPlacements.clear();
            }
        }
        if (!currentIsBest && !bestPlacements.empty())
            restore(bestPlacements);
    }

    TimetableSolver& m_solver;
    EngineContext& m_ctx;
    Idx& m_index;
    EngineRandom& m_random;
    const int m_days;
    const int m_periods;
    const qint64 m_spentMs;
    const qint64 m_limitMs;
    QElapsedTimer m_clock;
    const SpreadBook m_book;
    SpreadOutcome m_outcome;
    QVarLengthArray<int, 8> m_allDays;
    bool m_sideways = false;
    int m_step = 0;
    std::vector<int> m_tabuUntil;
    std::vector<Idx::SlotRef> m_placed;
    int m_processed = 0;
    bool m_outOfTime = false;
};
}  // namespace

int TimetableSolver::spreadRepeats(const Idx& index) const
{
    return SpreadBook(*m_ctx, index).totalRepeats();
}

SpreadOutcome TimetableSolver::spreadStage(Idx& index, EngineRandom& random, bool professional)
{
    const int days = index.days();
    const int periods = index.periods();
    if (days < 2 || periods <= 0 || periods > kMaxPeriods)
        return SpreadOutcome();
    const RepairLimits limits = repairLimits(professional);
    std::vector<int> lateCap(static_cast<size_t>(index.ids().teachers.size()), 4);
    for (int t = 0; t < static_cast<int>(lateCap.size()); ++t)
        lateCap[t] = teacherDemand(t) < 12 ? 4 : 2;
    SpreadStage stage(*this, index, random, std::move(lateCap), m_spreadSpentMs, limits.milliseconds);
    const SpreadOutcome outcome = stage.run();
    if (outcome.repeatsBefore != 0)
        m_spreadSpentMs += stage.elapsedMs();
    return outcome;
}
