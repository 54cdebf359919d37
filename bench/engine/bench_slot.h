#pragma once

#include "data/models/schedule_slot.h"

#include <QList>

// A timetable the benchmark measures, whoever made it (our engine or FET's result read back), is a list of
// the engine's slots, in their JSON form in the files: lesson_id, teacher_id, class_ids, day_index,
// period_index, assigned_room_id.

// Throws FormatError on a wrong type.
ScheduleSlot slotFromJson(const Json& v);
Json slotsToJson(const QList<ScheduleSlot>& slotList);
QList<ScheduleSlot> slotsFromJson(const Json& list);
