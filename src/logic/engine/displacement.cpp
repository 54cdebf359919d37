/*
 * Frees a position for a lesson by moving the lessons in its way. findBlockersUpTo scans the
 * lesson's periods at one day and start and collects the distinct lessons holding its teachers or
 * classes there. It stops at a cap or at anything that cannot move, and hands off to
 * blockersInCell for a slot-by-slot scan where the grids alone cannot tell. displaceWith tries the
 * positions with the fewest blockers first: it removes their movable slots, places the lesson and
 * relocates each victim, in a deep run also through one further displacement by
 * _relocateWithSingleDisplace. Every removal and placement goes into a change log that undoChanges
 * uses when a candidate fails.
 */
#include "logic/engine/timetable_solver.h"

#include <algorithm>
#include <limits>

namespace {
struct DisplaceCandidate {
    int day = 0;
    int start = 0;
    EngineKeys blockers;  // lesson keys, in the order found
};

// Caps on the positions tried: 24 per ordinary run, 16 per deep run, and 22 random positions when
// a victim is itself relocated by one more displacement.
constexpr int kDisplaceCandidates = 24;
constexpr int kDeepDisplaceCandidates = 16;
constexpr int kSecondLevelPositions = 22;
}  // namespace

std::optional<EngineKeys> TimetableSolver::_findBlockers(const EngineLesson& lesson, int day, int start, int length,
                                                         const Idx& index) const
{
    EngineKeys found;
    // The cap is the largest qsizetype, so only an unfreeable position fails; a free one yields an
    // empty list.
    if (findBlockersUpTo(lesson, day, start, length, index, std::numeric_limits<qsizetype>::max(), found) !=
        BlockerSearch::Found)
        return std::nullopt;
    return found;
}

TimetableSolver::BlockerSearch TimetableSolver::findBlockersUpTo(const EngineLesson& lesson, int day, int start,
                                                                 int length, const Idx& index, qsizetype cap,
                                                                 EngineKeys& found) const
{
    // Callers reuse found across positions, so it starts empty for each one.
    found.clear();
    const auto add = [&](int blocker) {
        // Empty cells, the lesson's own slots and blockers already listed add nothing, so a lesson
        // holding three periods of the block counts once. With cap 2, a third distinct blocker
        // gives TooMany.
        if (blocker < 0 || blocker == lesson.key || found.contains(blocker))
            return BlockerSearch::Found;  // free, or the lesson's own slots, which are no blockers
        if (found.size() == cap)
            return BlockerSearch::TooMany;
        found.append(blocker);
        return BlockerSearch::Found;
    };
    for (int p = start; p < start + length; ++p) {
        // An unavailable teacher or partner at any period of the block fails the whole position
        // before any blocker is looked for.
        if ((lesson.teacherRecord >= 0 && !m_ctx->teacherAvailable(lesson.teacherRecord, day, p)) ||
            (lesson.partnerRecord >= 0 && !m_ctx->teacherAvailable(lesson.partnerRecord, day, p)))
            return BlockerSearch::Unfreeable;  // no displacement can free this position
        // What holds the lesson's teachers (as teacher or as partner) and classes in the cell. The
        // grids name it, unless two slots share one of them there: then the cell's slots tell.
        bool stacked = (lesson.teacher >= 0 && index.teacherHolds(lesson.teacher, day, p) > 1) ||
                       (lesson.partner >= 0 && index.teacherHolds(lesson.partner, day, p) > 1);
        for (int c : lesson.classes)
            stacked = stacked || index.classHolds(c, day, p) > 1;
        if (stacked) {
            // Any outcome other than Found from the cell scan ends the position with that outcome.
            const BlockerSearch outcome = blockersInCell(lesson, day, p, index, cap, found);
            if (outcome != BlockerSearch::Found)
                return outcome;
            continue;
        }
        for (int blocker : holdersOf(index, lesson, day, p)) {
            if (blocker < 0)
                continue;
            // Only locked slots of the blocker in this same day and period matter; locked slots
            // elsewhere do not stop it from being a blocker.
            for (Idx::SlotRef r : index.slotsOfLesson(blocker))
                if (index.isLocked(r) && index.slot(r).dayIndex == day && index.slot(r).periodIndex == p)
                    return BlockerSearch::Unfreeable;  // a kept slot is never moved out of the way
            if (add(blocker) == BlockerSearch::TooMany)
                return BlockerSearch::TooMany;
        }
    }
    return BlockerSearch::Found;
}

TimetableSolver::BlockerSearch TimetableSolver::blockersInCell(const EngineLesson& lesson, int day, int p,
                                                               const Idx& index, qsizetype cap,
                                                               EngineKeys& found) const
{
    // The lesson's classes as flags, so that each slot's classes are tested in constant time.
    std::vector<quint8>& mine = m_classMarks;
    // m_classMarks is a member scratch buffer grown to the highest class key seen; it must be all
    // zero between calls, which the loop at the end restores.
    for (int c : lesson.classes) {
        if (c >= static_cast<int>(mine.size()))
            mine.resize(c + 1, 0);
        mine[c] = 1;
    }
    const auto isMine = [&mine](int c) { return c < static_cast<int>(mine.size()) && mine[c]; };
    BlockerSearch outcome = BlockerSearch::Found;
    for (Idx::SlotRef r : index.cell(day, p)) {
        // A teacher is busy with a slot whether it teaches it or is its lesson's partner.
        const int slotTeacher = index.slotTeacherKey(r);
        const int slotPartner = index.slotPartnerKey(r);
        const auto busyWith = [&](int t) { return t >= 0 && (slotTeacher == t || slotPartner == t); };
        bool blocks = busyWith(lesson.teacher) || busyWith(lesson.partner);
        if (!blocks) {
            for (int c : index.slotClassSpan(r)) {
                // Slot classes go through normalizedClassKey so they match the lesson's class
                // keys.
                if (isMine(m_ctx->normalizedClassKey(c))) {
                    blocks = true;
                    break;
                }
            }
        }
        if (!blocks)
            continue;
        if (index.isLocked(r)) {
            outcome = BlockerSearch::Unfreeable;  // a kept slot is never moved out of the way
            break;
        }
        const int blocker = index.slotLessonKey(r);
        if (blocker == lesson.key || found.contains(blocker))
            continue;  // the lesson's own slots are no blockers
        if (found.size() == cap) {
            outcome = BlockerSearch::TooMany;
            break;
        }
        found.append(blocker);
    }
    // Every path leaves the loop by break or by reaching its end, never by return, so the marks
    // are always reset here.
    for (int c : lesson.classes)
        mine[c] = 0;
    return outcome;
}

// Every slot of the lesson, locked ones included.
std::vector<Idx::SlotRef> TimetableSolver::_collectAllSlots(int lessonKey, const Idx& index) const
{
    return index.collectLessonSlots(lessonKey);
}

std::vector<Idx::SlotRef> TimetableSolver::movableSlots(int lessonKey, const Idx& index) const
{
    std::vector<Idx::SlotRef> out = index.collectLessonSlots(lessonKey);
    // Locked slots stay where they are, so a lesson with two slots, one of them locked, is moved
    // as a block of one.
    std::erase_if(out, [&index](Idx::SlotRef r) { return index.isLocked(r); });
    return out;
}

std::optional<BlockPosition> TimetableSolver::_relocateVictim(const EngineLesson& victim, int length,
                                                              const Idx& index,
                                                              const TimetableGenerationConstraints& constraints,
                                                              EngineRandom& random, bool professional) const
{
    // The relaxed search is tried first; the last-resort search runs only when it finds nothing.
    if (auto pos = _bestRelaxed(victim, length, index, constraints, random, professional))
        return pos;
    return _bestLastResort(victim, length, index, random, professional);
}

std::optional<SecondLevelMove> TimetableSolver::_relocateWithSingleDisplace(
    const EngineLesson& victim, int length, Idx& index, const TimetableGenerationConstraints& constraints,
    EngineRandom& random, bool professional)
{
    // Every start at which a block of length fits the day: with 8 periods and length 2, starts 0
    // to 6.
    QList<BlockPosition> positions;
    for (int d = 0; d < index.days(); ++d)
        for (int b = 0; b <= index.periods() - length; ++b)
            positions.append({d, b});
    random.shuffle(positions);

    const qsizetype tries = std::min<qsizetype>(positions.size(), kSecondLevelPositions);
    for (qsizetype i = 0; i < tries; ++i) {
        const BlockPosition pos = positions.at(i);
        EngineKeys blockers;
        // Cap 1 turns two or more blockers into TooMany, and the size test drops positions that
        // are already free, so only positions with exactly one blocker go on.
        if (findBlockersUpTo(victim, pos.day, pos.start, length, index, 1, blockers) != BlockerSearch::Found ||
            blockers.size() != 1)
            continue;
        const EngineLesson* moved = m_ctx->lessonByKey(blockers.at(0));
        if (!moved)
            continue;
        const std::vector<Idx::SlotRef> held = movableSlots(moved->key, index);
        if (held.empty())
            continue;
        // The blocker's movable slots are taken out before the victim is checked, so _blockOK sees
        // the position as the victim would find it.
        for (Idx::SlotRef r : held)
            index.rem(r, moved->subject);

        std::vector<Idx::SlotRef> victimBlock;
        if (_blockOK(victim, pos.day, pos.start, length, index, constraints) &&
            _enginePolicyOK(victim, pos.start, length, index)) {
            victimBlock = _placeBlock(victim, pos.day, pos.start, length, index);
            // The moved lesson is relocated as a block as long as the number of slots it gave up.
            const int movedLength = static_cast<int>(held.size());
            if (const auto to = _relocateVictim(*moved, movedLength, index, constraints, random, professional)) {
                SecondLevelMove move;
                move.victimPosition = pos;
                move.movedLessonKey = moved->key;
                move.movedSubjectKey = moved->subject;
                move.movedSlots = held;
                move.movedPosition = *to;
                move.movedLength = movedLength;
                move.victimBlock = std::move(victimBlock);
                // On success both blocks stay placed in the index; displaceWith logs the move so
                // that it can be undone.
                move.movedBlock = _placeBlock(*moved, to->day, to->start, movedLength, index);
                return move;
            }
        }
        // Failure restores the index: the victim's block, empty if it was never placed, is
        // removed, and then the blocker's slots go back.
        for (Idx::SlotRef r : victimBlock)
            index.rem(r, victim.subject);
        for (Idx::SlotRef r : held)
            index.add(r, moved->subject);
    }
    return std::nullopt;
}

bool TimetableSolver::_displace(const EngineLesson& lesson, int length, Idx& index,
                                const TimetableGenerationConstraints& constraints, EngineRandom& random,
                                bool professional)
{
    return displaceWith(lesson, length, index, constraints, random, professional, false);
}

bool TimetableSolver::_deepDisplace(const EngineLesson& lesson, int length, Idx& index,
                                    const TimetableGenerationConstraints& constraints, EngineRandom& random,
                                    bool professional)
{
    return displaceWith(lesson, length, index, constraints, random, professional, true);
}

bool TimetableSolver::displaceWith(const EngineLesson& lesson, int length, Idx& index,
                                   const TimetableGenerationConstraints& constraints, EngineRandom& random,
                                   bool professional, bool deep)
{
    // A deep run accepts positions with up to 3 blockers, an ordinary run up to 2.
    const qsizetype maxBlockers = deep ? 3 : 2;
    std::vector<DisplaceCandidate> candidates;
    EngineKeys blockers;
    for (int d = 0; d < index.days(); ++d) {
        for (int b = 0; b <= index.periods() - length; ++b) {
            // Free positions are left out, since they need no displacement.
            if (findBlockersUpTo(lesson, d, b, length, index, maxBlockers, blockers) == BlockerSearch::Found &&
                !blockers.isEmpty())
                candidates.push_back({d, b, blockers});
        }
    }
    // Fewest blockers first; among equals, scan order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const DisplaceCandidate& a, const DisplaceCandidate& b) {
        return a.blockers.size() < b.blockers.size();
    });
    // Only the first 24 candidates (16 when deep) of the sorted list are tried.
    const size_t limit = std::min<size_t>(candidates.size(), deep ? kDeepDisplaceCandidates : kDisplaceCandidates);

    struct Victim {
        const EngineLesson* lesson = nullptr;
        int removed = 0;
    };
    std::vector<IndexChange> changes;
    for (size_t i = 0; i < limit; ++i) {
        // The solver yields at every second candidate from the third on: i = 2, 4, 6 and so on.
        if (i >= 2 && i % 2 == 0)
            yieldNow();
        const DisplaceCandidate& cand = candidates[i];

        std::vector<Victim> victims;
        for (int key : cand.blockers) {
            const EngineLesson* victim = m_ctx->lessonByKey(key);
            // A key with no lesson still has its slots removed, under subject -1, and later makes
            // the candidate fail.
            const int subject = victim ? victim->subject : -1;
            IndexChange removed{IndexChange::Removed, movableSlots(key, index), subject};
            for (Idx::SlotRef r : removed.refs)
                index.rem(r, subject);
            victims.push_back({victim, static_cast<int>(removed.refs.size())});
            changes.push_back(std::move(removed));
        }

        // The lesson's block is checked only after the blockers are gone; if it still does not
        // fit, the removals are undone and the next candidate is tried.
        if (!_blockOK(lesson, cand.day, cand.start, length, index, constraints) ||
            !_enginePolicyOK(lesson, cand.start, length, index)) {
            undoChanges(changes, index);
            continue;
        }
        changes.push_back(
            {IndexChange::Placed, _placeBlock(lesson, cand.day, cand.start, length, index), lesson.subject});

        bool allPlaced = true;
        for (const Victim& v : victims) {
            if (!v.lesson) {
                allPlaced = false;
                break;
            }
            // Each victim is relocated as one block as long as the number of slots it lost: a
            // victim that gave up 3 movable slots needs a block of 3 periods.
            const int g = v.removed;
            if (const auto pos = _relocateVictim(*v.lesson, g, index, constraints, random, professional)) {
                changes.push_back(
                    {IndexChange::Placed, _placeBlock(*v.lesson, pos->day, pos->start, g, index), v.lesson->subject});
                continue;
            }
            if (deep) {
                if (auto move = _relocateWithSingleDisplace(*v.lesson, g, index, constraints, random, professional)) {
                    // The log records the second-level move in the order it happened: the moved
                    // lesson's removal, then the victim's block, then the moved lesson's new
                    // block.
                    changes.push_back({IndexChange::Removed, std::move(move->movedSlots), move->movedSubjectKey});
                    changes.push_back({IndexChange::Placed, std::move(move->victimBlock), v.lesson->subject});
                    changes.push_back({IndexChange::Placed, std::move(move->movedBlock), move->movedSubjectKey});
                    continue;
                }
            }
            // One victim that cannot be placed fails the whole candidate, and the remaining
            // victims are not tried.
            allPlaced = false;
            break;
        }
        if (allPlaced) {
            index.releaseRemovedSlots();  // the victims' old slots and the undone trials
            return true;
        }
        undoChanges(changes, index);
    }
    // Slots removed during the failed trials are released here too before failure is reported.
    index.releaseRemovedSlots();
    return false;
}
