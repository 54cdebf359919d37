/*
 * Turns kept schedule rows into the blocks described in the header. The first pass buckets rows by
 * normalised lesson id and day, and each row missing a lesson, day or period becomes a block of
 * its own. The second pass sorts each bucket by period and cuts it at gaps, at repeated cells and
 * at the lesson's duration. Finally all blocks are ordered by their smallest row position.
 */
#include "logic/engine/locked_blocks.h"

#include "utils/schedule_entity_ids.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace {

// One row's position in `rows` together with its period.
struct RowCell {
    int row = 0;
    int period = 0;
};

// Reads an integer member; a missing value, a non-integer value, a negative value or a value above
// 1000 gives nullopt, which makes the row a block of its own.
std::optional<int> intMember(const Json& row, const char* key) {
    const std::optional<long long> v = json::intOf(json::member(row, key));
    if (!v || *v < 0 || *v > 1000)
        return std::nullopt;
    return int(*v);
}

}  // namespace

QList<QList<int>> lockedBlocks(const QList<Json>& rows, const std::function<int(const QString& lessonId)>& durationOf) {
    // The rows of each lesson and day, in the order their first row comes.
    QList<QList<RowCell>> groups;
    QList<int> groupDuration;
    QHash<QString, int> groupOf;
    QList<QList<int>> blocks;
    QList<int> blockStart;  // the first row of each block, to order them
    for (int i = 0; i < rows.size(); ++i) {
        const Json& row = rows.at(i);
        const QString lessonId = json::textOf(json::member(row, "lesson_id")).value_or(QString());
        const QString lesson = normalizeLessonIdForSchedule(lessonId);
        const std::optional<int> day = intMember(row, "day_index");
        const std::optional<int> period = intMember(row, "period_index");
        if (lesson.isEmpty() || !day || !period) {
            blocks.append(QList<int>{i});
            blockStart.append(i);
            continue;
        }
        // Joins lesson and day; for example, lesson L1 on day 2 gives "L1|2".
        const QString key = lesson + QLatin1Char('|') + QString::number(*day);
        auto it = groupOf.find(key);
        if (it == groupOf.end()) {
            it = groupOf.insert(key, int(groups.size()));
            groups.append(QList<RowCell>());
            // Duration is looked up once per bucket with the raw lesson id and is at least 1.
            // Without a callback it is 1, so each row ends up alone.
            groupDuration.append(std::max(1, durationOf ? durationOf(lessonId) : 1));
        }
        groups[*it].append(RowCell{i, *period});
    }

    for (int g = 0; g < groups.size(); ++g) {
        QList<RowCell> cells = groups.at(g);
        std::stable_sort(cells.begin(), cells.end(), [](const RowCell& a, const RowCell& b) { return a.period < b.period; });
        const int duration = groupDuration.at(g);
        QList<int> current;
        // Starting at -2 means no period, which is at least 0, can equal last or last + 1, so the
        // first cell always opens a new block.
        int last = -2;
        const auto close = [&] {
            if (current.isEmpty())
                return;
            blocks.append(current);
            // Rows sorted by period need not be in row order, so the block's start is its smallest
            // row position.
            blockStart.append(*std::min_element(current.cbegin(), current.cend()));
            current.clear();
        };
        for (const RowCell& c : std::as_const(cells)) {
            if (c.period == last) {
                // The same cell again: a block of its own, which the cell's first row already holds.
                blocks.append(QList<int>{c.row});
                blockStart.append(c.row);
                continue;
            }
            // Example with duration 2 and periods 1, 2, 3, 5: the blocks are {1, 2}, {3} and {5}.
            if (c.period != last + 1 || current.size() >= duration)
                close();
            current.append(c.row);
            last = c.period;
        }
        close();
    }

    QList<int> order(blocks.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable sort by first row, so blocks that start at the same row keep the order they were made
    // in.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return blockStart.at(a) < blockStart.at(b); });
    QList<QList<int>> out;
    out.reserve(blocks.size());
    for (int i : order)
        out.append(blocks.at(i));
    return out;
}
