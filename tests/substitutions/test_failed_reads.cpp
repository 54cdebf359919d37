// A read that fails is never taken for "nothing" in the substitutions: each tab (its first load, a retry, the
// reload after a failed card action), the cards' details, the add-swap dialog's slots and the statistics'
// item dates say "❌ تعذّر تحميل …" with the reason, keep what they showed, and a retry loads them.
#include "substitution_test_kit.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "ui/substitutions/absences_screen.h"
#include "ui/substitutions/add_swap_dialog.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/load_failure_bar.h"
#include "ui/substitutions/record_card_list.h"
#include "ui/substitutions/substitutes_screen.h"
#include "ui/substitutions/substitutions_statistics_screen.h"
#include "ui/substitutions/swaps_screen.h"
#include "ui/widgets/text_direction.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include "test_main.h"

namespace test_failed_reads {

namespace {

using namespace subtest;

// Today's absence of a teacher in Monday's first period, its cover (dated by the absence, two days ahead of
// its creation) and a swap of that period; the tabs over a proxy that fails the reads a test names.
struct FailingSchool : RecordsSchool {
    explicit FailingSchool(const TestBackend& backend) : RecordsSchool(backend), proxy(backend.url()),
                                                         session(proxy.url(), backend, o.owner), overProxy(*session.client) {
        teacher = o.teacher("أحمد", Json{{"display_order", 1}});
        substitute = o.teacher("دانة", Json{{"display_order", 2}});
        const QString lesson = o.lesson(subject, 1, Json{{"teacher_id", subtest::s(teacher)}, {"class_ids", {subtest::s(classA)}}});
        slotId = slot(lesson, 1, 0);
        coverDate = QDate::currentDate().addDays(2);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        absence = OwnerSession::idOf(o.insertOne("teacher_absences", Json{{"teacher_id", subtest::s(teacher)},
                                                                         {"absence_date", subtest::s(today)},
                                                                         {"status", "confirmed"}}));
        const QString coverAbsence = OwnerSession::idOf(
            o.insertOne("teacher_absences", Json{{"teacher_id", subtest::s(teacher)},
                                                 {"absence_date", subtest::s(coverDate.toString(Qt::ISODate))},
                                                 {"status", "confirmed"}}));
        cover = OwnerSession::idOf(o.insertOne("substitute_assignments", Json{{"slot_id", subtest::s(slotId)},
                                                                             {"absence_id", subtest::s(coverAbsence)},
                                                                             {"original_teacher_id", subtest::s(teacher)},
                                                                             {"substitute_teacher_id", subtest::s(substitute)},
                                                                             {"status", "confirmed"}}));
        swap = OwnerSession::idOf(o.insertOne("lesson_swaps", Json{{"first_slot_id", subtest::s(slotId)},
                                                                  {"second_slot_id", subtest::s(slotId)},
                                                                  {"swap_date", subtest::s(today)},
                                                                  {"status", "confirmed"}}));
        failingCtx = substitutionInputs(overProxy.services);
    }

    FailingProxy proxy;
    SessionClient session;
    TestServices overProxy;
    SubstitutionInputs failingCtx;
    QString teacher, substitute, slotId, absence, cover, swap;
    QDate coverDate;
};

// One tab over the failing proxy, with what the tests read of it.
struct Tab {
    QWidget* screen = nullptr;
    RecordCardModel* cards = nullptr;
    LoadFailureBar* failure = nullptr;
    QLabel* emptyText = nullptr;
    QString id;     // the record it lists
    QString table;  // where that record is stored
    std::function<QCoro::Task<>(QString, QString)> act;
};

Tab openTab(const QString& which, FailingSchool& c, QWidget* window) {
    Tab t;
    if (which == QLatin1String("absences")) {
        auto* absences = new AbsencesScreen(c.o.schoolId(), c.failingCtx, {}, window);
        t = {absences, absences->cards(), absences->failureBar(), absences->findChild<QLabel*>(QStringLiteral("emptyText")),
             c.absence, QStringLiteral("teacher_absences"),
             [absences](QString id, QString action) { return absences->cardAction(id, action); }};
    } else if (which == QLatin1String("substitutes")) {
        auto* substitutes = new SubstitutesScreen(c.o.schoolId(), c.failingCtx, {}, window);
        substitutes->filterBar()->setDate(std::nullopt);
        t = {substitutes, substitutes->cards(), substitutes->failureBar(), substitutes->emptyText(), c.cover,
             QStringLiteral("substitute_assignments"),
             [substitutes](QString id, QString action) { return substitutes->cardAction(id, action); }};
    } else {
        auto* swaps = new SwapsScreen(c.o.schoolId(), c.failingCtx, {}, window);
        t = {swaps, swaps->cards(), swaps->failureBar(), swaps->emptyText(), c.swap, QStringLiteral("lesson_swaps"),
             [swaps](QString id, QString action) { return swaps->cardAction(id, action); }};
    }
    window->setLayoutDirection(Qt::RightToLeft);
    (new QVBoxLayout(window))->addWidget(t.screen);
    return t;
}

QStringList cardIds(const RecordCardModel* model) {
    QStringList ids;
    for (const RecordCard& card : model->cards())
        ids << card.id;
    return ids;
}

}  // namespace

class TestFailedReads : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // The first load fails (the list, or the details the cards are made of): the tab says so, shows no
    // "no record" and no card made without its details (a cover under its creation date, a slot "غير محدد");
    // "إعادة المحاولة" then loads the cards.
    void firstLoadSaysItFailed_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("queryPart");
        QTest::addColumn<QString>("what");
        QTest::addRow("absences") << "absences" << "GET /rest/v1/teacher_absences" << "" << "حالات الغياب";
        QTest::addRow("covers") << "substitutes" << "GET /rest/v1/substitute_assignments" << "" << "حالات الاحتياط";
        QTest::addRow("covers' absences") << "substitutes" << "GET /rest/v1/teacher_absences" << "id=in."
                                          << "حالات الاحتياط";
        QTest::addRow("covers' slots") << "substitutes" << "GET /rest/v1/schedule_slots" << "id=in." << "حالات الاحتياط";
        QTest::addRow("swaps") << "swaps" << "GET /rest/v1/lesson_swaps" << "" << "حالات التبديل";
        QTest::addRow("swaps' slots") << "swaps" << "GET /rest/v1/schedule_slots" << "id=in." << "حالات التبديل";
    }
    void firstLoadSaysItFailed() {
        QFETCH(QString, tab);
        QFETCH(QString, request);
        QFETCH(QString, queryPart);
        QFETCH(QString, what);
        FailingSchool c(m_backend);
        c.proxy.failRequests(request, queryPart);
        QWidget window;
        window.resize(1200, 800);
        const Tab t = openTab(tab, c, &window);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(t.failure->isVisible(), 10000);
        QVERIFY2(t.failure->text().startsWith(QStringLiteral("❌ تعذّر تحميل ") + what + QStringLiteral(": ")),
                 qPrintable(t.failure->text()));
        QVERIFY(t.failure->text().contains(QStringLiteral("PGRST000")));
        QCOMPARE(messageOf(t.screen), t.failure->text());
        QTest::qWait(300);
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            window.grab().save(folder + QStringLiteral("/failed-read-") + tab + QStringLiteral(".png"));
        QVERIFY2(cardIds(t.cards).isEmpty(), qPrintable(cardIds(t.cards).join(',')));
        QVERIFY2(!t.emptyText->isVisible() || !t.emptyText->text().contains(QStringLiteral("لا توجد")),
                 qPrintable(t.emptyText->text()));

        c.proxy.stopFailing();
        t.failure->retryButton()->setFocus();
        QTest::keyClick(t.failure->retryButton(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(t.cards), QStringList{t.id}, 10000);
        QTRY_VERIFY(!t.failure->isVisible());
        if (tab == QLatin1String("substitutes"))  // dated by its absence, not by its creation today
            QCOMPARE(textdir::plain(t.cards->cards().first().title),
                     QStringLiteral("📅 ") + c.coverDate.toString(Qt::ISODate));
    }

    // A card action that fails, and the reload after it fails too: the cards stay as they were, and the tab
    // says why.
    void reloadAfterAFailedActionKeepsTheCards_data() {
        QTest::addColumn<QString>("tab");
        for (const char* tab : {"absences", "substitutes", "swaps"})
            QTest::addRow("%s", tab) << tab;
    }
    void reloadAfterAFailedActionKeepsTheCards() {
        QFETCH(QString, tab);
        FailingSchool c(m_backend);
        QWidget window;
        window.resize(1200, 800);
        const Tab t = openTab(tab, c, &window);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(t.cards), QStringList{t.id}, 10000);
        c.proxy.failRequests(QStringLiteral("PATCH /rest/v1/") + t.table);
        c.proxy.failRequests(QStringLiteral("GET /rest/v1/") + t.table, QStringLiteral("school_id=eq."));
        runTask(t.act(t.id, QStringLiteral("cancel")));
        QTRY_VERIFY_WITH_TIMEOUT(t.failure->isVisible(), 10000);
        QVERIFY(t.failure->text().contains(QStringLiteral("PGRST000")));
        QCOMPARE(cardIds(t.cards), QStringList{t.id});
        QVERIFY(!t.cards->isBusy(t.id));
        QCOMPARE(c.o.select(t.table, "id=eq." + t.id)[0]["status"], Json("confirmed"));
    }

    // The add-swap dialog's slots cannot be read: not "the timetable has no slots" but the failure; pressing
    // "تبديل حصص" again reads them and opens the dialog.
    void addSwapSaysTheSlotsCouldNotBeRead() {
        FailingSchool c(m_backend);
        // The version's slots, not the cards' slots by id.
        c.proxy.failRequests(QStringLiteral("GET /rest/v1/schedule_slots"), QStringLiteral("schedule_version=eq."));
        SwapsScreen screen(c.o.schoolId(), c.failingCtx, {});
        screen.resize(1200, 800);
        screen.show();
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(screen.cards()), QStringList{c.swap}, 10000);
        const auto pickMonday = [&] {
            screen.addButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(screen.addButton(), Qt::Key_Space);
            DatePickerDialog* picker = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((picker = openDialog<DatePickerDialog>()) != nullptr, 10000);
            picker->calendar()->setSelectedDate(nextWeekday(1));
            picker->accept();
        };
        pickMonday();
        QTRY_VERIFY2_WITH_TIMEOUT(messageOf(&screen).startsWith(QStringLiteral("❌ تعذّر تحميل حصص الجدول: ")),
                                  qPrintable(messageOf(&screen)), 10000);
        QVERIFY(messageOf(&screen).contains(QStringLiteral("PGRST000")));
        QVERIFY(!openDialog<AddSwapDialog>());

        c.proxy.stopFailing();
        pickMonday();
        AddSwapDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = openDialog<AddSwapDialog>()) != nullptr, 10000);
        QCOMPARE(dialog->firstPaneIds(), QStringList{c.slotId});
        dialog->reject();
    }

    // The statistics' item dates: a failed read of the absences is said in the card (not every cover dated
    // by its creation, for the screen's life), and its retry dates the items by their absences.
    void statisticsItemsSayTheirDatesCouldNotBeRead() {
        FailingSchool c(m_backend);
        c.proxy.failRequests(QStringLiteral("GET /rest/v1/teacher_absences"), QStringLiteral("id=in."));
        SubstitutionsStatisticsScreen screen(c.o.schoolId(), c.failingCtx);
        QSignalSpy loaded(&screen, &SubstitutionsStatisticsScreen::statisticsLoaded);
        screen.resize(900, 700);
        screen.show();
        QVERIFY(loaded.wait(10000));
        screen.expand(c.substitute);
        const auto itemFailure = [&screen]() -> LoadFailureBar* {
            for (LoadFailureBar* bar : screen.findChildren<LoadFailureBar*>())
                if (bar != screen.failureBar() && bar->hasFailure())
                    return bar;
            return nullptr;
        };
        LoadFailureBar* failure = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((failure = itemFailure()) != nullptr, 10000);
        QVERIFY(failure->text().startsWith(QStringLiteral("❌ تعذّر تحميل تواريخ الاحتياط: ")));
        QVERIFY(screen.itemTexts(c.substitute).isEmpty());

        c.proxy.stopFailing();
        QSignalSpy built(&screen, &SubstitutionsStatisticsScreen::detailsBuilt);
        failure->retryButton()->click();
        QVERIFY(built.wait(10000));
        QCOMPARE(screen.itemTexts(c.substitute).size(), 1);
        QVERIFY2(textdir::plain(screen.itemTexts(c.substitute).first()).contains(c.coverDate.toString(Qt::ISODate)),
                 qPrintable(screen.itemTexts(c.substitute).first()));
    }
};

}  // namespace test_failed_reads

using test_failed_reads::TestFailedReads;
TAVRO_TEST_MAIN(TestFailedReads)
#include "test_failed_reads.moc"
