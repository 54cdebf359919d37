/*
 * Converts `classrooms` rows to ClassroomModel and back, with rowfields checking each column's
 * type.
 */
#include "data/models/classroom_model.h"

#include "data/models/row_fields.h"

using namespace rowfields;

ClassroomModel ClassroomModel::fromJson(const Json& row)
{
    requireObject(row, "classroom");
    ClassroomModel c;
    c.id = requiredText(row, "id");
    c.name = requiredText(row, "name");
    // A missing or null room_type or capacity keeps the member's default: "normal" and 999.
    c.roomType = textOr(row, "room_type", c.roomType);
    c.maxConcurrentLessons = intOr(row, "max_concurrent_lessons", c.maxConcurrentLessons);
    // Read only so that a non-integer display_order throws FormatError; the value itself is
    // dropped.
    optionalInt(row, "display_order");
    return c;
}

Json ClassroomModel::toJson() const
{
    Json out = Json::object();
    out["name"] = name.toStdString();
    out["room_type"] = roomType.toStdString();
    out["max_concurrent_lessons"] = maxConcurrentLessons;
    return out;
}
