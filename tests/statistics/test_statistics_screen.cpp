// The statistics screen driven against tavro-backend: opening, calculating, the cards' figures, picking
// a version, and saving, restoring and deleting a copy through its dialogs.
#include "ui/shell/screen_inputs.h"
#include "backend_test_session.h"
#include "ui/widgets/text_direction.h"
#include "dialog_answers.h"
#include "stored_cells.h"
#include "test_services.h"
#include "ui/widgets/message_bar.h"
#include "ui/statistics/statistics_screen.h"
#include "ui/statistics/statistics_teachers_table.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focus_order.h"
#include "rtl_reading.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "data/services/timetable_repository.h"

#include <QAbstractItemModelTester>
#include <QKeyEvent>
#include <QApplication>
#include <QComboBox>
#include <QFocusFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include "test_main.h"

namespace {

struct Harness : TestServices {
    explicit Harness(const OwnerSession& o) : Harness(o.client(), o.schoolId()) {}
    // The screen of `schoolId` over `client` (another machine's, a proxy's).
    Harness(BackendClient& client, const QString& schoolId) : TestServices(client)
    {
        window.resize(1200, 900);
        // A control before the screen, as the sidebar stands in the application's window.
        auto* row = new QHBoxLayout(&window);
        outside = new QPushButton(QStringLiteral("لوحة التحكم"), &window);
        row->addWidget(outside);
        screen = new StatisticsScreen(schoolId, statisticsInputs(services), &window);
        row->addWidget(screen, 1);
        window.show();
        QSignalSpy loaded(screen, &StatisticsScreen::loaded);
        if (!loaded.wait(15000))
            qFatal("the screen did not load");
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const QLabel* l : screen->findChildren<QLabel*>())
            if (l->isVisibleTo(screen))
                out << l->text();
        return out;
    }
    QWidget* card(const QString& name) const
    {
        for (QWidget* w : screen->findChildren<QWidget*>())
            if (w->accessibleName() == name && w->isVisibleTo(screen))
                return w;
        return nullptr;
    }
    QString message() const { return MessageBar::of(screen)->current().text; }
    // Waits until the provider is idle and the body rebuilt.
    void waitIdle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!statistics.isLoading() && !screen->isCalculating(), 15000);
        settle();
    }

    QWidget window;
    QPushButton* outside = nullptr;
    StatisticsScreen* screen = nullptr;
};

}  // namespace

class TestStatisticsScreen : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

    void calculateShowAndPickVersions()
    {
        const OwnerSession o(m_backend);
        o.patch("schools", QStringLiteral("id=eq.") + o.schoolId(), Json{{"periods_count", 6}, {"active_schedule_version", 1}});
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}}));
        QString first;
        for (int i = 0; i < 11; ++i) {
            const QString t = o.teacher(QStringLiteral("معلم %1").arg(i), Json{{"display_order", i}, {"target_periods_per_week", 2}});
            const QString l = o.lesson(subject, 1, Json{{"teacher_id", t.toStdString()}, {"class_ids", Json::array({cls.toStdString()})},
                                                        {"periods_count", 2}});
            if (i < 7)
                o.addSlots(l, 1, i == 0 ? 2 : 1);  // 8 placed of 22
            if (i == 0)
                first = t;
        }

        Harness h(o);
        QCOMPARE(h.screen->selectedVersion(), 1);
        QCOMPARE(h.screen->periodsCount(), 6);
        QVERIFY(h.card("emptyCard"));
        QVERIFY(h.texts().contains(QStringLiteral("لا توجد نسخ محفوظة")));

        QTest::mouseClick(h.screen->findChild<QPushButton*>("emptyCalculate"), Qt::LeftButton);
        h.waitIdle();
        QCOMPARE(h.message(), QStringLiteral("✅ تم حساب الإحصائيات بنجاح"));
        QVERIFY(!h.card("emptyCard"));
        QVERIFY(h.card("generalCard"));
        QCOMPARE(h.screen->findChild<QLabel*>("placementRate")->text(), QStringLiteral("نسبة التوزيع: 36.4%"));
        QCOMPARE(h.screen->findChild<QProgressBar*>("placementBar")->property("barColor").toString(), QStringLiteral("#ef6c00"));
        QVERIFY(h.texts().contains(QStringLiteral("11 معلم")));

        auto* table = h.screen->findChild<TeacherStatsTable*>("teachersTable");
        QVERIFY(table);
        QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(table->model()->rowCount(), 10);
        QCOMPARE(table->model()->columnCount(), 3 + 6);
        QCOMPARE(table->model()->index(0, 1).data().toString(), textdir::isolated(QStringLiteral("معلم 0")));
        QCOMPARE(table->model()->index(0, 2).data(TeacherStatsModel::ToneRole).toInt(), int(statistics_rules::LoadTone::Equal));
        QCOMPARE(table->model()->index(1, 2).data(TeacherStatsModel::ToneRole).toInt(), int(statistics_rules::LoadTone::Below));
        auto* all = h.screen->findChild<QPushButton*>("showAllTeachers");
        QVERIFY(all);
        QCOMPARE(all->text(), QStringLiteral("عرض الكل (11)"));
        QTest::mouseClick(all, Qt::LeftButton);
        auto* dialog = h.screen->findChild<QDialog*>("allTeachersDialog");
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->findChild<TeacherStatsTable*>()->model()->rowCount(), 11);
        QVERIFY(dialog->width() <= h.window.width() / 2);
        QPointer<QDialog> wide = dialog;
        dialog->close();
        QTRY_VERIFY(!wide);
        // A narrow window: still at most half its width and 88 % of its height.
        h.window.resize(560, 420);
        QTest::mouseClick(all, Qt::LeftButton);
        auto* narrow = h.screen->findChild<QDialog*>("allTeachersDialog");
        QVERIFY(narrow && narrow->isVisible());
        QCOMPARE(h.window.width(), 560);
        QVERIFY2(narrow->width() <= 280 && narrow->height() <= int(h.window.height() * 0.88),
                 qPrintable(QStringLiteral("%1x%2").arg(narrow->width()).arg(narrow->height())));
        narrow->close();

        // Version 2 has no statistics; the copies are not read again; back to 1 shows them again.
        QVERIFY(runTask(h.versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("خارجية"), std::nullopt)));
        o.backend.request("DELETE", "/rest/v1/schedule_snapshots?school_id=eq." + o.schoolId(), nullptr, o.owner.accessToken);
        h.screen->findChild<QComboBox*>("versionPicker")->setCurrentIndex(1);
        emit h.screen->findChild<QComboBox*>("versionPicker")->activated(1);
        h.waitIdle();
        QCOMPARE(h.screen->selectedVersion(), 2);
        QVERIFY(h.card("emptyCard"));
        QCOMPARE(h.versions.snapshots().size(), 1);  // the list was not reloaded
        h.screen->selectVersion(1);
        h.waitIdle();
        QVERIFY(h.card("generalCard"));
    }

    // "حساب الإحصائيات" by keyboard: the page is made anew with the figures and the keyboard is on their
    // calculate button, framed; Shift+Tab from there back to the control before the screen stops only
    // where the focus shows.
    void calculateByKeyboard()
    {
        theme::installFocusFrame(*qApp);
        installFocusRules(qApp);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}}));
        const QString t = o.teacher(QStringLiteral("أحمد"));
        o.addSlots(o.lesson(subject, 1, Json{{"teacher_id", t.toStdString()}, {"class_ids", Json::array({cls.toStdString()})}}), 1, 1);
        Harness h(o);
        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        const auto framed = [&h](QWidget* w) {
            const QList<QFocusFrame*> frames = h.window.findChildren<QFocusFrame*>();
            return std::any_of(frames.begin(), frames.end(), [w](QFocusFrame* f) { return f->isVisible() && f->widget() == w; });
        };
        QWidget* at = h.screen->findChild<QPushButton*>("emptyCalculate");
        for (const char* next : {"generalCalculate", "generalCalculate"}) {
            at->setFocus(Qt::TabFocusReason);
            QTest::keyClick(at, Qt::Key_Space);
            h.waitIdle();
            QCOMPARE(h.message(), QStringLiteral("✅ تم حساب الإحصائيات بنجاح"));
            at = h.window.focusWidget();
            QVERIFY2(at && at->objectName() == QLatin1String(next), at ? qPrintable(at->objectName()) : "no focus");
            QVERIFY(framed(at));
        }
        for (int i = 0; i < 40 && at != h.outside; ++i) {
            QTest::keyClick(at, Qt::Key_Backtab);
            at = h.window.focusWidget();
            QVERIFY(at);
            const bool ownFocus = qobject_cast<QComboBox*>(at) || qobject_cast<QLineEdit*>(at);
            QVERIFY2(at == h.outside || framed(at) || ownFocus,
                     qPrintable(at->objectName() + QLatin1Char(' ') + QString::fromLatin1(at->metaObject()->className())));
        }
        QCOMPARE(at, h.outside);
    }

    // A class name of two lines shows whole on its card, at the width the screen has in a 1280 window
    // beside the sidebar and in a 1600 one.
    void classCardsHoldTwoLineNames()
    {
        const OwnerSession o(m_backend);
        o.patch("schools", QStringLiteral("id=eq.") + o.schoolId(), Json{{"periods_count", 6}, {"active_schedule_version", 1}});
        const QString subject = o.subject();
        const QString t = o.teacher(QStringLiteral("معلم"));
        for (int i = 0; i < 8; ++i) {
            const QString cls = OwnerSession::idOf(o.insertOne(
                "classes", Json{{"name", QStringLiteral("الصف الأول المتوسط شعبة %1").arg(i).toStdString()}, {"display_order", i}}));
            o.lesson(subject, 1, Json{{"teacher_id", t.toStdString()}, {"class_ids", Json::array({cls.toStdString()})}});
        }
        Harness h(o);
        QTest::mouseClick(h.screen->findChild<QPushButton*>("emptyCalculate"), Qt::LeftButton);
        h.waitIdle();
        for (const int width : {1280 - 220, 1600 - 220}) {
            h.window.resize(width, 760);
            h.screen->resize(width, 760);
            Harness::settle();
            const QList<QWidget*> tiles = h.screen->findChildren<QWidget*>(QStringLiteral("classTile"));
            QCOMPARE(tiles.size(), 8);
            int wrapped = 0;
            for (QWidget* tile : tiles) {
                for (QLabel* title : tile->findChildren<QLabel*>()) {
                    if (!title->wordWrap())
                        continue;
                    const int need = title->heightForWidth(title->width());
                    wrapped += need > title->fontMetrics().lineSpacing() + 2;
                    QVERIFY2(title->height() >= need,
                             qPrintable(QStringLiteral("%1 px of %2 at %3").arg(title->height()).arg(need).arg(width)));
                }
                // Nothing of the card runs past its frame.
                for (QWidget* part : tile->findChildren<QWidget*>())
                    QVERIFY(tile->contentsRect().contains(QRect(part->mapTo(tile, QPoint(0, 0)), part->size())));
            }
            QVERIFY(wrapped > 0);
            if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
                tiles.first()->parentWidget()->grab().save(QStringLiteral("%1/class-cards-%2.png").arg(folder).arg(width));
        }
    }

    // Save through the dialog by keys alone (a blank name keeps it open), restore a copy after the timetable
    // changed, then delete it.
    void saveRestoreDelete()
    {
        const OwnerSession o(m_backend);
        const QString lesson = o.lesson(o.subject(), 1, Json{{"periods_count", 3}});
        o.addSlots(lesson, 1, 3);
        Harness h(o);
        QVERIFY(QTest::qWaitForWindowActive(&h.window));

        auto* saveCopy = h.screen->findChild<QPushButton*>("saveSnapshot");
        saveCopy->setFocus(Qt::TabFocusReason);
        QTest::keyClick(saveCopy, Qt::Key_Space);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = h.screen->findChild<QDialog*>("snapshotSaveDialog")) && dialog->isVisible());
        // The dialog's own focus: the offscreen platform need not make the dialog the active window nor
        // give its first field the focus.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* nameField = dialog->findChild<QLineEdit*>("snapshotName");
        nameField->setFocus();
        QTest::keyClick(nameField, Qt::Key_Space);
        QTest::keyClick(nameField, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        nameField->setText(QStringLiteral("  الفصل الأول  "));
        // Tab in reading order: the name, the description, "إلغاء", then "حفظ"; Enter saves.
        QTest::keyClick(nameField, Qt::Key_Tab);
        QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("snapshotDescription"));
        // Typed as one input event (QTest's key clicks map Latin keys only).
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("قبل التعديل"));
        QApplication::sendEvent(dialog->focusWidget(), &typed);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QCOMPARE(qobject_cast<QPushButton*>(dialog->focusWidget())->text(), QStringLiteral("إلغاء"));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QCOMPARE(dialog->focusWidget(), dialog->findChild<QPushButton*>("snapshotSave"));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(h.message(), QStringLiteral("✅ تم حفظ النسخة بنجاح"), 15000);
        Harness::settle();
        QTest::qWait(100);
        // The focus stays on the screen that was saved, on the button that opened the dialog.
        QWidget* focused = h.window.focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), QStringLiteral("saveSnapshot"));
        QVERIFY(h.screen->isAncestorOf(focused));
        const Json stored = o.select("schedule_snapshots");
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0]["name"], Json("الفصل الأول"));
        QCOMPARE(stored[0]["description"], Json("قبل التعديل"));
        QVERIFY(h.texts().contains(textdir::isolated(QStringLiteral("الفصل الأول"))));
        // The copy's date and time keep their order inside the Arabic line.
        QString line;
        for (const QString& t : h.texts())
            if (t.startsWith(QStringLiteral("جدول 1 • ")))
                line = t;
        const QString when =
            QRegularExpression(QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}")).match(textdir::plain(line)).captured();
        QVERIFY2(!when.isEmpty(), qPrintable(line));
        QVERIFY2(readsLeftToRight(line, when), qPrintable(line));

        // The timetable changes after the list was read (another machine deletes its slots): the restore asks
        // before it replaces that, as a save does.
        o.backend.request("DELETE", "/rest/v1/schedule_slots?school_id=eq." + o.schoolId(), nullptr, o.owner.accessToken);
        QString title;
        answerNextDialog(QStringLiteral("استرجاع"), &title);
        auto* restore = h.screen->findChild<QToolButton*>("restoreSnapshot");
        restore->setFocus(Qt::TabFocusReason);
        QTest::keyClick(restore, Qt::Key_Space);
        QTRY_COMPARE(title, QStringLiteral("تأكيد الاسترجاع"));
        QString question;
        answerNextDialog(QStringLiteral("الاسترجاع فوقه"), &question);
        QTRY_COMPARE_WITH_TIMEOUT(h.message(), QStringLiteral("✅ تم استرجاع النسخة بنجاح"), 15000);
        QCOMPARE(question, QStringLiteral("لم تُسترجع النسخة"));
        QCOMPARE(o.select("schedule_slots").size(), size_t(3));
        // The statistics reload behind a spinner and the page is made anew: the focus comes back to the copy's
        // button.
        h.waitIdle();
        QTRY_VERIFY(h.window.focusWidget() && h.window.focusWidget()->objectName() == QLatin1String("restoreSnapshot"));

        // Restored again from the same list on this machine: no question, the restore's own write is no
        // other machine's.
        QSignalSpy shown(MessageBar::of(h.screen), &MessageBar::messageShown);
        title.clear();
        answerNextDialog(QStringLiteral("استرجاع"), &title);
        QTest::keyClick(h.window.focusWidget(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 15000);
        QCOMPARE(shown.first().first().toString(), QStringLiteral("✅ تم استرجاع النسخة بنجاح"));
        QCOMPARE(title, QStringLiteral("تأكيد الاسترجاع"));
        QCOMPARE(visibleConfirmDialogs(), 0);
        h.waitIdle();
        QTRY_VERIFY(h.window.focusWidget() && h.window.focusWidget()->objectName() == QLatin1String("restoreSnapshot"));

        answerNextDialog(QString());  // cancelled: nothing deleted
        QTest::mouseClick(h.screen->findChild<QToolButton*>("deleteSnapshot"), Qt::LeftButton);
        QTRY_COMPARE(visibleConfirmDialogs(), 0);
        Harness::settle();
        QCOMPARE(o.select("schedule_snapshots").size(), size_t(1));
        answerNextDialog(QStringLiteral("حذف"));
        auto* remove = h.screen->findChild<QToolButton*>("deleteSnapshot");
        remove->setFocus(Qt::TabFocusReason);
        QTest::keyClick(remove, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(h.message(), QStringLiteral("✅ تم حذف النسخة بنجاح"), 15000);
        Harness::settle();
        QVERIFY(o.select("schedule_snapshots").empty());
        QTRY_VERIFY(h.texts().contains(QStringLiteral("لا توجد نسخ محفوظة")));
        // The copy's buttons went with it: the section's own button takes the focus.
        QCOMPARE(h.window.focusWidget()->objectName(), QStringLiteral("saveSnapshot"));
    }

    // A copy restored after one of its lessons was deleted says how much came back and what was left out and
    // why; restored after every lesson went, that nothing came back, as a failure.
    void restoreSaysWhatCameBack()
    {
        const OwnerSession o(m_backend);
        const QString kept = o.lesson(o.subject(), 1, Json{{"periods_count", 3}});
        const QString gone = o.lesson(o.subject());
        o.addSlots(kept, 1, 3);
        o.addSlots(gone, 1, 2);
        QVERIFY(runTask(TimetableRepository(o.client()).saveScheduleSnapshot(o.schoolId(), 1, QStringLiteral("قبل"),
                                                                               std::nullopt)));
        const auto deleteLesson = [&o](const QString& lesson) {
            o.backend.request("POST", "/rest/v1/rpc/delete_lesson",
                              Json{{"p_school_id", o.schoolId().toStdString()}, {"p_lesson_id", lesson.toStdString()}},
                              o.owner.accessToken);
        };
        deleteLesson(gone);
        QCOMPARE(o.select("schedule_slots").size(), size_t(3));
        Harness h(o);

        QSignalSpy shown(MessageBar::of(h.screen), &MessageBar::messageShown);
        answerNextDialog(QStringLiteral("استرجاع"));
        QTest::mouseClick(h.screen->findChild<QToolButton*>("restoreSnapshot"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 15000);
        QCOMPARE(shown.first().first().toString(),
                 QStringLiteral("⚠️ استُرجعت 3 حصص من النسخة، ولم تُسترجع حصتان: حصتان لأن حصتها في الخطة حُذفت"));
        QCOMPARE(o.select("schedule_slots").size(), size_t(3));
        h.waitIdle();

        deleteLesson(kept);
        shown.clear();
        QString title;
        answerNextDialog(QStringLiteral("استرجاع"), &title);
        QTest::mouseClick(h.screen->findChild<QToolButton*>("restoreSnapshot"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(title, QStringLiteral("تأكيد الاسترجاع"), 15000);
        // The timetable changed since the list was read (the delete): restored over it.
        answerNextDialog(QStringLiteral("الاسترجاع فوقه"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 15000);
        QCOMPARE(shown.last().first().toString(),
                 QStringLiteral("❌ لم يُسترجع شيء من النسخة: لم تُسترجع 5 حصص، 5 حصص لأن حصتها في الخطة حُذفت"));
        QVERIFY(o.select("schedule_slots").empty());
    }

    // Machine A lists its copies; machine B then takes lesson X off Sunday period 1 and moves a period of Y
    // (the same teacher and classes) there, locked. On A, Enter and Escape on the restore's question keep the
    // timetable; the question counts the period it leaves out, the question about B's write does not call
    // the timetable unchanged while periods stay out, and the message names the period and the locked lesson;
    // the teacher is stored once in that cell.
    void restoreBesideALockedPeriodAcrossMachines()
    {
        const OwnerSession a(m_backend);
        const OwnerSession b(m_backend, a.owner);
        const QString teacher = a.teacher(QStringLiteral("أحمد"));
        Json classes = Json::array();
        for (const char* name : {"05A1", "05A2"})
            classes.push_back(a.insertOne("classes", Json{{"name", name}}).at("id"));
        const Json fields{{"teacher_id", teacher.toStdString()}, {"class_ids", classes}, {"periods_count", 2}};
        const QString x = a.lesson(a.subject(QStringLiteral("رياضيات")), 1, fields);
        const QString y = a.lesson(a.subject(QStringLiteral("علوم")), 1, fields);
        QStringList rows;
        for (const auto& [lesson, day] : {std::pair{x, 0}, std::pair{x, 1}, std::pair{y, 2}, std::pair{y, 3}})
            rows << OwnerSession::idOf(a.insertOne("schedule_slots", Json{{"lesson_id", lesson.toStdString()},
                                                                          {"schedule_version", 1}, {"day_index", day},
                                                                          {"period_index", 0}}));
        QVERIFY(runTask(TimetableRepository(a.client()).saveScheduleSnapshot(a.schoolId(), 1, QStringLiteral("قبل"),
                                                                               std::nullopt)));
        Harness h(a);

        b.backend.request("DELETE", "/rest/v1/schedule_slots?id=eq." + rows.at(0), nullptr, b.owner.accessToken);
        b.patch("schedule_slots", "id=eq." + rows.at(2), Json{{"day_index", 0}, {"is_locked", true}});
        QStringList afterB{x + "@1.0", y + "@0.0*", y + "@3.0"};
        afterB.sort();
        QCOMPARE(storedCellsOf(a, 1), afterB);

        const QString named = QStringLiteral("\n• الأحد - الحصة 1: رياضيات (أحمد، 05A1، 05A2) — في الخانة حصة مقفلة 🔒 "
                                             "للمعلم نفسه: علوم (أحمد، 05A1، 05A2)");
        auto* restore = h.screen->findChild<QToolButton*>("restoreSnapshot");
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QString title;
            QString question;
            pressOnNextDialog(key, &title, &question);
            QTest::mouseClick(restore, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(title, QStringLiteral("تأكيد الاسترجاع"), 15000);
            QTRY_COMPARE(visibleConfirmDialogs(), 0);
            Harness::settle();
            QTest::qWait(100);
            QCOMPARE(visibleConfirmDialogs(), 0);
            QCOMPARE(storedCellsOf(a, 1), afterB);
            QCOMPARE(textdir::plain(question),
                     QStringLiteral("هل أنت متأكد من استرجاع هذه النسخة؟ سيتم استبدال الجدول الحالي.\nلن تُسترجع حصتان من "
                                    "النسخة: حصة واحدة لأنها تزيد على عدد حصص دروسها في الخطة الآن، وحصة واحدة لأن في "
                                    "خانتها حصة مقفلة تشغل معلمها أو أحد فصولها أو قاعتها.") + named);
            restore = h.screen->findChild<QToolButton*>("restoreSnapshot");
        }

        QSignalSpy shown(MessageBar::of(h.screen), &MessageBar::messageShown);
        QString title;
        answerNextDialog(QStringLiteral("استرجاع"), &title);
        QTest::mouseClick(restore, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(title, QStringLiteral("تأكيد الاسترجاع"), 15000);
        QString stale;
        answerNextDialog(QStringLiteral("الاسترجاع فوقه"), nullptr, &stale);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 15000);
        QVERIFY2(!stale.contains(QStringLiteral("لا يختلف")), qPrintable(stale));
        QVERIFY2(textdir::plain(stale).contains(QStringLiteral("ولا تُسترجع حصتان من النسخة")), qPrintable(stale));
        const QString message = textdir::plain(shown.last().first().toString());
        QVERIFY2(message.startsWith(QStringLiteral("⚠️ استُرجعت حصتان من النسخة، ولم تُسترجع حصتان: ")) &&
                     message.endsWith(named),
                 qPrintable(message));
        QCOMPARE(storedCellsOf(a, 1), afterB);
    }

    // With the reads of the copies and the statistics failing (the backend out of reach), the screen says
    // so with a retry for each, never "none saved"; the retries read them once the backend answers.
    void failedReadsSaySo()
    {
        const OwnerSession o(m_backend);
        o.addSlots(o.lesson(o.subject()), 1, 2);
        QVERIFY(runTask(TimetableRepository(o.client()).saveScheduleSnapshot(o.schoolId(), 1, QStringLiteral("نسخة"),
                                                                               std::nullopt)));
        FailingProxy proxy(m_backend.url());
        proxy.failRequests(QStringLiteral("GET /rest/v1/schedule_snapshots"));
        proxy.failRequests(QStringLiteral("GET /rest/v1/schedule_statistics"));
        SessionClient machine(proxy.url(), m_backend, o.owner);
        Harness h(*machine.client, o.schoolId());
        h.waitIdle();
        const QStringList texts = h.texts();
        QVERIFY2(!texts.contains(QStringLiteral("لا توجد نسخ محفوظة")), qPrintable(texts.join(" | ")));
        QVERIFY2(!texts.contains(QStringLiteral("لا توجد إحصائيات محفوظة")), qPrintable(texts.join(" | ")));
        QCOMPARE(texts.filter(QRegularExpression(QStringLiteral("^❌ تعذّر تحميل النسخ المحفوظة: "))).size(), 1);
        QCOMPARE(texts.filter(QRegularExpression(QStringLiteral("^❌ تعذّر تحميل الإحصائيات المحفوظة: "))).size(), 1);

        proxy.stopFailing();
        QTest::mouseClick(h.screen->findChild<QPushButton*>("retrySnapshots"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(h.screen->findChild<QWidget*>("snapshotLine"), 15000);
        QTest::mouseClick(h.screen->findChild<QPushButton*>("retryStatistics"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(h.texts().contains(QStringLiteral("لا توجد إحصائيات محفوظة")), 15000);
        QVERIFY(!h.screen->findChild<QPushButton*>("retrySnapshots"));
    }

    // A copy's name of 200 letters without a space keeps the screen as wide as before: the line ends in
    // "…", and its tooltip holds the whole name.
    void longCopyNameKeepsTheWidth()
    {
        const OwnerSession o(m_backend);
        const QString name = QString(200, QChar(0x0628));
        o.insertOne("schedule_snapshots", Json{{"name", name.toStdString()}, {"schedule_version", 1},
                                               {"snapshot_data", Json::array()}, {"is_backup", false}});
        Harness h(o);
        auto* line = h.screen->findChild<QLabel*>("snapshotName");
        QVERIFY(line);
        QCOMPARE(line->toolTip(), textdir::isolated(name));
        QVERIFY2(line->text().contains(QChar(0x2026)), qPrintable(line->text()));
        QVERIFY2(h.screen->minimumSizeHint().width() < 700, qPrintable(QString::number(h.screen->minimumSizeHint().width())));
        QVERIFY(h.screen->width() <= h.window.width() - h.outside->width());
        for (QScrollBar* bar : h.screen->findChildren<QScrollBar*>())
            if (bar->orientation() == Qt::Horizontal)
                QVERIFY(!bar->isVisible());
    }
};

TAVRO_TEST_MAIN(TestStatisticsScreen)
#include "test_statistics_screen.moc"
