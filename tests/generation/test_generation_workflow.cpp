// A whole generation run without a screen, against tavro-backend: a small school generated, saved with
// its kept slots and verified; a kept slot the engine refuses is not kept; a read that fails stops the run
// before anything is written, and one that fails after the save does not undo the run's success; an
// empty result replaces a stored timetable only when allowed, and never once the workflow is gone.
#include "generation_run_fixture.h"
#include "logic/generation/generation_workflow.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include "utils/arabic_count.h"
#include "test_main.h"

#include <algorithm>
#include <functional>

namespace {

// Answers the run's question as scripted and keeps what it was asked and told.
struct ScriptedPrompts : GenerationPrompts {
    bool answer = false;
    std::function<void()> whileAsked;
    QList<int> asked;
    QStringList messages;

    QCoro::Task<bool> confirmReplaceWithEmpty(int storedSlots) override {
        asked << storedSlots;
        if (whileAsked)
            whileAsked();
        co_return answer;
    }
    void showMessage(const QString& text, int) override { messages << text; }
};

// Providers, refresh signal and workflow over one client; the log and the endings as they come.
struct Run : RunProviders {
    Run(BackendClient& client, const QString& schoolId) : RunProviders(client) {
        workflow = std::make_unique<GenerationWorkflow>(schoolId, generationInputs(), &prompts);
        QObject::connect(workflow.get(), &GenerationWorkflow::logLine, [this](const QString& line) { log << line; });
        QObject::connect(workflow.get(), &GenerationWorkflow::roundChosen, [this](int round) { chosenRound = round; });
        QObject::connect(workflow.get(), &GenerationWorkflow::succeeded,
                         [this](const GenerationSuccess& result) { success = result; });
        QObject::connect(workflow.get(), &GenerationWorkflow::failed, [this](const QString& e) { endings << "failed: " + e; });
        QObject::connect(workflow.get(), &GenerationWorkflow::stoppedWithoutSaving,
                         [this](const QString& r) { endings << "stopped: " + r; });
        QObject::connect(workflow.get(), &GenerationWorkflow::savedWithFailureAfter,
                         [this](const QString& e) { endings << "saved, then failed: " + e; });
        QObject::connect(workflow.get(), &GenerationWorkflow::succeeded, [this] { endings << "succeeded"; });
    }

    bool logHas(const QString& piece) const {
        for (const QString& line : log)
            if (line.contains(piece))
                return true;
        return false;
    }

    ScriptedPrompts prompts;
    std::unique_ptr<GenerationWorkflow> workflow;
    QStringList log;
    QStringList endings;
    std::optional<GenerationSuccess> success;
    int chosenRound = -1;
};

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

}  // namespace

class TestGenerationWorkflow : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // The whole run: the timetable is stored in full, the kept slots keep their rows, the stale ones go,
    // the count read back agrees and the refresh signal is raised. With the default logging rules the
    // run writes nothing at debug level (its diagnostics are in its log).
    void smallSchoolIsGeneratedAndSaved() {
        const OwnerSession o(m_backend);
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

        Run run(o.client(), o.schoolId());
        QSignalSpy refreshed(&run.scheduleRefresh, &ScheduleRefreshNotifier::changed);
        {
            const DebugLines debug;
            runTask(run.workflow->run(false));
            QVERIFY2(DebugLines::lines.isEmpty(), qPrintable(DebugLines::lines.join('\n')));
        }

        QCOMPARE(run.endings, QStringList{"succeeded"});
        QCOMPARE(refreshed.size(), 1);
        QVERIFY(run.logHas(QStringLiteral("📌 تم العثور على 4 حصة مقفولة")));
        QVERIFY(run.logHas(QStringLiteral("حصة مقفولة لم تدخل الجدول")));
        QVERIFY(run.logHas(QStringLiteral("✅ لا فجوة بين المتوقع والفعلي في DB.")));
        QCOMPARE(run.log.last(), QStringLiteral("✅ تم حفظ الجدول بنجاح!"));

        // Stored: every lesson in full, each cell once, the kept rows as they were.
        const Json rows = o.select("schedule_slots", "schedule_version=eq.1");
        QStringList ids;
        QHash<QString, QSet<QString>> cells;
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

        // Nothing stayed in the store: no report, and nothing to add after the dialogs.
        QVERIFY(run.success->finalReports.isEmpty());
        QCOMPARE(run.success->finalStore, std::optional<int>(0));
        QVERIFY(!run.success->notice);
        QCOMPARE(run.chosenRound, 0);
    }

    // A lesson whose classes were all deleted is taught to nobody: the run leaves it out, kept slot and
    // all, and names it in its log and result; a lesson that keeps one of its classes is placed.
    void lessonsOfDeletedClassesAreLeftOut() {
        const OwnerSession o(m_backend);
        const SmallSchool school(o);
        const QString gone = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الثاني أ"}}));
        const QString history = o.subject(QStringLiteral("تاريخ"));
        const QString orphan = o.lesson(history, 1, Json{{"teacher_id", s(school.b)}, {"class_ids", Json::array({s(gone)})},
                                                          {"periods_count", 2}});
        const QString half = o.lesson(history, 1, Json{{"teacher_id", s(school.b)},
                                                        {"class_ids", Json::array({s(gone), s(school.c2)})},
                                                        {"is_merged_classes", true}, {"periods_count", 1}});
        o.insertOne("schedule_slots", slotRow(orphan, 4, 4, true));
        o.remove("classes", gone);

        Run run(o.client(), o.schoolId());
        runTask(run.workflow->run(false));
        QCOMPARE(run.endings, QStringList{"succeeded"});
        QVERIFY(o.select("schedule_slots", "lesson_id=eq." + orphan).empty());
        QCOMPARE(o.select("schedule_slots", "lesson_id=eq." + half).size(), std::size_t(1));
        QVERIFY(run.logHas(QStringLiteral("⚠️ لم يدخل التوليد سطر خطة واحد (فترتان) — السبب: حُذف كل فصل مذكور في السطر:")));
        QVERIFY(run.logHas(QStringLiteral("   • تاريخ — باسم (فترتان)")));
        QCOMPARE(run.success->leftOutLessons.size(), 1);
        QCOMPARE(run.success->leftOutLessons.first().subjectName, QStringLiteral("تاريخ"));
        QVERIFY(run.success->finalReports.isEmpty());
    }

    // With the engine's category on, the engine tells its own figures there: the seed, what it had to
    // place and what it placed, per attempt and for the run.
    void engineFiguresGoToTheEngineCategory() {
        const OwnerSession o(m_backend);
        const SmallSchool school(o);
        Run run(o.client(), o.schoolId());
        QStringList engineLines;
        {
            const DebugLines debug;
            QLoggingCategory::setFilterRules(QStringLiteral("tavro.engine.debug=true"));
            runTask(run.workflow->run(false));
            for (const QString& line : DebugLines::lines)
                if (line.startsWith(QLatin1String("tavro.engine: ")))
                    engineLines << line;
            QLoggingCategory::setFilterRules(QString());
        }
        QCOMPARE(run.endings, QStringList{"succeeded"});
        const QString all = engineLines.join('\n');
        QVERIFY2(all.contains(QLatin1String("seed 7")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("40 periods")), qPrintable(all));
    }

    // A run with locks: every kept row the engine took stays where it is (also past its teacher's daily
    // maximum); the one it could not take is named in the result; the store the dialogs name is the one
    // the log gave last before the save, and the report after the save counts the same. The covers of
    // today and later whose row the save replaced are counted, the others not.
    void runWithLocksAndCovers() {
        const OwnerSession o(m_backend);
        const LockedSmallSchool school(o);
        Run run(o.client(), o.schoolId());
        runTask(run.workflow->run(true));
        const QString log = run.log.join('\n');
        QVERIFY2(run.endings == QStringList{"succeeded"}, qPrintable(log));

        for (const QString& id : school.keptArt)
            QCOMPARE(o.select("schedule_slots", "id=eq." + id).size(), std::size_t(1));
        QCOMPARE(run.success->refusedLocks.size(), 1);
        QCOMPARE(refusedLockLine(run.success->refusedLocks.at(0)), school.refusedLock);
        QVERIFY(run.logHas(school.refusedLock));

        QString lastStoreLine;
        for (const QString& line : run.log)
            if (line.startsWith(QStringLiteral("⚠️ قبل الحفظ — المخزن المنطقي: ")))
                lastStoreLine = line;
        QVERIFY2(!lastStoreLine.isEmpty(), qPrintable(log));
        QVERIFY(run.success->finalStore);
        const int logged = *run.success->finalStore;
        QVERIFY2(lastStoreLine.startsWith(QStringLiteral("⚠️ قبل الحفظ — المخزن المنطقي: ") +
                                          arabiccount::count(logged, arabiccount::missingPeriod()) + QStringLiteral(" (")),
                 qPrintable(lastStoreLine));
        QVERIFY2(logged >= 2, qPrintable(lastStoreLine));
        QCOMPARE(run.success->engineStore, logged);
        QCOMPARE(_totalUnplacedPeriods(run.success->finalReports), logged);

        QCOMPARE(run.success->coversLost, std::optional<int>(school.coversLost));
        QVERIFY(run.logHas(QStringLiteral("⚠️ حصص الاحتياط المسجلة لليوم وما بعده التي فقدت حصتها في الجدول الجديد: حصتان")));
    }

    // Two alternating-week labs locked in the same cells, in both modes and either row order: the lab
    // whose row comes first keeps both its blocks whole, the other gives up its Sunday block whole (one
    // line naming its three periods) and the engine places it again as a block of three on one day.
    void lockedLabsStayWhole_data() {
        QTest::addColumn<bool>("professional");
        QTest::addColumn<bool>("firstLabHoldsTheLastPeriod");
        for (const bool professional : {false, true})
            for (const bool last : {false, true})
                QTest::addRow("%s, last Sunday period %s", professional ? "professional" : "fast", last ? "A's" : "B's")
                    << professional << last;
    }
    void lockedLabsStayWhole() {
        QFETCH(bool, professional);
        QFETCH(bool, firstLabHoldsTheLastPeriod);
        const OwnerSession o(m_backend);
        const LockedLabSchool school(o, firstLabHoldsTheLastPeriod);
        Run run(o.client(), o.schoolId());
        runTask(run.workflow->run(professional));
        const QString log = run.log.join('\n');
        QVERIFY2(run.endings == QStringList{"succeeded"}, qPrintable(log));

        QHash<QString, QList<QPair<int, int>>> cells;
        QStringList ids;
        for (const Json& r : o.select("schedule_slots", "schedule_version=eq.1")) {
            cells[json::textOr(r, "lesson_id")] << qMakePair(int(json::intOf(r["day_index"]).value_or(-1)),
                                                            int(json::intOf(r["period_index"]).value_or(-1)));
            ids << json::textOr(r, "id");
        }
        for (auto& list : cells)
            std::sort(list.begin(), list.end());
        for (const QString& id : school.rowsOfA)
            QVERIFY2(ids.contains(id), qPrintable(log));
        QCOMPARE(cells.value(school.a),
                 (QList<QPair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}}));
        // B: one block of three consecutive periods of one day, away from A.
        const QList<QPair<int, int>> b = cells.value(school.b);
        QCOMPARE(b.size(), 3);
        QVERIFY2(b[1] == qMakePair(b[0].first, b[0].second + 1) && b[2] == qMakePair(b[0].first, b[0].second + 2),
                 qPrintable(log));
        for (const auto& cell : b)
            QVERIFY(!cells.value(school.a).contains(cell));
        QCOMPARE(cells.value(school.n).size(), 1);

        QCOMPARE(run.success->refusedLocks.size(), 1);
        QCOMPARE(refusedLockLine(run.success->refusedLocks.at(0)), school.refusedLock);
        QVERIFY2(run.logHas(QStringLiteral("⚠️ 1 حصة مقفولة لم تدخل الجدول")), qPrintable(log));
        QVERIFY(run.logHas(school.refusedLock));
        QVERIFY(run.success->finalReports.isEmpty());
    }

    // A read that fails stops the run before the save: nothing is written and the failure names the read.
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
        SmallSchoolBehindFailures failing(m_backend, request, query);
        const OwnerSession& o = failing.o;
        const FailingProxy& proxy = failing.proxy;
        o.insert("schedule_slots",
                 Json::array({slotRow(failing.school.lessons[0], 0, 0), slotRow(failing.school.lessons[1], 0, 1)}));
        const Json before = o.select("schedule_slots", "order=id");
        Run run(failing.client(), o.schoolId());
        QSignalSpy refreshed(&run.scheduleRefresh, &ScheduleRefreshNotifier::changed);
        runTask(run.workflow->run(true));

        QVERIFY(proxy.requests().contains(request));
        for (const QString& r : proxy.requests())
            QVERIFY2(r.startsWith(QLatin1String("GET ")), qPrintable(r));
        QCOMPARE(o.select("schedule_slots", "order=id"), before);
        QCOMPARE(run.endings.size(), 1);
        QVERIFY2(run.endings[0].startsWith(QStringLiteral("failed: تعذّرت قراءة ") + what), qPrintable(run.endings[0]));
        QCOMPARE(refreshed.size(), 0);
    }

    // The covers cannot be counted when their read fails, before the save (the covers recorded on the
    // version, or the absences that date them: a cover read without its absence would be dated by its
    // creation and the count come out low) or after it (the rows left): the run still saves, and its
    // result and log say that the covers could not be checked instead of giving a count.
    void coversThatCannotBeReadAreNotCounted_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("query");
        QTest::addRow("before the save") << "GET /rest/v1/substitute_assignments" << "";
        QTest::addRow("the covers' absences") << "GET /rest/v1/teacher_absences" << "";
        QTest::addRow("after the save") << "GET /rest/v1/schedule_slots" << "select=id";
    }
    void coversThatCannotBeReadAreNotCounted() {
        QFETCH(QString, request);
        QFETCH(QString, query);
        const OwnerSession o(m_backend);
        const LockedSmallSchool school(o);
        FailingProxy proxy(m_backend.url());
        proxy.failRequests(request, query);
        SessionClient session(proxy.url(), m_backend, o.owner);
        Run run(*session.client, o.schoolId());
        runTask(run.workflow->run(true));
        const QString log = run.log.join('\n');
        QVERIFY2(run.endings == QStringList{"succeeded"}, qPrintable(log));
        QVERIFY(proxy.requests().contains(request));
        QVERIFY(proxy.requests().contains(QStringLiteral("POST /rest/v1/rpc/save_generated_schedule")));
        QVERIFY2(!run.success->coversLost, qPrintable(log));
        QVERIFY2(run.logHas(QStringLiteral("تعذّر التحقق من حصص الاحتياط المسجلة")), qPrintable(log));
        QVERIFY(!run.logHas(QStringLiteral("فقدت حصتها")));
    }

    // Another machine saves the timetable while the run computes, after its reads: the run's save, based on
    // the timetable it read, is refused and says so, and what the other machine saved stays.
    void anotherMachinesSaveRefusesTheRunsSave() {
        const OwnerSession o(m_backend);
        const SmallSchool school(o);
        o.insert("schedule_slots", Json::array({slotRow(school.lessons[0], 0, 0)}));
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Run run(*session.client, o.schoolId());
        proxy.holdRequests(QStringLiteral("POST /rest/v1/rpc/save_generated_schedule"));
        QCoro::Task<> running = run.workflow->run(false);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.heldCount(), 1, 60000);
        const TimetableRepository other(o.client());
        runTask(other.saveManualChanges(o.schoolId(), {slotRow(school.lessons[0], 1, 1)}, false, 1));
        proxy.release();
        runTask(std::move(running));

        QCOMPARE(run.endings.size(), 1);
        QVERIFY2(run.endings.at(0).startsWith(QStringLiteral("failed: تغيّر الجدول من جهاز آخر منذ فتحه")),
                 qPrintable(run.endings.at(0)));
        QVERIFY(run.endings.at(0).contains(QStringLiteral("أعد التوليد")));
        const Json stored = o.select("schedule_slots");
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored.at(0)["day_index"], Json(1));
    }

    // Once the save has returned the timetable is stored: a failing check after it does not turn the run
    // into a failure. The run ends as a success, the report counts from the saved result, the log says the
    // check could not run and a notice says it once the dialogs are shown.
    void failedCheckAfterTheSaveStillSucceeds() {
        SmallSchoolBehindFailures failing(m_backend, QStringLiteral("GET /rest/v1/schedule_slots"),
                                          QStringLiteral("select=lesson_id"));
        const OwnerSession& o = failing.o;
        const FailingProxy& proxy = failing.proxy;
        Run run(failing.client(), o.schoolId());
        QSignalSpy refreshed(&run.scheduleRefresh, &ScheduleRefreshNotifier::changed);
        runTask(run.workflow->run(true));

        const QString log = run.log.join('\n');
        QVERIFY2(proxy.requests().contains(QStringLiteral("POST /rest/v1/rpc/save_generated_schedule")), qPrintable(log));
        QCOMPARE(o.select("schedule_slots").size(), std::size_t(40));
        QCOMPARE(run.endings, QStringList{"succeeded"});
        QVERIFY2(run.logHas(QStringLiteral("⚠️ حُفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ")), qPrintable(log));
        QVERIFY2(run.logHas(QStringLiteral("PGRST000")), qPrintable(log));
        QVERIFY(!run.logHas(QStringLiteral("❌")));
        QCOMPARE(refreshed.size(), 1);
        QVERIFY(run.success->finalReports.isEmpty());
        QVERIFY(run.success->notice);
        QVERIFY2(run.success->notice->startsWith(QStringLiteral("تم حفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ")),
                 qPrintable(*run.success->notice));
    }

    // A result without any slot replaces a stored timetable only when the user confirms it; a workflow
    // destroyed while the question is open saves nothing whatever the answer.
    void emptyResultAsksFirst_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("destroyedWhileAsked");
        QTest::addColumn<std::size_t>("slotsAfter");
        QTest::addColumn<QStringList>("endings");
        QTest::addRow("cancelled") << false << false << std::size_t(2)
                                   << QStringList{"stopped: لم يُحفظ الجدول الفارغ؛ بقي الجدول الحالي كما هو."};
        QTest::addRow("confirmed") << true << false << std::size_t(0) << QStringList{"succeeded"};
        QTest::addRow("confirmed, workflow gone") << true << true << std::size_t(2) << QStringList{};
    }
    void emptyResultAsksFirst() {
        QFETCH(bool, confirm);
        QFETCH(bool, destroyedWhileAsked);
        QFETCH(std::size_t, slotsAfter);
        QFETCH(QStringList, endings);
        const OwnerSession o(m_backend);
        schoolThatPlacesNothing(o);

        Run run(o.client(), o.schoolId());
        run.prompts.answer = confirm;
        if (destroyedWhileAsked)
            run.prompts.whileAsked = [&run] { run.workflow.reset(); };
        QSignalSpy refreshed(&run.scheduleRefresh, &ScheduleRefreshNotifier::changed);
        // The task outlives its workflow when the question destroys it.
        QCoro::Task<> task = run.workflow->run(false);
        runTask(std::move(task));

        QCOMPARE(run.prompts.asked, QList<int>{2});
        QCOMPARE(o.select("schedule_slots").size(), slotsAfter);
        QCOMPARE(run.endings, endings);
        QCOMPARE(refreshed.size(), confirm && !destroyedWhileAsked ? 1 : 0);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestGenerationWorkflow)
#include "test_generation_workflow.moc"
