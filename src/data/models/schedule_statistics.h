#pragma once

#include "utils/json.h"

#include <QString>

// The newest stored statistics of one schedule version (a `schedule_statistics` row). The five
// documents stay as stored (ordered JSON objects; an empty object when the row has none).
struct ScheduleStatistics {
    QString id;
    int scheduleVersion = 1;
    int totalLessons = 0;
    int assignedLessons = 0;
    int unassignedLessons = 0;
    int totalConflicts = 0;
    Json teachersStats = Json::object();
    Json classesStats = Json::object();
    Json roomsUtilization = Json::object();
    Json periodsDistribution = Json::object();
    Json daysDistribution = Json::object();

    int totalTeachers() const { return static_cast<int>(teachersStats.size()); }
    int totalClasses() const { return static_cast<int>(classesStats.size()); }

    // Throws FormatError for a value of the wrong type (also school_id not text, calculated_at not an
    // ISO-8601 timestamp, snapshot_id not text or null, a per-kind conflict count not an integer or null).
    static ScheduleStatistics fromJson(const Json& row);
};
