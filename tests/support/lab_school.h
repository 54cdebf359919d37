#pragma once
// Alternating-week labs on tavro-backend, stored as an import leaves them, for the tests of every road that
// must keep a lesson's block whole (the editors' kick-outs and locks, a generation's locked rows).
#include "backend_test_session.h"

#include <QUuid>

// The school's week: Sunday to Thursday, 7 periods a day.
inline void setFiveDaysOfSevenPeriods(const OwnerSession& o) {
    o.patch("schools", "id=eq." + o.schoolId(),
            Json{{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})},
                 {"periods_count", 7}});
}

// Inserts the rows so that a load or a run reads them in the order given (both read by id): the ids share a
// random head and end in their position. The ids, in that order.
inline QStringList insertInLoadOrder(const OwnerSession& o, Json rows) {
    const QString head = QUuid::createUuid().toString(QUuid::WithoutBraces).left(24);
    QStringList ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ids << head + QStringLiteral("%1").arg(i, 12, 10, QLatin1Char('0'));
        rows[i]["id"] = ids.back().toStdString();
    }
    o.insert("schedule_slots", std::move(rows));
    return ids;
}

// How AlternatingLabs are set up.
struct LabOptions {
    QString subject;               // the labs' subject (empty: the session's default one)
    bool teacherLocked = false;    // T's timetable locked
    bool fiveDaysOfSeven = false;  // the week set first to Sunday–Thursday, 7 periods a day
};

// Teacher T teaches one class two 3-period labs, A (twice a week) and B (once), both stored in periods 1–3
// of Sunday, A also in periods 1–3 of Monday; U teaches the class one single period N. The Sunday rows
// interleave as an import leaves them: A1 B1, then the second and third periods' two rows, the third
// period's first row A's when `firstLabHoldsTheLastPeriod`, else B's.
struct AlternatingLabs {
    AlternatingLabs(const OwnerSession& o, bool firstLabHoldsTheLastPeriod, const LabOptions& options = {}) {
        if (options.fiveDaysOfSeven)
            setFiveDaysOfSevenPeriods(o);
        const QString subject = options.subject.isEmpty() ? o.subject() : o.subject(options.subject);
        c = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        t = options.teacherLocked ? o.teacher(QStringLiteral("مختبر"), Json{{"is_timetable_locked", true}})
                                  : o.teacher(QStringLiteral("مختبر"));
        u = o.teacher(QStringLiteral("سعيد"));
        const auto lesson = [&](const QString& teacher, int duration, int count) {
            return o.lesson(subject, 1,
                            Json{{"teacher_id", teacher.toStdString()}, {"class_ids", Json::array({c.toStdString()})},
                                 {"duration", duration}, {"periods_count", count}});
        };
        a = lesson(t, 3, 2);
        b = lesson(t, 3, 1);
        n = lesson(u, 1, 1);
        const QString second1 = firstLabHoldsTheLastPeriod ? b : a;
        const QString second2 = firstLabHoldsTheLastPeriod ? a : b;
        const QString third1 = firstLabHoldsTheLastPeriod ? a : b;
        const QString third2 = firstLabHoldsTheLastPeriod ? b : a;
        const QStringList order = {a, b, second1, second2, third1, third2, a, a, a};
        Json rows = Json::array();
        for (int i = 0; i < order.size(); ++i)
            rows.push_back(Json{{"lesson_id", order[i].toStdString()},
                                {"day_index", i < 6 ? 0 : 1},
                                {"period_index", i < 6 ? 1 + i / 2 : i - 5},
                                {"assigned_room_id", nullptr},
                                {"schedule_version", 1},
                                {"is_locked", false}});
        const QStringList ids = insertInLoadOrder(o, std::move(rows));
        for (int i = 0; i < order.size(); ++i)
            if (order[i] == a)
                rowsOfA << ids[i];
    }

    // The rows "lesson@day.period" of periods 1–3 of a day, each followed by `mark` (as a test marks a lock
    // or a room).
    static QStringList block(const QString& lesson, int day, const QString& mark = {}) {
        QStringList rows;
        for (int p = 1; p <= 3; ++p)
            rows << QStringLiteral("%1@%2.%3%4").arg(lesson).arg(day).arg(p).arg(mark);
        return rows;
    }

    QString c, t, u, a, b, n;
    QStringList rowsOfA;  // the ids of A's six rows
};
