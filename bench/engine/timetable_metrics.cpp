/*
 * Scores a slot list against its instance, ignoring slots outside the D × P grid throughout. A
 * first pass maps slots to lessons by normalised id to mark each lesson's cells, from which placed
 * periods, unplaced lessons, same-day blocks and each lesson's numbered blocks follow. A second
 * pass fills per-teacher and per-class busy grids and per-cell load counts, adding partner
 * teachers on the blocks they share. Partner clashes and gaps are then counted from these grids,
 * and conflicts come from countConflicts.
 */
#include "timetable_metrics.h"

#include "utils/schedule_entity_ids.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Idle periods between the first and the last busy period of each day of a D × P grid.
int gapsOf(const std::vector<char>& busy, int D, int P)
{
    // Example: busy periods 1, 2 and 5 give 5 - 1 + 1 - 3 = 2 gaps, and a day with no busy period
    // adds nothing.
    int gaps = 0;
    for (int d = 0; d < D; ++d) {
        int first = -1, last = -1, count = 0;
        for (int p = 0; p < P; ++p) {
            if (busy[size_t(d * P + p)]) {
                if (first < 0)
                    first = p;
                last = p;
                ++count;
            }
        }
        if (first >= 0)
            gaps += last - first + 1 - count;
    }
    return gaps;
}

}  // namespace

TimetableMetrics measureTimetable(const BenchInstance& instance, const QList<ScheduleSlot>& slotList)
{
    TimetableMetrics m;
    const int D = instance.days();
    const int P = instance.periods();
    // Clamped so that the cell vectors below never get a negative size.
    const int cellsCount = std::max(0, D * P);
    m.periodsTotal = instance.weeklyTotal();
    m.conflicts = countConflicts(instance, slotList);

    QHash<QString, int> lessonIndex;
    for (int i = 0; i < instance.lessons.size(); ++i)
        lessonIndex.insert(normalizeLessonIdForSchedule(instance.lessons.at(i).id), i);

    // Each lesson's occupied cells.
    std::vector<std::vector<char>> lessonCells(size_t(instance.lessons.size()), std::vector<char>(size_t(cellsCount), 0));
    std::vector<int> slotLesson(size_t(slotList.size()), -1);
    for (int i = 0; i < slotList.size(); ++i) {
        const ScheduleSlot& s = slotList.at(i);
        if (s.dayIndex < 0 || s.dayIndex >= D || s.periodIndex < 0 || s.periodIndex >= P)
            continue;
        const auto it = lessonIndex.constFind(normalizeLessonIdForSchedule(s.lessonId));
        if (it == lessonIndex.cend())
            continue;
        slotLesson[size_t(i)] = *it;
        // Cells are flags, so two slots of one lesson in the same cell count once.
        lessonCells[size_t(*it)][size_t(s.dayIndex * P + s.periodIndex)] = 1;
    }

    // Placed periods, and the lessons' blocks: runs of consecutive periods on a day, cut into
    // pieces of the lesson's duration, numbered in the week's order (for the partner's blocks).
    std::vector<std::vector<int>> blockOfCell(size_t(instance.lessons.size()));
    for (int li = 0; li < instance.lessons.size(); ++li) {
        const Lesson& lesson = instance.lessons.at(li);
        const auto& cells = lessonCells[size_t(li)];
        const int placed = int(std::count(cells.begin(), cells.end(), 1));
        // Surplus cells do not raise periodsPlaced beyond the lesson's weekly count, and a lesson
        // with fewer cells than weeklyLessons counts as unplaced.
        m.periodsPlaced += std::min(placed, lesson.weeklyLessons);
        if (placed < lesson.weeklyLessons)
            ++m.unplacedLessons;
        const int duration = std::max(1, lesson.duration);
        auto& blocks = blockOfCell[size_t(li)];
        blocks.assign(size_t(cellsCount), -1);
        // Block numbers run on across days in week order, which is the numbering
        // partnerLessonIndices is matched against.
        int blockNo = 0;
        for (int d = 0; d < D; ++d) {
            int blocksToday = 0;
            for (int p = 0; p < P;) {
                if (!cells[size_t(d * P + p)]) {
                    ++p;
                    continue;
                }
                int len = 0;
                while (p + len < P && cells[size_t(d * P + p + len)])
                    ++len;
                for (int k = 0; k < len; ++k)
                    blocks[size_t(d * P + p + k)] = blockNo + k / duration;
                const int pieces = (len + duration - 1) / duration;
                blockNo += pieces;
                blocksToday += pieces;
                p += len;
            }
            // Two blocks of one lesson on a day add 1, and three add 2.
            if (blocksToday > 1)
                m.sameDayBlocks += blocksToday - 1;
        }
    }

    // Teachers' and classes' busy cells; partner teachers count where they teach.
    QHash<QString, std::vector<char>> teacherBusy, classBusy;
    QHash<QString, std::vector<int>> teacherLoad, partnerLoad;  // per cell
    auto grid = [&](QHash<QString, std::vector<char>>& h, const QString& key) -> std::vector<char>& {
        auto it = h.find(key);
        if (it == h.end())
            it = h.insert(key, std::vector<char>(size_t(cellsCount), 0));
        return *it;
    };
    auto counts = [&](QHash<QString, std::vector<int>>& h, const QString& key) -> std::vector<int>& {
        auto it = h.find(key);
        if (it == h.end())
            it = h.insert(key, std::vector<int>(size_t(cellsCount), 0));
        return *it;
    };
    for (int i = 0; i < slotList.size(); ++i) {
        const ScheduleSlot& s = slotList.at(i);
        if (s.dayIndex < 0 || s.dayIndex >= D || s.periodIndex < 0 || s.periodIndex >= P)
            continue;
        const size_t cell = size_t(s.dayIndex * P + s.periodIndex);
        const QString teacher = normalizeScheduleEntityId(s.teacherId);
        if (!teacher.isEmpty()) {
            grid(teacherBusy, teacher)[cell] = 1;
            counts(teacherLoad, teacher)[cell] += 1;
        }
        for (const QString& c : s.classIds) {
            const QString cls = normalizeScheduleEntityId(c);
            if (!cls.isEmpty())
                grid(classBusy, cls)[cell] = 1;
        }
        const int li = slotLesson[size_t(i)];
        // Slots whose lesson was not found still mark teacher and class cells but bring no
        // partner.
        if (li < 0)
            continue;
        const Lesson& lesson = instance.lessons.at(li);
        const QString partner = normalizeScheduleEntityId(lesson.partnerTeacherId);
        if (partner.isEmpty())
            continue;
        const int block = blockOfCell[size_t(li)][cell];
        // Without partnerLessonIndices the partner joins every block, otherwise only the listed
        // block numbers.
        if (lesson.partnerLessonIndices && !lesson.partnerLessonIndices->contains(block))
            continue;
        grid(teacherBusy, partner)[cell] = 1;
        counts(partnerLoad, partner)[cell] += 1;
    }
    // A cell where a partner teaches counts every further lesson of that teacher as one clash.
    for (auto it = partnerLoad.cbegin(); it != partnerLoad.cend(); ++it) {
        // contains is checked first so that operator[] never inserts an empty entry.
        const std::vector<int>* own = teacherLoad.contains(it.key()) ? &teacherLoad[it.key()] : nullptr;
        for (int c = 0; c < cellsCount; ++c) {
            const int n = it.value()[size_t(c)] + (own ? (*own)[size_t(c)] : 0);
            // Only cells with partner load count. For example, partner load 1 plus 2 own slots
            // gives n = 3 and adds 2 clashes, while clashes among own lessons alone are left to
            // countConflicts.
            if (it.value()[size_t(c)] > 0 && n > 1)
                m.partnerClashes += n - 1;
        }
    }
    // Partner cells were marked in teacherBusy, so they also count toward that teacher's gaps.
    for (const auto& busy : teacherBusy)
        m.teacherGaps += gapsOf(busy, D, P);
    for (const auto& busy : classBusy)
        m.classGaps += gapsOf(busy, D, P);
    return m;
}
