// The settings screen driven like a user against tavro-backend (through a recording proxy): the load and
// its failure, the checks that send nothing, a save after a break was dragged and a day removed, and a
// version switch that is stored or, when its write fails, taken back.
#include "ui/shell/screen_inputs.h"
#include "scripted_file_dialogs.h"
#include "backend_test_session.h"
#include "dialog_answers.h"
#include "session_client.h"
#include "failing_proxy.h"
#include "painted_text.h"
#include "rtl_reading.h"
#include <QPainter>
#include <QScrollArea>
#include "messages_move_nothing.h"
#include "shell_host.h"
#include "platform/browser.h"
#include "platform/file_dialogs.h"
#include "test_services.h"
#include "ui/widgets/message_bar.h"
#include "ui/settings/school_data_screen.h"
#include "ui/settings/day_timeline_view.h"
#include "ui/settings/schedule_management_dialogs.h"
#include "ui/widgets/focus_order.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/stored_text.h"
#include "ui/widgets/text_direction.h"
#include "utils/week_days.h"

#include <QAbstractButton>
#include <QApplication>
#include <algorithm>
#include <QComboBox>
#include <QDialog>
#include <QFocusFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <qcoro/qcorotimer.h>
#include "test_main.h"

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

// Records what would open in the browser.
class RecordingBrowser : public Browser {
public:
    QStringList opened;

protected:
    bool openWebAddress(const QUrl& url) override {
        opened << url.toString();
        return true;
    }
};

// One owner's school shown on the settings screen, every request going through the proxy.
struct Fixture {
    explicit Fixture(const TestBackend& backend, const QString& schoolId = {})
        : session(backend), proxy(backend.url()), client(proxy.url(), backend, session.owner),
          kit(*client.client) {
        kit.services.browser = &browser;
        kit.services.fileDialogs = &files;
        window.resize(1100, 900);
        screen = new SchoolDataScreen(schoolId.isEmpty() ? session.schoolId() : schoolId, schoolDataInputs(kit.services), &window);
        window.show();
    }

    bool waitLoaded() {
        QSignalSpy spy(screen, &SchoolDataScreen::loaded);
        return !screen->isLoading() || spy.wait(10000);
    }
    void settle() { runTask(screen->_writesSettled()); }
    int settingsWrites() const { return proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/save_school_settings")); }
    const Message& message() { return MessageBar::of(&window)->current(); }
    template <typename T>
    T* child(const QString& name) {
        T* w = screen->findChild<T*>(name);
        if (!w)
            qFatal("no child %s", qPrintable(name));
        return w;
    }
    Json row() const {
        const TestResponse r = session.backend.request("GET", QStringLiteral("/rest/v1/schools?id=eq.") + session.schoolId(),
                                                       nullptr, session.owner.accessToken);
        return r.body.at(0);
    }

    OwnerSession session;
    FailingProxy proxy;
    SessionClient client;
    TestServices kit;
    RecordingBrowser browser;
    ScriptedFileDialogs files;  // cancels unless a test names a file to open
    QWidget window;
    SchoolDataScreen* screen = nullptr;
};

void fill(QLineEdit* input, const QString& text) {
    input->setText(text);
}

}  // namespace

class TestSchoolDataScreen : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Saving in the shell: the message takes a band of its own, so that the sidebar's last entry and its
    // icons, the save button and the screen stay where they stand, uncovered, at both window sizes.
    void saveMessageMovesNothing_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1600x1000") << QSize(1600, 1000);
    }
    void saveMessageMovesNothing() {
        QFETCH(QSize, size);
        OwnerSession session(m_backend);
        TestServices kit(session.client());
        SchoolDataScreen* screen = nullptr;
        ShellHost host(ScreenId::SchoolData, [&] {
            return screen = new SchoolDataScreen(session.schoolId(), schoolDataInputs(kit.services));
        }, size);
        QVERIFY(screen);
        QSignalSpy loadedSpy(screen, &SchoolDataScreen::loaded);
        QVERIFY(!screen->isLoading() || loadedSpy.wait(10000));
        for (const char* field : {"schoolName", "districtName", "principalName", "viceName"})
            fill(screen->findChild<QLineEdit*>(QString::fromLatin1(field)), QStringLiteral("اسم"));
        auto* save = screen->findChild<QPushButton*>(QStringLiteral("saveButton"));
        checkShellMessageMovesNothing(host, {save, screen}, [&] {
            save->click();
            runTask(screen->_writesSettled());
        }, QStringLiteral("settings-saved-%1").arg(size.width()));
        QCOMPARE(MessageBar::of(screen)->current().text, QStringLiteral("تم حفظ البيانات بنجاح"));
    }

    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w))
                delete w;
    }

    // Tab reads the page as it is laid out: every stop is a control one can see, each lies below the one
    // before it or on its row further left, the timing fields come before the save button, and the round
    // ends where it began.
    void tabFollowsThePage() {
        installFocusRules(qApp);
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QWidget* page = f.child<QWidget>(QStringLiteral("schoolDataPage"));
        // The timing fields made at the load are laid out.
        QTRY_VERIFY(std::ranges::all_of(page->findChildren<QLineEdit*>(QStringLiteral("timingInput")),
                                        [](const QLineEdit* e) { return e->height() > 0; }));
        QWidget* first = f.child<QLineEdit>(QStringLiteral("schoolName"));
        first->setFocus(Qt::TabFocusReason);
        QList<QWidget*> walked{first};
        do {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget();
        } while (walked.last() != first && walked.size() < 200);
        QCOMPARE(walked.last(), first);
        walked.removeLast();
        const auto where = [page](QWidget* w) { return QRect(w->mapTo(page, QPoint()), w->size()); };
        const auto named = [](QWidget* w) {
            const auto* b = qobject_cast<QAbstractButton*>(w);
            return w->objectName() + QLatin1Char(' ') + (b ? b->text() : QString());
        };
        for (int i = 0; i < walked.size(); ++i) {
            QWidget* w = walked.at(i);
            QVERIFY2(w && page->isAncestorOf(w) && w->isVisible() && !w->size().isEmpty(),
                     qPrintable(QString::number(i) + QLatin1Char(' ') + (w ? named(w) + QLatin1Char(' ') +
                                                                             QString::fromLatin1(w->metaObject()->className())
                                                                       : QString())));
            if (i == 0)
                continue;
            const QRect a = where(walked.at(i - 1)), b = where(w);
            const bool below = b.center().y() > a.bottom();
            const bool sameRow = b.top() < a.bottom() && b.bottom() > a.top();
            QVERIFY2(below || (sameRow && b.center().x() < a.center().x()),
                     qPrintable(named(walked.at(i - 1)) + QStringLiteral(" → ") + named(w)));
        }
        const qsizetype save = walked.indexOf(f.child<QPushButton>(QStringLiteral("saveButton")));
        const QList<QLineEdit*> timings = page->findChildren<QLineEdit*>(QStringLiteral("timingInput"));
        QVERIFY(save > 0 && !timings.isEmpty());
        for (QLineEdit* timing : timings)
            QVERIFY(walked.indexOf(timing) >= 0 && walked.indexOf(timing) < save);
    }

    // A row that cannot be read: the message, and the screen stays on its spinner.
    void loadFailure() {
        Fixture f(m_backend, QUuid::createUuid().toString(QUuid::WithoutBraces));
        QTRY_VERIFY_WITH_TIMEOUT(f.message().text.startsWith(QStringLiteral("خطأ في جلب البيانات: ")), 10000);
        QCOMPARE(f.message().tone, MessageTone::Failure);
        QVERIFY(f.screen->isLoading());
        QCOMPARE(f.screen->findChild<QStackedWidget*>()->currentIndex(), 0);
    }

    // A missing name or no work day: an orange message and no write.
    void checksSendNothing() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        fill(f.child<QLineEdit>(QStringLiteral("schoolName")), QStringLiteral("مدرسة"));
        fill(f.child<QLineEdit>(QStringLiteral("principalName")), QStringLiteral("مدير"));
        fill(f.child<QLineEdit>(QStringLiteral("viceName")), QStringLiteral("وكيل"));
        fill(f.child<QLineEdit>(QStringLiteral("districtName")), QString());
        fill(f.child<QLineEdit>(QStringLiteral("principalName")), QString());
        // Saved from the bottom of the page: the first missing name (the district's, above the
        // principal's) is scrolled into view and takes the focus.
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        auto* scroll = f.child<QScrollArea>(QStringLiteral("schoolDataScroll"));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        auto* district = f.child<QLineEdit>(QStringLiteral("districtName"));
        const auto inView = [&](QWidget* w) {
            const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            return scroll->viewport()->rect().contains(r);
        };
        QVERIFY(!inView(district));
        runTask(f.screen->_saveData());
        QCOMPARE(f.message().text, QStringLiteral("يرجى ملء جميع الحقول المطلوبة"));
        QCOMPARE(f.message().tone, MessageTone::MissingInput);
        QVERIFY(f.child<QWidget>(QStringLiteral("districtNameRequired"))->isVisible());
        QTRY_VERIFY(district->hasFocus());
        QTRY_VERIFY(inView(district));
        // Typed in, a field's "مطلوب" goes at once; the principal's, still empty, stays.
        QTest::keyClicks(district, QStringLiteral("a"));
        QVERIFY(!f.child<QWidget>(QStringLiteral("districtNameRequired"))->isVisible());
        QVERIFY(f.child<QWidget>(QStringLiteral("principalNameRequired"))->isVisible());
        fill(f.child<QLineEdit>(QStringLiteral("principalName")), QStringLiteral("مدير"));

        fill(f.child<QLineEdit>(QStringLiteral("districtName")), QStringLiteral("   "));  // spaces count
        for (int d = 0; d < 7; ++d) {
            auto* chip = f.child<QPushButton>(QStringLiteral("dayChip%1").arg(d));
            if (chip->isChecked())
                chip->click();
        }
        QVERIFY(f.screen->form().workDays().isEmpty());
        runTask(f.screen->_saveData());
        QCOMPARE(f.message().text, QStringLiteral("اختر يوم دوام واحداً على الأقل"));
        QCOMPARE(f.message().tone, MessageTone::MissingInput);
        QVERIFY(!f.child<QWidget>(QStringLiteral("districtNameRequired"))->isVisible());
        QCOMPARE(f.settingsWrites(), 0);
        QVERIFY(!f.screen->isSaving());
    }

    // The refusal as the bar paints it, with the digits typed either way: each period's times stand left
    // to right in their order, the first period's right of the second's (Arabic-Indic digits inside an isolate
    // alone were drawn "١٠:٠٠ - ٠٩:١٥").
    void overlapTimesReadAsTypedOnScreen_data() {
        QTest::addColumn<QStringList>("times");  // the first period's start and end, the second's
        QTest::addRow("western digits") << QStringList{"09:15", "10:00", "09:45", "10:30"};
        QTest::addRow("arabic-indic digits") << QStringList{"٠٩:١٥", "١٠:٠٠", "٠٩:٤٥", "١٠:٣٠"};
    }
    void overlapTimesReadAsTypedOnScreen() {
        QFETCH(QStringList, times);
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        fill(f.child<QLineEdit>(QStringLiteral("schoolName")), QStringLiteral("مدرسة"));
        fill(f.child<QLineEdit>(QStringLiteral("districtName")), QStringLiteral("الدمام"));
        fill(f.child<QLineEdit>(QStringLiteral("principalName")), QStringLiteral("مدير"));
        fill(f.child<QLineEdit>(QStringLiteral("viceName")), QStringLiteral("وكيل"));
        auto* timeline = f.child<DayTimelineView>(QStringLiteral("dayTimeline"));
        QTRY_VERIFY(timeline->timingInput(3) != nullptr);
        timeline->timingInput(2)->insert(times[0] + QStringLiteral(" - ") + times[1]);  // as typed: an edit
        timeline->timingInput(3)->insert(times[2] + QStringLiteral(" - ") + times[3]);
        runTask(f.screen->_saveData());
        QVERIFY2(f.message().text.startsWith(QStringLiteral("تتداخل أوقات الحصة 3")), qPrintable(f.message().text));
        auto* shown = MessageBar::of(&f.window)->findChild<QLabel*>(QStringLiteral("messageText"));
        QVERIFY(shown);
        QTest::qWait(20);
        PaintedText painted;
        shown->render(&painted);
        const QString seen = painted.linesAsSeen().join(QLatin1Char('\n'));
        const QString first = times[0] + QStringLiteral(" - ") + times[1], second = times[2] + QStringLiteral(" - ") + times[3];
        QVERIFY2(seen.contains(first) && seen.contains(second), qPrintable(seen));
        QVERIFY2(seen.indexOf(second) < seen.indexOf(first), qPrintable(seen));
    }

    // Side by side, the principal's and the vice principal's captions and fields stay level when one
    // "مطلوب" goes while the other stays.
    void requiredLineLeavesTheRowLevel() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        fill(f.child<QLineEdit>(QStringLiteral("schoolName")), QStringLiteral("مدرسة"));
        fill(f.child<QLineEdit>(QStringLiteral("districtName")), QStringLiteral("الدمام"));
        fill(f.child<QLineEdit>(QStringLiteral("principalName")), QString());
        fill(f.child<QLineEdit>(QStringLiteral("viceName")), QString());
        runTask(f.screen->_saveData());
        auto* principal = f.child<QLineEdit>(QStringLiteral("principalName"));
        auto* vice = f.child<QLineEdit>(QStringLiteral("viceName"));
        QVERIFY(f.child<QWidget>(QStringLiteral("principalNameRequired"))->isVisible());
        QVERIFY(f.child<QWidget>(QStringLiteral("viceNameRequired"))->isVisible());
        fill(principal, QStringLiteral("مدير"));
        QVERIFY(!f.child<QWidget>(QStringLiteral("principalNameRequired"))->isVisible());
        QVERIFY(f.child<QWidget>(QStringLiteral("viceNameRequired"))->isVisible());
        QLabel* principalCaption = nullptr;
        QLabel* viceCaption = nullptr;
        for (QLabel* l : f.screen->findChildren<QLabel*>()) {
            if (l->text() == QStringLiteral("مدير المدرسة"))
                principalCaption = l;
            if (l->text() == QStringLiteral("المدير المساعد"))
                viceCaption = l;
        }
        QVERIFY(principalCaption && viceCaption);
        // Where each stands and how high: a caption given the row's spare height draws its text lower.
        const auto place = [&](QWidget* w) { return std::pair(w->mapTo(f.screen, QPoint(0, 0)).y(), w->height()); };
        QTest::qWait(50);
        QCOMPARE(place(principalCaption), place(viceCaption));
        QCOMPARE(place(principal), place(vice));
    }

    // Period timings that overlap: the save names both periods with their times, writes nothing and
    // leaves the form as typed.
    void overlappingTimingsAreRefused() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        fill(f.child<QLineEdit>(QStringLiteral("schoolName")), QStringLiteral("مدرسة"));
        fill(f.child<QLineEdit>(QStringLiteral("districtName")), QStringLiteral("الدمام"));
        fill(f.child<QLineEdit>(QStringLiteral("principalName")), QStringLiteral("مدير"));
        fill(f.child<QLineEdit>(QStringLiteral("viceName")), QStringLiteral("وكيل"));
        auto* timeline = f.child<DayTimelineView>(QStringLiteral("dayTimeline"));
        QTRY_VERIFY(timeline->timingInput(3) != nullptr);
        QTest::keyClicks(timeline->timingInput(2), QStringLiteral("11:25 - 12:10"));
        QTest::keyClicks(timeline->timingInput(3), QStringLiteral("11:55 - 12:40"));
        runTask(f.screen->_saveData());
        QCOMPARE(f.message().text, QStringLiteral("تتداخل أوقات الحصة 3 (") + textdir::isolated(QStringLiteral("11:25 - 12:10")) +
                                       QStringLiteral(") والحصة 4 (") + textdir::isolated(QStringLiteral("11:55 - 12:40")) +
                                       QStringLiteral(")"));
        // Each range reads as typed inside the Arabic sentence, not "12:10 - 11:25".
        for (const QString& range : {QStringLiteral("11:25 - 12:10"), QStringLiteral("11:55 - 12:40")})
            QVERIFY2(readsLeftToRight(f.message().text, range), qPrintable(range));
        QVERIFY(rightOf(f.message().text, QStringLiteral("11:25"), QStringLiteral("11:55")));
        QCOMPARE(f.message().tone, MessageTone::MissingInput);
        f.settle();
        QCOMPARE(f.settingsWrites(), 0);
        QVERIFY(!f.screen->isSaving());
        QCOMPARE(timeline->timingInput(3)->text(), QStringLiteral("11:55 - 12:40"));

        // Mended, it saves.
        timeline->timingInput(3)->clear();
        QTest::keyClicks(timeline->timingInput(3), QStringLiteral("12:10 - 12:55"));
        runTask(f.screen->_saveData());
        f.settle();
        QCOMPARE(f.message().text, QStringLiteral("تم حفظ البيانات بنجاح"));
        QCOMPARE(f.row().at("periods_timings").at("4"), Json("12:10 - 12:55"));
    }

    // A break dragged, Monday removed and a period dropped, then saved (the periods it removes asked about
    // first): the row holds them and the timetable follows (Monday's slot gone, later days moved down, the
    // last period gone).
    void saveAfterEditing() {
        Fixture f(m_backend);
        const QString lesson = f.session.lesson(f.session.subject(), 1);
        Json rows = Json::array();
        for (int d = 0; d < 5; ++d)
            rows.push_back(Json{{"lesson_id", s(lesson)}, {"schedule_version", 1}, {"day_index", d}, {"period_index", d}});
        rows.push_back(Json{{"lesson_id", s(lesson)}, {"schedule_version", 1}, {"day_index", 0}, {"period_index", 6}});
        f.session.insert(QStringLiteral("schedule_slots"), rows);
        QVERIFY(f.waitLoaded());
        fill(f.child<QLineEdit>(QStringLiteral("schoolName")), QStringLiteral("مدرسة النخبة"));
        fill(f.child<QLineEdit>(QStringLiteral("districtName")), QStringLiteral("الدمام"));
        fill(f.child<QLineEdit>(QStringLiteral("principalName")), QStringLiteral("أحمد"));
        fill(f.child<QLineEdit>(QStringLiteral("viceName")), QStringLiteral("محمد"));

        f.child<QAbstractButton>(QStringLiteral("breaksPlus"))->click();
        f.child<QAbstractButton>(QStringLiteral("periodsMinus"))->click();
        auto* timeline = f.child<DayTimelineView>(QStringLiteral("dayTimeline"));
        QCOMPARE(timeline->timeline().size(), 7);  // 6 periods, then the break
        QTRY_VERIFY(timeline->timingInput(2) != nullptr);
        timeline->timingInput(6)->setText(QStringLiteral("09:30 - 09:45"));
        emit timeline->timingInput(6)->textEdited(QStringLiteral("09:30 - 09:45"));
        // The break dropped on the top edge of period 3's row lands between periods 2 and 3.
        QApplication::processEvents();
        QMimeData mime;
        mime.setData(DayTimelineView::kMimeType, QByteArray::number(6));
        const QWidget* period3 = timeline->rowWidget(2);
        // The rows must be laid out (a row still without height would put the drop below its middle).
        QTRY_VERIFY(period3->geometry().top() > 0 && period3->height() > 8);
        QDropEvent drop(QPointF(20, period3->geometry().top() + 2), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Qt delivers a drop only to the widget a drag entered.
        QDragEnterEvent enter(drop.position().toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(timeline, &enter);
        QApplication::sendEvent(timeline, &drop);
        QCOMPARE(breakPositions(f.screen->form().timeline()), QList<int>{2});
        f.child<QPushButton>(QStringLiteral("dayChip1"))->click();  // Monday off

        // Monday's period and the seventh go: asked first, then said.
        answerNextDialog(QStringLiteral("حفظ وحذف الحصص"));
        f.child<QPushButton>(QStringLiteral("saveButton"))->click();
        QVERIFY(f.screen->isSaving());
        f.settle();
        QCOMPARE(f.message().text, QStringLiteral("تم حفظ البيانات بنجاح، وحُذفت حصتان من الجدول"));
        QCOMPARE(f.message().tone, MessageTone::Success);
        QVERIFY(!f.screen->isSaving());

        const Json row = f.row();
        QCOMPARE(row.at("name"), Json("مدرسة النخبة"));
        QCOMPARE(row.at("periods_count"), Json(6));
        QCOMPARE(row.at("breaks_after_periods"), Json::array({2}));
        QCOMPARE(row.at("breaks_timings").dump(), std::string(R"({"1":"09:30 - 09:45"})"));
        QCOMPARE(row.at("work_days").size(), size_t(4));
        QCOMPARE(row.at("schedule_versions_config").at("1").at("breaks_after_periods"), Json::array({2}));
        QMap<int, int> days;  // marker (old day) → day now
        for (const Json& r : f.session.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.1")))
            days.insert(r.at("period_index").get<int>(), r.at("day_index").get<int>());
        QCOMPARE(days, (QMap<int, int>{{0, 0}, {2, 1}, {3, 2}, {4, 3}}));
    }

    // A tap on version 2 stores the switch with version 1's edits; a failed switch shows the failure and
    // goes back to the version that is still stored.
    void versionSwitch() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        QCOMPARE(f.screen->activeVersion(), 1);
        f.child<QAbstractButton>(QStringLiteral("periodsMinus"))->click();  // version 1: 6 periods
        f.child<QPushButton>(QStringLiteral("versionTile2"))->click();
        QCOMPARE(f.screen->activeVersion(), 2);
        QCOMPARE(f.screen->form().periodsCount(), 7);
        f.settle();
        Json row = f.row();
        QCOMPARE(row.at("active_schedule_version"), Json(2));
        QCOMPARE(row.at("schedule_versions_config").at("1").at("periods_count"), Json(6));
        QCOMPARE(row.at("periods_count"), Json(7));

        f.proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/save_school_settings"));
        f.child<QPushButton>(QStringLiteral("versionTile3"))->click();
        QCOMPARE(f.screen->activeVersion(), 3);
        f.child<QAbstractButton>(QStringLiteral("periodsMinus"))->click();  // typed while the switch is written
        f.settle();
        QVERIFY(f.message().text.startsWith(QStringLiteral("فشل تفعيل الجدول: ")));
        QCOMPARE(f.message().tone, MessageTone::Failure);
        QCOMPARE(f.screen->activeVersion(), 2);
        QVERIFY(f.child<QPushButton>(QStringLiteral("versionTile2"))->property("active").toBool());
        QCOMPARE(f.row().at("active_schedule_version"), Json(2));
        // The edit made in version 3 meanwhile was kept with version 3.
        f.child<QPushButton>(QStringLiteral("versionTile3"))->click();
        QCOMPARE(f.screen->form().periodsCount(), 6);
        f.settle();
        QCOMPARE(f.screen->activeVersion(), 2);

        // Back to 1: its edits come back from the captured record.
        f.child<QPushButton>(QStringLiteral("versionTile1"))->click();
        QCOMPARE(f.screen->form().periodsCount(), 6);
    }
    void anotherMachinesSettingsAreNeverWrittenOver_data() {
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer");
        QTest::addRow("save with an edit, left") << true << QStringLiteral("edit and save") << QStringLiteral("إلغاء");
        QTest::addRow("save with an edit, reloaded") << true << QStringLiteral("edit and save") << QStringLiteral("إعادة التحميل");
        QTest::addRow("save with an edit, saved over") << true << QStringLiteral("edit and save") << QStringLiteral("حفظ فوقه");
        QTest::addRow("save without an edit") << true << QStringLiteral("save") << QString();
        QTest::addRow("switch without an edit") << true << QStringLiteral("switch") << QString();
        QTest::addRow("switch with an edit, left") << true << QStringLiteral("edit and switch") << QStringLiteral("إلغاء");
        QTest::addRow("switch dropping a day") << false << QStringLiteral("drop Monday and switch") << QString();
    }
    // The screen loaded Sunday, Tuesday to Thursday and 6 periods; another machine then added Monday and a
    // seventh period and placed periods there (8 slots, 2 on Monday and 2 in period 7). A save from the
    // stale screen with an edit of the vice principal asks first: left, nothing is written; reloaded, the
    // screen shows the other machine's week; saved over, the vice principal alone is written and the other
    // machine's week stays with its periods. Without an edit the screen reloads and writes nothing. A version switch writes nothing
    // of the timetable: from a stale screen it reloads and switches on the stored week, or asks when the
    // screen holds edits; one whose unsaved work days would take periods off their days is refused.
    void anotherMachinesSettingsAreNeverWrittenOver() {
        QFETCH(bool, stale);
        QFETCH(QString, action);
        QFETCH(QString, answer);
        installDialogKeys(qApp);
        Fixture f(m_backend);
        const OwnerSession& o = f.session;
        const Json fourDays = Json::array({"الأحد", "الثلاثاء", "الأربعاء", "الخميس"});
        const Json fiveDays = Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"});
        const auto settings = [&](const Json& values) {
            const auto r = o.backend.request("POST", QStringLiteral("/rest/v1/rpc/save_school_settings"),
                                             Json{{"p_school_id", s(o.schoolId())}, {"p_settings", values},
                                                  {"p_clean_active_version", true}},
                                             o.owner.accessToken);
            QCOMPARE(r.status, 200);
        };
        QVERIFY(f.waitLoaded());
        settings(Json{{"work_days", fourDays}, {"periods_count", 6}, {"name", "مدرسة النخبة"}, {"district_name", "الدمام"},
                      {"principal_name", "أحمد"}, {"vice_principal_name", "محمد"}});
        if (stale)
            runTask(f.screen->_fetchSchoolData());
        settings(Json{{"work_days", fiveDays}, {"periods_count", 7}});
        const QString lesson = o.lesson(o.subject(), 1);
        Json rows = Json::array();
        for (const auto& [d, p] : QList<QPair<int, int>>{{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {0, 6}, {2, 6}})
            rows.push_back(Json{{"lesson_id", s(lesson)}, {"schedule_version", 1}, {"day_index", d}, {"period_index", p}});
        o.insert(QStringLiteral("schedule_slots"), rows);
        if (!stale)
            runTask(f.screen->_fetchSchoolData());
        const auto slotCount = [&] { return int(o.select(QStringLiteral("schedule_slots")).size()); };
        const Json before = f.row();

        QString asked;
        QString question;
        if (!answer.isEmpty()) {
            // The question's text, read while it is open.
            auto* reader = new QTimer(f.screen);
            reader->setInterval(5);
            QObject::connect(reader, &QTimer::timeout, reader, [&question, reader] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<ConfirmDialog*>(w); d && d->isVisible()) {
                        for (QLabel* l : d->findChildren<QLabel*>())
                            question += l->text();
                        reader->stop();
                        return;
                    }
            });
            reader->start();
            answerNextDialog(answer, &asked);
        }
        if (action == QLatin1String("edit and save")) {
            fill(f.child<QLineEdit>(QStringLiteral("viceName")), QStringLiteral("سعيد"));
            f.child<QPushButton>(QStringLiteral("saveButton"))->click();
        } else if (action == QLatin1String("save")) {
            f.child<QPushButton>(QStringLiteral("saveButton"))->click();
        } else if (action == QLatin1String("switch")) {
            f.child<QPushButton>(QStringLiteral("versionTile2"))->click();
        } else if (action == QLatin1String("edit and switch")) {
            f.child<QAbstractButton>(QStringLiteral("periodsMinus"))->click();
            f.child<QPushButton>(QStringLiteral("versionTile2"))->click();
        } else {
            f.child<QPushButton>(QStringLiteral("dayChip1"))->click();  // Monday off
            f.child<QPushButton>(QStringLiteral("versionTile2"))->click();
        }
        f.settle();
        QTRY_VERIFY(!f.screen->isSaving());
        const Json after = f.row();
        if (!answer.isEmpty()) {
            QCOMPARE(asked, QStringLiteral("تغيّرت إعدادات المدرسة"));
            QVERIFY2(question.contains(QStringLiteral("غيّر جهاز آخر")), qPrintable(question));
        }

        if (action == QLatin1String("edit and save") && answer == QStringLiteral("حفظ فوقه")) {
            // Only the vice principal was changed here: it is written, and the other machine's week stays
            // with every period placed in it; the screen shows both.
            QVERIFY2(!question.contains(QStringLiteral("يحذف")), qPrintable(question));
            QCOMPARE(after.at("work_days"), fiveDays);
            QCOMPARE(after.at("periods_count"), Json(7));
            QCOMPARE(after.at("vice_principal_name"), Json("سعيد"));
            QCOMPARE(after.at("principal_name"), before.at("principal_name"));
            QCOMPARE(slotCount(), 8);
            QCOMPARE(f.message().text, QStringLiteral("تم حفظ البيانات بنجاح"));
            QCOMPARE(f.screen->form().periodsCount(), 7);
            QCOMPARE(f.child<QLineEdit>(QStringLiteral("viceName"))->text(), QStringLiteral("سعيد"));
            return;
        }
        // Nothing else writes over the other machine's week or takes a period off the timetable.
        QCOMPARE(after.at("work_days"), fiveDays);
        QCOMPARE(after.at("periods_count"), Json(7));
        QCOMPARE(after.at("vice_principal_name"), before.at("vice_principal_name"));
        QCOMPARE(slotCount(), 8);
        if (action == QLatin1String("edit and save")) {
            QVERIFY2(!question.contains(QStringLiteral("يحذف")), qPrintable(question));
            const bool reloaded = answer == QStringLiteral("إعادة التحميل");
            QCOMPARE(f.screen->form().periodsCount(), reloaded ? 7 : 6);
            QCOMPARE(f.child<QLineEdit>(QStringLiteral("viceName"))->text(),
                     reloaded ? QString::fromStdString(before.at("vice_principal_name").get<std::string>())
                              : QStringLiteral("سعيد"));
        } else if (action == QLatin1String("save")) {
            QCOMPARE(f.screen->form().periodsCount(), 7);
            QCOMPARE(f.screen->form().workDays().size(), 5);
            QCOMPARE(f.message().tone, MessageTone::Neutral);
        } else if (action == QLatin1String("switch")) {
            QCOMPARE(after.at("active_schedule_version"), Json(2));
            QCOMPARE(after.at("schedule_versions_config").at("1").at("work_days"), fiveDays);
            QCOMPARE(after.at("schedule_versions_config").at("1").at("periods_count"), Json(7));
            QCOMPARE(f.screen->activeVersion(), 2);
        } else {
            QCOMPARE(after.at("active_schedule_version"), Json(1));
            QCOMPARE(f.screen->activeVersion(), 1);
            if (action != QLatin1String("edit and switch")) {
                QCOMPARE(f.message().tone, MessageTone::Failure);
                QVERIFY2(f.message().text.contains(QStringLiteral("لم يُفعَّل جدول 2")), qPrintable(f.message().text));
            }
        }
    }

    // Monday taken out of the week and the periods lowered from 7 to 6 under placed periods: the save asks
    // first, counting what it would remove as the database holds it (two periods: the dual's words agree
    // with it); Enter and Escape keep the timetable and the screen's edits; confirmed, the save removes them
    // and says how many.
    void weekThatDropsPlacedPeriodsAsksFirst() {
        installDialogKeys(qApp);
        Fixture f(m_backend);
        const QString lesson = f.session.lesson(f.session.subject(), 1);
        Json rows = Json::array();
        for (const auto& [d, p] : QList<QPair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 6}, {4, 3}})
            rows.push_back(Json{{"lesson_id", s(lesson)}, {"schedule_version", 1}, {"day_index", d}, {"period_index", p}});
        f.session.insert(QStringLiteral("schedule_slots"), rows);
        QVERIFY(f.waitLoaded());
        for (const char* field : {"schoolName", "districtName", "principalName", "viceName"})
            fill(f.child<QLineEdit>(QString::fromLatin1(field)), QStringLiteral("اسم"));
        f.child<QPushButton>(QStringLiteral("dayChip1"))->click();  // Monday off
        f.child<QAbstractButton>(QStringLiteral("periodsMinus"))->click();
        const auto slotsLeft = [&] { return int(f.session.select(QStringLiteral("schedule_slots")).size()); };
        int goes = 0;
        for (const Json& r : f.session.select(QStringLiteral("schedule_slots")))
            if (r.at("day_index") == Json(1) || r.at("period_index").get<int>() >= 6)
                ++goes;
        QCOMPARE(goes, 2);

        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QString title;
            QString question;
            pressOnNextDialog(key, &title, &question);
            f.child<QPushButton>(QStringLiteral("saveButton"))->click();
            f.settle();
            QTRY_VERIFY(!f.screen->isSaving());
            QCOMPARE(title, QStringLiteral("حذف حصص من الجدول"));
            QVERIFY2(question.contains(QStringLiteral("تُخرج حصتين موضوعتين في الجدول 1 من الأسبوع، فيحذفهما الحفظ")),
                     qPrintable(question));
            QCOMPARE(slotsLeft(), 5);
            QCOMPARE(f.row().at("periods_count"), Json(7));
            QCOMPARE(f.screen->form().periodsCount(), 6);
            QCOMPARE(f.screen->form().workDays().size(), 4);
        }
        answerNextDialog(QStringLiteral("حفظ وحذف الحصص"));
        f.child<QPushButton>(QStringLiteral("saveButton"))->click();
        f.settle();
        QTRY_VERIFY(!f.screen->isSaving());
        QCOMPARE(slotsLeft(), 5 - goes);
        QCOMPARE(f.row().at("periods_count"), Json(6));
        QCOMPARE(f.message().text, QStringLiteral("تم حفظ البيانات بنجاح، وحُذفت حصتان من الجدول"));
        QCOMPARE(f.message().tone, MessageTone::Success);
    }

    // The question when another machine changed the settings since names each field it changed, with what
    // it held, what is stored now and, where the user changed it too, what was typed; Enter, like Escape,
    // keeps what is stored and leaves the screen with the user's edit.
    void changedElsewhereQuestionByKeys() {
        installDialogKeys(qApp);
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        const Json storedStage = f.row().at("educational_stage");
        const QString stageBefore = storedStage.is_string() && !storedStage.get<std::string>().empty()
                                        ? QString::fromStdString(storedStage.get<std::string>())
                                        : QStringLiteral("ثانوي");
        const QString principalBefore = f.child<QLineEdit>(QStringLiteral("principalName"))->text();
        for (const char* field : {"schoolName", "districtName", "principalName", "viceName"})
            fill(f.child<QLineEdit>(QString::fromLatin1(field)), QStringLiteral("اسم"));
        const QString stageNow = stageBefore == QStringLiteral("ابتدائي") ? QStringLiteral("متوسط") : QStringLiteral("ابتدائي");
        f.session.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + f.session.schoolId(),
                        Json{{"principal_name", "Mr. O'Neil-Smith"}, {"educational_stage", stageNow.toStdString()}});
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QString title;
            QString question;
            pressOnNextDialog(key, &title, &question);
            f.child<QPushButton>(QStringLiteral("saveButton"))->click();
            f.settle();
            QTRY_VERIFY(!f.screen->isSaving());
            QCOMPARE(title, QStringLiteral("تغيّرت إعدادات المدرسة"));
            const QString said = textdir::plain(question);
            for (const QString& line :
                 {QStringLiteral("مدير المدرسة: كان %1 وأصبح Mr. O'Neil-Smith، وتعديلك اسم").arg(principalBefore.isEmpty() ? QStringLiteral("—") : principalBefore),
                  QStringLiteral("المرحلة التعليمية: كان %1 وأصبح %2\n").arg(stageBefore, stageNow)})
                QVERIFY2(said.contains(line), qPrintable(question));
            QCOMPARE(f.row().at("principal_name"), Json("Mr. O'Neil-Smith"));
            QCOMPARE(f.child<QLineEdit>(QStringLiteral("principalName"))->text(), QStringLiteral("اسم"));
        }
    }

    // Another machine stored the very name typed here: the save is no conflict and asks nothing.
    void theSameChangeElsewhereIsNoConflict() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        for (const char* field : {"schoolName", "districtName", "principalName", "viceName"})
            fill(f.child<QLineEdit>(QString::fromLatin1(field)), QStringLiteral("اسم"));
        f.session.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + f.session.schoolId(),
                        Json{{"name", "اسم"}, {"district_name", "اسم"}, {"principal_name", "اسم"}, {"vice_principal_name", "اسم"}});
        f.child<QPushButton>(QStringLiteral("saveButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.message().text, QStringLiteral("تم حفظ البيانات بنجاح"), 10000);
        QCOMPARE(visibleConfirmDialogs(), 0);
        QCOMPARE(f.row().at("principal_name"), Json("اسم"));
    }

    // A "مطلوب" line that goes moves no field: a click aimed at the district while the school's name is
    // being filled in lands on it.
    void requiredLinesMoveNoField() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        const QStringList fields{QStringLiteral("schoolName"), QStringLiteral("districtName"),
                                 QStringLiteral("principalName"), QStringLiteral("viceName")};
        for (const QString& field : fields)
            fill(f.child<QLineEdit>(field), QString());
        const auto places = [&] {
            QList<QRect> rects;
            for (const QString& field : fields) {
                auto* w = f.child<QLineEdit>(field);
                rects << QRect(w->mapTo(f.screen, QPoint(0, 0)), w->size());
            }
            return rects;
        };
        auto* scroll = f.child<QScrollArea>(QStringLiteral("schoolDataScroll"));
        const auto laidOut = [&] {
            QApplication::processEvents();  // the layout's request, and the scroll to a missing field
            scroll->verticalScrollBar()->setValue(0);
            QApplication::processEvents();
        };
        laidOut();
        const QList<QRect> blank = places();
        runTask(f.screen->_saveData());
        laidOut();
        QVERIFY(f.child<QWidget>(QStringLiteral("schoolNameRequired"))->isVisible());
        QCOMPARE(places(), blank);
        fill(f.child<QLineEdit>(QStringLiteral("schoolName")), QStringLiteral("مدرسة"));
        laidOut();
        QVERIFY(!f.child<QWidget>(QStringLiteral("schoolNameRequired"))->isVisible());
        QVERIFY(f.child<QWidget>(QStringLiteral("districtNameRequired"))->isVisible());
        QCOMPARE(places(), blank);
    }

    // By keyboard: Tab from the active tile reaches the next one, Space activates it, and the tile, restyled
    // as the active one, keeps the focus frame.
    void versionTileByKeyboard() {
        theme::installFocusFrame(*qApp);
        installFocusRules(qApp);
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        auto* first = f.child<QPushButton>(QStringLiteral("versionTile1"));
        auto* second = f.child<QPushButton>(QStringLiteral("versionTile2"));
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        QTest::keyClick(second, Qt::Key_Space);
        QCOMPARE(f.screen->activeVersion(), 2);
        QVERIFY(second->property("active").toBool());
        // The frame is the tile's, shown wherever the page shows the tile (it stands in the page, over the
        // tile, so that it is never cut by the tile's own parent).
        QTRY_VERIFY(std::ranges::any_of(f.window.findChildren<QFocusFrame*>(), [second](const QFocusFrame* frame) {
            return frame->widget() == second && frame->isVisible() == !second->visibleRegion().isEmpty();
        }));
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            second->parentWidget()->grab(first->geometry().united(second->geometry()).adjusted(-8, -8, 8, 8))
                .save(folder + QStringLiteral("/version-tiles-focus.png"));
        f.settle();
    }

    // Teachers, the whole school, then each class in order of its first account; one log row per call.
    void announcementCallsAndLogs() {
        Fixture f(m_backend);
        const QString t1 = f.session.teacher(QStringLiteral("أحمد"));
        const QString t2 = f.session.teacher(QStringLiteral("سعد"));
        const QString classB = OwnerSession::idOf(f.session.insertOne(QStringLiteral("classes"), Json{{"name", "2/ب"}}));
        const QString classA = QUuid::createUuid().toString(QUuid::WithoutBraces);  // no row: "—"
        Json accounts = Json::array();
        const auto account = [&](Json scope, Json classId, bool active) {
            accounts.push_back(
                Json{{"school_id", s(f.session.schoolId())}, {"scope", scope}, {"class_id", classId}, {"is_active", active}});
        };
        account(Json("class"), Json(s(classB)), true);
        account(nullptr, nullptr, true);  // no scope: the whole school
        account(Json("class"), Json(s(classA)), true);
        account(Json("class"), Json(s(classB)), true);
        account(Json("all"), nullptr, false);
        const Json stored = m_backend.seedStudentViewAccounts(accounts);
        QVERIFY(f.waitLoaded());

        const AnnouncementTexts texts = announcementTexts(QDate(2026, 5, 3), QStringLiteral("النور"));
        runTask(f.screen->_sendScheduleAnnouncement(texts));
        QCOMPARE(f.message().tone, MessageTone::Success);
        QCOMPARE(f.message().text, QStringLiteral("تم تنفيذ الإرسال، ولم تُسجل أجهزة متاحة حالياً — الجدول النشط: جدول 1"));

        const QList<Json> calls = m_backend.functionCalls(f.session.schoolId());
        QCOMPARE(calls.size(), 4);
        // The teachers are read in no particular order.
        QStringList sent;
        for (const Json& id : calls.at(0).at("body").at("teacher_ids"))
            sent << QString::fromStdString(id.get<std::string>());
        sent.sort();
        QStringList expected{t1, t2};
        expected.sort();
        QCOMPARE(sent, expected);
        QCOMPARE(calls.at(0).at("body").at("body"), Json(s(texts.teacherBody)));
        QCOMPARE(calls.at(1).at("body").at("student_ids"), Json::array({stored.at(1).at("id")}));
        QCOMPARE(calls.at(2).at("body").at("student_ids"), Json::array({stored.at(0).at("id"), stored.at(3).at("id")}));
        QCOMPARE(calls.at(2).at("body").at("body"), Json(s(classAnnouncementBody(texts.classTemplate, QStringLiteral("2/ب")))));
        QCOMPARE(calls.at(3).at("body").at("body"), Json(s(classAnnouncementBody(texts.classTemplate, QString()))));

        const Json logs = f.session.select(QStringLiteral("schedule_notification_logs"), QStringLiteral("order=created_at.asc"));
        QCOMPARE(logs.size(), size_t(4));
        QStringList scopes;
        for (const Json& l : logs)
            scopes << QString::fromStdString(l.at("target_scope").get<std::string>());
        QCOMPARE(scopes, (QStringList{"teacher", "all", "class", "class"}));
        QCOMPARE(logs.at(0).at("requested_teachers_count"), Json(2));
        QCOMPARE(logs.at(0).at("created_by"), Json(s(f.session.owner.userId)));
        QCOMPARE(logs.at(2).at("requested_students_count"), Json(2));
        QCOMPARE(logs.at(2).at("target_class_id"), Json(s(classB)));
        QVERIFY(!f.screen->isSendingAnnouncement());
    }

    // A screen loaded while version 1 was active announces after another machine made version 3 active:
    // the log row and the message name version 3, the one the teachers see when it is sent.
    void announcementFromAStaleScreenNamesTheActiveVersion() {
        Fixture f(m_backend);
        f.session.teacher(QStringLiteral("أحمد"));
        QVERIFY(f.waitLoaded());
        const OwnerSession other(m_backend, f.session.owner);
        other.setActiveVersion(3);
        runTask(f.screen->_sendScheduleAnnouncement(announcementTexts(QDate(2026, 5, 3), QStringLiteral("النور"))));
        QCOMPARE(f.message().text, QStringLiteral("تم تنفيذ الإرسال، ولم تُسجل أجهزة متاحة حالياً — الجدول النشط: جدول 3"));
        const Json logs = f.session.select(QStringLiteral("schedule_notification_logs"));
        QCOMPARE(logs.size(), size_t(1));
        QCOMPARE(logs.at(0).at("schedule_version"), Json(3));
    }

    // An account naming its class by an id that is not a uuid does not stop the announcement: the class
    // names are read for the other ids of this school, and that class's call names no class.
    void announcementSentDespiteAClassIdThatIsNotAUuid() {
        Fixture f(m_backend);
        f.session.teacher(QStringLiteral("أحمد"));
        const QString named = OwnerSession::idOf(f.session.insertOne(QStringLiteral("classes"), Json{{"name", "2/ب"}}));
        Json accounts = Json::array();
        for (const QString& classId : {QStringLiteral("class-7"), named})
            accounts.push_back(Json{{"school_id", s(f.session.schoolId())}, {"scope", "class"}, {"class_id", s(classId)}});
        m_backend.seedStudentViewAccounts(accounts);
        QVERIFY(f.waitLoaded());
        const AnnouncementTexts texts = announcementTexts(QDate(2026, 5, 3), QStringLiteral("النور"));
        runTask(f.screen->_sendScheduleAnnouncement(texts));
        QCOMPARE(f.message().tone, MessageTone::Success);
        const QList<Json> calls = m_backend.functionCalls(f.session.schoolId());
        QCOMPARE(calls.size(), 3);
        QSet<QString> bodies;
        for (const Json& call : calls)
            bodies.insert(QString::fromStdString(call.at("body").at("body").get<std::string>()));
        QCOMPARE(bodies, (QSet<QString>{texts.teacherBody, classAnnouncementBody(texts.classTemplate, QStringLiteral("2/ب")),
                                        classAnnouncementBody(texts.classTemplate, QString())}));
        QCOMPARE(f.session.select(QStringLiteral("schedule_notification_logs")).size(), size_t(3));
    }

    // The second call failing: the first call and its log row stay, nothing more is sent.
    void announcementStopsAtAFailedCall() {
        Fixture f(m_backend);
        f.session.teacher(QStringLiteral("أحمد"));
        Json accounts = Json::array();
        accounts.push_back(Json{{"school_id", s(f.session.schoolId())}, {"scope", "all"}});
        accounts.push_back(Json{{"school_id", s(f.session.schoolId())}, {"scope", "class"},
                                {"class_id", s(QUuid::createUuid().toString(QUuid::WithoutBraces))}});
        m_backend.seedStudentViewAccounts(accounts);
        QVERIFY(f.waitLoaded());
        f.proxy.failFrom(QStringLiteral("POST /functions/v1/notify-substitution-fcm"), 2);
        runTask(f.screen->_sendScheduleAnnouncement(announcementTexts(QDate(2026, 5, 3), QStringLiteral("س"))));
        QVERIFY(f.message().text.startsWith(QStringLiteral("فشل إرسال الإشعار: ")));
        QCOMPARE(f.message().tone, MessageTone::Failure);
        QCOMPARE(m_backend.functionCalls(f.session.schoolId()).size(), 1);
        QCOMPARE(f.session.select(QStringLiteral("schedule_notification_logs")).size(), size_t(1));
        QVERIFY(!f.screen->isSendingAnnouncement());
        QVERIFY(f.child<QPushButton>(QStringLiteral("announceButton"))->isEnabled());
    }

    // An announcement whose answer is lost on the way (before any byte, or after the status line alone): the
    // push is made once and its log row stored once; a lost log answer is still said sent, a lost push answer
    // is said of unknown fate, never failed.
    void announcementWhoseAnswerIsLost_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("cutAt");
        for (const auto& [name, request] : {std::pair{"the push", "POST /functions/v1/notify-substitution-fcm"},
                                            std::pair{"the log", "POST /rest/v1/schedule_notification_logs"}}) {
            QTest::addRow("%s, before any byte", name) << QString::fromLatin1(request) << int(FailingProxy::AnswerCut::BeforeAnyByte);
            QTest::addRow("%s, after the status line", name) << QString::fromLatin1(request) << int(FailingProxy::AnswerCut::AfterStatusLine);
        }
    }
    void announcementWhoseAnswerIsLost() {
        QFETCH(QString, request);
        QFETCH(int, cutAt);
        Fixture f(m_backend);
        f.session.teacher(QStringLiteral("أحمد"));
        QVERIFY(f.waitLoaded());
        f.proxy.cutAnswersOf(request, FailingProxy::AnswerCut(cutAt));
        runTask(f.screen->_sendScheduleAnnouncement(announcementTexts(QDate(2026, 5, 3), QStringLiteral("النور"))));
        QCOMPARE(m_backend.functionCalls(f.session.schoolId()).size(), 1);
        const bool pushLost = request.contains(QLatin1String("functions"));
        QCOMPARE(f.session.select(QStringLiteral("schedule_notification_logs")).size(), size_t(pushLost ? 0 : 1));
        if (pushLost) {
            QVERIFY2(f.message().text.startsWith(QStringLiteral("⚠️ لا يُعرف إن أُرسل الإشعار")), qPrintable(f.message().text));
            QVERIFY(f.message().tone != MessageTone::Failure);
        } else {
            QCOMPARE(f.message().tone, MessageTone::Success);
        }
        QVERIFY(!f.screen->isSendingAnnouncement());
    }

    // The switch is stored at once; a write that fails or changes no row turns it back.
    void visibilitySwitch() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        auto* toggle = f.child<QAbstractButton>(QStringLiteral("visibilitySwitch"));
        QVERIFY(toggle->isChecked());
        toggle->click();
        QVERIFY(!toggle->isEnabled());
        f.settle();
        QCOMPARE(f.row().at("show_teacher_schedule_in_app"), Json(false));
        QCOMPARE(f.message().text, QStringLiteral("تم إخفاء الجدول عن المعلمين في التطبيق مؤقتاً"));

        f.proxy.failRequests(QStringLiteral("PATCH /rest/v1/schools"));
        toggle->click();
        f.settle();
        QVERIFY(f.message().text.startsWith(QStringLiteral("فشل حفظ الإعداد: ")));
        QVERIFY(!toggle->isChecked());
        QVERIFY(!f.screen->showTeacherScheduleInApp());
        QCOMPARE(f.row().at("show_teacher_schedule_in_app"), Json(false));
    }

    // An upload changes only its own field; the row keeps its addresses until a save.
    void logoUpload() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Crest.PNG"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(file, "PNG"));
        f.files.openPath = file;
        f.screen->nowMs = [] { return qint64(1700000000123); };
        runTask(f.screen->_uploadImage(false));
        QCOMPARE(f.message().text, QStringLiteral("تم رفع الشعار وتحديث الرابط"));
        QVERIFY(f.screen->logoUrl().endsWith(QStringLiteral("schools/") + f.session.schoolId() +
                                             QStringLiteral("/school_logo_1700000000123.png")));
        QVERIFY(f.screen->stateLogoUrl().isEmpty());
        QVERIFY(f.row().at("logo_url").is_null());
        // The stored object is the picture.
        const TestResponse got = m_backend.request("GET", QUrl(f.screen->logoUrl()).path());
        QCOMPARE(got.status, 200);
        QVERIFY(!QImage::fromData(got.raw).isNull());
    }

    // A copy runs under the overlay and ends with its message.
    void copyUnderOverlay() {
        Fixture f(m_backend);
        f.session.lesson(f.session.subject(), 1);
        QVERIFY(f.waitLoaded());
        auto task = f.screen->_copySchedule(1, 2);
        QVERIFY(f.screen->isCopying());
        QVERIFY(f.child<QWidget>(QStringLiteral("copyOverlay"))->isVisible());
        QVERIFY(!f.child<QPushButton>(QStringLiteral("copyButton"))->isEnabled());
        runTask(std::move(task));
        QCOMPARE(f.message().text, QStringLiteral("تم نسخ جدول 1 إلى جدول 2 بنجاح"));
        QVERIFY(!f.child<QWidget>(QStringLiteral("copyOverlay"))->isVisible());
        QCOMPARE(f.session.select(QStringLiteral("lessons"), QStringLiteral("schedule_version=eq.2")).size(), size_t(1));
    }

    // The copy by keys alone. Enter in a version field answers "إلغاء": the copy replaces a whole version.
    // Then "نسخ" itself: after the copy the keyboard is back on "فتح نافذة النسخ" and Tab goes on from it.
    void copyByKeys() {
        installDialogKeys(qApp);
        installFocusRules(qApp);
        Fixture f(m_backend);
        f.session.lesson(f.session.subject(), 1);
        QVERIFY(f.waitLoaded());
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        auto* open = f.child<QPushButton>(QStringLiteral("copyButton"));
        const auto openDialog = [&]() -> CopyScheduleDialog* {
            QTest::keyClick(f.window.focusWidget(), Qt::Key_Space);
            CopyScheduleDialog* dialog = nullptr;
            if (!QTest::qWaitFor([&] { return (dialog = f.screen->findChild<CopyScheduleDialog*>()) && dialog->isVisible(); }))
                return nullptr;
            dialog->activateWindow();
            if (!QTest::qWaitForWindowActive(dialog))
                return nullptr;
            // The focus a window gives its first control when it becomes active, which the offscreen
            // platform need not do.
            if (!dialog->focusWidget())
                dialog->findChild<QComboBox*>(QStringLiteral("copySource"))->setFocus(Qt::TabFocusReason);
            return dialog;
        };
        const auto chooseByKeys = [](CopyScheduleDialog* dialog, int source, int target) {
            auto* from = dialog->findChild<QComboBox*>(QStringLiteral("copySource"));
            QCOMPARE(dialog->focusWidget(), from);
            for (int i = 0; i < source; ++i)
                QTest::keyClick(from, Qt::Key_Down);
            QTest::keyClick(from, Qt::Key_Tab);
            auto* to = dialog->findChild<QComboBox*>(QStringLiteral("copyTarget"));
            QCOMPARE(dialog->focusWidget(), to);
            for (int i = 0; i < target; ++i)
                QTest::keyClick(to, Qt::Key_Down);
            QCOMPARE(dialog->choice(), (std::optional<std::pair<int, int>>{{source, target}}));
        };
        // What a copy stored (the dialog's count calls the same function and writes nothing).
        const auto copies = [&f] {
            return int(f.session.select(QStringLiteral("lessons"), QStringLiteral("schedule_version=eq.2")).size());
        };

        open->setFocus(Qt::TabFocusReason);
        CopyScheduleDialog* dialog = openDialog();
        QVERIFY(dialog);
        chooseByKeys(dialog, 1, 2);
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QTest::qWait(50);
        QCOMPARE(copies(), 0);

        f.window.activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), open);
        dialog = openDialog();
        QVERIFY(dialog);
        chooseByKeys(dialog, 1, 2);
        if (QTest::currentTestFailed())
            return;
        // "نسخ" waits for the count of what it replaces.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QPushButton*>(QStringLiteral("copyConfirmButton"))->isEnabled(), 10000);
        for (int i = 0; i < 4 && dialog->focusWidget()->objectName() != QLatin1String("copyConfirmButton"); ++i)
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("copyConfirmButton"));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(f.message().text, QStringLiteral("تم نسخ جدول 1 إلى جدول 2 بنجاح"), 10000);
        QCOMPARE(copies(), 1);
        QVERIFY(!f.child<QWidget>(QStringLiteral("copyOverlay"))->isVisible());
        f.window.activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), open);
        QTest::keyClick(open, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next && next != open && next->isVisible() && f.screen->isAncestorOf(next));
    }

    void copyDialogChoices() {
        CopyScheduleDialog dialog;
        auto* copy = dialog.findChild<QPushButton*>(QStringLiteral("copyConfirmButton"));
        QVERIFY(!copy->isEnabled());
        dialog.choose(2, 2);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("copyNotice"))->text(), QStringLiteral("اختر جدولين مختلفين لإتمام النسخ"));
        QVERIFY(!copy->isEnabled());
        dialog.choose(3, 1);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("copyNotice"))->text(),
                 QStringLiteral("سيتم استبدال محتوى جدول 1 بالكامل بمحتوى جدول 3"));
        QVERIFY(copy->isEnabled());
        QCOMPARE(dialog.choice(), (std::optional<std::pair<int, int>>{{3, 1}}));
    }
    // Choices made one after another, by keys, are counted once, for the last of them, and "نسخ" waits for
    // that count alone; a choice made while a count is out is counted when that count answers, and the
    // answer, for an earlier choice, is not shown.
    void copyCountAskedForTheLastChoice() {
        installDialogKeys(qApp);
        QList<std::pair<int, int>> asked;
        int answered = 0;  // counts let through so far, in the order asked
        CopyScheduleDialog::Count count = [&asked, &answered](int source, int target)
            -> QCoro::Task<std::optional<CopyScheduleCount>> {
            asked << std::pair{source, target};
            const int mine = int(asked.size());
            while (answered < mine)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            CopyScheduleCount counted;
            counted.targetPeriods = 10 * source + target;
            co_return counted;
        };
        QWidget host;
        host.resize(900, 700);
        host.show();
        auto* dialog = new CopyScheduleDialog(&host, count);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* from = dialog->findChild<QComboBox*>(QStringLiteral("copySource"));
        auto* to = dialog->findChild<QComboBox*>(QStringLiteral("copyTarget"));
        auto* copy = dialog->findChild<QPushButton*>(QStringLiteral("copyConfirmButton"));
        auto* notice = dialog->findChild<QLabel*>(QStringLiteral("copyNotice"));
        const auto noticeFor = [](int source, int target) {
            CopyScheduleCount counted;
            counted.targetPeriods = 10 * source + target;
            return CopyScheduleDialog::countedNotice(source, target, counted);
        };

        // Ten choices a tenth of a second apart, after 1→2: 1→3, 2→3, 3→3, 3→2, 2→2, 2→1, 2→2, 2→3, 1→3, 2→3.
        QTest::keyClick(from, Qt::Key_Down);
        QTest::keyClick(to, Qt::Key_Down);
        QTest::keyClick(to, Qt::Key_Down);
        const QList<std::pair<QComboBox*, Qt::Key>> keys = {
            {to, Qt::Key_Down}, {from, Qt::Key_Down}, {from, Qt::Key_Down}, {to, Qt::Key_Up},  {from, Qt::Key_Up},
            {to, Qt::Key_Up},   {to, Qt::Key_Down},   {to, Qt::Key_Down},   {from, Qt::Key_Up}, {from, Qt::Key_Down}};
        for (const auto& [box, key] : keys) {
            QTest::keyClick(box, key);
            QTest::qWait(100);
        }
        QCOMPARE(dialog->choice(), (std::optional<std::pair<int, int>>{{2, 3}}));
        QTRY_COMPARE(asked.size(), 1);
        QTest::qWait(400);
        QCOMPARE(asked, (QList<std::pair<int, int>>{{2, 3}}));
        QVERIFY(!copy->isEnabled());
        answered = 1;
        QTRY_VERIFY(copy->isEnabled());
        QCOMPARE(notice->text(), noticeFor(2, 3));

        // A count out while the choices change: its answer is dropped, the last choice counted after it.
        dialog->choose(1, 3);
        QTRY_COMPARE(asked.size(), 2);
        QVERIFY(!copy->isEnabled());
        dialog->choose(3, 1);
        QTest::qWait(100);
        dialog->choose(2, 1);
        QTest::qWait(400);
        QCOMPARE(asked.size(), 2);
        answered = 2;
        QTRY_COMPARE(asked.size(), 3);
        QCOMPARE(asked.last(), (std::pair<int, int>{2, 1}));
        QVERIFY(!copy->isEnabled());
        QVERIFY2(notice->text().endsWith(QStringLiteral("جارٍ عدّ ما في الجدولين…")), qPrintable(notice->text()));
        answered = 3;
        QTRY_VERIFY(copy->isEnabled());
        QCOMPARE(notice->text(), noticeFor(2, 1));
        QCOMPARE(asked.size(), 3);
        delete dialog;
    }

    // The question with its longest count shows whole at both window sizes: the dialog grows with the
    // notice, every label as tall as its lines.
    void copyQuestionShownWhole() {
        theme::apply(*qApp);  // the application's font and style: the lines' heights are theirs
        CopyScheduleCount counted;
        counted.targetPeriods = 406;
        counted.targetLessons = 87;
        counted.copied.slotCount = 388;
        counted.copied.lessons = 87;
        counted.copied.slotsLeftOut = 12;
        counted.copied.slotsOverCount = 6;
        counted.targetActive = true;
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            QWidget host;
            host.resize(size);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            auto* dialog = new CopyScheduleDialog(&host, [counted](int, int) -> QCoro::Task<std::optional<CopyScheduleCount>> {
                co_return counted;
            });
            dialog->open();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            dialog->choose(2, 1);
            QTRY_VERIFY(dialog->findChild<QPushButton*>(QStringLiteral("copyConfirmButton"))->isEnabled());
            auto* notice = dialog->findChild<QLabel*>(QStringLiteral("copyNotice"));
            QCOMPARE(notice->text(), CopyScheduleDialog::countedNotice(2, 1, counted));
            QVERIFY(notice->text().endsWith(QStringLiteral("جدول 1 هو الجدول النشط الذي يراه المعلمون في التطبيق الآن.")));
            const auto cutLabels = [dialog] {
                QStringList cut;
                for (QLabel* l : dialog->findChildren<QLabel*>()) {
                    if (!l->isVisible())
                        continue;
                    const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
                    const QRect shown(l->mapTo(dialog, QPoint()), l->size());
                    if (l->height() < needed || !dialog->rect().contains(shown))
                        cut << QStringLiteral("%1: %2 of %3").arg(textdir::plain(l->text()).left(30)).arg(l->height()).arg(needed);
                }
                return cut;
            };
            QTRY_COMPARE(cutLabels(), QStringList());
            QVERIFY(dialog->height() <= size.height());
            if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
                dialog->grab().save(QStringLiteral("%1/copy-question-%2.png").arg(folder).arg(size.width()));
            delete dialog;
        }
    }

    // The copy and the contact message go through their dialogs: what the user chose there reaches the
    // backend once the dialog has closed.
    void dialogsHandOnTheirChoice() {
        Fixture f(m_backend);
        f.session.lesson(f.session.subject(), 1);
        QVERIFY(f.waitLoaded());
        f.child<QPushButton>(QStringLiteral("copyButton"))->click();
        auto* copy = f.screen->findChild<CopyScheduleDialog*>();
        QVERIFY(copy);
        copy->choose(1, 2);
        QTRY_VERIFY_WITH_TIMEOUT(copy->findChild<QPushButton*>(QStringLiteral("copyConfirmButton"))->isEnabled(), 10000);
        // The question says what it replaces, as counted by the database.
        QCOMPARE(copy->findChild<QLabel*>(QStringLiteral("copyNotice"))->text(),
                 QStringLiteral("سيتم استبدال محتوى جدول 2 بالكامل بمحتوى جدول 1\nجدول 2 فارغ الآن، ويُنسخ إليه سطر خطة "
                                "واحد ولا حصص في الجدول من جدول 1."));
        copy->findChild<QPushButton*>(QStringLiteral("copyConfirmButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.message().text, QStringLiteral("تم نسخ جدول 1 إلى جدول 2 بنجاح"), 10000);
        QCOMPARE(f.session.select(QStringLiteral("lessons"), QStringLiteral("schedule_version=eq.2")).size(), size_t(1));

        f.child<QPushButton>(QStringLiteral("contactButton"))->click();
        f.child<QDialog>(QStringLiteral("contactSheet"))->findChild<QPushButton*>(QStringLiteral("sheetNewMessage"))->click();
        QDialog* contact = nullptr;
        QTRY_VERIFY((contact = f.screen->findChild<QDialog*>(QStringLiteral("contactDialog"))));
        contact->findChild<QLineEdit*>(QStringLiteral("contactSubject"))->setText(QStringLiteral("استفسار"));
        contact->findChild<QTextEdit*>(QStringLiteral("contactMessage"))->setPlainText(QStringLiteral("نص"));
        contact->findChild<QPushButton*>(QStringLiteral("contactSend"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.message().text, QStringLiteral("تم إرسال رسالتك بنجاح. سنتواصل معك قريباً"), 10000);

        // The announcement: "إرسال الآن" reaches the function and leaves its log row.
        f.session.teacher(QStringLiteral("أحمد"));
        f.child<QPushButton>(QStringLiteral("announceButton"))->click();
        ScheduleAnnouncementDialog* announce = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((announce = f.screen->findChild<ScheduleAnnouncementDialog*>()), 10000);
        announce->findChild<QPushButton*>(QStringLiteral("sendNowButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.message().text, QStringLiteral("تم تنفيذ الإرسال، ولم تُسجل أجهزة متاحة حالياً — الجدول النشط: جدول 1"), 10000);
        QCOMPARE(m_backend.functionCalls(f.session.schoolId()).size(), 1);
        QCOMPARE(f.session.select(QStringLiteral("schedule_notification_logs")).size(), size_t(1));
    }

    // The three pages open on the configured host; without a host nothing opens.
    void helpLinks() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        RecordingBrowser& browser = f.browser;
        f.screen->webAppHost = QStringLiteral("app.tavro.example");
        for (const char* page : {"help.html", "privacy.html", "terms.html"})
            f.child<QPushButton>(QStringLiteral("link_") + QLatin1String(page))->click();
        QCOMPARE(browser.opened, (QStringList{"https://app.tavro.example/help.html", "https://app.tavro.example/privacy.html",
                                              "https://app.tavro.example/terms.html"}));
        f.screen->webAppHost = QString();
        f.child<QPushButton>(QStringLiteral("link_help.html"))->click();
        QCOMPARE(browser.opened.size(), 3);
        QCOMPARE(f.message().text, QStringLiteral("تعذر فتح الرابط"));
        QCOMPARE(f.message().tone, MessageTone::Failure);
    }

    // A message is stored under the signed-in address, trimmed and unread.
    void contactMessage() {
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        runTask(f.screen->_sendContactMessage(QStringLiteral("  نص الرسالة  "), QStringLiteral(" استفسار ")));
        QCOMPARE(f.message().text, QStringLiteral("تم إرسال رسالتك بنجاح. سنتواصل معك قريباً"));
        QVERIFY(!f.screen->isLoading());
        const TestResponse r = m_backend.request("GET", QStringLiteral("/rest/v1/contact_messages?select=*"), nullptr,
                                                f.session.owner.accessToken);
        QCOMPARE(r.body.size(), size_t(1));
        QCOMPARE(r.body.at(0).at("user_email"), Json(s(f.session.owner.email)));
        QCOMPARE(r.body.at(0).at("subject"), Json("استفسار"));
        QCOMPARE(r.body.at(0).at("message"), Json("نص الرسالة"));
        QCOMPARE(r.body.at(0).at("is_read"), Json(false));
    }

    // A message sent by keys alone: "تواصل معنا", "إرسال رسالة جديدة", the two fields, "إرسال". While it is
    // sent the screen shows its spinner; afterwards the keyboard is back on "تواصل معنا", framed.
    void contactMessageByKeys() {
        installDialogKeys(qApp);
        theme::installFocusFrame(*qApp);
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        const auto active = [](QDialog* dialog, const char* first) {
            dialog->activateWindow();
            if (!QTest::qWaitForWindowActive(dialog))
                return false;
            // The focus a window gives its first control when it becomes active, which the offscreen
            // platform need not do.
            if (!dialog->focusWidget())
                dialog->findChild<QWidget*>(QLatin1String(first))->setFocus(Qt::TabFocusReason);
            return dialog->focusWidget() && dialog->focusWidget()->objectName() == QLatin1String(first);
        };
        auto* contact = f.child<QPushButton>(QStringLiteral("contactButton"));
        contact->setFocus(Qt::TabFocusReason);
        QTest::keyClick(contact, Qt::Key_Space);
        QDialog* sheet = nullptr;
        QTRY_VERIFY((sheet = f.screen->findChild<QDialog*>(QStringLiteral("contactSheet"))) && sheet->isVisible());
        QVERIFY(active(sheet, "sheetNewMessage"));
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Space);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = f.screen->findChild<QDialog*>(QStringLiteral("contactDialog"))) && dialog->isVisible());
        QVERIFY(active(dialog, "contactSubject"));
        QTest::keyClicks(dialog->focusWidget(), QStringLiteral("Lab"));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(dialog->focusWidget(), QStringLiteral("Room moved"));
        for (int i = 0; i < 4 && dialog->focusWidget()->objectName() != QLatin1String("contactSend"); ++i)
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(f.message().text, QStringLiteral("تم إرسال رسالتك بنجاح. سنتواصل معك قريباً"), 10000);
        QVERIFY(!f.screen->isLoading());
        f.window.activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), contact);
        const QList<QFocusFrame*> frames = f.window.findChildren<QFocusFrame*>();
        QVERIFY(std::ranges::any_of(frames, [contact](QFocusFrame* frame) { return frame->isVisible() && frame->widget() == contact; }));
        const TestResponse r = m_backend.request("GET", QStringLiteral("/rest/v1/contact_messages?select=*"), nullptr,
                                                f.session.owner.accessToken);
        QCOMPARE(r.body.size(), size_t(1));
        QCOMPARE(r.body.at(0).at("subject"), Json("Lab"));
        QCOMPARE(r.body.at(0).at("message"), Json("Room moved"));
    }

    // "تواصل معنا" opens its menu at the button where it fits, clear of the window's edges, at both window
    // sizes: under the button, or over it when the window has no room below.
    void contactMenuOpensWhereItFits_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1600x1000") << QSize(1600, 1000);
    }
    void contactMenuOpensWhereItFits() {
        QFETCH(QSize, size);
        Fixture f(m_backend);
        f.window.resize(size);
        QVERIFY(f.waitLoaded());
        auto* contact = f.child<QPushButton>(QStringLiteral("contactButton"));
        // The button scrolled into sight, as the user has it before pressing it.
        const auto buttonInSight = [&] {
            for (QWidget* w = contact->parentWidget(); w; w = w->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(w))
                    area->ensureWidgetVisible(contact, 0, 20);
            const QRect shown = f.window.geometry().intersected(f.window.screen()->availableGeometry());
            return shown.contains(QRect(contact->mapToGlobal(QPoint(0, 0)), contact->size()));
        };
        QTRY_VERIFY(buttonInSight());
        contact->click();
        QDialog* sheet = nullptr;
        QTRY_VERIFY((sheet = f.screen->findChild<QDialog*>(QStringLiteral("contactSheet"))) && sheet->isVisible());
        // The window where the screen shows it (the test platform's screen may be lower than the window).
        const QRect window = f.window.geometry().intersected(f.window.screen()->availableGeometry());
        const QRect menu = sheet->frameGeometry();
        const QRect button(contact->mapToGlobal(QPoint(0, 0)), contact->size());
        QVERIFY2(window.marginsRemoved(QMargins(8, 8, 8, 8)).contains(menu), "the menu runs to the window's edge");
        QVERIFY(!menu.intersects(button));
        QVERIFY(menu.top() >= button.bottom() || menu.bottom() <= button.top());
        QVERIFY2(qAbs(menu.top() - button.bottom()) < 16 || qAbs(button.top() - menu.bottom()) < 16,
                 qPrintable(QStringLiteral("menu %1,%2 %3x%4 button %5,%6 %7x%8").arg(menu.x()).arg(menu.y()).arg(menu.width()).arg(menu.height()).arg(button.x()).arg(button.y()).arg(button.width()).arg(button.height())));
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty()) {
            QPixmap shot = f.window.grab();
            QPainter p(&shot);
            p.drawPixmap(menu.topLeft() - f.window.geometry().topLeft(), sheet->grab());
            p.end();
            shot.save(folder + QStringLiteral("/contact-menu-%1.png").arg(size.width()));
        }
        sheet->close();
    }

    // "رسائلي" by keys alone: "تواصل معنا", the sheet's "عرض رسائلي والردود", then each message opens and
    // closes from its head by Space or Enter, showing the message and the operator's reply.
    void myMessagesByKeys() {
        installDialogKeys(qApp);
        Fixture f(m_backend);
        QVERIFY(f.waitLoaded());
        const QString message = QStringLiteral("السلام عليكم،\nTerm 1 (final). Lab (A) moved.");
        const TestResponse sent = m_backend.request(
            "POST", QStringLiteral("/rest/v1/contact_messages"),
            Json{{"user_email", s(f.session.owner.email)}, {"subject", "Lab (A)"}, {"message", s(message)}},
            f.session.owner.accessToken, {{"Prefer", "return=representation"}});
        QCOMPARE(sent.status, 201);
        TestOwner op = m_backend.createUser();
        op.accessToken = m_backend.makeOperator(op);
        const std::string id = sent.body.at(0).at("id").get<std::string>();
        QCOMPARE(m_backend.request("PATCH", QStringLiteral("/rest/v1/contact_messages?id=eq.") + QString::fromStdString(id),
                                   Json{{"reply", "تم.\nRoom moved."}, {"replied_at", "2026-03-05T09:07:00+00:00"}},
                                   op.accessToken)
                     .status,
                 204);

        // The focus a window gives its first control when it becomes active, which the offscreen platform
        // need not do.
        const auto focusIn = [](QDialog* dialog) {
            dialog->activateWindow();
            QWidget* first = dialog->nextInFocusChain();
            while (first && first != dialog && !(first->focusPolicy() & Qt::TabFocus && first->isVisibleTo(dialog)))
                first = first->nextInFocusChain();
            if (!dialog->focusWidget() && first && first != dialog)
                first->setFocus(Qt::TabFocusReason);
            return dialog->focusWidget();
        };
        auto* contact = f.child<QPushButton>(QStringLiteral("contactButton"));
        contact->setFocus(Qt::TabFocusReason);
        QTest::keyClick(contact, Qt::Key_Space);
        QDialog* sheet = nullptr;
        QTRY_VERIFY((sheet = f.screen->findChild<QDialog*>(QStringLiteral("contactSheet"))) && sheet->isVisible());
        QWidget* at = focusIn(sheet);
        for (int i = 0; i < 4 && at && at->objectName() != QLatin1String("sheetMyMessages"); ++i) {
            QTest::keyClick(at, Qt::Key_Tab);
            at = sheet->focusWidget();
        }
        QVERIFY(at && at->objectName() == QLatin1String("sheetMyMessages"));
        QTest::keyClick(at, Qt::Key_Space);
        QDialog* messages = nullptr;
        QTRY_VERIFY((messages = f.screen->findChild<QDialog*>(QStringLiteral("myMessagesDialog"))) && messages->isVisible());
        QTRY_VERIFY(messages->findChild<QWidget*>(QStringLiteral("messageHead")));
        auto* head = messages->findChild<QWidget*>(QStringLiteral("messageHead"));
        auto* body = messages->findChild<QWidget*>(QStringLiteral("messageBody"));
        at = focusIn(messages);
        for (int i = 0; i < 4 && at != head; ++i) {
            QTest::keyClick(at, Qt::Key_Tab);
            at = messages->focusWidget();
        }
        QCOMPARE(at, head);
        QVERIFY(!body->isVisibleTo(messages));
        QTest::keyClick(head, Qt::Key_Space);
        QVERIFY(body->isVisibleTo(messages));
        // The message and the reply as stored, line under line.
        const QList<StoredTextView*> texts = body->findChildren<StoredTextView*>();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts.at(0)->toPlainText(), message);
        QCOMPARE(texts.at(1)->toPlainText(), QStringLiteral("تم.\nRoom moved."));
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty()) {
            QTest::qWait(100);
            messages->grab().save(folder + QStringLiteral("/my-messages.png"));
        }
        QTest::keyClick(head, Qt::Key_Return);
        QVERIFY(!body->isVisibleTo(messages));
        QVERIFY(messages->isVisible());
        QTest::keyClick(head, Qt::Key_Escape);
        QTRY_VERIFY(!messages->isVisible());
    }
};

TAVRO_TEST_MAIN(TestSchoolDataScreen)
#include "test_school_data_screen.moc"
