#pragma once

#include "data/models/schedule_slot.h"
#include "utils/json.h"
#include "utils/week_days.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The switches that tune the engine's placement tests. Field names are the JSON keys; no screen
// edits them, the engine works with the presets below.
struct TimetableGenerationConstraints {
    bool no_teacher_conflicts = true;         // always enforced
    bool no_class_conflicts = true;           // always enforced
    bool respect_teacher_unavailable = true;  // always enforced
    bool respect_room_constraints = true;
    bool respect_teacher_max_periods_per_day = true;
    bool respect_class_unavailable_slots = false;  // carried only; no test reads it
    bool respect_teacher_target_weekly_periods = true;
    int last_periods_limit_per_teacher = 2;
    bool spread_teacher_periods_across_days = true;  // carried only; no test reads it

    Json toJson() const;
    bool operator==(const TimetableGenerationConstraints&) const = default;
};

inline constexpr TimetableGenerationConstraints defaultEngineConstraints{
    true, true, true, true, true, false, true, 2, true};
inline constexpr TimetableGenerationConstraints manualMatchConstraints{
    true, true, true, false, false, false, false, 3, true};
inline constexpr TimetableGenerationConstraints lastResortConstraints{
    true, true, true, false, false, false, false, 3, true};

// One finding of the conflict checker.
struct Conflict {
    QString reason;
    QStringList lessonIds;

    bool operator==(const Conflict&) const = default;
};

// A chosen position for a block: its day and start period.
struct BlockPosition {
    int day = 0;
    int start = 0;

    bool operator==(const BlockPosition&) const = default;
};

