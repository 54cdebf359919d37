// A whole generation as the dashboard shows it, against tavro-backend: the screen's endings (success,
// a failed read, a failed check after the save, an empty result declined), the periods a save left out
// named, and a screen closed mid-run.
// What the run stores and logs is the workflow's, tested without the screen.
#include "ui/shell/screen_inputs.h"
#include "dialog_answers.h"
#include "generation_run_fixture.h"
#include "ui/generation/generation_dashboard.h"
#include "ui/generation/generation_dialogs.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/message_bar.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include "ui/widgets/text_direction.h"
#include "test_main.h"

namespace {

// Providers, refresh signal and screen over one client.
struct Dashboard : RunProviders {
    explicit Dashboard(BackendClient& client, const QString& schoolId) : RunProviders(client) {
        window.resize(1100, 800);
        screen = new GenerationDashboard(schoolId, generationDashboardInputs(services), &window);
        window.show();
    }

    QWidget window;
    GenerationDashboard* screen = nullptr;
};

bool logHas(const GenerationDashboard& d, const QString& piece) {
    for (const QString& line : d.operationsLog())
        if (line.contains(piece))
            return true;
    return false;
}

// A key as the keyboard gives it: to the window that has the focus, and there to its focus widget.
void press(Qt::Key key) {
    QWindow* focused = QGuiApplication::focusWindow();
    QVERIFY2(focused, "no window has the keyboard");
    QTest::keyClick(focused, key);
}

QPushButton* onlyButton(QWidget* dialog) {
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    return buttons.size() == 1 ? buttons.first() : nullptr;
}

void closeDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w))
            w->deleteLater();
}

}  // namespace

class TestGenerationDashboardRun : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void cleanup() { closeDialogs(); }

    // The whole run ends in the success view and dialog; the heartbeat stops. No report: nothing stayed
    // in the store.
    void smallSchoolIsGeneratedAndSaved() {
        const OwnerSession o(m_backend);
        const SmallSchool school(o);
        Dashboard ui(o.client(), o.schoolId());
        runTask(ui.screen->_startGeneration(false));

        QVERIFY2(!ui.screen->isGenerating(), qPrintable(ui.screen->operationsLog().join('\n')));
        QCOMPARE(ui.screen->statusLine(), QStringLiteral("تم الانتهاء بنجاح ✨"));
        QCOMPARE(ui.screen->progressFraction(), 1.0);
        QVERIFY(!ui.screen->heartbeatRunning());
        QVERIFY(logHas(*ui.screen, QStringLiteral("✅ تم حفظ الجدول بنجاح!")));
        QVERIFY(logHas(*ui.screen, QStringLiteral("🎉 تم إنشاء الجدول بنجاح!")));

        QVERIFY(!ui.window.findChild<GenerationUnplacedReportDialog*>());
        auto* success = ui.window.findChild<GenerationSuccessDialog*>();
        QVERIFY(success);
        QCOMPARE(success->text(), QStringLiteral("تم إنشاء الجدول بنجاح"));
        QCOMPARE(ui.screen->finalStore(), QList<int>{0});
        QCOMPARE(ui.screen->chosenRound(), 0);
    }

    // A run with locks and covers: the success dialog names the store that the report counts after the
    // save, the kept slot that could not stay, and the covers that lost their lesson.
    void runWithLocksAndCovers() {
        const OwnerSession o(m_backend);
        const LockedSmallSchool school(o);
        Dashboard ui(o.client(), o.schoolId());
        runTask(ui.screen->_startGeneration(true));
        QVERIFY2(!ui.screen->isGenerating(), qPrintable(ui.screen->operationsLog().join('\n')));

        auto* report = ui.window.findChild<GenerationUnplacedReportDialog*>();
        QVERIFY(report);
        auto* header = report->findChild<QLabel*>(QStringLiteral("unplacedReportHeader"));
        QVERIFY(header);
        QVERIFY(!report->findChild<QLabel*>(QStringLiteral("unplacedReportNote")));  // the engine's store agrees
        // The missing periods as counted ("3 فترات ناقصة", "فترتان ناقصتان"), before the lines in brackets.
        const QString stored = QRegularExpression(QStringLiteral("\\n([^(\\n]+) \\(")).match(header->text()).captured(1);
        QVERIFY2(!stored.isEmpty(), qPrintable(header->text()));

        auto* success = ui.window.findChild<GenerationSuccessDialog*>();
        QVERIFY(success);
        const QString text = success->text();
        QVERIFY2(text.startsWith(QStringLiteral("المخزن المنطقي قبل الحفظ النهائي: ") + stored + QStringLiteral(".")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("⚠️ حصص مقفولة لم يُبقِها التوليد في مكانها (1):")), qPrintable(text));
        QVERIFY2(textdir::plain(text).contains(QStringLiteral("• ") + school.refusedLock), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("⚠️ حصص الاحتياط المسجلة لليوم وما بعده التي فقدت حصتها في الجدول الجديد: حصتان")), qPrintable(text));
    }

    // A class deleted while its lessons stay in the plan: the run leaves them out, and the success dialog
    // names each (subject, teacher, periods) and why; the master's store does not offer them afterwards.
    void lessonsOfADeletedClassAreNamed() {
        const OwnerSession o(m_backend);
        const SmallSchool school(o);
        o.remove("classes", school.c2);
        const QStringList gone = school.lessons.mid(4);  // the second class's four lessons
        Dashboard ui(o.client(), o.schoolId());
        runTask(ui.screen->_startGeneration(false));
        QVERIFY2(!ui.screen->isGenerating(), qPrintable(ui.screen->operationsLog().join('\n')));

        auto* success = ui.window.findChild<GenerationSuccessDialog*>();
        QVERIFY(success);
        const QStringList lines = textdir::plain(success->text()).split(QLatin1Char('\n'));
        const qsizetype heading =
            lines.indexOf(QStringLiteral("⚠️ لم يدخل التوليد 4 أسطر خطة (20 فترة) — السبب: حُذف كل فصل مذكور في السطر:"));
        QVERIFY2(heading >= 0, qPrintable(success->text()));
        QStringList named = lines.mid(heading + 1, 4);  // in plan order
        named.sort();
        QStringList expected{QStringLiteral("• رياضيات — أحمد (6 فترات)"), QStringLiteral("• علوم — باسم (6 فترات)"),
                            QStringLiteral("• لغة عربية (حصة مزدوجة) — جمال (4 فترات)"),
                            QStringLiteral("• فنون — داود (4 فترات)")};
        expected.sort();
        QCOMPARE(named, expected);
        QCOMPARE(lines.value(heading + 5), QStringLiteral("احذفها من الخطة الدراسية أو اختر لها فصلاً."));
        for (const QString& lesson : gone)
            QVERIFY(o.select("schedule_slots", "lesson_id=eq." + lesson).empty());

        MasterTimetableState master(o.schoolId(), ui.timetableInputs(), nullptr);
        runTask(master._loadData());
        QVERIFY(!master.loadError());
        for (const Lesson& l : master._getUnassignedLessons())
            QVERIFY2(!gone.contains(l.id), qPrintable(l.id));
    }

    // A lesson lowered on another machine while the engine runs: the save leaves out its periods past the
    // new count, and the success dialog names them (the lesson, each day and period), none of them stored.
    // The lesson is whole at its new count: no report of missing periods, no shortfall said.
    void periodsLeftOutAsOverCountAreNamed() {
        const OwnerSession o(m_backend);
        const SmallSchool school(o);
        const QString math = school.lessons[0];  // أحمد, الأول أ, 6 a week
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        Dashboard ui(*session.client, o.schoolId());
        proxy.holdRequests(QStringLiteral("POST /rest/v1/rpc/save_generated_schedule"));
        QCoro::Task<> running = ui.screen->_startGeneration(false);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.heldCount(), 1, 60000);
        o.patch("lessons", "id=eq." + math, Json{{"periods_count", 4}});
        proxy.release();
        runTask(std::move(running));
        QVERIFY2(!ui.screen->isGenerating(), qPrintable(ui.screen->operationsLog().join('\n')));

        const Json stored = o.select("schedule_slots", "lesson_id=eq." + math);
        QCOMPARE(stored.size(), std::size_t(4));
        auto* success = ui.window.findChild<GenerationSuccessDialog*>();
        QVERIFY(success);
        const QString text = textdir::plain(success->text());
        QVERIFY2(!ui.window.findChild<GenerationUnplacedReportDialog*>(), qPrintable(ui.screen->operationsLog().join('\n')));
        QVERIFY2(text.contains(QStringLiteral("تم إنشاء الجدول بنجاح")) && !text.contains(QStringLiteral("نقص")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("⚠️ لم يُحفظ من جدول المحرك حصتان تزيد على عدد حصص دروسها في الخطة بعد "
                                              "تعديلها أثناء التوليد: رياضيات - أحمد - (الأول أ) (")),
                 qPrintable(text));
        const QString places =
            QRegularExpression(QStringLiteral("رياضيات - أحمد - \\(الأول أ\\) \\(([^)]*)\\)\\.")).match(text).captured(1);
        const QStringList named = places.split(QStringLiteral("، "));
        QCOMPARE(named.size(), 2);
        QVERIFY(named.at(0) != named.at(1));
        const QStringList days{QStringLiteral("الأحد"), QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                               QStringLiteral("الأربعاء"), QStringLiteral("الخميس")};
        for (const QString& place : named)
            QVERIFY2(QRegularExpression(QStringLiteral("^(%1) الحصة [1-5]$").arg(days.join('|'))).match(place).hasMatch(),
                     qPrintable(place));
        for (const Json& row : stored) {
            const QString place = days.value(int(row["day_index"].get<long long>())) + QStringLiteral(" الحصة ") +
                                  QString::number(row["period_index"].get<long long>() + 1);
            QVERIFY2(!named.contains(place), qPrintable(place + QStringLiteral(" is stored")));
        }
    }

    // The dialogs after a run started by a click open to the keyboard: the success dialog takes the focus on
    // its button (Escape leaves it open), then the report, modal to the window, takes it back; and no key
    // meant for them, nor Enter or Space once they are gone, reaches the button that started the run.
    void closingDialogsTakeTheKeys_data() {
        QTest::addColumn<Qt::Key>("reportKey");
        QTest::addRow("report closed by Enter") << Qt::Key_Return;
        QTest::addRow("report closed by Escape") << Qt::Key_Escape;
    }
    void closingDialogsTakeTheKeys() {
        QFETCH(Qt::Key, reportKey);
        installDialogKeys(qApp);  // as the application: Enter presses a focused button
        const OwnerSession o(m_backend);
        const LockedSmallSchool school(o);
        Dashboard ui(o.client(), o.schoolId());
        QVERIFY(QTest::qWaitForWindowActive(&ui.window));
        QSignalSpy ended(ui.screen, &GenerationDashboard::generationEnded);
        auto* start = ui.screen->findChild<QPushButton*>(QStringLiteral("fastGenerationButton"));
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 120000);
        const Json stored = o.select("schedule_slots", "order=id");

        QPointer<GenerationUnplacedReportDialog> report = ui.window.findChild<GenerationUnplacedReportDialog*>();
        QPointer<GenerationSuccessDialog> success = ui.window.findChild<GenerationSuccessDialog*>();
        QVERIFY(report && success);
        QTRY_COMPARE(QApplication::activeWindow(), success.data());
        QTRY_COMPARE(QApplication::focusWidget(), onlyButton(success));
        QVERIFY(onlyButton(success)->isDefault());
        press(Qt::Key_Escape);  // closed only by its button
        QVERIFY(success && success->isVisible());
        press(Qt::Key_Return);
        QTRY_VERIFY(!success);

        QTRY_COMPARE(QApplication::activeWindow(), report.data());
        QTRY_COMPARE(QApplication::focusWidget(), onlyButton(report));
        // Nor does a key reach the window beneath while the report shows, the button that started the run
        // in focus there: it goes to the report.
        QWidget* leftBy = ui.window.focusWidget();  // where the run left the window's focus
        QVERIFY(leftBy && leftBy != start);
        ui.window.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &ui.window);
        start->setFocus();
        press(Qt::Key_Return);
        QTRY_COMPARE(QApplication::activeWindow(), report.data());
        QVERIFY(report);
        QCOMPARE(ended.size(), 1);
        QVERIFY(!ui.screen->isGenerating());
        leftBy->setFocus();
        press(reportKey);
        QTRY_VERIFY(!report);

        // Back in the window, the keys start nothing.
        QTRY_COMPARE(QApplication::activeWindow(), &ui.window);
        QVERIFY(QApplication::focusWidget() != start);
        press(Qt::Key_Return);
        press(Qt::Key_Space);
        QTest::qWait(200);
        QVERIFY(!ui.screen->isGenerating());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(o.select("schedule_slots", "order=id"), stored);
    }

    // A read that fails ends the run in the failure view.
    void failedReadShowsTheFailure() {
        SmallSchoolBehindFailures failing(m_backend, QStringLiteral("GET /rest/v1/teachers"));
        Dashboard ui(failing.client(), failing.o.schoolId());
        runTask(ui.screen->_startGeneration(true));

        QVERIFY(!ui.screen->isGenerating());
        QCOMPARE(ui.screen->statusLine(), QStringLiteral("خطأ"));
        QCOMPARE(ui.screen->progressFraction(), 0.0);
        QVERIFY2(ui.screen->operationsLog().last().startsWith(QStringLiteral("❌ خطأ: تعذّرت قراءة بيانات المعلمين")),
                 qPrintable(ui.screen->operationsLog().last()));
        QVERIFY(!ui.screen->heartbeatRunning());
        QVERIFY(!ui.window.findChild<GenerationSuccessDialog*>());
    }

    // A failing check after the save still ends in the success view and dialog; the message bar says the
    // check could not run.
    void failedCheckAfterTheSaveStillSucceeds() {
        SmallSchoolBehindFailures failing(m_backend, QStringLiteral("GET /rest/v1/schedule_slots"),
                                          QStringLiteral("select=lesson_id"));
        Dashboard ui(failing.client(), failing.o.schoolId());
        runTask(ui.screen->_startGeneration(true));

        QVERIFY(!ui.screen->isGenerating());
        QCOMPARE(ui.screen->statusLine(), QStringLiteral("تم الانتهاء بنجاح ✨"));
        QCOMPARE(ui.screen->progressFraction(), 1.0);
        QVERIFY(ui.window.findChild<GenerationSuccessDialog*>());
        QVERIFY(!ui.window.findChild<GenerationUnplacedReportDialog*>());
        // Read in the success dialog that stands over the screen.
        QVERIFY(MessageBar::shownFor(ui.screen)->current().text.startsWith(
            QStringLiteral("تم حفظ الجدول، لكن تعذّر التحقق منه بعد الحفظ: ")));
    }

    // The question before an empty result replaces a stored timetable is the screen's dialog.
    void emptyResultAsksFirst_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addRow("cancelled") << false;
        QTest::addRow("confirmed") << true;
    }
    void emptyResultAsksFirst() {
        QFETCH(bool, confirm);
        const OwnerSession o(m_backend);
        schoolThatPlacesNothing(o);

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
        const OwnerSession o(m_backend);
        const SmallSchool school(o);
        o.addSlots(school.lessons[0], 1, 3);
        const Json before = o.select("schedule_slots", "order=id");
        Dashboard ui(o.client(), o.schoolId());
        QSignalSpy refreshed(&ui.scheduleRefresh, &ScheduleRefreshNotifier::changed);
        QCoro::Task<> run = ui.screen->_startGeneration(true);
        delete ui.screen;  // the user leaves while the teachers are being read
        runTask(std::move(run));
        QCOMPARE(o.select("schedule_slots", "order=id"), before);
        QCOMPARE(refreshed.size(), 0);
        QVERIFY(!ui.window.findChild<QDialog*>());
    }
};

TAVRO_TEST_MAIN(TestGenerationDashboardRun)
#include "test_generation_dashboard_run.moc"
