/*
 * Serialises the constraint switches to a JSON object, with the field names as keys.
 */
#include "logic/engine/engine_models.h"

Json TimetableGenerationConstraints::toJson() const
{
    Json out = Json::object();
    // The three always-enforced checks are written as true whatever their fields hold.
    out["no_teacher_conflicts"] = true;
    out["no_class_conflicts"] = true;
    out["respect_teacher_unavailable"] = true;
    out["respect_room_constraints"] = respect_room_constraints;
    out["respect_teacher_max_periods_per_day"] = respect_teacher_max_periods_per_day;
    out["respect_class_unavailable_slots"] = respect_class_unavailable_slots;
    out["respect_teacher_target_weekly_periods"] = respect_teacher_target_weekly_periods;
    out["last_periods_limit_per_teacher"] = last_periods_limit_per_teacher;
    out["spread_teacher_periods_across_days"] = spread_teacher_periods_across_days;
    return out;
}

