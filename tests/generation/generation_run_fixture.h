#pragma once
// The generation tests' school on tavro-backend, and the providers a run reads it through.
#include "backend_test_session.h"
#include "failing_proxy.h"
#include "lab_school.h"
#include "session_client.h"
#include "test_services.h"

#include <QDate>
#include <QDateTime>

#include <optional>

inline std::string s(const QString& v) {
    return v.toStdString();
}

// Two classes, four teachers, 5 days of 5 periods; 20 periods a class to place, one double lesson
// each. Teacher "د" has its timetable locked; teacher "أ" is away on the third day's fourth period.
struct SmallSchool {
    explicit SmallSchool(const OwnerSession& o) {
        o.patch("schools", "id=eq." + o.schoolId(), Json{{"periods_count", 5}});
        const QString math = o.subject(QStringLiteral("رياضيات"));
        const QString science = o.subject(QStringLiteral("علوم"));
        const QString arabic = o.subject(QStringLiteral("لغة عربية"));
        const QString art = o.subject(QStringLiteral("فنون"));
        a = o.teacher(QStringLiteral("أحمد"), Json{{"unavailable_slots", {{"الثلاثاء", {{"3", nullptr}}}}}});
        b = o.teacher(QStringLiteral("باسم"));
        c = o.teacher(QStringLiteral("جمال"));
        d = o.teacher(QStringLiteral("داود"), Json{{"is_timetable_locked", true}});
        c1 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        c2 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول ب"}}));
        o.classroom();
        for (const QString& cls : {c1, c2}) {
            const Json classes = Json::array({s(cls)});
            lessons << o.lesson(math, 1, Json{{"teacher_id", s(a)}, {"class_ids", classes}, {"periods_count", 6}});
            lessons << o.lesson(science, 1, Json{{"teacher_id", s(b)}, {"class_ids", classes}, {"periods_count", 6}});
            lessons << o.lesson(arabic, 1, Json{{"teacher_id", s(c)}, {"class_ids", classes}, {"periods_count", 2},
                                                {"duration", 2}});
            lessons << o.lesson(art, 1, Json{{"teacher_id", s(d)}, {"class_ids", classes}, {"periods_count", 4}});
        }
        weekly = {6, 6, 4, 4, 6, 6, 4, 4};
    }

    QString a, b, c, d;
    QString c1, c2;
    QStringList lessons;
    QList<int> weekly;
};

// The small school, and a client that reads it through a proxy failing the requests given (as
// FailingProxy::failRequests takes them).
struct SmallSchoolBehindFailures {
    SmallSchoolBehindFailures(const TestBackend& backend, const QString& request, const QString& query = {})
        : o(backend), school(o), proxy(backend.url()) {
        proxy.failRequests(request, query);
        session.emplace(proxy.url(), backend, o.owner);
    }
    BackendClient& client() { return *session->client; }

    const OwnerSession o;
    const SmallSchool school;
    FailingProxy proxy;
    std::optional<SessionClient> session;
};

// A school whose only teacher is away all week, with two stored slots: a run places nothing.
inline void schoolThatPlacesNothing(const OwnerSession& o) {
    Json away = Json::object();
    for (const char* day : {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})
        for (int p = 0; p < 7; ++p)
            away[day][std::to_string(p)] = nullptr;
    const QString teacher = o.teacher(QStringLiteral("أحمد"), Json{{"unavailable_slots", away}});
    const QString lesson = o.lesson(o.subject(), 1, Json{{"teacher_id", s(teacher)}, {"periods_count", 2}});
    o.addSlots(lesson, 1, 2);
}

inline Json slotRow(const QString& lesson, int day, int period, bool locked = false) {
    return Json{{"lesson_id", s(lesson)}, {"day_index", day}, {"period_index", period}, {"schedule_version", 1},
                {"is_locked", locked}};
}

// The providers and refresh signal of a run over one client, with a fixed engine seed.
struct RunProviders : TestServices {
    explicit RunProviders(BackendClient& client) : TestServices(client) { services.generationSeed = 7; }
};

// The small school with locks and covers, rows read in the order written (a run reads them by id):
// - "داود" (locked) may teach 2 periods a day, yet his art lesson of class 1 is stored three times on
//   Monday (periods 1–3); his art lesson of class 2 is stored at Monday 1 too (alternating weeks: only
//   the first can stay);
// - "هاني", away all week, has a lesson of class 1 that nothing can place, so the store is not empty;
// - covers recorded on the row of "أحمد" at Tuesday 4, where he is away, which the save replaces: one
//   made today, one for an absence of tomorrow made yesterday, one made yesterday, one cancelled; and one
//   made today on a kept row of "داود".
struct LockedSmallSchool : SmallSchool {
    explicit LockedSmallSchool(const OwnerSession& o) : SmallSchool(o) {
        o.patch("teachers", "id=eq." + d, Json{{"max_periods_per_day", 2}});
        Json away = Json::object();
        for (const char* day : {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})
            for (int p = 0; p < 5; ++p)
                away[day][std::to_string(p)] = nullptr;
        const QString h = o.teacher(QStringLiteral("هاني"), Json{{"unavailable_slots", away}});
        o.lesson(o.subject(QStringLiteral("تاريخ")), 1,
                 Json{{"teacher_id", s(h)}, {"class_ids", Json::array({s(c1)})}, {"periods_count", 2}});
        const QStringList ids = insertInLoadOrder(
            o, Json::array({slotRow(lessons[3], 1, 0, false), slotRow(lessons[3], 1, 1, false),
                            slotRow(lessons[3], 1, 2, false), slotRow(lessons[7], 1, 0, false),
                            slotRow(lessons[0], 2, 3, false)}));
        keptArt = ids.mid(0, 3);
        const QString replaced = ids[4];
        const QString yesterday = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate);
        const QString absence = OwnerSession::idOf(o.insertOne(
            "teacher_absences", Json{{"teacher_id", s(a)},
                                     {"absence_date", s(QDate::currentDate().addDays(1).toString(Qt::ISODate))},
                                     {"status", "confirmed"}}));
        auto cover = [&](const QString& slot, Json extra) {
            extra["slot_id"] = s(slot);
            extra["original_teacher_id"] = s(a);
            extra["substitute_teacher_id"] = s(b);
            if (!extra.contains("status"))
                extra["status"] = "confirmed";
            o.insert("substitute_assignments", extra);
        };
        cover(replaced, Json::object());
        cover(replaced, Json{{"absence_id", s(absence)}, {"created_at", s(yesterday)}});
        cover(replaced, Json{{"created_at", s(yesterday)}});
        cover(replaced, Json{{"status", "cancelled"}});
        cover(ids[0], Json::object());
    }

    QStringList keptArt;  // the rows of the art lesson of class 1 that stay where they are
    const int coversLost = 2;
    const QString refusedLock = QStringLiteral("داود — الاثنين، الحصة 1 — فنون (الأول ب)");
};

// Alternating-week labs, both locked: teacher "مختبر" (his timetable locked) teaches one class two
// 3-period labs stored in the same three periods of Sunday (2–4), A also on Monday 2–4; "سعيد" teaches
// the class one single period. Only one lab can stay on Sunday: the first row is A's, so A stays whole
// and B's Sunday block is given up whole. The rows interleave as an import leaves them, the last
// Sunday period A's or B's.
struct LockedLabSchool : AlternatingLabs {
    LockedLabSchool(const OwnerSession& o, bool firstLabHoldsTheLastPeriod)
        : AlternatingLabs(o, firstLabHoldsTheLastPeriod,
                          {.subject = QStringLiteral("علوم"), .teacherLocked = true, .fiveDaysOfSeven = true}) {}

    const QString refusedLock = QStringLiteral("مختبر — الأحد، الحصص 2 و3 و4 — علوم (حصة ثلاثية) (الأول أ)");
};
