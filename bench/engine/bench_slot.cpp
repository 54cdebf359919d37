#include "bench_slot.h"

Json BenchSlot::toJson() const
{
    Json classes = Json::array();
    for (const QString& c : classIds)
        classes.push_back(c.toStdString());
    Json out = Json::object();
    out["lesson_id"] = lessonId.toStdString();
    out["teacher_id"] = teacherId.toStdString();
    out["class_ids"] = classes;
    out["day_index"] = dayIndex;
    out["period_index"] = periodIndex;
    out["assigned_room_id"] = assignedRoomId ? Json(assignedRoomId->toStdString()) : Json(nullptr);
    return out;
}

BenchSlot BenchSlot::fromJson(const Json& v)
{
    if (!v.is_object())
        throw FormatError("slot: not an object");
    BenchSlot s;
    s.lessonId = json::textOr(v, "lesson_id");
    s.teacherId = json::textOr(v, "teacher_id");
    const Json& classes = json::member(v, "class_ids");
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

Json slotsToJson(const QList<BenchSlot>& slotList)
{
    Json out = Json::array();
    for (const BenchSlot& s : slotList)
        out.push_back(s.toJson());
    return out;
}

QList<BenchSlot> slotsFromJson(const Json& list)
{
    if (!list.is_array())
        throw FormatError("slots: not a list");
    QList<BenchSlot> out;
    for (const Json& v : list)
        out.append(BenchSlot::fromJson(v));
    return out;
}
