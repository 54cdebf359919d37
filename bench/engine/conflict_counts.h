#pragma once

#include "bench_instance.h"
#include "bench_slot.h"

// The hard conflicts of a timetable by kind, as the engine's conflict checker finds them: pairs
// of slots in one cell with the same teacher (a lesson's partner counts) or a shared class, slots at a teacher's unavailable
// period, and rooms holding more slots in a cell than they allow.
struct ConflictCounts {
    int teacher = 0;
    int klass = 0;
    int unavailable = 0;
    int room = 0;

    int total() const { return teacher + klass + unavailable + room; }
};

ConflictCounts countConflicts(const BenchInstance& instance, const QList<ScheduleSlot>& slotList);
