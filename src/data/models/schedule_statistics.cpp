/*
 * Reads a `schedule_statistics` row, keeping the id, version, four counts and five stats documents
 * and only type-checking the other columns.
 */
#include "data/models/schedule_statistics.h"

#include "data/models/row_fields.h"

#include <QDateTime>

using namespace rowfields;

namespace {

// A missing or null document reads as an empty object, so later lookups in it need no null check;
// any other non-object throws.
Json documentOr(const Json& row, const char* key)
{
    const Json& v = json::member(row, key);
    if (v.is_null())
        return Json::object();
    if (!v.is_object())
        refuse(key, "an object");
    return v;
}

}  // namespace

ScheduleStatistics ScheduleStatistics::fromJson(const Json& row)
{
    requireObject(row, "schedule statistics");
    ScheduleStatistics s;
    s.id = requiredText(row, "id");
    requiredText(row, "school_id");
    // calculated_at must be text that parses as an ISO-8601 timestamp, but the parsed time is not
    // kept.
    if (!QDateTime::fromString(requiredText(row, "calculated_at"), Qt::ISODateWithMs).isValid())
        refuse("calculated_at", "an ISO-8601 timestamp");
    optionalText(row, "snapshot_id");
    const std::optional<int> version = optionalInt(row, "schedule_version");
    if (!version)
        refuse("schedule_version", "an integer");
    s.scheduleVersion = *version;
    // Missing or null counts read as 0; they are taken as stored and not checked against each
    // other.
    s.totalLessons = intOr(row, "total_lessons", 0);
    s.assignedLessons = intOr(row, "assigned_lessons", 0);
    s.unassignedLessons = intOr(row, "unassigned_lessons", 0);
    s.totalConflicts = intOr(row, "total_conflicts", 0);
    for (const char* key : {"teacher_conflicts", "class_conflicts", "room_conflicts"})
        optionalInt(row, key);
    s.teachersStats = documentOr(row, "teachers_stats");
    s.classesStats = documentOr(row, "classes_stats");
    s.roomsUtilization = documentOr(row, "rooms_utilization");
    s.periodsDistribution = documentOr(row, "periods_distribution");
    s.daysDistribution = documentOr(row, "days_distribution");
    return s;
}
