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
}  // namespace

int TimetableSolver::spreadRepeats(const Idx& index) const
{
    return SpreadBook(*m_ctx, index).totalRepeats();
}

SpreadOutcome TimetableSolver::spreadStage(Idx& index, EngineRandom& random, bool professional)
{
    SpreadOutcome outcome;
    const int days = index.days();
    const int periods = index.periods();
    if (days < 2 || periods <= 0 || periods > kMaxPeriods)
        return outcome;
    const RepairLimits limits = repairLimits(professional);
    QElapsedTimer clock;
    clock.start();

    std::vector<int> lateCap(static_cast<size_t>(index.ids().teachers.size()), 4);
    for (int t = 0; t < static_cast<int>(lateCap.size()); ++t)
        lateCap[t] = teacherDemand(t) < 12 ? 4 : 2;
    const SpreadBook book(*m_ctx, index, std::move(lateCap));
    outcome.repeatsBefore = book.totalRepeats();
    outcome.repeatsAfter = outcome.repeatsBefore;
    if (outcome.repeatsBefore == 0)
        return outcome;

    // Whether a block of the lesson may stand at the position on the index as it is now, on the
    // hard rules; the others are weighed by the move's cost.
    const auto blockFits = [&](const EngineLesson& l, int day, int start, int length) {
        if (start < 0 || start + length > periods)
            return false;
        for (int p = start; p < start + length; ++p)
            if (!hardOkAt(l, day, p, index, defaultEngineConstraints))
                return false;
        return true;
    };
    // Whether a move from `before` to `after` is worth making, and how much (lower is better).
    // Sideways: moves that keep the repeats as they are, to leave a dead end; the lessons moved
    // lately (tabu) stay where they are meanwhile.
    bool sideways = false;
    int step = 0;
    std::vector<int> tabuUntil(static_cast<size_t>(index.ids().lessons.size()) + 1, -1);
    const auto isTabu = [&](const EngineLesson* l) {
        return l->key >= 0 && l->key < static_cast<int>(tabuUntil.size()) && tabuUntil[l->key] > step;
    };
    // How much a move from `before` to `after` is worth (lower is better): -1 when it is not taken.
    const auto judge = [&](const LocalCost& before, const LocalCost& after, double& value) {
        const int gain = before.repeats - after.repeats;
        if (gain < 0 || (gain == 0 && (!sideways || after.rules > before.rules)))
            return -1;
        value = -gain + kRuleWeight * (after.rules - before.rules) + (after.gaps - before.gaps);
        return value < (gain > 0 ? 0.0 : kSidewaysSlack) ? gain : -1;
    };
    // Applies a move: every shift's old slots out, then each block in; false (and the index as it
    // was) when a block does not fit. `placed` gets the new blocks' slots.
    const auto apply = [&](const std::vector<Shift>& shifts, std::vector<Idx::SlotRef>& placed) {
        placed.clear();
        for (const Shift& s : shifts)
            for (Idx::SlotRef r : s.from)
                index.rem(r, s.lesson->subject);
        for (const Shift& s : shifts) {
            if (!blockFits(*s.lesson, s.day, s.start, s.length)) {
                for (size_t i = placed.size(); i-- > 0;)
                    index.rem(placed[i], m_ctx->lessonByKey(index.slotLessonKey(placed[i]))->subject);
                for (const Shift& t : shifts)
                    for (Idx::SlotRef r : t.from)
                        index.add(r, t.lesson->subject);
                placed.clear();
                return false;
            }
            const std::vector<Idx::SlotRef> block = _placeBlock(*s.lesson, s.day, s.start, s.length, index);
            placed.insert(placed.end(), block.begin(), block.end());
        }
        return true;
    };
    std::vector<Idx::SlotRef> placed;

    // The lesson's slots on a day in the run that holds the period, cut to its piece: the block
    // that period belongs to. Empty when a kept slot is part of it.
    const auto pieceAt = [&](const EngineLesson& l, int day, int period, int& start, int& length) {
        std::vector<Idx::SlotRef> refs;
        const DayMask mask = book.lessonMask(l.key, day);
        if (!(mask & (DayMask(1) << period)))
            return refs;
        int runStart = period;
        while (runStart > 0 && (mask & (DayMask(1) << (runStart - 1))))
            --runStart;
        const int duration = std::max(1, l.duration());
        start = runStart + (period - runStart) / duration * duration;
        length = 0;
        while (length < duration && start + length < periods && (mask & (DayMask(1) << (start + length))))
            ++length;
        for (Idx::SlotRef r : index.slotsOfLesson(l.key)) {
            const ScheduleSlot& s = index.slot(r);
            if (s.dayIndex == day && s.periodIndex >= start && s.periodIndex < start + length) {
                if (index.isLocked(r))
                    return std::vector<Idx::SlotRef>{};
                refs.push_back(r);
            }
        }
        if (static_cast<int>(refs.size()) != length)
            refs.clear();  // two slots of the lesson in one cell: left as they are
        return refs;
    };

    const auto available = [&](const EngineLesson& x, int d, int p) {
        return (x.teacherRecord < 0 || m_ctx->teacherAvailable(x.teacherRecord, d, p)) &&
               (x.partnerRecord < 0 || m_ctx->teacherAvailable(x.partnerRecord, d, p));
    };
    QVarLengthArray<int, 8> allDays;
    for (int d = 0; d < days; ++d)
        allDays.append(d);

    // A move of the block to (d2, s2) that takes out the given blocks in its way and puts each
    // back where it fits best on a day without its lesson; kept in `best` when it is the best so
    // far. The index is unchanged afterwards.
    const auto tryMove = [&](Shift&& first, std::vector<Shift>&& evicted, MoveChoice& best, bool& found) {
        QVarLengthArray<const EngineLesson*, 4> lessons{first.lesson};
        for (const Shift& e : evicted) {
            if (sideways && isTabu(e.lesson))
                return;
            if (!lessons.contains(e.lesson))
                lessons.append(e.lesson);
        }
        QVarLengthArray<int, 4> week(allDays.begin(), allDays.end());
        const LocalCost before = book.local(lessons, week);

        std::vector<Shift> shifts{std::move(first)};
        shifts.insert(shifts.end(), std::make_move_iterator(evicted.begin()), std::make_move_iterator(evicted.end()));
        for (const Shift& s : shifts)
            for (Idx::SlotRef r : s.from)
                index.rem(r, s.lesson->subject);
        std::vector<Idx::SlotRef> done;
        const auto place = [&](const Shift& s) {
            const std::vector<Idx::SlotRef> block = _placeBlock(*s.lesson, s.day, s.start, s.length, index);
            done.insert(done.end(), block.begin(), block.end());
        };
        bool ok = blockFits(*shifts[0].lesson, shifts[0].day, shifts[0].start, shifts[0].length);
        if (ok)
            place(shifts[0]);
        for (size_t i = 1; ok && i < shifts.size(); ++i) {
            Shift& e = shifts[i];
            const EngineLesson& b = *e.lesson;
            const int from = index.slot(e.from.front()).dayIndex;
            QVarLengthArray<const EngineLesson*, 4> just{&b};
            bool any = false;
            double bestHere = 0.0;
            for (int d3 = 0; d3 < days; ++d3) {
                if (d3 == from || book.pieces(b, d3) > 0)
                    continue;
                QVarLengthArray<int, 4> one{d3};
                for (int s3 = 0; s3 + e.length <= periods; ++s3) {
                    bool open = true;
                    for (int p = s3; open && p < s3 + e.length; ++p)
                        open = available(b, d3, p);
                    if (!open || !blockFits(b, d3, s3, e.length))
                        continue;
                    const LocalCost was = book.local(just, one);
                    const std::vector<Idx::SlotRef> block = _placeBlock(b, d3, s3, e.length, index);
                    const LocalCost is = book.local(just, one);
                    const double cost = (is.repeats - was.repeats) + (is.rules - was.rules) + (is.gaps - was.gaps);
                    for (size_t k = block.size(); k-- > 0;)
                        index.rem(block[k], b.subject);
                    if (!any || cost < bestHere) {
                        any = true;
                        bestHere = cost;
                        e.day = d3;
                        e.start = s3;
                    }
                }
            }
            ok = any;
            if (ok)
                place(e);
        }
        if (ok) {
            double value = 0.0;
            const int gain = judge(before, book.local(lessons, week), value);
            if (gain >= 0 && (!found || value < best.value)) {
                best = MoveChoice{shifts, value, gain};
                found = true;
            }
        }
        for (size_t i = done.size(); i-- > 0;)
            index.rem(done[i], m_ctx->lessonByKey(index.slotLessonKey(done[i]))->subject);
        for (const Shift& s : shifts)
            for (Idx::SlotRef r : s.from)
                index.add(r, s.lesson->subject);
    };

    // An exchange between the cell of a single period and a cell on another day: everything that
    // clashes, transitively, with what moves goes across too (a Kempe chain of single periods).
    // Kept in `best` when it is the best so far; the index is unchanged afterwards.
    const auto tryExchange = [&](Idx::SlotRef x, int gd, int gp, MoveChoice& best, bool& found) {
        const int fd = index.slot(x).dayIndex, fp = index.slot(x).periodIndex;
        std::vector<Idx::SlotRef> component{x};
        std::vector<quint8> side{0};  // 0: from (fd, fp) to (gd, gp); 1: back
        for (size_t i = 0; i < component.size(); ++i) {
            const Idx::SlotRef y = component[i];
            const EngineLesson* owner = m_ctx->lessonByKey(index.slotLessonKey(y));
            if (index.isLocked(y) || !owner || owner->duration() > 1 || component.size() > kMaxChain ||
                (sideways && i > 0 && isTabu(owner)))
                return;
            const int td = side[i] == 0 ? gd : fd, tp = side[i] == 0 ? gp : fp;
            if (!available(*owner, td, tp))
                return;
            QVarLengthArray<int, 8> met;
            if (owner->teacher >= 0)
                met.append(index.teacherCell(owner->teacher, td, tp));
            if (owner->partner >= 0)
                met.append(index.teacherCell(owner->partner, td, tp));
            for (int c : owner->classes)
                met.append(index.classCell(c, td, tp));
            index.extendChain(met, td, tp, quint8(1 - side[i]), component, side);
        }
        std::vector<Shift> shifts;
        QVarLengthArray<const EngineLesson*, 4> lessons;
        for (size_t i = 0; i < component.size(); ++i) {
            const EngineLesson* owner = m_ctx->lessonByKey(index.slotLessonKey(component[i]));
            shifts.push_back(Shift{owner, {component[i]}, side[i] == 0 ? gd : fd, side[i] == 0 ? gp : fp, 1});
            if (!lessons.contains(owner))
                lessons.append(owner);
        }
        const QVarLengthArray<int, 4> two{fd, gd};
        const LocalCost before = book.local(lessons, two);
        // Every period must pass the placement tests where it lands, with the others in place.
        for (const Shift& sh : shifts)
            index.rem(sh.from.front(), sh.lesson->subject);
        std::vector<Idx::SlotRef> done;
        for (const Shift& sh : shifts)
            done.push_back(_placeBlock(*sh.lesson, sh.day, sh.start, 1, index).front());
        bool ok = true;
        for (size_t i = 0; ok && i < done.size(); ++i) {
            const EngineLesson& owner = *shifts[i].lesson;
            index.rem(done[i], owner.subject);
            ok = blockFits(owner, shifts[i].day, shifts[i].start, 1);
            index.add(done[i], owner.subject);
        }
        if (ok) {
            double value = 0.0;
            const int gain = judge(before, book.local(lessons, two), value);
            if (gain >= 0 && (!found || value < best.value)) {
                best = MoveChoice{shifts, value, gain};
                found = true;
            }
        }
        for (size_t i = done.size(); i-- > 0;)
            index.rem(done[i], shifts[i].lesson->subject);
        for (const Shift& sh : shifts)
            index.add(sh.from.front(), sh.lesson->subject);
    };

    // The best move for the block of lesson l at (day, start, length).
    const auto bestMoveOf = [&](const EngineLesson& l, int day, int length,
                                const std::vector<Idx::SlotRef>& refs, MoveChoice& best) {
        bool found = false;
        for (int d2 = 0; d2 < days; ++d2) {
            if (d2 == day || book.pieces(l, d2) > 0)
                continue;
            bool subjectThere = false;
            for (int sc : l.subjectClasses)
                subjectThere = subjectThere || book.subjectClassPlacements(sc, d2) > 0;
            if (subjectThere && book.lessonDayRepeats(l, day) == 0 && !sideways)
                continue;  // the block would only carry the repeat to another day
            for (int s2 = 0; s2 + length <= periods; ++s2) {
                // Who stands in the way: the lessons holding the teachers and classes there.
                bool open = true;
                QVarLengthArray<int, 4> holders;
                for (int p = s2; open && p < s2 + length; ++p) {
                    if (!available(l, d2, p)) {
                        open = false;
                        break;
                    }
                    QVarLengthArray<int, 8> here;
                    if (l.teacher >= 0)
                        here.append(index.teacherCell(l.teacher, d2, p));
                    if (l.partner >= 0)
                        here.append(index.teacherCell(l.partner, d2, p));
                    for (int c : l.classes)
                        here.append(index.classCell(c, d2, p));
                    for (int h : here) {
                        if (h < 0 || holders.contains(h))
                            continue;
                        if (h == l.key || holders.size() == kMaxEvicted) {
                            open = false;
                            break;
                        }
                        holders.append(h);
                    }
                }
                if (length == 1 && !holders.isEmpty())
                    tryExchange(refs.front(), d2, s2, best, found);
                if (!open)
                    continue;
                // Their blocks there leave in the same move.
                std::vector<Shift> evicted;
                for (int h : holders) {
                    const EngineLesson* b = m_ctx->lessonByKey(h);
                    if (!b) {
                        open = false;
                        break;
                    }
                    for (int p = s2; open && p < s2 + length; ++p) {
                        bool holds = false;
                        for (Idx::SlotRef r : index.slotsOfLesson(h))
                            holds = holds || (index.slot(r).dayIndex == d2 && index.slot(r).periodIndex == p);
                        if (!holds)
                            continue;
                        int bStart = 0, bLength = 0;
                        std::vector<Idx::SlotRef> bRefs = pieceAt(*b, d2, p, bStart, bLength);
                        if (bRefs.empty()) {
                            open = false;  // held by a kept slot
                            break;
                        }
                        bool known = false;
                        for (const Shift& e : evicted)
                            known = known || (e.lesson == b && e.from == bRefs);
                        if (!known)
                            evicted.push_back(Shift{b, std::move(bRefs), d2, bStart, bLength});
                    }
                }
                if (open)
                    tryMove(Shift{&l, refs, d2, s2, length}, std::move(evicted), best, found);
            }
        }
        return found;
    };

    // The blocks on a day that holds a repeat of their lesson or of their subject for a class,
    // each named by its lesson, day and first period.
    struct Offender {
        int lessonKey;
        int day;
        int period;
    };
    const auto offenders = [&] {
        QList<Offender> out;
        for (const EngineLesson* l : book.lessons()) {
            bool any = false;
            for (int d = 0; d < days && !any; ++d) {
                any = book.lessonDayRepeats(*l, d) > 0;
                for (int sc : l->subjectClasses)
                    any = any || book.subjectClassDayRepeats(sc, d) > 0;
            }
            if (!any || book.settled(*l))
                continue;
            for (int d = 0; d < days; ++d) {
                const DayMask mask = book.lessonMask(l->key, d);
                if (!mask)
                    continue;
                bool repeated = book.lessonDayRepeats(*l, d) > 0;
                for (int sc : l->subjectClasses)
                    repeated = repeated || book.subjectClassDayRepeats(sc, d) > 0;
                if (!repeated)
                    continue;
                for (int p = 0; p < periods; ++p)
                    if (mask & (DayMask(1) << p))
                        out.append({l->key, d, p});
            }
        }
        return out;
    };
    int processed = 0;
    bool outOfTime = false;
    const auto timeUp = [&] {
        if (++processed % kCheckClockEvery == 0 && m_spreadSpentMs + clock.elapsed() > limits.milliseconds)
            outOfTime = true;
        return outOfTime;
    };
    // The best move of an offender's block, made; its gain in repeats, or -1 when there is none.
    const auto moveOffender = [&](const Offender& o) {
        const EngineLesson* l = m_ctx->lessonByKey(o.lessonKey);
        if (!l)
            return -1;
        // Still a repeat? Earlier moves may have settled it.
        bool repeated = book.lessonDayRepeats(*l, o.day) > 0;
        for (int sc : l->subjectClasses)
            repeated = repeated || book.subjectClassDayRepeats(sc, o.day) > 0;
        if (!repeated)
            return -1;
        int start = 0, length = 0;
        const std::vector<Idx::SlotRef> refs = pieceAt(*l, o.day, o.period, start, length);
        if (refs.empty() || start != o.period)
            return -1;  // a kept block, or not the block's first period
        MoveChoice best;
        if (!bestMoveOf(*l, o.day, length, refs, best) || !apply(best.shifts, placed))
            return -1;
        ++outcome.moves;
        index.releaseRemovedSlots();
        if (sideways)
            for (const Shift& sh : best.shifts)
                if (sh.lesson->key >= 0 && sh.lesson->key < static_cast<int>(tabuUntil.size()))
                    tabuUntil[sh.lesson->key] = step + kTenure + int(random.nextInt(kTenure));
        return best.repeatsGain;
    };

    // Descent: every offender in turn, while a round lowers the repeats.
    int repeats = outcome.repeatsBefore;
    while (!outOfTime && repeats > 0) {
        QList<Offender> list = offenders();
        random.shuffle(list);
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

    // Then a walk: an offender's best move, improving or else sideways, step by step; the best
    // timetable seen stands.
    using Placement = std::tuple<int, int, int>;  // lesson key, day, period
    const auto snapshotNow = [&index] {
        std::vector<Placement> out;
        for (Idx::SlotRef r : index.flattenRefs())
            if (!index.isLocked(r))
                out.emplace_back(index.slotLessonKey(r), index.slot(r).dayIndex, index.slot(r).periodIndex);
        return out;
    };
    int bestRepeats = repeats;
    std::vector<Placement> bestPlacements;
    bool currentIsBest = true;
    const QList<Offender> stuck = offenders();
    const int steps = stuck.isEmpty() ? 0
                                      : std::min<int>(kSidewaysMax, std::max<int>(kSidewaysLeast, kSidewaysPerOffender *
                                                                                      static_cast<int>(stuck.size())));
    QList<Offender> list;
    int refreshAt = 0;
    for (step = 0; step < steps && repeats > 0 && !timeUp(); ++step) {
        if (step == refreshAt) {
            // Counted again after as many steps as it held (at least a few): between two countings
            // a settled entry is passed over by moveOffender.
            list = offenders();
            refreshAt = step + std::max<int>(kRefreshEvery, static_cast<int>(list.size()));
        }
        if (list.isEmpty())
            break;
        const Offender o = list.at(static_cast<qsizetype>(random.nextInt(list.size())));
        const EngineLesson* l = m_ctx->lessonByKey(o.lessonKey);
        if (!l || isTabu(l))
            continue;
        sideways = false;
        int gain = moveOffender(o);
        if (gain < 0) {
            sideways = true;
            gain = moveOffender(o);
            sideways = false;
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
    if (!currentIsBest && !bestPlacements.empty()) {
        for (Idx::SlotRef r : index.flattenRefs())
            if (!index.isLocked(r))
                index.rem(r, m_ctx->lessonByKey(index.slotLessonKey(r))->subject);
        for (const auto& [key, day, period] : bestPlacements)
            _placeBlock(*m_ctx->lessonByKey(key), day, period, 1, index);
    }
    index.releaseRemovedSlots();
    m_spreadSpentMs += clock.elapsed();
    outcome.repeatsAfter = book.totalRepeats();
    return outcome;
}
