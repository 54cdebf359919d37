/*
 * Reads and writes the JSON form of schedule slots. slotFromJson builds one slot from an object,
 * slotsFromJson applies it to each element of an array, and slotsToJson collects each slot's own
 * toJson form into an array.
 */
#include "bench_slot.h"

ScheduleSlot slotFromJson(const Json& v)
{
    if (!v.is_object())
        throw FormatError("slot: not an object");
    ScheduleSlot s;
    // lesson_id and teacher_id go through textOr; only day_index and period_index are required to
    // be present as integers.
    s.lessonId = json::textOr(v, "lesson_id");
    s.teacherId = json::textOr(v, "teacher_id");
    const Json& classes = json::member(v, "class_ids");
    // A class_ids that is not an array is ignored, and so is any entry that is not text; neither
    // is refused.
    if (classes.is_array())
        for (const Json& c : classes)
            if (auto t = json::textOf(c))
                s.classIds.append(*t);
    const auto day = json::intOf(json::member(v, "day_index"));
    const auto period = json::intOf(json::member(v, "period_index"));
    if (!day || !period)
        throw FormatError("slot: day_index and period_index must be integers");
    s.dayIndex = int(*day);
    s.periodIndex = int(*period);
    s.assignedRoomId = json::textOf(json::member(v, "assigned_room_id"));
    return s;
}

Json slotsToJson(const QList<ScheduleSlot>& slotList)
{
    Json out = Json::array();
    for (const ScheduleSlot& s : slotList)
        out.push_back(s.toJson());
    return out;
}

// One bad element throws, so no partial list is returned.
QList<ScheduleSlot> slotsFromJson(const Json& list)
{
    if (!list.is_array())
        throw FormatError("slots: not a list");
    QList<ScheduleSlot> out;
    for (const Json& v : list)
        out.append(slotFromJson(v));
    return out;
}
