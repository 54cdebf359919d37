#pragma once
// The generation tests' school on tavro-backend, and the providers a run reads it through.
#include "backend_test_session.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "test_services.h"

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
        const QString c1 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString c2 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول ب"}}));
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
