#pragma once
// The timetable tests' look at what tavro-backend stores.
#include "backend_test_session.h"
#include "lab_school.h"
#include "timetable_fixture.h"

// The version's stored slots as "lesson@day.period", "*" for a lock and "+room" for a room, sorted.
inline QStringList cellsOf(const OwnerSession& o, int version = 1) {
    QStringList cells;
    for (const Json& r : o.select("schedule_slots", QStringLiteral("schedule_version=eq.%1").arg(version)))
        cells << QStringLiteral("%1@%2.%3%4%5")
                     .arg(json::textOr(r, "lesson_id"))
                     .arg(json::intOf(r["day_index"]).value_or(-1))
                     .arg(json::intOf(r["period_index"]).value_or(-1))
                     .arg(r["is_locked"] == Json(true) ? "*" : "")
                     .arg(r["assigned_room_id"].is_null() ? "" : "+room");
    cells.sort();
    return cells;
}

// The alternating-week labs as the editors' tests use them. A load shares each lab's Sunday periods out
// between the grid and the rows kept aside, in the order of the stored rows.
struct LabSchool : AlternatingLabs {
    LabSchool(const OwnerSession& o, bool firstLabHoldsTheLastPeriod) : AlternatingLabs(o, firstLabHoldsTheLastPeriod) {}
    // Both labs left Sunday whole, the Monday block stayed, N stands at Sunday period 3.
    QStringList afterKickOut() const {
        return sorted({a + "@1.1", a + "@1.2", a + "@1.3", n + "@0.3"});
    }
};
