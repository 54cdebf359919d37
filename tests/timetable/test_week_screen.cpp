// The teacher and class timetable screens against tavro-backend: their pages, the list's counts and
// colours, the grid cells and carry colours, the cards and the store, Escape, and choosing another
// teacher in the middle of edits.
#include "ui/shell/screen_inputs.h"
#include "ui/widgets/message_bar.h"
#include "ui/timetable/week_timetable_screen.h"
#include "ui/timetable/timetable_overlay_layer.h"
#include "ui/timetable/timetable_cell.h"
#include "ui/timetable/timetable_grid_view.h"
#include "ui/timetable/week_grid_model.h"
#include "ui/timetable/week_list.h"
#include "ui/timetable/store_card_delegate.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/confirm_dialog.h"
#include "timetable_backend_fixture.h"
#include "messages_move_nothing.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QHelpEvent>
#include <QToolTip>
#include "test_main.h"
#include "ui/timetable/master_grid_model.h"

namespace test_week_screen {

namespace {

struct Screen : TimetableProviders {
    Screen(BackendClient& client, const QString& schoolId, WeekView view)
        : TimetableProviders(client), screen(view, schoolId, timetableScreenInputs(services)) {
        screen.resize(1500, 900);
        screen.setLayoutDirection(Qt::RightToLeft);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().isLoading(), 20000);
    }
    TimetableCell cell(int day, int period) {
        return screen.model().index(day, period).data(TimetableCellRole).value<TimetableCell>();
    }
    WeekListRow row(int r) { return screen.listModel().rowAt(r); }
    QString visiblePage() {
        for (QWidget* w : screen.findChildren<QLabel*>())
            if (w->isVisible() && (w->objectName() == "emptyText" || w->objectName() == "nothingSelected"))
                return static_cast<QLabel*>(w)->text();
        return {};
    }
    WeekTimetableScreen screen;
};

}  // namespace

class TestWeekScreen : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Alternating-week cards: A teaches c1 (X) and c2 (Y) at Sunday period 1; Y is kept aside by the
    // load. Class c2's grid shows it there, busy and marked kept aside, not a card to move; A's grid
    // shows it once X has moved away.
    void keptAsideDrawnBusy() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject();
        const QString c1 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}, {"display_order", 1}}));
        const QString c2 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الثاني"}, {"display_order", 2}}));
        const QString a = o.teacher("أحمد");
        const QString x = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(c1)})}});
        const QString y = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(c2)})}});
        o.insert("schedule_slots", Json::array({slotRow(x, 0, 0), slotRow(y, 0, 0)}));

        // Which of the two the load keeps aside follows the stored order: each class shows its own,
        // busy, and exactly one of them marked kept aside and not draggable.
        Screen classes(o.client(), o.schoolId(), WeekView::Classes);
        int keptAside = 0;
        for (const QString& c : {c1, c2}) {
            classes.screen.state().setSelectedId(c);
            const TimetableCell busy = classes.cell(0, 0);
            QCOMPARE(busy.content, TimetableCell::Content::Block);
            QCOMPARE(busy.classNames, QStringList{"أحمد"});
            QCOMPARE(classes.screen.state()._assignedPeriodCountForClass(c), 1);
            if (busy.keptAside) {
                ++keptAside;
                QVERIFY(!classes.screen.grid().isDraggable(classes.screen.model().index(0, 0)));
                QVERIFY(classes.screen.model().index(0, 0).data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("حصة مخزنة")));
            }
        }
        QCOMPARE(keptAside, 1);

        Screen teachers(o.client(), o.schoolId(), WeekView::Teachers);
        teachers.screen.state().setSelectedId(a);
        QVERIFY(!teachers.cell(0, 0).keptAside);  // X shows
        teachers.screen.state()._handleDropOnGrid(1, teachers.screen.state().cardPayload(
                                                         *teachers.screen.model().entryAt(0, 0), 0, 0), 0, a);
        const TimetableCell left = teachers.cell(0, 0);
        QCOMPARE(left.content, TimetableCell::Content::Block);
        QVERIFY(left.keptAside);
        QCOMPARE(left.classNames.size(), 1);
        QVERIFY(!teachers.screen.grid().isDraggable(teachers.screen.model().index(0, 0)));
    }

    // A placed lesson without a teacher is named in the class's week as the master names its row.
    void vacantLessonNamedAsOnTheMaster() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "10-B"}}));
        const QString vacant = o.lesson(o.subject(), 1, Json{{"teacher_id", nullptr}, {"class_ids", Json::array({s(cls)})}});
        o.insert("schedule_slots", Json::array({slotRow(vacant, 0, 0)}));
        Screen ui(o.client(), o.schoolId(), WeekView::Classes);
        ui.screen.state().setSelectedId(cls);
        QCOMPARE(ui.cell(0, 0).content, TimetableCell::Content::Block);
        QCOMPARE(ui.cell(0, 0).classNames, QStringList{MasterGridModel::vacantRowTeacher().name});
    }

    // Carry mode and the conflict question end together: Escape on the question, reached by a tap or by a
    // drop of the carried lesson, leaves nothing carried (one Escape, as on the master).
    void escapeOnTheConflictEndsTheCarry() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject();
        const QString c = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}}));
        const QString a = o.teacher("أحمد");
        const QString b = o.teacher("بشير");
        const QString x = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(c)})}});
        const QString y = o.lesson(subject, 1, Json{{"teacher_id", s(b)}, {"class_ids", Json::array({s(c)})}});
        o.insert("schedule_slots", Json::array({slotRow(x, 0, 0), slotRow(y, 1, 0)}));
        Screen ui(o.client(), o.schoolId(), WeekView::Teachers);
        WeekTimetableState& st = ui.screen.state();
        st.setSelectedId(b);
        const QModelIndex clash = ui.screen.model().index(0, 0);  // the class has A's lesson there
        for (const bool byDrop : {false, true}) {
            const DraggableLessonData carried = st.cardPayload(*ui.screen.model().entryAt(1, 0), 1, 0);
            st.setCarriedLesson(carried);
            if (byDrop)
                ui.screen.dropOnCell(clash);
            else
                ui.screen.tapCell(clash);
            ConfirmDialog* question = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((question = ui.screen.window()->findChild<ConfirmDialog*>()) && question->isVisible(),
                                     5000);
            const QPointer<ConfirmDialog> asked(question);
            QTest::keyClick(question, Qt::Key_Escape);
            QTRY_VERIFY(!asked);  // closed and let go
            QVERIFY2(!st.carriedLesson(), byDrop ? "drop" : "tap");
        }
        QVERIFY(st.editor()._findSlot(b, 1, 0));
    }

    // A school without teachers or classes says so in each screen.
    void emptySchool() {
        const OwnerSession o(m_backend);
        Screen teachers(o.client(), o.schoolId(), WeekView::Teachers);
        QCOMPARE(teachers.visiblePage(), QStringLiteral("لا يوجد معلمين في النظام"));
        QVERIFY(!teachers.screen.saveButton().isVisible());
        Screen classes(o.client(), o.schoolId(), WeekView::Classes);
        QCOMPARE(classes.visiblePage(), QStringLiteral("لا توجد فصول في النظام"));
    }

    // The teacher screen: A (target 2) with a double of a partnered lesson and a single on Sunday
    // period 3, B is the partner and away on Monday 1 ("اجتماع", under a day key with a trailing space
    // that the lock reason reads as Monday too); a lesson of A stands on an unavailable
    // slot of A (Tuesday 0). Timings for period 1 only (period 2 empty).
    // By keyboard alone, in both weeks: Tab reaches the list (the screen itself is no stop) and leaves
    // it; its current row shows; Down, Up, Home and End choose the row they reach; Enter and Space
    // choose the current row.
    void listByKeyboard_data() {
        QTest::addColumn<bool>("teachers");
        QTest::newRow("teachers") << true;
        QTest::newRow("classes") << false;
    }
    void listByKeyboard() {
        QFETCH(bool, teachers);
        const OwnerSession o(m_backend);
        for (const char* name : {"أحمد", "بشير", "جميل"}) {
            if (teachers)
                o.teacher(QString::fromUtf8(name));
            else
                o.insertOne("classes", Json{{"name", name}});
        }
        if (teachers)
            o.insertOne("classes", Json{{"name", "الأول"}});
        else
            o.teacher(QStringLiteral("أحمد"));
        Screen ui(o.client(), o.schoolId(), teachers ? WeekView::Teachers : WeekView::Classes);
        auto* after = new QPushButton(QStringLiteral("after"), &ui.screen);
        after->show();
        ui.screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ui.screen));
        WeekListView& list = ui.screen.list();
        WeekTimetableState& st = ui.screen.state();
        const auto idOf = [&ui](int row) { return std::optional<QString>(ui.row(row).id); };
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QVERIFY2(QApplication::focusWidget(), "nothing has the focus");
            QTest::keyClick(QApplication::focusWidget(), k, m);
        };
        QCOMPARE(st.selectedId(), idOf(0));

        ui.screen.setFocus(Qt::OtherFocusReason);
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &list);
        QCOMPARE(list.currentIndex().row(), 0);
        key(Qt::Key_Down);
        QCOMPARE(st.selectedId(), idOf(1));
        key(Qt::Key_Down);
        key(Qt::Key_Up);
        QCOMPARE(st.selectedId(), idOf(1));
        key(Qt::Key_End);
        QCOMPARE(st.selectedId(), idOf(2));
        key(Qt::Key_Home);
        QCOMPARE(st.selectedId(), idOf(0));
        for (const Qt::Key choosing : {Qt::Key_Return, Qt::Key_Space}) {
            // A current row that is not the week shown: the key chooses it.
            list.selectionModel()->setCurrentIndex(ui.screen.listModel().index(2), QItemSelectionModel::NoUpdate);
            key(choosing);
            QCOMPARE(st.selectedId(), idOf(2));
            st.setSelectedId(*idOf(0));
            QCOMPARE(list.currentIndex().row(), 0);
        }

        const QRect row = list.visualRect(ui.screen.listModel().index(0));
        const QImage focused = list.viewport()->grab(row).toImage();
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            list.grab().save(QStringLiteral("%1/week-list-%2.png").arg(folder, QTest::currentDataTag()));
        key(Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != &list);
        QVERIFY(ui.screen.isAncestorOf(QApplication::focusWidget()));
        QVERIFY2(list.viewport()->grab(row).toImage() != focused, "the current row looks the same with and without focus");
    }

    void teacherScreen() {
        const OwnerSession o(m_backend);
        o.patch("schools", "id=eq." + o.schoolId(),
                Json{{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})},
                     {"periods_count", 7},
                     {"periods_timings", Json{{"1", "07:30 - 08:15"}, {"2", ""}}}});
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString a = o.teacher("أحمد", Json{{"target_periods_per_week", 3},
                                               {"unavailable_slots", Json::parse(R"({"الثلاثاء": {"0": null}})")}});
        const QString b = o.teacher("بشير", Json{{"unavailable_slots", Json::parse(R"({"الاثنين ": {"1": "اجتماع"}})")}});
        auto lesson = [&](Json extra) {
            extra["class_ids"] = Json::array({s(cls)});
            return o.lesson(subject, 1, extra);
        };
        const QString partnered = lesson(Json{{"teacher_id", s(a)}, {"duration", 2}, {"partner_teacher_id", s(b)}});
        const QString single = lesson(Json{{"teacher_id", s(a)}, {"periods_count", 3}});
        o.insert("schedule_slots", Json::array({slotRow(partnered, 0, 0), slotRow(partnered, 0, 1),
                                                slotRow(single, 0, 3), slotRow(single, 2, 0)}));
        Screen ui(o.client(), o.schoolId(), WeekView::Teachers);
        QAbstractItemModelTester tester(&ui.screen.model());
        QAbstractItemModelTester listTester(&ui.screen.listModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester storeTester(&ui.screen.storeModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        WeekTimetableState& st = ui.screen.state();

        // The first teacher, the save button enabled before any edit.
        QCOMPARE(st.selectedId(), std::optional<QString>(a));
        QVERIFY(ui.screen.saveButton().isVisible());
        QVERIFY(ui.screen.saveButton().isEnabled());
        // A message does not hide the floating save button for as long as it stands.
        MessageBar::success(&ui.screen, QStringLiteral("تم الحفظ بنجاح"));
        const QWidget& save = ui.screen.saveButton();
        QVERIFY(!MessageBar::of(&ui.screen)->geometry().intersects(
            QRect(save.mapTo(save.window(), QPoint(0, 0)), save.size())));
        MessageBar::of(&ui.screen)->dismiss();
        // Quota: 4 placed over a target of 3 (the entry on the unavailable slot counts): red; the
        // partner's views are not counted in B's row.
        QCOMPARE(ui.row(0).count, 4);
        QVERIFY(ui.row(0).countOver);
        QCOMPARE(ui.row(1).count, 0);
        QVERIFY(!ui.row(1).countOver);
        // Header: the dark row, timing under the number, none for an empty one.
        QVERIFY(static_cast<TimetableHeaderView*>(ui.screen.grid().horizontalHeader())->isDark());
        QCOMPARE(ui.screen.model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("1"));
        QCOMPARE(ui.screen.model().headerData(0, Qt::Horizontal, TimetableHeaderTimingRole).toString(),
                 QStringLiteral("07:30 - 08:15"));
        QCOMPARE(ui.screen.model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("2"));
        QVERIFY(ui.screen.model().headerData(1, Qt::Horizontal, TimetableHeaderTimingRole).toString().isEmpty());
        // The padlock's hint by where the pointer rests: what a tap on it does; none over the name.
        auto hintAt = [&](int fromStart) {
            QToolTip::hideText();  // hidden after a short delay: wait, so that no earlier hint is read
            (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
            QListView* list = ui.screen.findChild<QListView*>("weekList");
            const QRect row = list->visualRect(list->model()->index(0, 0));
            const QPoint at(row.right() - fromStart, row.center().y());
            QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(hintAt(10), QStringLiteral("قفل الجدول (لا يتأثر بالتوليد)"));
        QCOMPARE(hintAt(100), QString());
        QCOMPARE(ui.screen.model().headerData(1, Qt::Vertical).toString(), QStringLiteral("الاثنين"));
        // The entry on Tuesday 0 is hidden by the unavailable cell; the placed card shows the subject.
        QCOMPARE(ui.cell(2, 0).content, TimetableCell::Content::Locked);
        QCOMPARE(ui.cell(0, 3).content, TimetableCell::Content::Block);
        QCOMPARE(ui.cell(0, 3).title, QStringLiteral("رياضيات"));
        QCOMPARE(ui.cell(0, 3).classNames, QStringList{"الأول أ"});
        // Its lesson card goes as soon as the grid scrolls under it, sideways as well as down.
        if (ui.screen._canShowOverlay()) {
            const QModelIndex placed = ui.screen.model().index(0, 3);
            for (QScrollBar* bar : {ui.screen.grid().horizontalScrollBar(), ui.screen.grid().verticalScrollBar()}) {
                ui.screen.pointerOverCell(placed, QPoint(200, 200));
                QVERIFY(ui.screen.overlay().isLessonInfoShown());
                bar->setRange(0, 400);
                bar->setValue(bar->value() == 0 ? 40 : 0);
                QVERIFY(!ui.screen.overlay().isLessonInfoShown());
                bar->setValue(0);
            }
        }
        // A's store: the single with 2 of 3 placed; nothing of B's.
        QCOMPARE(ui.screen.storeModel().rowCount(), 1);

        // B: the partner views show in his grid and his store stays empty; his unavailable cell says why.
        st.setSelectedId(b);
        QCOMPARE(ui.cell(0, 1).content, TimetableCell::Content::Block);
        QCOMPARE(ui.screen.storeModel().rowCount(), 0);
        QCOMPARE(ui.cell(1, 1).lockReason, std::optional<QString>("اجتماع"));
        QCOMPARE(ui.screen.model().index(1, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("مقفلة: اجتماع"));

        // Back to A: a tap on the second cell of the double carries the block from its first period;
        // choosing B keeps the carried lesson, the edits and the flag.
        st.setSelectedId(a);
        ui.screen.tapCell(ui.screen.model().index(0, 1));
        QVERIFY(st.carriedLesson());
        QCOMPARE(st.carriedLesson()->sourcePeriod, std::optional<int>(0));
        // Carry colours: a free cell where the double fits is green and framed; the last period is not
        // framed (no next period); Wednesday 0 and 1 are free for A and B.
        QVERIFY(ui.cell(3, 0).carryFrame);
        QVERIFY(ui.cell(3, 0).markedFree);
        QVERIFY(!ui.cell(3, 6).carryFrame);
        ui.screen.tapCell(ui.screen.model().index(3, 0));
        QVERIFY(!st.carriedLesson());
        QVERIFY(st.hasUnsavedChanges());
        QCOMPARE(ui.cell(3, 1).content, TimetableCell::Content::Block);
        ui.screen.tapCell(ui.screen.model().index(0, 3));
        QVERIFY(st.carriedLesson());
        st.setSelectedId(b);
        QVERIFY(st.carriedLesson());
        QVERIFY(st.hasUnsavedChanges());
        QVERIFY(st.editor()._findSlot(a, 3, 1));

        // Escape ends carry mode with "تم الإلغاء ❌"; without a carried lesson it changes nothing.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&ui.screen, &esc);
        QVERIFY(!st.carriedLesson());
        QCOMPARE(MessageBar::of(&ui.screen)->current().text, QStringLiteral("تم الإلغاء ❌"));
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&ui.screen, &again);
        QVERIFY(!st.carriedLesson());
    }

    // The carried double taken to the cell before it, over its own second period: the cell takes it
    // (framed, free) and the tap moves it there. A tap whose block meets another lesson's cell says why
    // nothing happens, and the lesson stays carried.
    void carriedBlockOverItsOwnPlace() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString a = o.teacher("أحمد");
        auto lesson = [&](int duration) {
            return o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(cls)})},
                                             {"duration", duration}});
        };
        const QString dbl = lesson(2), single = lesson(1);
        o.insert("schedule_slots", Json::array({slotRow(dbl, 0, 1), slotRow(dbl, 0, 2), slotRow(single, 0, 5)}));
        Screen ui(o.client(), o.schoolId(), WeekView::Teachers);
        WeekTimetableState& st = ui.screen.state();
        QCOMPARE(st.selectedId(), std::optional<QString>(a));

        ui.screen.tapCell(ui.screen.model().index(0, 2));
        QCOMPARE(st.carriedLesson()->sourcePeriod, std::optional<int>(1));
        QVERIFY(ui.cell(0, 0).carryFrame);
        QVERIFY(ui.cell(0, 0).markedFree);
        ui.screen.tapCell(ui.screen.model().index(0, 0));
        QVERIFY(!st.carriedLesson());
        QCOMPARE(QStringList({cellAt(st.editor(), a, 0, 0), cellAt(st.editor(), a, 0, 1), cellAt(st.editor(), a, 0, 2)}),
                 QStringList({dbl, dbl, ""}));
        QVERIFY(st.hasUnsavedChanges());

        ui.screen.tapCell(ui.screen.model().index(0, 1));
        QVERIFY(st.carriedLesson());
        ui.screen.tapCell(ui.screen.model().index(0, 4));  // 4–5: the single stands at 5
        QCOMPARE(MessageBar::of(&ui.screen)->current().text, QStringLiteral("هذا المكان غير متاح للحصة المحمولة"));
        QVERIFY(st.carriedLesson());
        QCOMPARE(cellAt(st.editor(), a, 0, 4), QString());
    }

    // A message shown at the bottom and gone again moves neither the save button nor the grid, and lies
    // beside the button, not over it.
    void messagesMoveNothing() {
        const OwnerSession o(m_backend);
        o.teacher("أحمد");
        o.insertOne("classes", Json{{"name", "الأول أ"}});
        for (WeekView view : {WeekView::Teachers, WeekView::Classes}) {
            TimetableProviders providers(o.client());
            auto* screen = new WeekTimetableScreen(view, o.schoolId(), timetableScreenInputs(providers.services));
            HostWindow host(screen);
            QTRY_VERIFY_WITH_TIMEOUT(!screen->state().isLoading(), 20000);
            QTRY_VERIFY(screen->saveButton().isVisible());
            checkMessagesMoveNothing(screen, {&screen->saveButton(), &screen->grid()}, {&screen->saveButton()});
        }
    }

    // After a save the button reads its whole label again: it is laid out for "حفظ التعديلات", not
    // for the narrower busy label it had while the save ran.
    void saveButtonFitsItsLabelAfterASave() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString a = o.teacher("أحمد");
        const QString single =
            o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(cls)})}});
        o.insert("schedule_slots", Json::array({slotRow(single, 0, 0)}));
        for (WeekView view : {WeekView::Teachers, WeekView::Classes}) {
            Screen ui(o.client(), o.schoolId(), view);
            BusyButton& save = ui.screen.saveButton();
            QTest::mouseClick(&save, Qt::LeftButton);
            QTRY_VERIFY(!ui.screen.state().isSaving());
            QCOMPARE(save.text(), QStringLiteral("حفظ التعديلات"));
            QVERIFY2(save.width() >= save.sizeHint().width(),
                     qPrintable(QStringLiteral("%1 < %2").arg(save.width()).arg(save.sizeHint().width())));
        }
    }

    // The class screen: a vacant lesson of the class is accepted nowhere; a double is refused at the
    // last period; in carry mode an empty cell with a class conflict is red and framed. The card of a
    // subject with an unreadable colour takes the placeholder colour; a vacant lesson's store card
    // reads "غير محدد".
    void classScreen() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject();
        const QString badColour = OwnerSession::idOf(o.insertOne("subjects", Json{{"name", "علوم"}, {"default_color", "red"}}));
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString a = o.teacher("أحمد");
        const QString b = o.teacher("بشير");
        auto lesson = [&](const QString& subj, Json extra) {
            extra["class_ids"] = Json::array({s(cls)});
            return o.lesson(subj, 1, extra);
        };
        const QString vacant = lesson(subject, Json{{"teacher_id", nullptr}});
        const QString dbl = lesson(subject, Json{{"teacher_id", s(a)}, {"duration", 2}});
        const QString other = lesson(badColour, Json{{"teacher_id", s(b)}});
        o.insert("schedule_slots", Json::array({slotRow(other, 1, 1)}));
        Screen ui(o.client(), o.schoolId(), WeekView::Classes);
        QAbstractItemModelTester tester(&ui.screen.model());
        QAbstractItemModelTester listTester(&ui.screen.listModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester storeTester(&ui.screen.storeModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        WeekTimetableState& st = ui.screen.state();
        QCOMPARE(st.selectedId(), std::optional<QString>(cls));
        QCOMPARE(ui.row(0).count, 1);
        // The occupant's card names its teacher, in the placeholder colour for the colour "red".
        QCOMPARE(ui.cell(1, 1).classNames, QStringList{"بشير"});
        QCOMPARE(ui.cell(1, 1).blockColor, QColor(0xFF, 0x57, 0x33));

        const Lesson* vacantLesson = st.lessonById(vacant);
        const Lesson* dblLesson = st.lessonById(dbl);
        QVERIFY(vacantLesson && dblLesson);
        for (int d = 0; d < 5; ++d)
            for (int p = 0; p < 7; ++p)
                QVERIFY(!ui.screen.model().accepts(d, p, *vacantLesson));
        QVERIFY(!ui.screen.model().accepts(0, 6, *dblLesson));
        QVERIFY(ui.screen.model().accepts(0, 5, *dblLesson));

        // Carry the double: Monday 0 meets the class's lesson in period 1: red and framed.
        st.setCarriedLesson(DraggableLessonData{*dblLesson, {}, {}, {}});
        const TimetableCell conflict = ui.cell(1, 0);
        QVERIFY(conflict.carryFrame);
        QCOMPARE(conflict.background.rgb(), QColor(0xF4, 0x43, 0x36).rgb());
        QVERIFY(!conflict.markedFree);
        // The cursor badge names the carried lesson and, over the clash, the conflict; it goes with the carry.
        if (ui.screen._canShowOverlay()) {
            const QModelIndex clash = ui.screen.model().index(1, 1);
            ui.screen.pointerOverCell(clash, QPoint(200, 200));
            QVERIFY(ui.screen.overlay().isCursorBadgeShown());
            QVERIFY(!ui.screen.overlay().cursorBadgeLine().isEmpty());
            // Leaving the grid hides it (it does not stay at the grid's corner); over the title strip it
            // follows the pointer again.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(ui.screen.grid().viewport(), &leave);
            QVERIFY(!ui.screen.overlay().isCursorBadgeShown());
            QWidget* title = ui.screen.findChild<QWidget*>("weekTitle");
            QMouseEvent overTitle(QEvent::MouseMove, QPointF(200, 10), title->mapToGlobal(QPointF(200, 10)), Qt::NoButton,
                                  Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(title, &overTitle);
            QVERIFY(ui.screen.overlay().isCursorBadgeShown());
            st.setCarriedLesson(std::nullopt);
            ui.screen.pointerOverCell(clash, QPoint(200, 200));
            QVERIFY(!ui.screen.overlay().isCursorBadgeShown());
            // Dragging the double over Monday 0 names the clash in the hover menu (the overlay is no
            // ancestor of the grid: the corner is mapped through the screen).
            ui.screen.dragOverCell(ui.screen.model().index(1, 0), DraggableLessonData{*dblLesson, {}, {}, {}});
            QVERIFY(ui.screen.overlay().isHoverMenuShown());
            QVERIFY(ui.screen.rect().contains(ui.screen.overlay().hoverMenuRect().topLeft()));
            ui.screen.dragOverCell(QModelIndex(), DraggableLessonData{*dblLesson, {}, {}, {}});
            QVERIFY(!ui.screen.overlay().isHoverMenuShown());
        }
        st.setCarriedLesson(DraggableLessonData{*vacantLesson, {}, {}, {}});
        QVERIFY(!ui.cell(0, 0).carryFrame);
        QVERIFY(!ui.cell(0, 0).background.isValid());
        st.setCarriedLesson(std::nullopt);

        // Store cards: the vacant lesson reads "غير محدد", the lesson with the unreadable colour the
        // store's placeholder.
        QCOMPARE(ui.screen.storeModel().rowCount(), 2);  // B's lesson is placed: not in the store
        // The plan's order of two lessons made in one moment is not fixed: find the vacant one's card.
        const int vacantRow =
            ui.screen.storeModel().cardLines(0).value(1) == QStringLiteral("غير محدد") ? 0 : 1;
        QCOMPARE(ui.screen.storeModel().cardLines(vacantRow), (QStringList{"الأول أ", "غير محدد", "باقي: 1"}));
        QCOMPARE(ui.screen.storeModel().cardLines(1 - vacantRow), (QStringList{"الأول أ", "أحمد", "باقي: 2"}));
        QVERIFY(ui.screen.storePayload(vacantRow));
        QVERIFY(!ui.screen.storePayload(vacantRow)->sourceTeacherId);
    }

    // A school of seven periods at the sizes the screen has beside the extended sidebar in 1280×800 and
    // 1600×1000 windows: every period's column shows whole in the grid, the last one's timing with it
    // ("11:55 - 12:40", not "- 12:40" cut by the grid's edge), in the teachers' and the classes' grids.
    void lastPeriodShowsWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("teachers");
        for (const bool teachers : {true, false}) {
            const char* name = teachers ? "teachers" : "classes";
            QTest::addRow("%s 1280x800", name) << QSize(1280 - 220, 800) << teachers;
            QTest::addRow("%s 1600x1000", name) << QSize(1600 - 220, 1000) << teachers;
        }
    }
    void lastPeriodShowsWhole() {
        QFETCH(QSize, size);
        QFETCH(bool, teachers);
        const WeekView view = teachers ? WeekView::Teachers : WeekView::Classes;
        const OwnerSession o(m_backend);
        const QStringList timings{"07:30 - 08:15", "08:15 - 09:00", "09:00 - 09:45", "10:05 - 10:50",
                                  "10:50 - 11:35", "11:35 - 11:55", "11:55 - 12:40"};
        Json periods = Json::object();
        for (int p = 0; p < timings.size(); ++p)
            periods[std::to_string(p + 1)] = s(timings.at(p));
        o.patch("schools", "id=eq." + o.schoolId(),
                Json{{"work_days", Json::array({"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"})},
                     {"periods_count", 7}, {"periods_timings", periods}});
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString t = o.teacher("أحمد");
        const QString lesson = o.lesson(o.subject(), 1, Json{{"class_ids", Json::array({s(cls)})}, {"teacher_id", s(t)}});
        o.insert("schedule_slots", Json::array({slotRow(lesson, 0, 6)}));
        Screen ui(o.client(), o.schoolId(), view);
        ui.screen.resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(&ui.screen));
        auto* grid = ui.screen.findChild<TimetableGridView*>(QStringLiteral("weekGrid"));
        QVERIFY(grid);
        QTRY_VERIFY(grid->isVisible() && grid->model()->columnCount() == 7);
        QTest::qWait(50);
        auto* header = qobject_cast<TimetableHeaderView*>(grid->horizontalHeader());
        QVERIFY(header);
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            ui.screen.grab().save(QStringLiteral("%1/week-last-period-%2.png").arg(folder, QTest::currentDataTag()));
        const int width = grid->viewport()->width();
        for (int p = 0; p < 7; ++p) {
            const int at = header->sectionViewportPosition(p);
            const QString where = QStringLiteral("period %1 at %2..%3 in %4").arg(p + 1).arg(at).arg(at + header->sectionSize(p)).arg(width);
            QVERIFY2(at >= 0 && at + header->sectionSize(p) <= width, qPrintable(where));
            QVERIFY2(header->sectionSize(p) >= header->darkSectionWidth(p), qPrintable(where));
        }
        const QRect last = grid->visualRect(grid->model()->index(0, 6));
        QVERIFY2(grid->viewport()->rect().contains(last), qPrintable(QStringLiteral("%1,%2").arg(last.left()).arg(last.right())));
    }

    // The class store at the sizes the screen has beside the extended sidebar in 1280×800 and 1600×1000
    // windows: each card is at least as large as the master's (which holds two lines of classes, the
    // teacher and "باقي: N"), and the first line of cards shows whole in the store.
    void classStoreCardsShowWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::addRow("1280x800") << QSize(1280 - 220, 800);
        QTest::addRow("1600x1000") << QSize(1600 - 220, 1000);
    }
    void classStoreCardsShowWhole() {
        QFETCH(QSize, size);
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "Grade 11 (Sci.)"}}));
        const QString t = o.teacher("J. Smith.");
        for (int i = 0; i < 3; ++i)
            o.lesson(subject, 1, Json{{"class_ids", Json::array({s(cls)})}, {"teacher_id", s(t)}});
        Screen ui(o.client(), o.schoolId(), WeekView::Classes);
        ui.screen.resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(&ui.screen));
        auto* store = ui.screen.findChild<QListView*>(QStringLiteral("weekStore"));
        QVERIFY(store);
        QTRY_VERIFY(store->isVisible() && ui.screen.storeModel().rowCount() == 3);
        auto* cards = qobject_cast<StoreCardDelegate*>(store->itemDelegate());
        QVERIFY(cards);
        QTRY_VERIFY(!store->gridSize().isEmpty());
        QVERIFY2(cards->cardSize().width() >= StoreCardDelegate::kDefaultCardSize.width() &&
                     cards->cardSize().height() >= StoreCardDelegate::kDefaultCardSize.height(),
                 qPrintable(QStringLiteral("card %1×%2").arg(cards->cardSize().width()).arg(cards->cardSize().height())));
        for (int row = 0; row < 3; ++row) {
            const QRect r = store->visualRect(ui.screen.storeModel().index(row));
            QVERIFY2(store->viewport()->rect().contains(r), qPrintable(QStringLiteral("card %1 at %2,%3 %4×%5 in %6×%7")
                                                                    .arg(row).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                                                    .arg(store->viewport()->width()).arg(store->viewport()->height())));
        }
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            ui.screen.grab().save(QStringLiteral("%1/class-store-%2.png").arg(folder, QTest::currentDataTag()));
    }
};

}  // namespace test_week_screen

TAVRO_TEST_MAIN(test_week_screen::TestWeekScreen)
#include "test_week_screen.moc"
