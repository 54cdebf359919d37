#pragma once

#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// One placed period of a lesson. A value: moving a period means removing one slot and adding another.
// The engine makes them and the services save them, so the type lives with the records.
struct ScheduleSlot {
    QString lessonId;
    QString teacherId;   // "" for a lesson without a teacher
    QStringList classIds;
    int dayIndex = 0;
    int periodIndex = 0;
    std::optional<QString> assignedRoomId;

    Json toJson() const;
    bool operator==(const ScheduleSlot&) const = default;
};
