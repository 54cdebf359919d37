// The master timetable screen against tavro-backend: the grid model's shape and cells, carry colours,
// the tap road, undo, the overlay cards and the swap dialog; the store, its filter and carry mode's
// chip and cursor badge.
#include "ui/shell/screen_inputs.h"
#include "ui/widgets/text_direction.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/timetable/master_timetable_screen.h"
#include "ui/timetable/master_grid_model.h"
#include "ui/timetable/master_store_model.h"
#include "ui/timetable/store_card_delegate.h"
#include "ui/timetable/store_list_view.h"
#include "ui/timetable/timetable_cell.h"
#include "ui/timetable/timetable_grid_view.h"
#include "ui/timetable/timetable_overlay_layer.h"
#include "ui/timetable/screen_timetable_prompts.h"
#include "timetable_backend_fixture.h"
#include "stored_cells.h"
#include "messages_move_nothing.h"
#include "shown_as_typed.h"
#include "../support/run_task.h"
#include "../support/dialog_answers.h"
#include "ui/widgets/dialog_keys.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QPropertyAnimation>
#include <QMimeData>
#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QStandardItemModel>
#include <QToolButton>
#include <QHelpEvent>
#include <QToolTip>
#include <QUuid>
#include "test_main.h"

namespace {

struct Screen : TimetableProviders {
    Screen(BackendClient& client, const QString& schoolId) : TimetableProviders(client), screen(schoolId, timetableScreenInputs(services)) {
        screen.resize(1400, 800);
        screen.setLayoutDirection(Qt::RightToLeft);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().isLoading(), 20000);
    }
    MasterTimetableScreen screen;
};

}  // namespace

class TestMasterScreen : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // A school of 5 days × 7 periods: teacher A (target 2) with a double and a single, B away on
    // Monday period 1 for "اجتماع" and on Monday period 2 without a reason (stored under a day key with a
    // trailing space, which the grid's lock reason reads as Monday too), one vacant lesson.
    void gridAndCarry() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString a = o.teacher("أحمد", Json{{"target_periods_per_week", 2}});
        const QString b = o.teacher("بشير", Json{{"unavailable_slots", Json::parse(R"({"الاثنين ": {"1": "اجتماع", "2": null}})")}});
        const QString dbl = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"duration", 2}, {"class_ids", Json::array({s(cls)})}});
        const QString one = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(cls)})}});
        const QString vacant = o.lesson(subject, 1, Json{{"teacher_id", nullptr}, {"class_ids", Json::array({"c9"})}});
        const QString vacant2 = o.lesson(subject, 1, Json{{"teacher_id", nullptr}, {"class_ids", Json::array({"c8"})}});
        o.insert("schedule_slots", Json::array({slotRow(dbl, 0, 2), slotRow(dbl, 0, 3), slotRow(one, 2, 0),
                                                slotRow(vacant, 4, 6), slotRow(vacant2, 4, 6)}));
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

        // Rows: the provider's teachers, then a vacant row for each vacant lesson of the busiest period,
        // with 0; A has 3 of target 2: red. No warning: nothing was kept out of the grid.
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.teacherAt(2).id, kUnassignedTeacherId);
        QCOMPARE(model.teacherAt(3).name, QStringLiteral("غير محدد 2"));
        QCOMPARE(sorted({model.index(2, model.columnOf(4, 6)).data(Qt::DisplayRole).toString(),
                         model.index(3, model.columnOf(4, 6)).data(Qt::DisplayRole).toString()}),
                 sorted({vacant, vacant2}));
        QVERIFY(!MessageBar::of(&ui.screen)->current().text.startsWith(QStringLiteral("تنبيه")));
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
        QCOMPARE(model.index(1, model.columnOf(1, 1)).data(Qt::ToolTipRole).toString(), QStringLiteral("مقفلة: ") + textdir::isolated(QStringLiteral("اجتماع")));
        QCOMPARE(model.index(1, model.columnOf(1, 2)).data(Qt::ToolTipRole).toString(), QStringLiteral("مقفلة"));

        // A tap on the single carries it: A's free cells turn green with the blue frame; B's row is no
        // place for it (another teacher).
        ui.screen.tapCell(model.index(0, model.columnOf(2, 0)));
        QVERIFY(ui.screen.state().carriedLesson());
        // A tap on a draggable block while carrying carries that block; nothing is dropped on it.
        ui.screen.tapCell(model.index(0, model.columnOf(0, 2)));
        QCOMPARE(ui.screen.state().carriedLesson()->lesson.id, dbl);
        QVERIFY(ui.screen.state().editor().history().isEmpty());
        ui.screen.tapCell(model.index(0, model.columnOf(2, 0)));
        QCOMPARE(ui.screen.state().carriedLesson()->lesson.id, one);
        const auto free = model.index(0, model.columnOf(3, 3)).data(TimetableCellRole).value<TimetableCell>();
        QVERIFY(free.markedFree && free.carryFrame);
        QCOMPARE(free.background, QColor(0xB2, 0xFF, 0x59, 128));  // light green accent at 50 %
        QCOMPARE(free.periodNumber, 4);
        const auto other = model.index(1, model.columnOf(3, 3)).data(TimetableCellRole).value<TimetableCell>();
        QVERIFY(!other.markedFree && !other.carryFrame && !other.background.isValid());
        // Placed by a tap; undo by Ctrl+Z, pressed in the grid, brings it back. Ctrl+Shift+Z (redo
        // elsewhere) and Ctrl+Alt+Z undo nothing.
        ui.screen.tapCell(model.index(0, model.columnOf(3, 3)));
        QCOMPARE(ui.screen.state().editor()._findSlot(a, 3, 3)->lessonId, one);
        QVERIFY(!ui.screen.state().carriedLesson());
        QVERIFY(ui.screen.findChild<QToolButton*>("undoButton")->isEnabled());
        QVERIFY(ui.screen.hasUnsavedChanges());
        QTest::keyClick(&ui.screen.grid(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&ui.screen.grid(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(ui.screen.state().editor().history().size(), 1);
        QCOMPARE(ui.screen.state().editor()._findSlot(a, 3, 3)->lessonId, one);
        // The card of the placed lesson under the pointer goes with the undo that takes the lesson away.
        const QModelIndex moved = model.index(0, model.columnOf(3, 3));
        emit ui.screen.grid().cellHovered(moved, ui.screen.grid().visualRect(moved).center());
        QVERIFY(ui.screen.overlay().isLessonInfoShown());
        QTest::keyClick(&ui.screen.grid(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!ui.screen.overlay().isLessonInfoShown());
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

    // The store and carry mode: cards and their frames, a card's tap, the chip, the cursor badge with
    // its conflict line, the filter heading, and a placed double dropped on the store.
    void storeAndCarry() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject(QStringLiteral("علوم"));
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString a = o.teacher("أحمد"), b = o.teacher("بشير");
        auto lesson = [&](Json extra) {
            if (!extra.contains("class_ids"))
                extra["class_ids"] = Json::array({s(cls)});
            return o.lesson(subject, 1, extra);
        };
        const QString twice = lesson(Json{{"teacher_id", s(a)}, {"periods_count", 2}});  // one of two placed
        const QString dbl = lesson(Json{{"teacher_id", s(a)}, {"duration", 2}});           // placed: not in the store
        const QString ofB = lesson(Json{{"teacher_id", s(b)}});
        const QString vacant = lesson(Json{{"teacher_id", nullptr}, {"class_ids", Json::array()}});
        // Its only class deleted: taught to nobody, neither offered nor counted.
        const QString ofGoneClass = lesson(Json{{"teacher_id", s(a)}, {"class_ids", Json::array({"c9"})}});
        o.insert("schedule_slots", Json::array({slotRow(twice, 1, 0), slotRow(dbl, 0, 2), slotRow(dbl, 0, 3)}));
        Screen ui(o.client(), o.schoolId());
        MasterTimetableScreen& screen = ui.screen;
        MasterStoreModel& store = screen.storeModel();
        MasterTimetableState& state = screen.state();
        QAbstractItemModelTester tester(&store, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto rowOf = [&](const QString& id) {
            for (int r = 0; r < store.rowCount(); ++r)
                if (store.lessonAt(r).id == id)
                    return r;
            return -1;
        };
        auto card = [&](const QString& id) { return store.index(rowOf(id)).data(StoreCardRole).value<StoreCard>(); };
        auto label = [&](const char* name) { return screen.findChild<QLabel*>(name)->text(); };
        auto* chip = screen.findChild<QWidget*>("carryChip");
        auto* filterChip = screen.findChild<QToolButton*>("storeFilterChip");

        QCOMPARE(store.rowCount(), 3);
        QCOMPARE(rowOf(dbl), -1);
        QCOMPARE(rowOf(ofGoneClass), -1);
        QCOMPARE(card(twice).title, QStringLiteral("الأول أ"));
        QCOMPARE(card(twice).subtitle, QStringLiteral("أحمد"));
        QCOMPARE(card(twice).footer, QStringLiteral("باقي: 1"));
        // A vacant lesson without a class: "?" and "غير محدد", framed while nothing is highlighted.
        QCOMPARE(card(vacant).title, QStringLiteral("?"));
        QCOMPARE(card(vacant).subtitle, QStringLiteral("غير محدد"));
        QVERIFY(card(vacant).framed && !card(twice).framed);
        QCOMPARE(label("storeCount"), QStringLiteral("إجمالي الحصص الناقصة: 3 أسطر خطة"));
        QVERIFY(!filterChip->isVisible());

        // The pointer resting on a placed block shows its card (mapped from the grid into the overlay).
        MasterGridModel& grid = screen.model();
        TimetableOverlayLayer& overlay = screen.overlay();
        const QModelIndex placed = grid.index(grid.rowOfTeacher(a), grid.columnOf(0, 2));
        emit screen.grid().cellHovered(placed, screen.grid().visualRect(placed).center());
        QCOMPARE(overlay.lessonInfoSubject(), QStringLiteral("علوم"));
        // The grid scrolling under the card hides it; the same cell hovered again shows it again.
        QScrollBar* rows = screen.grid().verticalScrollBar();
        rows->setRange(0, 400);
        rows->setValue(rows->value() == 0 ? 40 : 0);
        QVERIFY(!overlay.isLessonInfoShown());
        rows->setValue(0);
        emit screen.grid().cellHovered(placed, screen.grid().visualRect(placed).center());
        QCOMPARE(overlay.lessonInfoSubject(), QStringLiteral("علوم"));
        // Sideways too, though the grid shows no bar for it.
        QScrollBar* columns = screen.grid().horizontalScrollBar();
        columns->setRange(0, 400);
        columns->setValue(columns->value() == 0 ? 40 : 0);
        QVERIFY(!overlay.isLessonInfoShown());
        columns->setValue(0);
        emit screen.grid().cellHovered(placed, screen.grid().visualRect(placed).center());
        QCOMPARE(overlay.lessonInfoSubject(), QStringLiteral("علوم"));

        // A tap on A's card: carried, A's row tinted and A's cards framed, the chip shown.
        emit screen.storeList().cardTapped(store.index(rowOf(twice)));
        QCOMPARE(state.carriedLesson()->lesson.id, twice);
        QCOMPARE(state.highlightedTeacherId(), std::optional<QString>(a));
        QVERIFY(card(twice).framed && !card(vacant).framed && !card(ofB).framed);
        QVERIFY(chip->isVisible());
        // Another teacher's card moves the highlight and the frames.
        emit screen.storeList().cardTapped(store.index(rowOf(ofB)));
        QCOMPARE(state.highlightedTeacherId(), std::optional<QString>(b));
        QVERIFY(card(ofB).framed && !card(twice).framed);

        // The cursor badge follows the pointer over the store; over A's double (same class) in B's row
        // it names the conflict; it goes when the pointer leaves.
        QWidget* storeViewport = screen.storeList().viewport();
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), storeViewport->mapToGlobal(QPointF(40, 40)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(storeViewport, &move);
        QVERIFY(overlay.isCursorBadgeShown());
        // Each name isolated, so that Latin names keep their order in the Arabic line.
        const auto iso = [](const QString& name) { return QChar(0x2068) + name + QChar(0x2069); };
        QCOMPARE(overlay.cursorBadgeLine(), iso("علوم") + " - " + iso("بشير") + " - " + QChar(0x2067) + "(" + iso("الأول أ") + ")" + QChar(0x2069));
        QVERIFY(overlay.cursorBadgeConflict().isEmpty());
        const QModelIndex clash = grid.index(grid.rowOfTeacher(b), grid.columnOf(0, 3));
        emit screen.grid().cellHovered(clash, screen.grid().visualRect(clash).center());
        QCOMPARE(overlay.cursorBadgeConflict(), "تعارض: " + iso("علوم") + " - " + iso("أحمد") + " - " + QChar(0x2067) + "(" + iso("الأول أ") + ")" + QChar(0x2069));
        // Leaving the grid hides the badge (it does not stay at the grid's corner) and clears the hint;
        // over the divider between grid and store it follows the pointer again.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(screen.grid().viewport(), &leave);
        QVERIFY(!overlay.isCursorBadgeShown());
        QVERIFY(!state.conflictHint().slot);
        QWidget* divider = screen.findChild<QWidget*>("storeDivider");
        QMouseEvent overDivider(QEvent::MouseMove, QPointF(300, 2), divider->mapToGlobal(QPointF(300, 2)), Qt::NoButton,
                                Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(divider, &overDivider);
        QVERIFY(overlay.isCursorBadgeShown());
        QVERIFY(overlay.cursorBadgeRect().contains(overlay.mapFromGlobal(divider->mapToGlobal(QPoint(300, 2))) + QPoint(16, 16)));
        QApplication::sendEvent(divider, &leave);
        QVERIFY(!overlay.isCursorBadgeShown());

        // The chip's close ends carry mode and keeps the highlight.
        screen.findChild<QToolButton*>("carryChipClose")->click();
        QVERIFY(!state.carriedLesson());
        QCOMPARE(state.highlightedTeacherId(), std::optional<QString>(b));
        QVERIFY(!chip->isVisible());

        // The highlighted row lies pale yellow: its empty cells and its quota, not the other rows'.
        const QImage shot = screen.grid().viewport()->grab().toImage();
        auto colourAt = [&](const QString& teacher, int column) {
            const QRect r = screen.grid().visualRect(grid.index(grid.rowOfTeacher(teacher), column));
            return QColor(shot.pixel(r.topLeft() + QPoint(6, 6)));
        };
        QCOMPARE(colourAt(b, grid.columnOf(2, 3)), QColor(0xFF, 0xFD, 0xE7));
        QCOMPARE(colourAt(b, MasterGridModel::kQuotaColumn), QColor(0xFF, 0xFD, 0xE7));
        QVERIFY(colourAt(a, grid.columnOf(2, 3)) != QColor(0xFF, 0xFD, 0xE7));
        QVERIFY(colourAt(a, MasterGridModel::kQuotaColumn) != QColor(0xFF, 0xFD, 0xE7));
        // The head cell's hints by where the pointer rests: the store filter at the start side, the row
        // menu at the end side, none over the name.
        auto hintAt = [&](int x) {
            QToolTip::hideText();  // hidden after a short delay: wait, so that no earlier hint is read
            (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
            const QRect head = screen.grid().visualRect(grid.index(grid.rowOfTeacher(a), MasterGridModel::kHeadColumn));
            const QPoint at(head.right() - x, head.center().y());
            QHelpEvent help(QEvent::ToolTip, at, screen.grid().viewport()->mapToGlobal(at));
            QApplication::sendEvent(screen.grid().viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QVERIFY(hintAt(10).startsWith(QStringLiteral("فلتر المخزن: يعرض حصص هذا المعلم فقط.")));
        QCOMPARE(hintAt(160), QStringLiteral("قائمة الحصص والمعلم"));
        QCOMPARE(hintAt(80), QString());

        // The filter: on A's row, moved to B's, off again by B's toggle; then the vacant row's filter,
        // which matches nothing and names no teacher.
        auto toggle = [&](const QString& teacher) {
            const QModelIndex head = grid.index(grid.rowOfTeacher(teacher), MasterGridModel::kHeadColumn);
            emit screen.grid().headClicked(head, QPoint(screen.grid().visualRect(head).width() - 10, 30));
        };
        toggle(a);
        QCOMPARE(store.rowCount(), 1);
        QCOMPARE(label("storeCount"), QStringLiteral("معروض 1 من 3 (أسطر خطة ناقصة، فلتر معلم)"));
        QCOMPARE(filterChip->text(), "عرض: " + iso("أحمد"));
        QVERIFY(filterChip->isVisible());
        toggle(b);
        QCOMPARE(filterChip->text(), "عرض: " + iso("بشير"));
        filterChip->click();  // the chip's close clears the filter
        QVERIFY(!state.storeFilterTeacherId());
        QCOMPARE(store.rowCount(), 3);
        toggle(b);
        toggle(b);
        QVERIFY(!state.storeFilterTeacherId());
        state.setStoreFilterTeacherId(kUnassignedTeacherId);
        QCOMPARE(store.rowCount(), 0);
        QCOMPARE(label("storeCount"), QStringLiteral("إجمالي الحصص الناقصة: 3 أسطر خطة"));
        QVERIFY(!filterChip->isVisible());
        state.setStoreFilterTeacherId(std::nullopt);

        // A placed double carried and dropped on the store: both periods leave, one history entry, the
        // card returns and carry mode ends; a store card dropped there changes nothing.
        screen.tapCell(grid.index(grid.rowOfTeacher(a), grid.columnOf(0, 2)));
        QVERIFY(state.carriedLesson());
        const qsizetype history = state.editor().history().size();
        screen.dropOnStore(state.carriedLesson());
        QVERIFY(!state.editor()._findSlot(a, 0, 2) && !state.editor()._findSlot(a, 0, 3));
        QCOMPARE(state.editor().history().size(), history + 1);
        QVERIFY(!state.carriedLesson() && !chip->isVisible());
        QCOMPARE(card(dbl).footer, QStringLiteral("باقي: 2"));
        screen.dropOnStore(DraggableLessonData{store.lessonAt(rowOf(ofB)), std::nullopt, std::nullopt, std::nullopt});
        QCOMPARE(state.editor().history().size(), history + 1);
        QCOMPARE(label("storeCount"), QStringLiteral("إجمالي الحصص الناقصة: 4 أسطر خطة"));
    }

    // A lesson of two periods, one placed: its store card dropped on the period it holds changes nothing (no
    // question, nothing deleted, the card still says one is left). Placed whole, its Monday block dragged onto
    // its Wednesday one and "استبدال وطرد" chosen: Wednesday is not deleted, since the grid shows it there
    // again (the move itself is the save's to write).
    void droppedOnItsOwnLesson() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString a = o.teacher("أحمد");
        const QString twice = o.lesson(o.subject(), 1,
                                       Json{{"teacher_id", s(a)}, {"periods_count", 2}, {"class_ids", Json::array({s(cls)})}});
        o.insert("schedule_slots", Json::array({slotRow(twice, 1, 0)}));
        auto ui = std::make_unique<Screen>(o.client(), o.schoolId());
        const auto dropOn = [](Screen& on, const QString& teacher, int day, int period) {
            TimetableGridView& view = on.screen.grid();
            MasterGridModel& model = on.screen.model();
            const QPoint at = view.visualRect(model.index(model.rowOfTeacher(teacher), model.columnOf(day, period))).center();
            QMimeData mime;
            mime.setData(TimetableGridView::kMimeType, "lesson");
            QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(view.viewport(), &enter);
            QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(view.viewport(), &move);
            QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(view.viewport(), &drop);
        };
        {
            MasterTimetableScreen& screen = ui->screen;
            MasterStoreModel& store = screen.storeModel();
            QCOMPARE(store.rowCount(), 1);
            emit screen.storeList().cardTapped(store.index(0));
            QVERIFY(screen.state().carriedLesson());
            dropOn(*ui, a, 1, 0);
            QVERIFY(!screen.findChild<ConfirmDialog*>("swapDialog"));
            QCOMPARE(storedCellsOf(o, 1), QStringList{twice + "@1.0"});
            QCOMPARE(store.index(0).data(StoreCardRole).value<StoreCard>().footer, QStringLiteral("باقي: 1"));
            QVERIFY(!screen.state().hasUnsavedChanges());
        }

        o.insert("schedule_slots", Json::array({slotRow(twice, 3, 0)}));
        ui = std::make_unique<Screen>(o.client(), o.schoolId());
        MasterTimetableScreen& screen = ui->screen;
        MasterGridModel& grid = screen.model();
        screen.tapCell(grid.index(grid.rowOfTeacher(a), grid.columnOf(1, 0)));
        QVERIFY(screen.state().carriedLesson());
        dropOn(*ui, a, 3, 0);
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<ConfirmDialog*>("swapDialog")));
        static_cast<QPushButton*>(dialog->button(QStringLiteral("استبدال وطرد")))->click();
        QTRY_VERIFY(screen.state().editor()._findSlot(a, 3, 0) && !screen.state().editor()._findSlot(a, 1, 0));
        // A reload waits for the kick-out's writes: what they left stored is then read back.
        runTask(screen.state()._loadData());
        QCOMPARE(storedCellsOf(o, 1), sorted({twice + "@1.0", twice + "@3.0"}));
        QVERIFY(screen.state().editor()._findSlot(a, 3, 0) && screen.state().editor()._findSlot(a, 1, 0));
    }

    // A store card dragged onto a cell of its teacher's row, in view near the grid's bottom: the rows stay
    // where the pointer aims while the drag goes on, and the lesson lands on the cell under the pointer at
    // the release. A tap on the card, with no pointer aiming, still brings the row to the middle.
    void storeCardDraggedOntoALowerRow() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject();
        QStringList teachers;
        for (int i = 0; i < 24; ++i) {
            teachers << o.teacher(QStringLiteral("معلم %1").arg(i), Json{{"display_order", i}});
            const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", s(QStringLiteral("فصل %1").arg(i))}}));
            o.lesson(subject, 1, Json{{"teacher_id", s(teachers.last())}, {"class_ids", Json::array({s(cls)})}});
        }
        Screen ui(o.client(), o.schoolId());
        MasterTimetableScreen& screen = ui.screen;
        TimetableGridView& grid = screen.grid();
        MasterGridModel& model = screen.model();
        StoreListView& list = screen.storeList();
        MasterStoreModel& store = screen.storeModel();
        QScrollBar* bar = grid.verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        const auto cardOf = [&](const QString& teacher) {
            for (int r = 0; r < store.rowCount(); ++r)
                if (store.lessonAt(r).teacherId == teacher)
                    return store.index(r);
            return QModelIndex();
        };
        // The lowest row shown whole.
        const int row = grid.viewport()->height() / TimetableGridView::kRowHeight - 1;
        QVERIFY(row > 2);
        const QString teacher = teachers[row];
        const QPoint aim = grid.visualRect(model.index(row, model.columnOf(0, 3))).center();

        const QModelIndex card = cardOf(teacher);
        list.scrollTo(card);
        const QPoint grabbed = list.visualRect(card).center();
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, grabbed);
        QTest::mouseMove(list.viewport(), grabbed + QPoint(0, -QApplication::startDragDistance() - 4));
        QCOMPARE(screen.state().carriedLesson()->lesson.teacherId, teacher);
        QMimeData mime;
        mime.setData(TimetableGridView::kMimeType, (store.lessonAt(card.row()).id + QStringLiteral("_store")).toUtf8());
        QDragEnterEvent enter(aim, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(grid.viewport(), &enter);
        QDragMoveEvent move(aim, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(grid.viewport(), &move);
        QTest::qWait(400);  // longer than a row's scroll
        QDropEvent drop(QPointF(aim), Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(grid.viewport(), &drop);
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, grabbed);
        QVERIFY2(screen.state().editor()._findSlot(teacher, 0, 3), qPrintable(MessageBar::of(&screen)->current().text));
        QVERIFY(!screen.state().carriedLesson());

        // A row out of sight comes into view for the drag; a tap brings its row to the middle.
        const QString below = teachers[row + 6];
        const QModelIndex lowCard = cardOf(below);
        list.scrollTo(lowCard);
        const QPoint lowGrabbed = list.visualRect(lowCard).center();
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, lowGrabbed);
        QTest::mouseMove(list.viewport(), lowGrabbed + QPoint(0, -QApplication::startDragDistance() - 4));
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, lowGrabbed);
        const auto rowShown = [&](int r) {
            const QRect rect = grid.visualRect(model.index(r, 0));
            return rect.top() >= 0 && rect.bottom() < grid.viewport()->height();
        };
        QTRY_VERIFY(rowShown(row + 6));
        const QModelIndex tapped = cardOf(teachers[2]);
        list.scrollTo(tapped);
        emit list.cardTapped(tapped);
        QTRY_COMPARE(bar->value(), 0);  // the third row's middle is above the view's: as far up as it goes
    }

    // The card list on its own: a dimmed card takes no tap; the band takes only lesson drags and turns
    // red while one is over it.
    void storeViewAndBand() {
        QStandardItemModel cards;
        for (const bool dimmed : {false, true}) {
            auto* item = new QStandardItem;
            StoreCard c;
            c.title = QStringLiteral("الأول أ");
            c.footer = QStringLiteral("باقي: ") + QString::number(dimmed ? -1 : 1);
            c.dimmed = dimmed;
            item->setData(QVariant::fromValue(c), StoreCardRole);
            cards.appendRow(item);
        }
        StoreDropArea band;
        band.setLayoutDirection(Qt::RightToLeft);
        band.resize(600, 200);
        auto* list = new StoreListView(new StoreCardDelegate, &band);
        list->setModel(&cards);
        list->setGeometry(0, 0, 600, 200);
        band.show();
        QVERIFY(QTest::qWaitForWindowExposed(&band));
        QSignalSpy taps(list, &StoreListView::cardTapped);
        for (int r = 0; r < 2; ++r) {
            const QPoint at = list->visualRect(cards.index(r, 0)).center();
            QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        }
        QCOMPARE(taps.count(), 1);
        QCOMPARE(taps.first().first().toModelIndex().row(), 0);
        QCOMPARE(list->visualRect(cards.index(0, 0)).size(), QSize(110, 90));

        QSignalSpy drops(&band, &StoreDropArea::dropped);
        QMimeData other;
        other.setText(QStringLiteral("x"));
        QDragEnterEvent foreign(QPoint(10, 10), Qt::MoveAction, &other, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&band, &foreign);
        QVERIFY(!foreign.isAccepted() && !band.isDragOver());
        QMimeData lessonDrag;
        lessonDrag.setData(TimetableGridView::kMimeType, "l1");
        QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &lessonDrag, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&band, &enter);
        QVERIFY(band.isDragOver());
        QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &lessonDrag, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&band, &drop);
        QCOMPARE(drops.count(), 1);
        QVERIFY(!band.isDragOver());
    }

    // The overlay cards and the swap dialog as the user sees them.
    // Alternating-week cards: A teaches c1 (X) and c2 (Y) at Sunday period 1, so Y is kept aside with
    // the load's warning; Y still holds c2. B's lesson Z of c2 carried from the store to B's free cell
    // there meets Y's conflict: "التبديل مع المعلم" removes Y (from the backend too) and carries it;
    // Escape leaves Y in the store; the save stores c2 once in that period.
    void keptAsideHoldsItsClass() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject();
        const QString c1 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}}));
        const QString c2 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الثاني"}}));
        const QString a = o.teacher("أحمد"), b = o.teacher("بشير");
        const QString x = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(c1)})}});
        const QString y = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(c2)})}});
        const QString z = o.lesson(subject, 1, Json{{"teacher_id", s(b)}, {"class_ids", Json::array({s(c2)})}});
        // The load keeps aside the later of two rows in the stored order (by id): Y's row gets the
        // larger of two fresh ids, so that Y is the one kept aside whatever ids the backend would draw.
        QStringList ids{QUuid::createUuid().toString(QUuid::WithoutBraces),
                        QUuid::createUuid().toString(QUuid::WithoutBraces)};
        ids.sort();
        Json xRow = slotRow(x, 0, 0), yRow = slotRow(y, 0, 0);
        xRow["id"] = s(ids[0]);
        yRow["id"] = s(ids[1]);
        o.insert("schedule_slots", Json::array({xRow, yRow}));
        Screen ui(o.client(), o.schoolId());
        MasterTimetableScreen& screen = ui.screen;
        MasterGridModel& grid = screen.model();
        QVERIFY(MessageBar::of(&screen)->current().text.startsWith(QStringLiteral("تنبيه: حصة واحدة")));
        QCOMPARE(screen.state().editor().slotMap().keptAside.size(), 1);
        QCOMPARE(screen.state().editor().slotMap().keptAside.first().lessonId, y);

        // Z from the store, tapped onto B's Sunday period 1: c2 is busy there, so the carry dialog asks.
        MasterStoreModel& store = screen.storeModel();
        int zRow = -1;
        for (int r = 0; r < store.rowCount(); ++r)
            if (store.lessonAt(r).id == z)
                zRow = r;
        QVERIFY(zRow >= 0);
        screen.tapStoreCard(store.index(zRow));
        QCOMPARE(screen.state().carriedLesson()->lesson.id, z);
        const QModelIndex cell = grid.index(grid.rowOfTeacher(b), grid.columnOf(0, 0));
        QCOMPARE(screen.state().editor()._checkSlotStatus(b, 0, 0, store.lessonAt(zRow)), int(slotClassConflict));
        screen.tapCell(cell);
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<ConfirmDialog*>()) != nullptr);
        QVERIFY(dialog->windowTitle().contains(QStringLiteral("الثاني")));
        dialog->button(QStringLiteral("التبديل مع المعلم"))->click();
        QTRY_VERIFY(screen.state().carriedLesson() && screen.state().carriedLesson()->lesson.id == y);
        QCOMPARE(screen.state().editor()._findSlot(b, 0, 0)->lessonId, z);
        QTRY_VERIFY(screen.state().editor().slotMap().keptAside.isEmpty());
        QTRY_COMPARE(storedCellsOf(o, 1), QStringList{x + "@0.0"});  // Y's row deleted with the kick-out

        // Escape, pressed: carry mode ends and Y waits in the store.
        QTest::keyClick(&screen, Qt::Key_Escape);
        QVERIFY(!screen.state().carriedLesson());
        QList<QString> unplaced;
        for (const Lesson& l : screen.state()._getUnassignedLessons(false))
            unplaced << l.id;
        QCOMPARE(unplaced, QList<QString>{y});

        QVERIFY(runTask(screen.state()._saveAllChanges()));
        QCOMPARE(storedCellsOf(o, 1), sorted({x + "@0.0", z + "@0.0"}));
    }

    // A school of 249 teachers at 1600 × 1000, scrolled so that teacher 120's row stands near the top of the
    // grid. With the pointer: X of that row carried to its period 3, where W of the same class stands in
    // teacher 200's row, and "إزالة التعارض ووضع الحصة"; then Ctrl+Z; then "تحديث". The grid stays where it was
    // through the three: the rows under the pointer are the rows the user was working on.
    void gridKeepsItsPlaceAcrossKickOutUndoAndReload() {
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject();
        Json rows = Json::array();
        for (int i = 0; i < 249; ++i)
            rows.push_back(Json{{"name", s(QStringLiteral("معلم %1").arg(i + 1))}, {"display_order", i}});
        const Json teachers = o.insert("teachers", rows);
        const QString t = OwnerSession::idOf(teachers.at(120));
        const QString u = OwnerSession::idOf(teachers.at(200));
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString x = o.lesson(subject, 1, Json{{"teacher_id", s(t)}, {"class_ids", Json::array({s(cls)})}});
        const QString w = o.lesson(subject, 1, Json{{"teacher_id", s(u)}, {"class_ids", Json::array({s(cls)})}});
        o.insert("schedule_slots", Json::array({slotRow(x, 0, 0), slotRow(w, 0, 2)}));
        TimetableProviders providers(o.client());
        MasterTimetableScreen screen(o.schoolId(), timetableScreenInputs(providers.services));
        screen.resize(1600, 1000);
        screen.setLayoutDirection(Qt::RightToLeft);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().isLoading(), 20000);
        TimetableGridView& grid = screen.grid();
        MasterGridModel& model = screen.model();
        QCOMPARE(model.rowOfTeacher(t), 120);
        QScrollBar* bar = grid.verticalScrollBar();
        const int place = 118 * TimetableGridView::kRowHeight + 20;
        bar->setValue(place);
        QCOMPARE(bar->value(), place);
        const auto settled = [&] { return !grid.findChild<QPropertyAnimation*>(); };
        const auto click = [&](const QString& teacher, int day, int period) {
            const QModelIndex cell = model.index(model.rowOfTeacher(teacher), model.columnOf(day, period));
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, grid.visualRect(cell).center());
        };

        click(t, 0, 0);
        QTRY_VERIFY(screen.state().carriedLesson() && screen.state().carriedLesson()->lesson.id == x);
        click(t, 0, 2);
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<ConfirmDialog*>()) != nullptr);
        QAbstractButton* kick = dialog->button(QStringLiteral("إزالة التعارض ووضع الحصة"));
        QVERIFY(kick);
        QTest::mouseClick(kick, Qt::LeftButton);
        QTRY_COMPARE(storedCellsOf(o, 1), QStringList{x + "@0.0"});
        QCOMPARE(cellAt(screen.state().editor(), t, 0, 2), x);
        QTRY_VERIFY(settled());
        QCOMPARE(bar->value(), place);

        QTest::keyClick(&screen, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(storedCellsOf(o, 1), sorted({x + "@0.0", w + "@0.2"}));
        QTRY_COMPARE(cellAt(screen.state().editor(), t, 0, 0), x);
        QTRY_VERIFY(settled());
        QCOMPARE(bar->value(), place);

        QSignalSpy loaded(&screen.state(), &MasterTimetableState::loadFinished);
        QTest::mouseClick(screen.findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1 && !screen.state().isLoading(), 20000);
        QTRY_VERIFY(settled());
        QCOMPARE(bar->value(), place);
    }

    // "تصدير" by keyboard: a spinner stands in its place while the workbook is written, and then the keyboard
    // is back on it (not on "تحديث" beside it), and Tab goes on from there.
    void exportByKeyboardKeepsItsPlace() {
        const OwnerSession o(m_backend);
        o.teacher(QStringLiteral("أحمد"));
        Screen ui(o.client(), o.schoolId());
        QTemporaryDir dir;
        ui.fileDialogs.savePath = dir.filePath(QStringLiteral("master.xlsx"));
        ui.screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ui.screen));
        auto* exportButton = ui.screen.findChild<QWidget*>(QStringLiteral("exportButton"));
        exportButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(exportButton, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ui.fileDialogs.savePath) && exportButton->isVisible(), 10000);
        QTRY_COMPARE(QApplication::focusWidget(), exportButton);
        QTest::keyClick(exportButton, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("refreshButton"));
    }

    // By keyboard alone: Tab walks the tool bar in reading order into the grid, where Up and Down move
    // a current row that shows, Space ticks its store filter, and the menu key, Shift+F10 or the
    // platform's keyboard menu request opens that row's menu; Tab leaves the grid.
    void rowsByKeyboard() {
        const OwnerSession o(m_backend);
        for (const char* name : {"أحمد", "بشير", "جميل"})
            o.teacher(QString::fromUtf8(name));
        Screen ui(o.client(), o.schoolId());
        auto* after = new QPushButton(QStringLiteral("after"), &ui.screen);
        after->show();
        ui.screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ui.screen));
        MasterGridModel& model = ui.screen.model();
        TimetableGridView& grid = ui.screen.grid();
        QCOMPARE(model.rowCount(), 3);
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QVERIFY2(QApplication::focusWidget(), "nothing has the focus");
            QTest::keyClick(QApplication::focusWidget(), k, m);
        };
        const auto named = [&ui](const char* name) { return ui.screen.findChild<QWidget*>(QLatin1String(name)); };

        named("takhfeefButton")->setFocus(Qt::TabFocusReason);
        QStringList walked;
        for (int i = 0; i < 5; ++i) {
            key(Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        // Undo stands between export and refresh, disabled while there is nothing to undo.
        QCOMPARE(walked, (QStringList{"clearButton", "detectButton", "exportButton", "refreshButton", "timetableGrid"}));
        QCOMPARE(grid.currentIndex(), model.index(0, MasterGridModel::kHeadColumn));
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Up);
        key(Qt::Key_Left);
        const QModelIndex second = model.index(1, MasterGridModel::kHeadColumn);
        QCOMPARE(grid.currentIndex(), second);
        const QString teacher = model.teacherAt(1).id;
        key(Qt::Key_Space);
        QCOMPARE(ui.screen.state().storeFilterTeacherId(), std::optional<QString>(teacher));
        key(Qt::Key_Space);
        QCOMPARE(ui.screen.state().storeFilterTeacherId(), std::nullopt);

        // Each way of asking opens the current row's menu (closed again from inside its own loop).
        const auto menuOpenedBy = [&](const std::function<void()>& ask) {
            QString first;
            QTimer::singleShot(0, [&first] {
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    if (menu->objectName() == QLatin1String("rowMenu") && !menu->actions().isEmpty())
                        first = menu->actions().first()->text();
                    menu->close();
                }
            });
            ask();
            ui.screen.activateWindow();
            [&] { QVERIFY(QTest::qWaitForWindowActive(&ui.screen)); }();
            return first;
        };
        QCOMPARE(menuOpenedBy([&] { key(Qt::Key_F10, Qt::ShiftModifier); }), QStringLiteral("قفل الحصص"));
        QCOMPARE(menuOpenedBy([&] { key(Qt::Key_Menu); }), QStringLiteral("قفل الحصص"));
        QCOMPARE(menuOpenedBy([&] {
                     QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                               grid.mapToGlobal(QPoint(5, 5)));
                     QApplication::sendEvent(&grid, &request);
                 }),
                 QStringLiteral("قفل الحصص"));
        QCOMPARE(grid.currentIndex(), second);
        QCOMPARE(QApplication::focusWidget(), &grid);

        const QRect head = grid.visualRect(second);
        const QImage focused = grid.viewport()->grab(head).toImage();
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            ui.screen.grab(QRect(QPoint(0, 0), QSize(ui.screen.width(), 260))).save(folder + QStringLiteral("/master-current-row.png"));
        key(Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != &grid);
        QVERIFY2(grid.viewport()->grab(head).toImage() != focused, "the current row looks the same with and without focus");
    }

    // A message shown at the bottom and gone again moves neither the save button nor the grid, and lies
    // beside the button, not over it.
    // A stored name is shown as typed wherever the screen puts it on a widget: "&" is no shortcut mark on
    // the store filter's chip or in the conflict menu, and a name that starts like markup is no markup in
    // the menu, the carry question's title or a locked period's hint. A teacher and a class named
    // 'حسن <b>&amp; سعيد' (and a lock reason so named): each shows "b>&amp" as it stands.
    void namesAsTyped() {
        const QString name = QStringLiteral("حسن <b>&amp; سعيد");
        const QString typed = QStringLiteral("b>&amp");
        const OwnerSession o(m_backend);
        setFiveDaysOfSevenPeriods(o);
        const QString subject = o.subject();
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", s(name)}}));
        const QString a = o.teacher(name);
        const QString b = o.teacher("بشير", Json{{"unavailable_slots", Json{{"الاثنين", Json{{"2", s(name)}}}}}});
        const QString x = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({s(cls)})}});
        const QString y = o.lesson(subject, 1, Json{{"teacher_id", s(b)}, {"class_ids", Json::array({s(cls)})}});
        o.insert("schedule_slots", Json::array({slotRow(x, 0, 0)}));
        Screen ui(o.client(), o.schoolId());
        MasterTimetableScreen& screen = ui.screen;
        MasterGridModel& grid = screen.model();
        MasterStoreModel& store = screen.storeModel();

        // The filter's chip, "عرض: <name>", from a click on the filter in A's head cell.
        const QModelIndex head = grid.index(grid.rowOfTeacher(a), MasterGridModel::kHeadColumn);
        emit screen.grid().headClicked(head, QPoint(screen.grid().visualRect(head).width() - 10, 30));
        auto* filterChip = screen.findChild<QToolButton*>("storeFilterChip");
        QVERIFY(filterChip->isVisible());
        QVERIFY2(buttonShowsAsTyped(filterChip, typed), qPrintable(paintedTextOf(filterChip)));
        filterChip->click();
        QVERIFY(!screen.state().storeFilterTeacherId());

        // B's locked period: its hint names the reason.
        const QModelIndex locked = grid.index(grid.rowOfTeacher(b), grid.columnOf(1, 2));
        const QString tip = toolTipPaintedAt(screen.grid().viewport(), screen.grid().visualRect(locked).center());
        QVERIFY2(tip.contains(typed), qPrintable(tip));

        // B's lesson dragged onto B's Sunday period 1, where A's lesson holds the class: the conflict menu,
        // titled with A and the class.
        int yRow = -1;
        for (int r = 0; r < store.rowCount(); ++r)
            if (store.lessonAt(r).id == y)
                yRow = r;
        QVERIFY(yRow >= 0);
        const QModelIndex clash = grid.index(grid.rowOfTeacher(b), grid.columnOf(0, 0));
        screen.tapStoreCard(store.index(yRow));
        screen.dropOnCell(clash, screen.grid().visualRect(clash).center());
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = screen.findChild<QMenu*>(QStringLiteral("conflictMenu"))) && menu->isVisible());
        const QString menuText = paintedTextOf(menu);
        // Its title line names the teacher and the class.
        QVERIFY2(menuText.split(QLatin1Char('\n')).first().count(typed) == 2, qPrintable(menuText));
        menu->hide();
        QTRY_VERIFY(!screen.findChild<QMenu*>(QStringLiteral("conflictMenu")));

        // The same tapped in carry mode: the question's title.
        screen.tapStoreCard(store.index(yRow));
        screen.tapCell(clash);
        ConfirmDialog* question = nullptr;
        QTRY_VERIFY((question = screen.findChild<ConfirmDialog*>()) && question->isVisible());
        auto* title = question->findChild<QLabel*>(QStringLiteral("confirmTitle"));
        QVERIFY2(paintedTextOf(title).count(typed) == 2, qPrintable(paintedTextOf(title)));
        question->reject();
    }

    void messagesMoveNothing() {
        const OwnerSession o(m_backend);
        o.teacher("أحمد");
        TimetableProviders providers(o.client());
        auto* screen = new MasterTimetableScreen(o.schoolId(), timetableScreenInputs(providers.services));
        HostWindow host(screen);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->state().isLoading(), 20000);
        auto* save = screen->findChild<QWidget*>(QStringLiteral("saveButton"));
        QVERIFY(save && save->isVisible());
        checkMessagesMoveNothing(screen, {save, &screen->grid()}, {save});
    }

    // The toolbar's removal of every teacher's relief exemptions asks first, and Enter or Escape on that
    // question, pressed as keys, removes nothing; "إزالة" removes them.
    void reliefRemovalKeepsOnEnter() {
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        const Json away = Json::parse(R"({"الأحد": {"0": "تخفيف", "1": "إشراف"}})");
        const QString a = o.teacher("أحمد", Json{{"unavailable_slots", away}});
        Screen ui(o.client(), o.schoolId());
        const auto stored = [&] { return o.select("teachers", "id=eq." + a).at(0).at("unavailable_slots"); };
        auto* button = ui.screen.findChild<QToolButton*>(QStringLiteral("takhfeefButton"));
        QVERIFY(button);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QString title;
            pressOnNextDialog(key, &title);
            button->click();
            QTRY_COMPARE(title, QStringLiteral("إزالة إعفاءات التخفيف"));
            QTRY_COMPARE(visibleConfirmDialogs(), 0);
            QTest::qWait(300);
            QCOMPARE(stored(), away);
        }
        answerNextDialog(QStringLiteral("إزالة"));
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(stored(), Json::parse(R"({"الأحد": {"1": "إشراف"}})"), 10000);
    }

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
        info.alsoLeaving = {QStringLiteral("مختبر 1"), QStringLiteral("مختبر 2")};
        std::optional<SwapChoice> answer;
        auto ask = [&]() -> QCoro::Task<> { answer = co_await prompts.chooseSwapAction(info); };
        ask();
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = host.findChild<ConfirmDialog*>("swapDialog")));
        QCOMPARE(dialog->findChild<QLabel*>("swapReason")->text(),
                 QStringLiteral("لا يمكن التبديل: تعارض: الفصل مشغول مع (سعيد)!"));
        QVERIFY(!dialog->button(QStringLiteral("تبديل أماكن"))->isEnabled());
        // The question names every other lesson the kick-out would take.
        QCOMPARE(dialog->findChild<QLabel*>("confirmText")->text(),
                 QStringLiteral("المكان مشغول بحصة (") + textdir::isolated(QStringLiteral("علوم")) +
                     QStringLiteral(").\nتخرج من الجدول أيضاً:\n• مختبر 1\n• مختبر 2\n\nاختر الإجراء المطلوب:"));
        static_cast<QPushButton*>(dialog->button(QStringLiteral("استبدال وطرد")))->click();
        QTRY_VERIFY(answer == SwapChoice::KickOut);
    }
};

TAVRO_TEST_MAIN(TestMasterScreen)
#include "test_master_screen.moc"
