#pragma once

#include "data/models/ordered_map.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The widget-free rules behind the teachers screen's ordering: moving one teacher, the card menu's
// entries, the move-to-position field and the advanced order table.

// Removes the item at `from` and inserts it so that it ends at index `to`. Positions outside the list,
// or equal ones, leave it as it is; answers whether it moved.
template <typename T>
bool moveInList(QList<T>& list, int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= list.size() || to >= list.size())
        return false;
    list.move(from, to);
    return true;
}

// The card menu's entries, in their order; `enabled` follows the teacher's position.
struct TeacherOrderMenuEntry {
    QString value;  // "move_to_top", …; empty for the divider
    QString label;
    bool enabled = true;
};
QList<TeacherOrderMenuEntry> teacherOrderMenuEntries(int position, int count);
// Where `value` sends the teacher at `position` in a list of `count`; nothing when it stays, or for
// "move_to_position" (a dialog asks).
std::optional<int> teacherOrderMenuTarget(const QString& value, int position, int count);

// The move-to-position field: the 0-based destination for a typed 1..count, nothing otherwise.
std::optional<int> parseMoveToPosition(const QString& typed, int count);
// "الرجاء إدخال رقم بين 1 و " + count.
QString moveToPositionRefusal(int count);

// The advanced order table's rows: the teachers sorted by their main subject's display order (9999
// without one, or when it is not among the subjects), then by their own order value.
QList<Teacher> advancedOrderRows(const QList<Teacher>& teachers, const QList<SubjectModel>& subjects);
// A teacher's order value: its display_order, else its position in the provider's list.
int teacherOrderValue(const Teacher& teacher, const QHash<QString, int>& positions);
// The typed numbers in row order; nothing as soon as one is not an integer.
std::optional<OrderedMap<QString, int>> readAdvancedOrders(const QStringList& teacherIds, const QStringList& texts);
