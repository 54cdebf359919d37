#pragma once

#include "utils/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One saved copy of a version's timetable (a `schedule_snapshots` row without its slot data).
struct ScheduleSnapshot {
    QString id;
    QString name;
    std::optional<QString> description;
    int scheduleVersion = 1;
    QDateTime createdAt;  // as stored (UTC)
    bool isBackup = false;

    // Throws FormatError for a value of the wrong type (also school_id not text, created_by not text
    // or null, metadata not an object or null).
    static ScheduleSnapshot fromJson(const Json& row);
};
