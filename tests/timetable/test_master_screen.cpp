// The master timetable screen against tavro-backend: the grid model's shape and cells, carry colours,
// the tap road, undo, the overlay cards and the swap dialog.
#include "backend_test_session.h"
#include "logic/classes_provider.h"
#include "logic/schedule_refresh_notifier.h"
#include "logic/subjects_provider.h"
#include "logic/teachers_provider.h"
#include "platform/confirm_dialog.h"
#include "platform/message_bar.h"
#include "ui/screens/master_timetable_screen.h"
#include "ui/timetable/master_grid_model.h"
#include "ui/timetable/timetable_cell.h"
#include "ui/timetable/timetable_grid_view.h"
#include "ui/timetable/timetable_overlay_layer.h"
#include "ui/timetable/timetable_screen_prompts.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

std::string s(const QString& t) { return t.toStdString(); }

Json slotRow(const QString& lesson, int day, int period) {
    Json r = Json::object();
    r["lesson_id"] = s(lesson);
    r["day_index"] = day;
    r["period_index"] = period;
    r["schedule_version"] = 1;
    r["is_locked"] = false;
    return r;
}

struct Screen {
    Screen(BackendClient& client, const QString& schoolId)
        : teachers(&client), subjects(&client), classes(&client),
          screen(schoolId, MasterTimetableServices{&client, &teachers, &subjects, &classes, &refresh}) {
        screen.resize(1400, 800);
        screen.setLayoutDirection(Qt::RightToLeft);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().isLoading(), 20000);
    }
    TeachersProvider teachers;
    SubjectsProvider subjects;
    ClassesProvider classes;
    ScheduleRefreshNotifier refresh;
    MasterTimetableScreen screen;
};

}  // namespace

class TestMasterScreen : public QObject {
    Q_OBJECT

    const TestBackend _backend = TestBackend::fromEnv();

private slots:
    // A school of 5 days × 7 periods: teacher A (target 2) with a double and a single, B away on
    // Monday period 1 for "اجتماع" and on Monday period 2 without a reason, one vacant lesson.
    void gridAndCarry() {
        const OwnerSession o(_backend);
        o.patch("schools", "id=eq." + o.schoolId(),
                Json{{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})},
                     {"periods_count", 7}});
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString a = o.teacher("أحمد", Json{{"target_periods_per_week", 2}});
        const QString b = o.teacher("بشير", Json{{"unavailable_slots", Json::parse(R"({"الاثنين": {"1": "اجتماع", "2": null}})")}});
        const QString dbl = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"duration", 2}, {"class_ids", Json::array({s(cls)})}});
        const QString one = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(cls)})}});
        const QString vacant = o.lesson(subject, 1, Json{{"teacher_id", nullptr}, {"class_ids", Json::array({"c9"})}});
        o.insert("schedule_slots", Json::array({slotRow(dbl, 0, 2), slotRow(dbl, 0, 3), slotRow(one, 2, 0),
                                                slotRow(vacant, 4, 6)}));
        Screen ui(o.client(), o.schoolId());
        MasterGridModel& model = ui.screen.model();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        QCOMPARE(model.columnCount(), 2 + 35);
        QCOMPARE(model.dayOf(2 + 9), 1);
        QCOMPARE(model.periodOf(2 + 9), 2);
        QCOMPARE(model.headerData(2 + 9, Qt::Horizontal).toString(), QStringLiteral("3"));
        QCOMPARE(model.headerData(2 + 7, Qt::Horizontal, TimetableHeaderDayRole).toString(), QStringLiteral("الاثنين"));
        QVERIFY(model.headerData(2 + 8, Qt::Horizontal, TimetableHeaderDayRole).toString().isEmpty());
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("المعلم"));

        // Rows: the provider's teachers, then the vacant row with 0; A has 3 of target 2: red.
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.teacherAt(2).id, kUnassignedTeacherId);
        QCOMPARE(model.index(2, 1).data(TimetableQuotaRole).toInt(), 0);
        QCOMPARE(model.index(0, 1).data(TimetableQuotaRole).toInt(), 3);
        QCOMPARE(model.index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(0xD3, 0x2F, 0x2F));
        QCOMPARE(model.index(1, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

        // The double: its second period looks the same but is no drag source.
        const auto first = model.index(0, model.columnOf(0, 2)).data(TimetableCellRole).value<TimetableCell>();
        const auto second = model.index(0, model.columnOf(0, 3)).data(TimetableCellRole).value<TimetableCell>();
        QCOMPARE(first.content, TimetableCell::Content::Block);
        QCOMPARE(second.classNames, QStringList{"الأول أ"});
        QVERIFY(first.blockStart && !second.blockStart);
        QVERIFY(ui.screen.grid().isDraggable(model.index(0, model.columnOf(0, 2))));
        QVERIFY(!ui.screen.grid().isDraggable(model.index(0, model.columnOf(0, 3))));
        // Unavailable cells: tooltips with and without a reason.
        QCOMPARE(model.index(1, model.columnOf(1, 1)).data(Qt::ToolTipRole).toString(), QStringLiteral("مقفلة: اجتماع"));
        QCOMPARE(model.index(1, model.columnOf(1, 2)).data(Qt::ToolTipRole).toString(), QStringLiteral("مقفلة"));

        // A tap on the single carries it: A's free cells turn green with the blue frame; B's row is no
        // place for it (another teacher).
        ui.screen.tapCell(model.index(0, model.columnOf(2, 0)));
        QVERIFY(ui.screen.state().carriedLesson());
        const auto free = model.index(0, model.columnOf(3, 3)).data(TimetableCellRole).value<TimetableCell>();
        QVERIFY(free.markedFree && free.carryFrame);
        QCOMPARE(free.background, QColor(0x69, 0xF0, 0xAE, 128));
        QCOMPARE(free.periodNumber, 4);
        const auto other = model.index(1, model.columnOf(3, 3)).data(TimetableCellRole).value<TimetableCell>();
        QVERIFY(!other.markedFree && !other.carryFrame && !other.background.isValid());
        // Placed by a tap; undo by Ctrl+Z brings it back.
        ui.screen.tapCell(model.index(0, model.columnOf(3, 3)));
        QCOMPARE(ui.screen.state().editor()._findSlot(a, 3, 3)->lessonId, one);
        QVERIFY(!ui.screen.state().carriedLesson());
        QVERIFY(ui.screen.findChild<QToolButton*>("undoButton")->isEnabled());
        QVERIFY(ui.screen.hasUnsavedChanges());
        QTest::keyClick(&ui.screen, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(ui.screen.state().editor()._findSlot(a, 2, 0));
        QVERIFY(!ui.screen.hasUnsavedChanges());
        QVERIFY(!ui.screen.findChild<QToolButton*>("undoButton")->isEnabled());

        // A carried double at the last period: refused, carry mode stays.
        ui.screen.tapCell(model.index(0, model.columnOf(0, 2)));
        ui.screen.tapCell(model.index(0, model.columnOf(4, 6)));
        QCOMPARE(MessageBar::of(&ui.screen)->current().text, QStringLiteral("هذا المكان غير متاح للحصة المحمولة"));
        QVERIFY(ui.screen.state().carriedLesson());
        QTest::keyClick(&ui.screen, Qt::Key_Escape);
        QVERIFY(!ui.screen.state().carriedLesson());

        // Scrolling to an unknown teacher does nothing; the refresh reloads without asking.
        ui.screen._scrollToTeacherRow("nobody");
        QSignalSpy loaded(&ui.screen.state(), &MasterTimetableState::loadFinished);
        ui.screen.findChild<QToolButton*>("refreshButton")->click();
        QVERIFY(loaded.wait(20000));
    }

    // The overlay cards and the swap dialog as the user sees them.
    void overlayAndDialogs() {
        QWidget host;
        host.setLayoutDirection(Qt::RightToLeft);
        host.resize(800, 500);
        TimetableOverlayLayer layer(&host);
        host.show();
        QVERIFY(!layer.hideHoverMenu());  // nothing shown: nothing repainted
        layer.showHoverMenu(QPoint(300, 100), QStringLiteral("أحمد - (الأول أ) : الاثنين - 3"));
        QVERIFY(layer.isHoverMenuShown());
        QVERIFY(layer.hoverMenuRect().width() <= TimetableOverlayLayer::kMaxWidth);
        QVERIFY(layer.rect().contains(layer.hoverMenuRect()));
        layer.showLessonInfo(QPoint(790, 490), QStringLiteral("رياضيات"), QStringLiteral("أحمد - (الأول أ) : الأحد - 1"));
        QVERIFY(layer.rect().contains(layer.lessonInfoRect()));  // kept inside at the corner
        QVERIFY(layer.hideHoverMenu());

        ScreenTimetablePrompts prompts(&host);
        SwapDialogInfo info;
        info.subjectName = QStringLiteral("علوم");
        info.busyMessage = QStringLiteral("تعارض: الفصل مشغول مع (سعيد)!");
        QString answer = QStringLiteral("unset");
        auto ask = [&]() -> QCoro::Task<> { answer = co_await prompts.chooseSwapAction(info); };
        ask();
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = host.findChild<ConfirmDialog*>("swapDialog")));
        QCOMPARE(dialog->findChild<QLabel*>("swapReason")->text(),
                 QStringLiteral("لا يمكن التبديل: تعارض: الفصل مشغول مع (سعيد)!"));
        QVERIFY(!dialog->button(QStringLiteral("تبديل أماكن"))->isEnabled());
        static_cast<QPushButton*>(dialog->button(QStringLiteral("استبدال وطرد")))->click();
        QTRY_COMPARE(answer, QStringLiteral("kick"));
    }
};

QTEST_MAIN(TestMasterScreen)
#include "test_master_screen.moc"
