// The master grid's lock gestures against tavro-backend: a double tap opens the lock choice, a tap on
// a locked block's badge releases its slot lock (and a tap beside the badge does not).
#include "ui/shell/screen_inputs.h"
#include "ui/widgets/message_bar.h"
#include "ui/timetable/master_timetable_screen.h"
#include "ui/timetable/master_grid_model.h"
#include "ui/timetable/timetable_cell_delegate.h"
#include "ui/timetable/timetable_grid_view.h"
#include "timetable_backend_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QStyleHints>
#include "test_main.h"

namespace {

// Returns the visible top-level dialog with the given objectName, or nullptr when none is shown,
// so it can both poll for the dialog and fetch it afterwards.
QDialog* shownDialog(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == name)
            return d;
    return nullptr;
}

}  // namespace

class TestMasterLockGestures : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void gestures() {
        const OwnerSession o(m_backend);
        // Set before the screen is built, so the grid loads with seven periods per day.
        o.patch("schools", "id=eq." + o.schoolId(), Json{{"periods_count", 7}});
        const QString subject = o.subject();
        const QString a = o.teacher("أحمد");
        const QString lesson = o.lesson(subject, 1, Json{{"teacher_id", s(a)}, {"class_ids", Json::array({"c1"})}});
        // The fourth argument marks this slot locked, which the locked() check below expects
        // before any tap.
        o.insert("schedule_slots", slotRow(lesson, 1, 2, true));

        TimetableProviders providers(o.client());
        MasterTimetableScreen screen(o.schoolId(), timetableScreenInputs(providers.services));
        screen.resize(1400, 700);
        // The badge rectangle depends on the layout direction, so the test computes it with the
        // grid's own isRightToLeft().
        screen.setLayoutDirection(Qt::RightToLeft);
        screen.show();
        // The screen loads from the backend asynchronously; model rows are only read once loading
        // ends.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().isLoading(), 20000);
        MasterGridModel& model = screen.model();
        TimetableGridView& grid = screen.grid();
        const int r = model.rowOfTeacher(a);
        // Scans the teacher's row for the cell column of the given day and period; an invalid
        // index comes back when none matches.
        auto cellIndex = [&](int d, int p) {
            for (int c = 0; c < model.columnCount(); ++c) {
                const QModelIndex idx = model.index(r, c);
                if (model.isCell(idx) && model.dayOf(c) == d && model.periodOf(c) == p)
                    return idx;
            }
            return QModelIndex();
        };

        // Beside the badge: no release.
        const QModelIndex locked = cellIndex(1, 2);
        const QRect rect = grid.visualRect(locked);
        const QRect badge = TimetableCellDelegate::slotLockBadgeRect(rect, grid.isRightToLeft());
        QVERIFY(!badge.contains(rect.center()));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, rect.center() + QPoint(0, 15));
        // Waiting past the double-click interval lets this click count as a single tap and keeps
        // the next click from pairing with it into a double click.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        QVERIFY(screen.state().editor()._findSlot(a, 1, 2)->locked());

        // On the badge: released in the backend and the map.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, badge.center());
        // The release goes through the backend, so the map is polled until it shows the slot
        // unlocked.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().editor()._findSlot(a, 1, 2)->locked(), 10000);
        // Only one slot row was inserted, so the first row is the released one.
        QCOMPARE(o.select("schedule_slots").at(0)["is_locked"], Json(false));
        QCOMPARE(MessageBar::of(&screen)->current().text, QStringLiteral("تم فتح الحصة"));

        // A double tap on a free cell opens the lock choice; closing it changes nothing.
        const QModelIndex free = cellIndex(3, 4);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(free).center());
        QTRY_VERIFY(shownDialog(QStringLiteral("lockChoiceDialog")));
        // Rejecting cancels the choice without picking any lock.
        shownDialog(QStringLiteral("lockChoiceDialog"))->reject();
        QTest::qWait(100);
        // A cancelled choice must leave the teacher with no unavailable periods.
        QVERIFY(providers.teachers.teachers().at(0).unavailableSlots.isEmpty());
    }
};

TAVRO_TEST_MAIN(TestMasterLockGestures)
#include "test_master_lock_gestures.moc"
