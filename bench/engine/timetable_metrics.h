#pragma once

#include "bench_instance.h"
#include "bench_slot.h"
#include "conflict_counts.h"

// How good one timetable is, the same measures for every timetable compared.
struct TimetableMetrics {
    int periodsPlaced = 0;  // distinct cells of each lesson, at most its weekly periods
    int periodsTotal = 0;   // the plan's weekly periods
    int unplacedLessons = 0;
    ConflictCounts conflicts;
    int partnerClashes = 0;  // a partner teacher busy elsewhere in a cell where the partner teaches
    int teacherGaps = 0;     // idle periods between a teacher's first and last period of a day
    int classGaps = 0;       // the same for a class
    int sameDayBlocks = 0;   // blocks of one lesson beyond the first on one day
};

TimetableMetrics measureTimetable(const BenchInstance& instance, const QList<ScheduleSlot>& slotList);
