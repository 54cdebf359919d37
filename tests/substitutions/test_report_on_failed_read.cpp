// The daily report of a record tab when a read it is made from fails: nothing is sent to the report page
// (a report of "no absence", "no cover" or "no swap" would be false), and the tab shows the failure.
#include "substitution_test_kit.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "ui/substitutions/absences_screen.h"
#include "ui/substitutions/substitutes_screen.h"
#include "ui/substitutions/substitutions_statistics_screen.h"
#include "ui/substitutions/swaps_screen.h"

#include <QLabel>
#include <QSignalSpy>
#include "test_main.h"

namespace test_report_on_failed_read {

namespace {

using namespace subtest;

}  // namespace

// Data-driven checks that a failed backend read leaves the report page empty and puts the error on
// the tab. Each test seeds its own school on the backend the environment names, then sends the
// screen's session through a proxy that fails the chosen requests.
class TestReportOnFailedRead : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Each row names the tab, the request to fail and a query fragment. The "id=in." rows single
    // out the follow-up look-ups of slots and absences behind covers and swaps. The empty fragment
    // rows fail the request without that narrowing.
    void nothingIsSent_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("queryPart");
        QTest::addRow("absences") << "absences" << "GET /rest/v1/teacher_absences" << "";
        QTest::addRow("covers") << "substitutes" << "GET /rest/v1/substitute_assignments" << "";
        QTest::addRow("covers' slots") << "substitutes" << "GET /rest/v1/schedule_slots" << "id=in.";
        QTest::addRow("covers' absences") << "substitutes" << "GET /rest/v1/teacher_absences" << "id=in.";
        QTest::addRow("swaps") << "swaps" << "GET /rest/v1/lesson_swaps" << "";
        QTest::addRow("swaps' slots") << "swaps" << "GET /rest/v1/schedule_slots" << "id=in.";
    }
    void nothingIsSent() {
        QFETCH(QString, tab);
        QFETCH(QString, request);
        QFETCH(QString, queryPart);
        // One confirmed absence, one cover and one swap are dated today, so every tab has a real
        // row that the failed read would otherwise hide.
        RecordsSchool c(m_backend);
        const QString teacher = c.o.teacher("أحمد");
        const QString substitute = c.o.teacher("دانة");
        const QString lesson = c.o.lesson(c.subject, 1, Json{{"teacher_id", subtest::s(teacher)}, {"class_ids", {subtest::s(c.classA)}}});
        const QString slot = c.slot(lesson, 0, 0);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString absence = OwnerSession::idOf(c.o.insertOne(
            "teacher_absences",
            Json{{"teacher_id", subtest::s(teacher)}, {"absence_date", subtest::s(today)}, {"status", "confirmed"}}));
        c.o.insertOne("substitute_assignments", Json{{"slot_id", subtest::s(slot)},
                                                     {"absence_id", subtest::s(absence)},
                                                     {"original_teacher_id", subtest::s(teacher)},
                                                     {"substitute_teacher_id", subtest::s(substitute)}});
        // Both sides of the swap use the same slot, which is enough to give the swaps tab a slot
        // to look up.
        c.o.insertOne("lesson_swaps", Json{{"first_slot_id", subtest::s(slot)},
                                           {"second_slot_id", subtest::s(slot)},
                                           {"swap_date", subtest::s(today)}});

        // Only the screen's session goes through the proxy. The fixture's owner client and the
        // report-page check talk to the backend directly, so seeding and checking are not hit by
        // the failures.
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, c.o.owner);
        TestServices overProxy(*session.client);
        SubstitutionInputs ctx = substitutionInputs(overProxy.services);
        // Reports are posted straight to the backend, where the check after the run reads them
        // back.
        ctx.reportPageBaseUrl = m_backend.url();
        ctx.clipboard = &c.clipboard;
        int handed = 0;
        // The hand-over only counts its calls; any report that got past the failure would raise
        // the count above zero.
        const PrintRequest handOver = [&](const ReportDelivery&, const QString&) { ++handed; };
        QWidget window;
        window.resize(1200, 800);
        QWidget* screen = nullptr;
        std::function<QCoro::Task<>()> prepare;
        // Any tab other than "absences" or "substitutes" builds the swaps screen. Each screen is
        // parented to the window, which owns and deletes it.
        if (tab == QLatin1String("absences")) {
            auto* absences = new AbsencesScreen(c.o.schoolId(), ctx, handOver, &window);
            prepare = [absences] { return absences->preparePrintData(); };
            screen = absences;
        } else if (tab == QLatin1String("substitutes")) {
            auto* substitutes = new SubstitutesScreen(c.o.schoolId(), ctx, handOver, &window);
            prepare = [substitutes] { return substitutes->preparePrintData(); };
            screen = substitutes;
        } else {
            auto* swaps = new SwapsScreen(c.o.schoolId(), ctx, handOver, &window);
            prepare = [swaps] { return swaps->preparePrintData(); };
            screen = swaps;
        }
        window.show();
        // The failure is armed only after this wait, so the tab's first load succeeds and the
        // failing read is one made by preparePrintData.
        QTest::qWait(500);  // the tab's own first load, before the read fails
        proxy.failRequests(request, queryPart);
        runTask(prepare());

        // The backend's test endpoint lists the report-page posts made for this school; an empty
        // body means none was sent.
        const Json posted = m_backend.request("GET", "/test/v1/report-page?school_id=" + c.o.schoolId()).body;
        QVERIFY2(posted.empty(), qPrintable(QString::fromUtf8(json::dump(posted))));
        QCOMPARE(handed, 0);
        // The tab must show the data-preparation error prefix and carry the PGRST000 code, so the
        // read's failure reached the user instead of a false empty report.
        QVERIFY2(messageOf(screen).startsWith(QStringLiteral("❌ خطأ في تجهيز البيانات: ")), qPrintable(messageOf(screen)));
        QVERIFY2(messageOf(screen).contains(QStringLiteral("PGRST000")), qPrintable(messageOf(screen)));
    }

    // The statistics count the covers and swaps: when one of their reads fails they say so, and no teacher
    // is shown with "no statistics".
    void statisticsSayTheyCouldNotBeCounted_data() {
        // These rows give no query fragment, so every call of the named request fails.
        QTest::addColumn<QString>("request");
        QTest::addRow("covers") << "GET /rest/v1/substitute_assignments";
        QTest::addRow("swaps") << "GET /rest/v1/lesson_swaps";
        QTest::addRow("their slots") << "GET /rest/v1/schedule_slots";
    }
    void statisticsSayTheyCouldNotBeCounted() {
        QFETCH(QString, request);
        RecordsSchool c(m_backend);
        const QString teacher = c.o.teacher("أحمد");
        const QString lesson = c.o.lesson(c.subject, 1, Json{{"teacher_id", subtest::s(teacher)}});
        const QString slot = c.slot(lesson, 0, 0);
        // A single swap on a fixed date gives the statistics a real row to count, so an empty
        // result would be false.
        c.o.insertOne("lesson_swaps", Json{{"first_slot_id", subtest::s(slot)},
                                           {"second_slot_id", subtest::s(slot)},
                                           {"swap_date", "2026-03-09"}});
        FailingProxy proxy(m_backend.url());
        // Here the failure is armed before the screen exists, so its very first load is the one
        // that fails.
        proxy.failRequests(request);
        SessionClient session(proxy.url(), m_backend, c.o.owner);
        TestServices overProxy(*session.client);
        SubstitutionsStatisticsScreen screen(c.o.schoolId(), substitutionInputs(overProxy.services));
        // The spy waits up to ten seconds for statisticsLoaded, which must fire even when the load
        // ends in an error.
        QSignalSpy loaded(&screen, &SubstitutionsStatisticsScreen::statisticsLoaded);
        screen.show();
        QVERIFY(loaded.wait(10000));
        // A failed count must not be shown as teachers with no statistics, so the list stays
        // empty.
        QVERIFY(screen.shownTeacherIds().isEmpty());
        QVERIFY2(messageOf(&screen).startsWith(QStringLiteral("❌ تعذّر تحميل الإحصائيات: ")), qPrintable(messageOf(&screen)));
        QVERIFY(messageOf(&screen).contains(QStringLiteral("PGRST000")));
    }
};

}  // namespace test_report_on_failed_read

using test_report_on_failed_read::TestReportOnFailedRead;
TAVRO_TEST_MAIN(TestReportOnFailedRead)
#include "test_report_on_failed_read.moc"
