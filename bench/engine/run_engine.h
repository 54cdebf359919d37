#pragma once

#include "bench_instance.h"
#include "bench_slot.h"

#include <QList>
#include <QtGlobal>

struct EngineRun {
    bool available = false;  // false while this build has no generation run to call
    QList<ScheduleSlot> slotList;
};

// Runs one generation on the instance (its kept slots locked) with a fixed seed, in fast or
// professional mode, and returns the engine's slots as they are before the dashboard's trim and
// fills. The only place that knows how the engine is called. Without the time bound the repair and
// spread stages stop at their iteration bounds alone, so that a seed's timetable does not depend
// on how fast the machine is (for comparing the placements of two builds).
EngineRun runEngine(const BenchInstance& instance, bool professional, quint64 seed, bool timeBound = true);
