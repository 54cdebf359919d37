#pragma once
// The timetable tests' look at what tavro-backend stores.
#include "backend_test_session.h"
#include "timetable_fixture.h"

#include <QUuid>

// The school's week: Sunday to Thursday, 7 periods a day.
inline void setFiveDaysOfSevenPeriods(const OwnerSession& o) {
    o.patch("schools", "id=eq." + o.schoolId(),
            Json{{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})},
                 {"periods_count", 7}});
}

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

// Inserts the version's rows so that a load reads them in the order given (a load reads by id): the ids
// share a random head and end in their position.
inline void insertInLoadOrder(const OwnerSession& o, Json rows) {
    const QString head = QUuid::createUuid().toString(QUuid::WithoutBraces).left(24);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]["id"] = s(head + QStringLiteral("%1").arg(i, 12, 10, QLatin1Char('0')));
    o.insert("schedule_slots", std::move(rows));
}

// Alternating-week labs: two 3-period lessons of teacher T and one class, stored in the same three
// periods of Sunday (1–3), plus a second block of the first one on Monday; U teaches the class a single
// lesson N. A load shares each lab's Sunday periods out between the grid and the rows kept aside, in the
// order of the stored rows.
struct LabSchool {
    LabSchool(const OwnerSession& o, bool firstLabHoldsTheLastPeriod) {
        const QString subject = o.subject();
        c = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        t = o.teacher("مختبر");
        u = o.teacher("سعيد");
        auto lesson = [&](const QString& teacher, int duration, int count) {
            return o.lesson(subject, 1,
                            Json{{"teacher_id", s(teacher)}, {"class_ids", Json::array({s(c)})},
                                 {"duration", duration}, {"periods_count", count}});
        };
        a = lesson(t, 3, 2);
        b = lesson(t, 3, 1);
        n = lesson(u, 1, 1);
        // Grid A1 B2 A3 with B1 A2 B3 kept aside; or grid A1 A2 B3 with B1 B2 A3 kept aside.
        const QString third1 = firstLabHoldsTheLastPeriod ? a : b;
        const QString third2 = firstLabHoldsTheLastPeriod ? b : a;
        const QString second1 = firstLabHoldsTheLastPeriod ? b : a;
        const QString second2 = firstLabHoldsTheLastPeriod ? a : b;
        insertInLoadOrder(o, Json::array({slotRow(a, 0, 1), slotRow(b, 0, 1), slotRow(second1, 0, 2),
                                          slotRow(second2, 0, 2), slotRow(third1, 0, 3), slotRow(third2, 0, 3),
                                          slotRow(a, 1, 1), slotRow(a, 1, 2), slotRow(a, 1, 3)}));
    }
    // Both labs left Sunday whole, the Monday block stayed, N stands at Sunday period 3.
    QStringList afterKickOut() const {
        return sorted({a + "@1.1", a + "@1.2", a + "@1.3", n + "@0.3"});
    }
    // The rows "lesson@day.period" of periods 1–3 of a day, each followed by `mark` (as cellsOf marks a
    // lock and a room).
    static QStringList block(const QString& lesson, int day, const QString& mark = {}) {
        QStringList rows;
        for (int p = 1; p <= 3; ++p)
            rows << QStringLiteral("%1@%2.%3%4").arg(lesson).arg(day).arg(p).arg(mark);
        return rows;
    }
    QString c, t, u, a, b, n;
};
