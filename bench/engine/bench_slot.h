#pragma once

#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One placed period of a timetable, in the engine's slot form, whoever made it (our engine or
// FET's result read back).
struct BenchSlot {
    QString lessonId;
    QString teacherId;  // "" for a lesson without a teacher
    QStringList classIds;
    int dayIndex = 0;
    int periodIndex = 0;
    std::optional<QString> assignedRoomId;

    // The engine slot's JSON: lesson_id, teacher_id, class_ids, day_index, period_index,
    // assigned_room_id.
    Json toJson() const;
    // Throws FormatError on a wrong type.
    static BenchSlot fromJson(const Json& v);
};

Json slotsToJson(const QList<BenchSlot>& slotList);
QList<BenchSlot> slotsFromJson(const Json& list);
