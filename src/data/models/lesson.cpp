/*
 * Builds Lesson values from `lessons` rows or from named arguments, and writes the form a slot
 * embeds. fromJson reads columns through rowfields, with countOr here also accepting fractional
 * counts, drops empty and repeated class ids, and derives weeklyLessons from the two counts; the
 * constructor derives it only when none is given.
 */
#include "data/models/lesson.h"

#include "data/models/row_fields.h"

#include <cmath>
#include <limits>

using namespace rowfields;

namespace {

// A count stored as any number; a fraction is truncated toward zero.
int countOr(const Json& row, const char* key, int fallback)
{
    const Json& v = json::member(row, key);
    if (v.is_null())
        return fallback;
    if (v.is_number_integer())
        return toInt(v, key);
    if (v.is_number_float()) {
        // Truncation comes before the range check, so 2.9 reads as 2; the test is written negated
        // so that a NaN fails it too.
        const double d = std::trunc(v.get<double>());
        if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()))
            refuse(key, "a number in range");
        return static_cast<int>(d);
    }
    // Text, booleans, arrays and objects end here; refuse throws, so no return follows.
    refuse(key, "a number or null");
}

}  // namespace

// weeklyLessons follows the counts only when not given: periodsCount 3 and duration 2 give 6,
// while a given value is kept as it is.
Lesson::Lesson(const LessonArgs& a)
    : id(a.id),
      subjectId(a.subjectId),
      teacherId(a.teacherId),
      classIds(a.classIds),
      isMergedClasses(a.isMergedClasses),
      periodsCount(a.periodsCount),
      duration(a.duration),
      weeklyLessons(a.weeklyLessons.value_or(a.periodsCount * a.duration)),
      requiredRoomType(a.requiredRoomType),
      specificRoomId(a.specificRoomId),
      displayOrder(a.displayOrder),
      partnerTeacherId(a.partnerTeacherId),
      partnerLessonIndices(a.partnerLessonIndices),
      scheduleVersion(a.scheduleVersion)
{
}

Lesson Lesson::fromJson(const Json& row)
{
    requireObject(row, "lesson");
    Lesson l;
    l.id = requiredText(row, "id");
    l.subjectId = requiredText(row, "subject_id");
    l.teacherId = optionalText(row, "teacher_id");

    // First occurrence of each id, in stored order; ids compare exactly.
    for (const QString& c : textListOr(row, "class_ids"))
        if (!c.isEmpty() && !l.classIds.contains(c))
            l.classIds.append(c);

    // Any value other than JSON true, including null, a number or text, reads as not merged
    // without throwing, unlike boolOr.
    const Json& merged = json::member(row, "is_merged_classes");
    l.isMergedClasses = merged.is_boolean() && merged.get<bool>();

    l.periodsCount = countOr(row, "periods_count", 1);
    l.duration = countOr(row, "duration", 1);
    // The product is taken in long long so that 100000 × 100000 is refused instead of wrapping in
    // int; the error names periods_count for either factor.
    const long long weekly = static_cast<long long>(l.periodsCount) * l.duration;
    if (weekly < std::numeric_limits<int>::min() || weekly > std::numeric_limits<int>::max())
        refuse("periods_count", "a count in range");
    l.weeklyLessons = static_cast<int>(weekly);

    l.requiredRoomType = textOr(row, "required_room_type", l.requiredRoomType);
    l.specificRoomId = optionalText(row, "specific_room_id");
    l.displayOrder = intOr(row, "display_order", 0);
    l.partnerTeacherId = optionalText(row, "partner_teacher_id");
    l.partnerLessonIndices = optionalIntList(row, "partner_lesson_indices");
    l.scheduleVersion = intOr(row, "schedule_version", 1);
    return l;
}

// An empty list gives false, so a lesson naming no classes is never treated as deleted. Example:
// {"a","b"} against {"b"} gives false, against {"c"} gives true.
bool Lesson::namesOnlyDeletedClasses(const QStringList& classIds, const QSet<QString>& knownClassIds)
{
    if (classIds.isEmpty())
        return false;
    for (const QString& id : classIds)
        if (knownClassIds.contains(id))
            return false;
    return true;
}

Json Lesson::toJson() const
{
    Json out = Json::object();
    out["subject_id"] = subjectId.toStdString();
    out["teacher_id"] = textOrNull(teacherId);
    out["class_ids"] = textList(classIds);
    out["is_merged_classes"] = isMergedClasses;
    out["periods_count"] = periodsCount;
    out["duration"] = duration;
    out["required_room_type"] = requiredRoomType.toStdString();
    out["specific_room_id"] = textOrNull(specificRoomId);
    out["partner_teacher_id"] = textOrNull(partnerTeacherId);
    // A null partnerLessonIndices leaves the key out instead of writing null.
    if (partnerLessonIndices) {
        Json indices = Json::array();
        for (int i : *partnerLessonIndices)
            indices.push_back(i);
        out["partner_lesson_indices"] = std::move(indices);
    }
    out["schedule_version"] = scheduleVersion;
    return out;
}
