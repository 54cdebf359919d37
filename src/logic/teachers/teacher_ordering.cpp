/*
 * Works out the teachers screen's reordering choices: which card-menu moves are enabled, the
 * 0-based index that a menu choice or a typed number sends a teacher to, and the advanced order
 * table's rows and typed values. Positions are indices into a list of `count`, and the caller
 * applies the move with moveInList.
 */
#include "logic/teachers/teacher_ordering.h"

#include <algorithm>

QList<TeacherOrderMenuEntry> teacherOrderMenuEntries(int position, int count) {
    // Both flags are false for a lone teacher (position 0, count 1), which disables all four
    // moves; move_to_position stays enabled.
    const bool notFirst = position != 0;
    const bool notLast = position != count - 1;
    // The divider entry has an empty value, so teacherOrderMenuTarget gives nothing for it.
    return {
        {QStringLiteral("move_to_top"), QStringLiteral("نقل إلى الأعلى"), notFirst},
        {QStringLiteral("move_up"), QStringLiteral("نقل لأعلى"), notFirst},
        {QStringLiteral("move_down"), QStringLiteral("نقل لأسفل"), notLast},
        {QStringLiteral("move_to_bottom"), QStringLiteral("نقل إلى الأسفل"), notLast},
        {QString(), QString(), true},
        {QStringLiteral("move_to_position"), QStringLiteral("نقل إلى موضع محدد"), true},
    };
}

std::optional<int> teacherOrderMenuTarget(const QString& value, int position, int count) {
    // An out-of-range position is refused before any value is matched.
    if (position < 0 || position >= count)
        return std::nullopt;
    // An unknown value, "move_to_position" or the divider's empty value leaves `to` at `position`,
    // so the check below answers nothing.
    int to = position;
    if (value == QLatin1String("move_to_top"))
        to = 0;
    else if (value == QLatin1String("move_up"))
        to = position - 1;
    else if (value == QLatin1String("move_down"))
        to = position + 1;
    else if (value == QLatin1String("move_to_bottom"))
        to = count - 1;
    // A move that lands on the same index or off the list is dropped; for example, move_up at
    // position 0 gives -1.
    if (to == position || to < 0 || to >= count)
        return std::nullopt;
    return to;
}

std::optional<int> parseMoveToPosition(const QString& typed, int count) {
    bool ok = false;
    // Surrounding spaces are accepted; typed "3" with count 5 gives index 2, and with count 0
    // every number is refused.
    const int n = typed.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > count)
        return std::nullopt;
    return n - 1;
}

QString moveToPositionRefusal(int count) {
    return QStringLiteral("الرجاء إدخال رقم بين 1 و ") + QString::number(count);
}

int teacherOrderValue(const Teacher& teacher, const QHash<QString, int>& positions) {
    // An id missing from `positions` counts as 0.
    return teacher.displayOrder.value_or(positions.value(teacher.id, 0));
}

QList<Teacher> advancedOrderRows(const QList<Teacher>& teachers, const QList<SubjectModel>& subjects) {
    QHash<QString, int> subjectOrder;
    for (const SubjectModel& s : subjects)
        subjectOrder.insert(s.id, s.displayOrder);
    QHash<QString, int> positions;
    // With duplicate ids, the later index wins.
    for (int i = 0; i < teachers.size(); ++i)
        positions.insert(teachers.at(i).id, i);
    const auto subjectKey = [&](const Teacher& t) {
        // The value 9999 places teachers without a subject after every subject whose display order
        // is lower.
        if (!t.subjectsId)
            return 9999;
        return subjectOrder.value(*t.subjectsId, 9999);
    };
    QList<Teacher> rows = teachers;
    // The stable sort keeps the input order for teachers whose subject key and order value are
    // equal.
    std::stable_sort(rows.begin(), rows.end(), [&](const Teacher& a, const Teacher& b) {
        const int sa = subjectKey(a), sb = subjectKey(b);
        if (sa != sb)
            return sa < sb;
        return teacherOrderValue(a, positions) < teacherOrderValue(b, positions);
    });
    return rows;
}

std::optional<OrderedMap<QString, int>> readAdvancedOrders(const QStringList& teacherIds, const QStringList& texts) {
    OrderedMap<QString, int> orders;
    for (int i = 0; i < teacherIds.size(); ++i) {
        bool ok = false;
        // A row without a text leaves `ok` false, so 3 ids with 2 texts give nothing, while extra
        // texts are ignored.
        const int n = i < texts.size() ? texts.at(i).trimmed().toInt(&ok) : 0;
        if (!ok)
            return std::nullopt;
        orders.insert(teacherIds.at(i), n);
    }
    return orders;
}
