#pragma once
// What tavro-backend stores of a timetable, in a form a test compares at a glance.
#include "backend_test_session.h"

// "lesson@day.period" for every slot row of the version, sorted, with "*" for a locked row.
inline QStringList storedCellsOf(const OwnerSession& o, int version) {
    QStringList cells;
    for (const Json& r : o.select("schedule_slots", QStringLiteral("schedule_version=eq.%1").arg(version)))
        cells << QStringLiteral("%1@%2.%3%4")
                     .arg(json::textOr(r, "lesson_id"))
                     .arg(json::intOf(r["day_index"]).value_or(-1))
                     .arg(json::intOf(r["period_index"]).value_or(-1))
                     .arg(r["is_locked"] == Json(true) ? "*" : "");
    cells.sort();
    return cells;
}
