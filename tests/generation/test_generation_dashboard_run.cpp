// A whole generation from the dashboard against tavro-backend: a small school generated, saved with its
// kept slots and verified; a kept slot the engine refuses is not kept; a read that fails stops the run
// before anything is written, and one that fails after the save does not undo the run's success.
#include "backend_test_session.h"
#include "session_client.h"
#include "dialog_answers.h"
#include "failing_proxy.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/engine/conflict_checker.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/generation/generation_dashboard.h"
#include "ui/generation/generation_dialogs.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

// Providers, refresh signal and screen over one client.
struct Dashboard {
    explicit Dashboard(BackendClient& client, const QString& schoolId)
        : teachers(&client), classrooms(&client), subjects(&client), classes(&client) {
        AppServices services;
        services.client = &client;
        services.teachers = &teachers;
        services.classrooms = &classrooms;
        services.subjects = &subjects;
        services.classes = &classes;
        services.scheduleRefresh = &refresh;
        services.generationSeed = 7;
        window.resize(1100, 800);
        screen = new GenerationDashboard(schoolId, services, &window);
        window.show();
    }

    TeachersProvider teachers;
    ClassroomsProvider classrooms;
    SubjectsProvider subjects;
    ClassesProvider classes;
    ScheduleRefreshNotifier refresh;
    QWidget window;
    GenerationDashboard* screen = nullptr;
};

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

Json slotRow(const QString& lesson, int day, int period, bool locked = false) {
    return Json{{"lesson_id", s(lesson)}, {"day_index", day}, {"period_index", period}, {"schedule_version", 1},
                {"is_locked", locked}};
}

bool logHas(const GenerationDashboard& d, const QString& piece) {
    for (const QString& line : d.operationsLog())
        if (line.contains(piece))
            return true;
    return false;
}

// Collects the debug-level lines written while it lives; every other message goes on as usual.
struct DebugLines {
    DebugLines() {
        QLoggingCategory::setFilterRules(QString());  // the default rules
        lines.clear();
        previous = qInstallMessageHandler(&collect);
    }
    ~DebugLines() { qInstallMessageHandler(previous); }
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtDebugMsg)
            lines << QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + text;
        else if (previous)
            previous(type, context, text);
    }
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;
};

void closeDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w))
            w->deleteLater();
}

}  // namespace

class TestGenerationDashboardRun : public QObject {
    Q_OBJECT

    const TestBackend _backend = TestBackend::fromEnv();

private slots:
    void cleanup() { closeDialogs(); }

    // The whole run: the timetable is stored in full, the kept slots keep their rows, the stale ones go,
    // the count read back agrees, the refresh signal is raised and the success dialog says so. With the
    // default logging rules the run writes nothing at debug level (its diagnostics are in the log view).
    void smallSchoolIsGeneratedAndSaved() {
        const OwnerSession o(_backend);
        const SmallSchool school(o);
        const QString mathC1 = school.lessons[0];
        const QString artC1 = school.lessons[3];
        const QString kept = OwnerSession::idOf(o.insertOne("schedule_slots", slotRow(mathC1, 0, 0, true)));
        const Json lockedTeacherRows =
            o.insert("schedule_slots", Json::array({slotRow(artC1, 1, 0), slotRow(artC1, 1, 1)}));
        // Refused by the engine: the teacher is away then. It must not stay locked beside the timetable.
        const QString refused = OwnerSession::idOf(o.insertOne("schedule_slots", slotRow(mathC1, 2, 3, true)));
        const QString stale = OwnerSession::idOf(o.insertOne("schedule_slots", slotRow(school.lessons[1], 4, 4)));
        const QString otherVersionLesson = o.lesson(o.subject(QStringLiteral("تاريخ")), 2);
        const QString orphan = OwnerSession::idOf(o.insertOne("schedule_slots", slotRow(otherVersionLesson, 3, 3)));
        o.insert("schedule_slots", Json::array({Json{{"lesson_id", s(otherVersionLesson)}, {"day_index", 0},
                                                     {"period_index", 0}, {"schedule_version", 2}}}));

        Dashboard ui(o.client(), o.schoolId());
        QSignalSpy refreshed(&ui.refresh, &ScheduleRefreshNotifier::changed);
        {
            const DebugLines debug;
            runTask(ui.screen->_startGeneration(false));
            QVERIFY2(DebugLines::lines.isEmpty(), qPrintable(DebugLines::lines.join('\n')));
        }

        QVERIFY2(!ui.screen->isGenerating(), qPrintable(ui.screen->operationsLog().join('\n')));
        QCOMPARE(ui.screen->statusLine(), QStringLiteral("تم الانتهاء بنجاح ✨"));
        QCOMPARE(ui.screen->progressFraction(), 1.0);
        QCOMPARE(refreshed.size(), 1);
        QVERIFY(!ui.screen->heartbeatRunning());
        QVERIFY(logHas(*ui.screen, QStringLiteral("📌 تم العثور على 4 حصة مقفولة")));
        QVERIFY(logHas(*ui.screen, QStringLiteral("حصة مقفولة لم تدخل الجدول")));
        QVERIFY(logHas(*ui.screen, QStringLiteral("✅ لا فجوة بين المتوقع والفعلي في DB.")));
        QVERIFY(logHas(*ui.screen, QStringLiteral("🎉 تم إنشاء الجدول بنجاح!")));

        // Stored: every lesson in full, each cell once, the kept rows as they were.
        const Json rows = o.select("schedule_slots", "schedule_version=eq.1");
        QStringList ids;
        QHash<QString, QSet<QString>> cells;
        QList<ScheduleSlot> stored;
        for (const Json& r : rows) {
            ids << json::textOr(r, "id");
            const QString lesson = json::textOr(r, "lesson_id");
            cells[lesson].insert(json::textOr(r, "day_index") + "_" + json::textOr(r, "period_index"));
        }
        QCOMPARE(rows.size(), std::size_t(40));
        for (int i = 0; i < school.lessons.size(); ++i)
            QCOMPARE(cells.value(school.lessons[i]).size(), school.weekly[i]);
        QVERIFY(ids.contains(kept));
        for (const Json& r : lockedTeacherRows)
            QVERIFY(ids.contains(OwnerSession::idOf(r)));
        QVERIFY(!ids.contains(refused));
        QVERIFY(!ids.contains(stale));
        QVERIFY(!ids.contains(orphan));
        QCOMPARE(o.select("schedule_slots", "schedule_version=eq.2").size(), std::size_t(1));
        // The kept row keeps its lock; the engine's rows are written unlocked.
        QCOMPARE(o.select("schedule_slots", "id=eq." + kept).at(0)["is_locked"], Json(true));
        QCOMPARE(o.select("schedule_slots", "schedule_version=eq.1&is_locked=eq.true").size(), std::size_t(1));

        // No report: nothing stayed in the store; the success dialog says so.
        QVERIFY(!ui.window.findChild<GenerationUnplacedReportDialog*>());
        auto* success = ui.window.findChild<GenerationSuccessDialog*>();
        QVERIFY(success);
        QCOMPARE(success->text(), QStringLiteral("تم إنشاء الجدول بنجاح"));
        QCOMPARE(ui.screen->finalStore(), QList<int>{0});
        QCOMPARE(ui.screen->chosenRound(), 0);
    }

    // A read that fails stops the run before the save: nothing is written, the failure is shown and the
    // timetable stays as it was.
    void failedReadStopsBeforeAnyWrite_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("what");
        QTest::addRow("teachers") << "GET /rest/v1/teachers" << "" << "بيانات المعلمين";
        QTest::addRow("school") << "GET /rest/v1/schools" << "select=*" << "بيانات المدرسة";
        QTest::addRow("plan") << "GET /rest/v1/lessons" << "schedule_version" << "الخطة الدراسية";
        QTest::addRow("slots") << "GET /rest/v1/schedule_slots" << "" << "الجدول الحالي";
    }
    void failedReadStopsBeforeAnyWrite() {
        QFETCH(QString, request);
        QFETCH(QString, query);
        QFETCH(QString, what);
        const OwnerSession o(_backend);
        const SmallSchool school(o);
        o.insert("schedule_slots", Json::array({slotRow(school.lessons[0], 0, 0), slotRow(school.lessons[1], 0, 1)}));
        const Json before = o.select("schedule_slots", "order=id");

        FailingProxy proxy(_backend.url());
        proxy.failRequests(request, query);
        SessionClient session(proxy.url(), _backend, o.owner);
        Dashboard ui(*session.client, o.schoolId());
        QSignalSpy refreshed(&ui.refresh, &ScheduleRefreshNotifier::changed);
        runTask(ui.screen->_startGeneration(true));

        QVERIFY(proxy.requests().contains(request));
        for (const QString& r : proxy.requests())
            QVERIFY2(r.startsWith(QLatin1String("GET ")), qPrintable(r));
        QCOMPARE(o.select("schedule_slots", "order=id"), before);
        QVERIFY(!ui.screen->isGenerating());
        QCOMPARE(ui.screen->statusLine(), QStringLiteral("خطأ"));
        QCOMPARE(ui.screen->progressFraction(), 0.0);
        QVERIFY2(ui.screen->operationsLog().last().startsWith(QStringLiteral("❌ خطأ: تعذّرت قراءة ") + what),
                 qPrintable(ui.screen->operationsLog().last()));
        QVERIFY(!ui.screen->heartbeatRunning());
        QCOMPARE(refreshed.size(), 0);
        QVERIFY(!ui.window.findChild<GenerationSuccessDialog*>());
    }

    // Once the save has returned the timetable is stored: a failing check after it does not turn the run
    // into a failure. The run ends as a success, the report counts from the saved result and the log says
    // the check could not run.
    void failedCheckAfterTheSaveStillSucceeds() {
        const OwnerSession o(_backend);
        const SmallSchool school(o);
        FailingProxy proxy(_backend.url());
        proxy.failRequests(QStringLiteral("GET /rest/v1/schedule_slots"), QStringLiteral("select=lesson_id"));
        SessionClient session(proxy.url(), _backend, o.owner);
        Dashboard ui(*session.client, o.schoolId());
        QSignalSpy refreshed(&ui.refresh, &ScheduleRefreshNotifier::changed);
        runTask(ui.screen->_startGeneration(true));

        const QString log = ui.screen->operationsLog().join('\n');
        QVERIFY2(proxy.requests().contains(QStringLiteral("POST /rest/v1/rpc/save_generated_schedule")), qPrintable(log));
        QCOMPARE(o.select("schedule_slots").size(), std::size_t(40));
        QVERIFY(!ui.screen->isGenerating());
        QCOMPARE(ui.screen->statusLine(), QStringLiteral("تم الانتهاء بنجاح ✨"));
        QCOMPARE(ui.screen->progressFraction(), 1.0);
        QVERIFY2(logHas(*ui.screen, QStringLiteral("⚠️ حُفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ")), qPrintable(log));
        QVERIFY2(logHas(*ui.screen, QStringLiteral("injected failure")), qPrintable(log));
        QVERIFY(!logHas(*ui.screen, QStringLiteral("❌")));
        QCOMPARE(refreshed.size(), 1);
        QVERIFY(ui.window.findChild<GenerationSuccessDialog*>());
        QVERIFY(!ui.window.findChild<GenerationUnplacedReportDialog*>());
    }

    // A result without any slot replaces a stored timetable only when the user confirms it.
    void emptyResultAsksFirst_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addRow("cancelled") << false;
        QTest::addRow("confirmed") << true;
    }
    void emptyResultAsksFirst() {
        QFETCH(bool, confirm);
        const OwnerSession o(_backend);
        Json away = Json::object();
        for (const char* day : {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})
            for (int p = 0; p < 7; ++p)
                away[day][std::to_string(p)] = nullptr;
        const QString teacher = o.teacher(QStringLiteral("أحمد"), Json{{"unavailable_slots", away}});
        const QString lesson = o.lesson(o.subject(), 1, Json{{"teacher_id", s(teacher)}, {"periods_count", 2}});
        o.addSlots(lesson, 1, 2);

        Dashboard ui(o.client(), o.schoolId());
        QString title;
        answerNextDialog(confirm ? QStringLiteral("مسح الجدول") : QString(), &title);
        runTask(ui.screen->_startGeneration(false));

        QCOMPARE(title, QStringLiteral("جدول فارغ"));
        QVERIFY(!ui.screen->isGenerating());
        QCOMPARE(o.select("schedule_slots").size(), confirm ? std::size_t(0) : std::size_t(2));
        if (!confirm)
            QCOMPARE(ui.screen->statusLine(), QStringLiteral("لم يُحفظ الجدول الفارغ؛ بقي الجدول الحالي كما هو."));
    }

    // A run whose screen is closed stops quietly before its save.
    void leavingTheScreenStopsTheRun() {
        const OwnerSession o(_backend);
        const SmallSchool school(o);
        o.addSlots(school.lessons[0], 1, 3);
        const Json before = o.select("schedule_slots", "order=id");
        Dashboard ui(o.client(), o.schoolId());
        QSignalSpy refreshed(&ui.refresh, &ScheduleRefreshNotifier::changed);
        QCoro::Task<> run = ui.screen->_startGeneration(true);
        delete ui.screen;  // the user leaves while the teachers are being read
        runTask(std::move(run));
        QCOMPARE(o.select("schedule_slots", "order=id"), before);
        QCOMPARE(refreshed.size(), 0);
        QVERIFY(!ui.window.findChild<QDialog*>());
    }
};

QTEST_MAIN(TestGenerationDashboardRun)
#include "test_generation_dashboard_run.moc"
