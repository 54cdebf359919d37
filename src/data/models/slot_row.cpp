/*
 * Decodes stored schedule_slots rows, with their embedded lesson and subject, without throwing.
 * Values of the wrong type fall back to empty text, none or a duration of 1. SlotRow::fromJson
 * keeps the columns a save writes back unchanged as raw Json, and hands an object `lesson` to
 * SlotRowLesson::fromJson. That function also keeps the whole lesson Json in `row`. decodeSlotRows
 * applies SlotRow::fromJson to each row in order.
 */
#include "data/models/slot_row.h"

#include <limits>

namespace {

// Null, empty or unreadable text all give none, which is what makes a present partnerTeacherId
// always non-empty.
std::optional<QString> nonEmptyText(const Json& v) {
    const std::optional<QString> t = json::textOf(v);
    if (!t || t->isEmpty() || v.is_null())
        return std::nullopt;
    return t;
}

}  // namespace

std::optional<QList<int>> readPartnerLessonIndices(const Json& value) {
    if (!value.is_array())
        return std::nullopt;
    QList<int> out;
    for (const Json& item : value) {
        // Items that are neither integers nor parsable text keep -1 and fall to the range check.
        // For example, [2, " 3 ", "x", -1] gives [2, 3].
        long long n = -1;
        if (const auto i = json::intOf(item))
            n = *i;
        else if (const auto t = json::textOf(item)) {
            bool ok = false;
            const long long parsed = t->trimmed().toLongLong(&ok);
            n = ok ? parsed : -1;
        }
        // The upper bound also drops values that fit a long long but not an int, such as
        // 5000000000.
        if (n >= 0 && n <= std::numeric_limits<int>::max())
            out.append(int(n));
    }
    // An array with no usable items gives an empty list, which is not the same as none.
    return out;
}

SlotRowLesson SlotRowLesson::fromJson(Json lesson) {
    SlotRowLesson l;
    l.id = json::textOf(json::member(lesson, "id")).value_or(QString());
    l.subjectId = json::textOf(json::member(lesson, "subject_id")).value_or(QString());
    const Json& teacher = json::member(lesson, "teacher_id");
    // A null teacher stays none; any other value takes textOf's result, which can itself be none.
    if (!teacher.is_null())
        l.teacherId = json::textOf(teacher);
    l.partnerTeacherId = nonEmptyText(json::member(lesson, "partner_teacher_id"));
    l.partnerLessonIndices = readPartnerLessonIndices(json::member(lesson, "partner_lesson_indices"));
    for (const Json& c : json::member(lesson, "class_ids"))
        if (const auto t = json::textOf(c))
            l.classIds.append(*t);
    if (const Json& classes = json::member(lesson, "classes"); classes.is_array()) {
        // Emplaced before the loop so that an empty `classes` array gives an empty list, while a
        // missing or non-array one leaves none.
        l.classes.emplace();
        for (const Json& c : classes)
            l.classes->append(SlotClassRef{json::textOf(json::member(c, "id")).value_or(QString()),
                                           json::textOf(json::member(c, "name")).value_or(QString())});
    }
    const auto duration = json::intOf(json::member(lesson, "duration"), true);
    // Zero, negative, missing or out-of-range durations become 1. For example, 0 gives 1 and 3
    // gives 3.
    l.duration = duration && *duration > 0 && *duration <= std::numeric_limits<int>::max() ? int(*duration) : 1;
    const Json& subject = json::member(lesson, "subject");
    l.subjectName = json::textOr(subject, "name");
    l.subjectColor = json::textOr(subject, "default_color");
    // Moved last because every read above looks into `lesson`; moving it first would leave them
    // reading a moved-from value.
    l.row = std::move(lesson);
    return l;
}

SlotRow SlotRow::fromJson(const Json& row) {
    SlotRow r;
    r.lessonId = json::textOf(json::member(row, "lesson_id")).value_or(QString());
    r.day = json::intOf(json::member(row, "day_index"));
    r.period = json::intOf(json::member(row, "period_index"));
    // Any non-object `lesson`, null included, leaves lesson as none.
    if (const Json& lesson = json::member(row, "lesson"); lesson.is_object())
        r.lesson = SlotRowLesson::fromJson(lesson);
    // Kept as raw Json, null included, so a save writes back exactly what was stored.
    r.id = json::member(row, "id");
    r.schoolId = json::member(row, "school_id");
    r.assignedRoomId = json::member(row, "assigned_room_id");
    r.scheduleVersion = json::member(row, "schedule_version");
    r.isLocked = json::member(row, "is_locked");
    return r;
}

QList<SlotRow> decodeSlotRows(const QList<Json>& rows) {
    QList<SlotRow> out;
    out.reserve(rows.size());
    for (const Json& row : rows)
        out.append(SlotRow::fromJson(row));
    return out;
}
