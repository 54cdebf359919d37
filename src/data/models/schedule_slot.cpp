/*
 * Writes a placed period in the stored slot shape; teacher_id is written as text even when empty,
 * while a missing room becomes null.
 */
#include "data/models/schedule_slot.h"

Json ScheduleSlot::toJson() const
{
    Json classes = Json::array();
    for (const QString& c : classIds)
        classes.push_back(c.toStdString());
    Json out = Json::object();
    out["lesson_id"] = lessonId.toStdString();
    out["teacher_id"] = teacherId.toStdString();
    out["class_ids"] = std::move(classes);
    out["day_index"] = dayIndex;
    out["period_index"] = periodIndex;
    out["assigned_room_id"] = assignedRoomId ? Json(assignedRoomId->toStdString()) : Json(nullptr);
    return out;
}
