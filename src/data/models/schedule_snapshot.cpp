/*
 * Reads a `schedule_snapshots` row into ScheduleSnapshot, also checking the types of columns it
 * does not keep.
 */
#include "data/models/schedule_snapshot.h"

#include "data/models/row_fields.h"

using namespace rowfields;

ScheduleSnapshot ScheduleSnapshot::fromJson(const Json& row)
{
    requireObject(row, "schedule snapshot");
    ScheduleSnapshot s;
    s.id = requiredText(row, "id");
    s.name = requiredText(row, "name");
    s.description = optionalText(row, "description");
    // optionalInt gives nullopt for a missing or null value, so this makes schedule_version a
    // required column.
    const std::optional<int> version = optionalInt(row, "schedule_version");
    if (!version)
        refuse("schedule_version", "an integer");
    s.scheduleVersion = *version;
    // Text that Qt's ISO-8601 parsing rejects gives an invalid QDateTime, which is refused below.
    s.createdAt = QDateTime::fromString(requiredText(row, "created_at"), Qt::ISODateWithMs);
    if (!s.createdAt.isValid())
        refuse("created_at", "an ISO-8601 timestamp");
    s.isBackup = boolOr(row, "is_backup", false);
    requiredText(row, "school_id");
    optionalText(row, "created_by");
    const Json& metadata = json::member(row, "metadata");
    if (!metadata.is_null() && !metadata.is_object())
        refuse("metadata", "an object");
    return s;
}
