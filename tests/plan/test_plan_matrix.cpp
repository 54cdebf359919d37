// The matrix, quick assignment and bulk edit against tavro-backend: the cells and totals read, a new
// vacant lesson with the defaults, an update keeping what the dialog does not show, a delete taking its
// slots, the bulk function (room type kept, another school's lesson refusing all), the matrix's strict
// read through a failing pass-through, and the move buttons kept inside the grid.
#include "ui/shell/screen_inputs.h"
#include "backend_test_session.h"
#include "ui/widgets/text_direction.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "test_services.h"
#include "ui/widgets/message_bar.h"
#include "ui/plan/plan_matrix_screen.h"
#include "ui/plan/bulk_edit_lessons_dialog.h"
#include "ui/plan/quick_assign_dialog.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include "test_main.h"

namespace test_plan_matrix {

namespace {

// Converts a QString id to the std::string form used inside Json values, so ids can be put in Json
// arrays and compared with columns read back from the backend.
std::string s(const QString& v) {
    return v.toStdString();
}

// The matrix over the services of `kit` in `window`, both of `size`, shown.
PlanMatrixScreen* showMatrix(QWidget& window, const QString& schoolId, const TestServices& kit,
                             QSize size = QSize(700, 500)) {
    // The window and the screen get the same size. The screen is created as a child of the window,
    // so window.show() shows it as well and the window destroys it.
    window.resize(size);
    auto* screen = new PlanMatrixScreen(schoolId, planInputs(kit.services), &window);
    screen->resize(size);
    window.show();
    return screen;
}

}  // namespace

// Each slot opens its own OwnerSession against the backend named by the environment and checks
// only the rows it inserts.
class TestPlanMatrix : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // One merged lesson covers both classes. The matrix is read, then quick assignment creates a
    // lesson, updates one and deletes one, and each write is checked against the backend rows.
    void matrixQuickAssignAndDelete() {
        const OwnerSession o(m_backend);
        const QString math = o.subject(QStringLiteral("رياضيات"));
        const QString art = o.subject(QStringLiteral("فنون"));
        const QString a = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString b = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول ب"}}));
        const QString t1 = o.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}});
        const QString t2 = o.teacher(QStringLiteral("باسم"), Json{{"subjects_id", s(math)}});
        const QString room = o.classroom();
        // The merged lesson has 5 blocks of 2 periods and carries every field the quick-assign
        // dialog does not show (merge flag, room type, room, partner indices). This lets the
        // update below prove that those fields survive.
        const QString merged = o.lesson(math, 1,
                                        Json{{"class_ids", Json::array({s(a), s(b)})},
                                             {"is_merged_classes", true},
                                             {"teacher_id", s(t1)},
                                             {"periods_count", 5},
                                             {"duration", 2},
                                             {"required_room_type", "lab"},
                                             {"specific_room_id", s(room)},
                                             {"partner_teacher_id", s(t2)},
                                             {"partner_lesson_indices", Json::array({0, 2})}});
        // Gives the merged lesson schedule slots, so the delete at the end has slots to remove.
        o.addSlots(merged, 1, 3);

        TestServices p(o.client());
        QWidget window;
        PlanMatrixScreen* screen = showMatrix(window, o.schoolId(), p, QSize(900, 600));
        // Waits for the first load. The 10-second limit covers the round trips to the backend.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
        PlanMatrixModel* m = screen->model();
        // From here to the end of the slot, the tester checks the model against
        // QAbstractItemModel's rules and reports any breach as a test failure.
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Two classes give two rows and two subjects give two columns. Both math cells show the
        // same teacher because one merged lesson covers both classes.
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->columnCount(), 2);
        QCOMPARE(m->index(0, 0).data().toString(), textdir::isolated(QStringLiteral("أحمد")));
        QCOMPARE(m->index(1, 0).data().toString(), textdir::isolated(QStringLiteral("أحمد")));
        // The class total is periods times duration: 5 blocks × 2 = 10.
        QCOMPARE(m->headerData(1, Qt::Vertical, PlanMatrixModel::ClassTotalRole).toString(), QStringLiteral("10 حصة"));
        QVERIFY(!m->lessonAt(m->index(0, 1)));

        // An empty cell: a new vacant lesson with the defaults.
        QuickAssignDialog::Cell empty{o.schoolId(), art, a, QStringLiteral("فنون"), QStringLiteral("الأول أ"), {}};
        // The cell's last member, the lesson, is empty, so saving inserts a new lesson instead of
        // updating one.
        QuickAssignDialog add(&window, empty, planInputs(p.services));
        runTask(add._saveLesson());
        QCOMPARE(add.result(), int(QDialog::Accepted));
        // Art had no lesson before, so the first row with its subject id is the one just created.
        const Json created = o.select("lessons", "subject_id=eq." + art).at(0);
        // The defaults of a new lesson are no teacher, 5 periods, duration 1, and only the cell's
        // class.
        QVERIFY(created["teacher_id"].is_null());
        QCOMPARE(created["periods_count"].get<int>(), 5);
        QCOMPARE(created["duration"].get<int>(), 1);
        QCOMPARE(created["class_ids"], Json::array({s(a)}));

        // Editing the merged lesson from one of its cells: the partner chosen as main teacher leaves the
        // partner place; classes, merge, room type, room and partner blocks stay.
        QuickAssignDialog::Cell cell{o.schoolId(), math, b, QStringLiteral("رياضيات"), QStringLiteral("الأول ب"),
                                     *m->lessonAt(m->index(1, 0))};
        // The dialog is opened on class b's math cell, which holds the merged lesson.
        QuickAssignDialog edit(&window, cell, planInputs(p.services));
        // Choosing the partner teacher as main teacher empties the partner place.
        edit.setMainTeacher(t2);
        QVERIFY(!edit.partnerTeacherId());
        // Twenty steps of +1 go past the limit. The count stops at maxCount, and the saved row
        // shows that value as 15.
        for (int i = 0; i < 20; ++i)
            edit.stepCount(1);
        QCOMPARE(edit.count(), QuickAssignDialog::maxCount);
        runTask(edit._saveLesson());
        // The fields the dialog does not show are each compared with the values the lesson was
        // inserted with.
        Json row = o.select("lessons", "id=eq." + merged).at(0);
        QCOMPARE(row["teacher_id"].get<std::string>(), s(t2));
        QVERIFY(row["partner_teacher_id"].is_null());
        QCOMPARE(row["periods_count"].get<int>(), 15);
        QCOMPARE(row["class_ids"], Json::array({s(a), s(b)}));
        QVERIFY(row["is_merged_classes"].get<bool>());
        QCOMPARE(row["required_room_type"].get<std::string>(), std::string("lab"));
        QCOMPARE(row["specific_room_id"].get<std::string>(), s(room));
        QCOMPARE(row["partner_lesson_indices"], Json::array({0, 2}));

        // Delete: the lesson and its slots.
        runTask(screen->_loadAllData());
        // The screen has been reloaded above, so the model holds the updated lesson. Row 0, column
        // 0 is class a's math cell, which holds the same merged lesson.
        QuickAssignDialog::Cell cell2 = cell;
        cell2.lesson = *screen->model()->lessonAt(screen->model()->index(0, 0));
        QuickAssignDialog del(&window, cell2, planInputs(p.services));
        runTask(del._deleteLesson());
        // One delete removes both the lesson row and its schedule slots.
        QCOMPARE(o.select("lessons", "id=eq." + merged).size(), size_t(0));
        QCOMPARE(o.select("schedule_slots", "lesson_id=eq." + merged).size(), size_t(0));
    }

    // First the repository call alone is tested: one lesson of another school in the list makes
    // the whole call fail, and the own lesson is left unchanged too. Then the dialog writes two
    // lessons in one save.
    void bulkEditIsOneTransaction() {
        const OwnerSession o(m_backend);
        // A second owner session stands for another school, whose lesson the first owner's call
        // includes.
        const OwnerSession other(m_backend);
        const QString math = o.subject();
        const QString t = o.teacher(QStringLiteral("أحمد"));
        // The three class ids are not real classes. They still give the lesson three rows in the
        // dialog.
        const QString lab = o.lesson(math, 1,
                                     Json{{"teacher_id", s(t)}, {"duration", 2}, {"periods_count", 1},
                                          {"required_room_type", "lab"}, {"class_ids", Json::array({"x", "y", "z"})}});
        const QString single = o.lesson(math, 1, Json{{"teacher_id", s(t)}, {"periods_count", 2}});
        const QString foreign = other.lesson(other.subject());
        const LessonsRepository db(o.client());
        // failureOf returns non-empty text when the task failed.
        QVERIFY(!failureOf(db.updateLessonsPeriods(o.schoolId(), {{lab, 3}, {foreign, 3}})).isEmpty());
        QCOMPARE(other.select("lessons", "id=eq." + foreign).at(0)["periods_count"].get<int>(), 1);
        // The own lesson still has 1 period, so the failed call changed neither row.
        QCOMPARE(o.select("lessons", "id=eq." + lab).at(0)["periods_count"].get<int>(), 1);

        // Through the dialog: three rows of one lesson tick together; 5 weekly → 3 double blocks.
        QWidget parent;
        // The dialog is given the school's lessons and a single teacher.
        BulkEditLessonsDialog::Input input;
        input.schoolId = o.schoolId();
        input.lessons = runTask(db.fetchAllLessonsStrict(o.schoolId(), 1));
        Teacher teacher;
        teacher.id = t;
        teacher.name = QStringLiteral("أحمد");
        input.teachers = {teacher};
        BulkEditLessonsDialog dialog(&parent, input, db);
        // One row per class id: three rows for the lab lesson.
        QCOMPARE(int(dialog.rowLessonIds().count(lab)), 3);
        // Selecting by lesson id ticks all three of its rows. The selection counts lessons, so it
        // holds 2.
        dialog.setLessonSelected(lab, true);
        dialog.setLessonSelected(single, true);
        QCOMPARE(int(dialog.selection().size()), 2);
        // The four steps bring the weekly count to 5. With duration 2 the lab lesson gets 3 blocks
        // (half rounded up); the single lesson has duration 1 and gets 5.
        for (int i = 0; i < 4; ++i)
            dialog.stepCount(1);
        dialog.setSearch(QStringLiteral("no such name"));  // hidden selections are still written
        runTask(dialog._save());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Each lesson is counted once, even though the lab lesson fills three rows.
        QCOMPARE(dialog.updatedCount(), 2);
        Json row = o.select("lessons", "id=eq." + lab).at(0);
        QCOMPARE(row["periods_count"].get<int>(), 3);
        // Bulk edit leaves the room type as it was.
        QCOMPARE(row["required_room_type"].get<std::string>(), std::string("lab"));
        QCOMPARE(o.select("lessons", "id=eq." + single).at(0)["periods_count"].get<int>(), 5);
    }

    // A failed lesson read: the first load shows the error with its refresh button and no cell opens;
    // the move buttons stay inside the grid.
    void strictReadAndMoves() {
        // The first screen reads lessons through a proxy that fails them. The second reads
        // directly and is used to test the scroll buttons and dragging.
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        // Twelve more subjects make 13 columns, wider than 700 px, so the grid scrolls
        // horizontally.
        for (int i = 0; i < 12; ++i)
            o.subject(QStringLiteral("مادة %1").arg(i));
        o.insertOne("classes", Json{{"name", "الأول"}});
        o.lesson(subject);
        // The proxy stands between the client and the backend, so chosen requests can be made to
        // fail.
        FailingProxy proxy(m_backend.url());
        SessionClient pc(proxy.url(), m_backend, o.owner);
        // Every lesson read through the proxy fails, so the first load's strict read fails.
        proxy.failRequests("GET /rest/v1/lessons");
        TestServices p(*pc.client);
        QWidget window;
        PlanMatrixScreen* screen = showMatrix(window, o.schoolId(), p);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
        QVERIFY(screen->pageText().startsWith(QStringLiteral("حدث خطأ في تحميل البيانات")));
        // An empty model means no cell can be opened.
        QCOMPARE(screen->model()->rowCount(), 0);

        // A second set of services on the direct client, where lesson reads succeed.
        TestServices q(o.client());
        auto* good = new PlanMatrixScreen(o.schoolId(), planInputs(q.services), &window);
        good->resize(700, 500);
        good->show();
        // 13 columns: the first subject plus the twelve added ones.
        QTRY_COMPARE_WITH_TIMEOUT(good->model()->columnCount(), 13, 10000);
        QScrollBar* bar = good->table()->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // At value 0, the right button moves nothing: the scroll stays inside the grid at this
        // end.
        good->_scrollRight();
        QTest::qWait(200);
        QCOMPARE(bar->value(), 0);
        good->_scrollLeft();
        // One press of the left button moves the bar from 0 by a fixed step.
        QTRY_COMPARE(bar->value(), 110);
        // Thirty presses, each with time for the scroll to settle, reach the maximum and stop
        // there.
        for (int i = 0; i < 30; ++i) {
            good->_scrollLeft();
            QTest::qWait(120);
        }
        QCOMPARE(bar->value(), bar->maximum());
        // The subjects row follows the grid, right to left included.
        QCOMPARE(good->table()->horizontalHeader()->offset(), bar->value());

        // Dragging to the right brings the columns on the left into view and opens no cell; a tap does.
        bar->setValue(0);
        // The press starts at the centre of the first cell, and the pointer moves right in 20 px
        // steps up to 200 px. The bar follows the drag to 200.
        QWidget* viewport = good->table()->viewport();
        const QPoint from = good->table()->visualRect(good->model()->index(0, 0)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int x = 20; x <= 200; x += 20)
            QTest::mouseMove(viewport, from + QPoint(x, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(200, 0));
        QCOMPARE(bar->value(), 200);
        // Lets queued events run, so a dialog that the release might open would have appeared by
        // the check.
        QCoreApplication::processEvents();
        QVERIFY(!good->findChild<QuickAssignDialog*>());
        bar->setValue(0);
        // A plain click on the same cell does open quick assignment.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, good->table()->visualRect(good->model()->index(0, 0)).center());
        QTRY_VERIFY(good->findChild<QuickAssignDialog*>());
        good->findChild<QuickAssignDialog*>()->reject();
    }

    // By keyboard alone: Tab reaches the table and leaves it again; the arrows move a current cell that
    // shows; Enter and Space open quick assignment on it, and after the reload the current cell is where
    // it was.
    void keyboardMovesAndOpensCells() {
        const OwnerSession o(m_backend);
        const QString first = o.subject(QStringLiteral("رياضيات"));
        const QString second = o.subject(QStringLiteral("علوم"));
        // display_order fixes the row order: class a first, class b second.
        const QString a = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول أ"}, {"display_order", 0}}));
        const QString b = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول ب"}, {"display_order", 1}}));
        // The only lesson is science for class b, at row 1, column 1. The first subject and class
        // a only fill out the grid.
        o.lesson(second, 1, Json{{"class_ids", Json::array({s(b)})}});
        Q_UNUSED(first);
        Q_UNUSED(a);
        TestServices p(o.client());
        QWidget window;
        PlanMatrixScreen* screen = showMatrix(window, o.schoolId(), p);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->columnCount(), 2, 10000);
        QTableView* table = screen->table();
        // Sends the key to whatever has focus and fails if nothing does, so each step also checks
        // where the focus went.
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QVERIFY2(QApplication::focusWidget(), "nothing has the focus");
            QTest::keyClick(QApplication::focusWidget(), k, m);
        };
        const auto openDialog = [screen]() { return screen->findChild<QuickAssignDialog*>(); };

        // Focus starts on the left scroll button. One Tab must reach the table, with the current
        // cell at the top-left.
        screen->findChild<QPushButton*>(QStringLiteral("scrollLeftButton"))->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentIndex(), screen->model()->index(0, 0));
        // Right to left: Left goes on to the next subject.
        key(Qt::Key_Left);
        key(Qt::Key_Down);
        // Left, then Down, lands on the cell that holds the lesson.
        const QModelIndex target = screen->model()->index(1, 1);
        QCOMPARE(table->currentIndex(), target);
        QVERIFY(screen->model()->lessonAt(target));
        const QRect cell = table->visualRect(target);
        // The cell is grabbed while the table has focus, to be compared with its look after the
        // focus leaves.
        const QImage focused = table->viewport()->grab(cell).toImage();
        // The screenshot is saved only when the environment variable names a folder.
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            screen->grab().save(folder + QStringLiteral("/matrix-current-cell.png"));

        // Tab leaves the table, but the focus stays inside the window.
        key(Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != table);
        QVERIFY(window.isAncestorOf(QApplication::focusWidget()));
        QVERIFY2(table->viewport()->grab(cell).toImage() != focused, "the current cell looks the same with and without focus");
        // Shift+Tab returns to the table with the same current cell.
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentIndex(), target);

        // Return and Space are each tested. Each round opens the dialog, cancels it, waits for the
        // reload, and checks that the focus and the current cell come back.
        for (const Qt::Key opening : {Qt::Key_Return, Qt::Key_Space}) {
            key(opening);
            QTRY_VERIFY(openDialog());
            // The cell's lesson is the one edited: the dialog offers its delete.
            QPushButton* remove = nullptr;
            for (QPushButton* button : openDialog()->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("حذف الحصة"))
                    remove = button;
            QVERIFY(remove && !remove->isHidden());
            // The spy is created before the reject, so the model reset from the reload after
            // cancel is caught.
            QSignalSpy reloaded(screen->model(), &QAbstractItemModel::modelReset);
            openDialog()->reject();
            QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() > 0, 10000);
            QVERIFY(!openDialog());
            // The window is made active again before focusWidget is compared with the table.
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QCOMPARE(QApplication::focusWidget(), table);
            QCOMPARE(table->currentIndex(), target);
        }
    }

    // "إلغاء" still reloads; a later failed read keeps the matrix with the error, and no cell opens until
    // a load succeeds again.
    void reloadAfterCancelAndLaterFailure() {
        // The proxy passes everything through at first. Lesson reads are made to fail only after
        // the matrix has loaded once.
        const OwnerSession o(m_backend);
        const QString subject = o.subject(QStringLiteral("رياضيات"));
        o.insertOne("classes", Json{{"name", "الأول"}});
        o.lesson(subject);
        FailingProxy proxy(m_backend.url());
        SessionClient pc(proxy.url(), m_backend, o.owner);
        TestServices p(*pc.client);
        QWidget window;
        PlanMatrixScreen* screen = showMatrix(window, o.schoolId(), p);
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->columnCount(), 1, 10000);

        // While the dialog is open, a subject is added behind its back. The reload after cancel
        // must pick it up, giving 2 columns.
        screen->_openCell(screen->model()->index(0, 0));
        QTRY_VERIFY(screen->findChild<QuickAssignDialog*>());
        o.subject(QStringLiteral("علوم"));
        screen->findChild<QuickAssignDialog*>()->reject();
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->columnCount(), 2, 10000);
        QTRY_VERIFY(!screen->findChild<QuickAssignDialog*>());

        // From here on, every lesson read through the proxy fails.
        proxy.failRequests(QStringLiteral("GET /rest/v1/lessons"));
        runTask(screen->_loadAllData());
        // After the failed reload, the earlier matrix stays at 1 row and 2 columns. No error page
        // is shown; the failure goes to the message bar.
        QCOMPARE(screen->model()->rowCount(), 1);
        QCOMPARE(screen->model()->columnCount(), 2);
        QVERIFY(screen->pageText().isEmpty());
        QVERIFY(MessageBar::of(screen)->current().text.startsWith(QStringLiteral("فشل تحميل البيانات: ")));
        // After the failed load, opening a cell is refused. processEvents gives a dialog the
        // chance to appear before the check.
        screen->_openCell(screen->model()->index(0, 0));
        QCoreApplication::processEvents();
        QVERIFY(!screen->findChild<QuickAssignDialog*>());
    }
};

}  // namespace test_plan_matrix

TAVRO_TEST_MAIN(test_plan_matrix::TestPlanMatrix)
#include "test_plan_matrix.moc"
