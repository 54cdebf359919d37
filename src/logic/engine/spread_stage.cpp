#include "logic/engine/timetable_solver.h"

#include <QElapsedTimer>

#include <algorithm>
#include <bit>

// The spread stage: once the passes and the repair are done, blocks that repeat a subject for a
// class on one day move to days where the class does not have that subject yet.
//
// A move takes one block to another day; when one other lesson stands in its way there, that
// lesson's block leaves in the same move, to the first block's old place or to a free place on
// another day. Every block a move places keeps the hard rules (teacher, partner teacher, class,
// unavailable periods, rooms, the daily maximum), the one-double-a-day rule and the teacher policy;
// kept slots never move and nothing is taken out of the timetable. A move stands only when it
// lowers the repeats; teachers' and classes' gaps weigh a little in the choice among moves.
//
// Repeats are counted as the timetable reads them: a lesson's blocks (its runs of a day cut into
// pieces of its duration) beyond the first on a day, plus, for a subject and a class, placements
// beyond the first on a day over all the lessons of that subject key (a class with more weekly
// placements than days has the excess wherever it goes).

namespace {
constexpr double kTeacherGapWeight = 0.2;
constexpr double kClassGapWeight = 0.1;
constexpr int kMaxPeriods = 64;  // a day's periods fit in one mask
constexpr int kCheckClockEvery = 32;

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
class SpreadBook {
public:
    SpreadBook(const EngineContext& ctx, const Idx& index) : m_ctx(ctx), m_index(index)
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

private:
    const EngineContext& m_ctx;
    const Idx& m_index;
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

    const SpreadBook book(*m_ctx, index);
    outcome.repeatsBefore = book.totalRepeats();
    outcome.repeatsAfter = outcome.repeatsBefore;
    if (outcome.repeatsBefore == 0)
        return outcome;

    // Whether a block of the lesson may stand at the position on the index as it is now.
    const auto blockFits = [&](const EngineLesson& l, int day, int start, int length) {
        if (start < 0 || start + length > periods)
            return false;
        for (int p = start; p < start + length; ++p)
            if (!hardOkAt(l, day, p, index, defaultEngineConstraints))
                return false;
        return _atMostOneDoubleBlockPerClassDay(l, day, length, index) && _enginePolicyOK(l, start, length, index);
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
    const auto undo = [&](const std::vector<Shift>& shifts, const std::vector<Idx::SlotRef>& placed) {
        for (size_t i = placed.size(); i-- > 0;)
            index.rem(placed[i], m_ctx->lessonByKey(index.slotLessonKey(placed[i]))->subject);
        for (const Shift& s : shifts)
            for (Idx::SlotRef r : s.from)
                index.add(r, s.lesson->subject);
    };
    const auto scopeOf = [&](const std::vector<Shift>& shifts, QVarLengthArray<const EngineLesson*, 4>& lessons,
                             QVarLengthArray<int, 4>& touched) {
        for (const Shift& s : shifts) {
            if (!lessons.contains(s.lesson))
                lessons.append(s.lesson);
            if (!touched.contains(s.day))
                touched.append(s.day);
            for (Idx::SlotRef r : s.from)
                if (!touched.contains(index.slot(r).dayIndex))
                    touched.append(index.slot(r).dayIndex);
        }
    };
    // Tries a move and keeps it in `best` when it is the best so far; the index is unchanged.
    std::vector<Idx::SlotRef> placed;
    const auto consider = [&](std::vector<Shift>&& shifts, MoveChoice& best, bool& found) {
        QVarLengthArray<const EngineLesson*, 4> lessons;
        QVarLengthArray<int, 4> touched;
        scopeOf(shifts, lessons, touched);
        const int repeatsBefore = book.localRepeats(lessons, touched);
        const double gapsBefore = book.localGaps(lessons, touched);
        if (!apply(shifts, placed))
            return;
        const int gain = repeatsBefore - book.localRepeats(lessons, touched);
        const double value = -gain + book.localGaps(lessons, touched) - gapsBefore;
        undo(shifts, placed);
        if (gain > 0 && value < 0 && (!found || value < best.value)) {
            best = MoveChoice{std::move(shifts), value, gain};
            found = true;
        }
    };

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

    // The best move for the block of lesson l at (day, start, length).
    const auto bestMoveOf = [&](const EngineLesson& l, int day, int start, int length,
                                const std::vector<Idx::SlotRef>& refs, MoveChoice& best) {
        bool found = false;
        const auto available = [&](const EngineLesson& x, int d, int p) {
            return (x.teacherRecord < 0 || m_ctx->teacherAvailable(x.teacherRecord, d, p)) &&
                   (x.partnerRecord < 0 || m_ctx->teacherAvailable(x.partnerRecord, d, p));
        };
        for (int d2 = 0; d2 < days; ++d2) {
            if (d2 == day || book.pieces(l, d2) > 0)
                continue;
            bool subjectThere = false;
            for (int sc : l.subjectClasses)
                subjectThere = subjectThere || book.subjectClassPlacements(sc, d2) > 0;
            if (subjectThere && book.lessonDayRepeats(l, day) == 0)
                continue;  // the block would only carry the repeat to another day
            for (int s2 = 0; s2 + length <= periods; ++s2) {
                // Who stands in the way: the lessons holding the teachers and classes there.
                bool open = true;
                int other = -1;
                for (int p = s2; open && p < s2 + length; ++p) {
                    if (!available(l, d2, p)) {
                        open = false;
                        break;
                    }
                    QVarLengthArray<int, 8> holders;
                    if (l.teacher >= 0)
                        holders.append(index.teacherCell(l.teacher, d2, p));
                    if (l.partner >= 0)
                        holders.append(index.teacherCell(l.partner, d2, p));
                    for (int c : l.classes)
                        holders.append(index.classCell(c, d2, p));
                    for (int h : holders) {
                        if (h < 0)
                            continue;
                        if (h == l.key || (other >= 0 && h != other)) {
                            open = false;
                            break;
                        }
                        other = h;
                    }
                }
                if (!open)
                    continue;
                if (other < 0) {
                    consider({Shift{&l, refs, d2, s2, length}}, best, found);
                    continue;
                }
                // One lesson in the way: its block there leaves too.
                const EngineLesson* b = m_ctx->lessonByKey(other);
                if (!b)
                    continue;
                int bStart = 0, bLength = 0;
                const std::vector<Idx::SlotRef> bRefs = pieceAt(*b, d2, s2, bStart, bLength);
                if (bRefs.empty() || bStart > s2 || bStart + bLength < s2 + length)
                    continue;  // held by a kept slot, or the block reaches past the other one
                bool covered = true;
                for (int p = s2; p < s2 + length; ++p)
                    for (int h : {l.teacher >= 0 ? index.teacherCell(l.teacher, d2, p) : -1,
                                  l.partner >= 0 ? index.teacherCell(l.partner, d2, p) : -1})
                        covered = covered && (h < 0 || h == other);
                if (!covered)
                    continue;
                // To the first block's place (an exchange), or to a free place on a day without it.
                if (bLength == length && available(*b, day, start))
                    consider({Shift{&l, refs, d2, s2, length}, Shift{b, bRefs, day, start, bLength}}, best, found);
                for (int d3 = 0; d3 < days; ++d3) {
                    if (d3 == d2 || book.pieces(*b, d3) > 0)
                        continue;
                    for (int s3 = 0; s3 + bLength <= periods; ++s3) {
                        if (d3 == day && s3 == start && bLength == length)
                            continue;  // the exchange, tried above
                        bool free = true;
                        for (int p = s3; free && p < s3 + bLength; ++p) {
                            free = available(*b, d3, p) && (b->teacher < 0 || index.teacherCell(b->teacher, d3, p) < 0) &&
                                   (b->partner < 0 || index.teacherCell(b->partner, d3, p) < 0);
                            for (int c : b->classes)
                                free = free && index.classCell(c, d3, p) < 0;
                        }
                        // The first block's old cells are free once it has gone.
                        if (!free && d3 == day && s3 + bLength > start && s3 < start + length) {
                            free = true;
                            for (int p = s3; free && p < s3 + bLength; ++p) {
                                const bool inOld = p >= start && p < start + length;
                                const auto freeOf = [&](int h) { return h < 0 || (inOld && h == l.key); };
                                free = available(*b, d3, p) &&
                                       (b->teacher < 0 || freeOf(index.teacherCell(b->teacher, d3, p))) &&
                                       (b->partner < 0 || freeOf(index.teacherCell(b->partner, d3, p)));
                                for (int c : b->classes)
                                    free = free && freeOf(index.classCell(c, d3, p));
                            }
                        }
                        if (free)
                            consider({Shift{&l, refs, d2, s2, length}, Shift{b, bRefs, d3, s3, bLength}}, best,
                                     found);
                    }
                }
            }
        }
        return found;
    };

    int processed = 0;
    bool outOfTime = false;
    while (!outOfTime) {
        // The blocks on a day that holds a repeat of their lesson or of their subject for a class.
        struct Offender {
            int lessonKey;
            int day;
            int period;
        };
        QList<Offender> offenders;
        for (const EngineLesson* l : book.lessons()) {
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
                        offenders.append({l->key, d, p});
            }
        }
        random.shuffle(offenders);
        bool improved = false;
        for (const Offender& o : offenders) {
            if (++processed % kCheckClockEvery == 0 && m_spreadSpentMs + clock.elapsed() > limits.milliseconds) {
                outOfTime = true;
                break;
            }
            const EngineLesson* l = m_ctx->lessonByKey(o.lessonKey);
            if (!l)
                continue;
            // Still a repeat? Earlier moves of this round may have settled it.
            bool repeated = book.lessonDayRepeats(*l, o.day) > 0;
            for (int sc : l->subjectClasses)
                repeated = repeated || book.subjectClassDayRepeats(sc, o.day) > 0;
            if (!repeated)
                continue;
            int start = 0, length = 0;
            const std::vector<Idx::SlotRef> refs = pieceAt(*l, o.day, o.period, start, length);
            if (refs.empty() || start != o.period)
                continue;  // a kept block, or not the block's first period
            MoveChoice best;
            if (!bestMoveOf(*l, o.day, start, length, refs, best))
                continue;
            if (!apply(best.shifts, placed))
                continue;
            outcome.repeatsAfter -= best.repeatsGain;
            ++outcome.moves;
            improved = true;
            index.releaseRemovedSlots();
        }
        if (!improved)
            break;
    }
    index.releaseRemovedSlots();
    m_spreadSpentMs += clock.elapsed();
    outcome.repeatsAfter = book.totalRepeats();
    return outcome;
}
