// A new absence, cover or swap is stored once however often its write is sent: it carries an id made before
// its first send, so that an answer lost on the way (the connection closed before the answer was whole) is
// not said as a failure of what was stored, and the same write sent again finds the row of that id, never
// storing a second one. Its dialog makes that id when it opens, so that a press again after a save said as
// failed writes the same record, as the dialog holds it then.
#include "failing_proxy.h"
#include "session_client.h"
#include "substitution_test_kit.h"

#include "data/services/substitutions_repository.h"
#include "logic/substitutions/substitutions_provider.h"
#include "ui/shell/screen_inputs.h"
#include "ui/substitutions/absences_screen.h"
#include "ui/substitutions/add_absence_dialog.h"
#include "ui/substitutions/add_substitute_dialog.h"
#include "ui/substitutions/add_swap_dialog.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/substitutes_screen.h"
#include "ui/substitutions/swaps_screen.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QRadioButton>

#include "test_main.h"

namespace test_records_stored_once {

using subtest::s;
using subtest::messageOf;

// An add tab of `table` ("teacher_absences", "substitute_assignments" or "lesson_swaps") on `window`, its add
// dialog open for `date` (picked where the tab asks for one first).
struct AddFlow {
    // The tab built for the table. It is parented to the caller's window, so it goes away with
    // that window.
    QWidget* screen = nullptr;
    // Held as a QPointer so that a dialog deleted after it closes reads as null. Callers test
    // `!dialog || !dialog->isVisible()` and rely on this.
    QPointer<QDialog> dialog;
    // The open dialog's save button. It stays null when the dialog never opened.
    QPushButton* save = nullptr;
};

// Builds the tab for the table and waits up to 10 s for its add button to be enabled, then presses
// it. Covers and swaps first get a date picker, which is answered with the date. Absences instead
// take the date on their own dialog. Any wait that runs out returns a flow with no dialog, which
// the caller checks.
inline AddFlow openAddDialog(const QString& table, const SubstitutionInputs& ctx, const QString& schoolId, QDate date,
                             QWidget* window) {
    AddFlow flow;
    QString addName;
    // Any table name other than the first two falls through to the swaps tab.
    if (table == QLatin1String("teacher_absences")) {
        flow.screen = new AbsencesScreen(schoolId, ctx, {}, window);
        addName = QStringLiteral("addAbsence");
    } else if (table == QLatin1String("substitute_assignments")) {
        flow.screen = new SubstitutesScreen(schoolId, ctx, {}, window);
        addName = QStringLiteral("addSubstitute");
    } else {
        flow.screen = new SwapsScreen(schoolId, ctx, {}, window);
        addName = QStringLiteral("addSwap");
    }
    window->show();
    auto* add = flow.screen->findChild<QPushButton*>(addName);
    // A missing add button, or one still disabled after 10 s, returns the flow with no dialog.
    if (!add || !QTest::qWaitFor([add] { return add->isEnabled(); }, 10000))
        return flow;
    add->click();
    if (table != QLatin1String("teacher_absences")) {
        DatePickerDialog* picker = nullptr;
        // The assignment inside the lambda keeps the picker found on the pass where the wait
        // succeeds.
        if (!QTest::qWaitFor([&picker] { return (picker = openDialog<DatePickerDialog>()) != nullptr; }, 10000))
            return flow;
        picker->calendar()->setSelectedDate(date);
        picker->accept();
    }
    QDialog* dialog = nullptr;
    // Each polling pass looks for the dialog type of this table. The first pass that finds it sets
    // dialog and ends the wait, so setDate runs once.
    const bool opened = QTest::qWaitFor([&] {
        if (table == QLatin1String("teacher_absences")) {
            if (auto* d = openDialog<AddAbsenceDialog>()) {
                d->setDate(date);
                dialog = d;
                flow.save = d->saveButton();
            }
        } else if (table == QLatin1String("substitute_assignments")) {
            if (auto* d = openDialog<AddSubstituteDialog>()) {
                dialog = d;
                flow.save = d->saveButton();
            }
        } else if (auto* d = openDialog<AddSwapDialog>()) {
            dialog = d;
            flow.save = d->saveButton();
        }
        return dialog != nullptr;
    }, 10000);
    // The dialog is recorded only when the wait succeeded, so a timeout leaves flow.dialog null.
    if (opened)
        flow.dialog = dialog;
    return flow;
}

class TestRecordsStoredOnce : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // One row for each of the three tables whose inserts must not be duplicated.
    void storedOnce_data() {
        QTest::addColumn<QString>("table");
        QTest::addRow("absence") << "teacher_absences";
        QTest::addRow("cover") << "substitute_assignments";
        QTest::addRow("swap") << "lesson_swaps";
    }
    // Exercises the provider and the repository directly, without widgets. The insert goes through
    // a proxy that cuts its answer. Then the same record is sent again by hand, as a resend would
    // send it.
    void storedOnce() {
        QFETCH(QString, table);
        subtest::RecordsSchool c(m_backend);
        const QString absent = c.o.teacher("أحمد");
        const QString substitute = c.o.teacher("باسم");
        // One lesson taught by the absent teacher, with slots at periods 0 and 1 of day 0. Those
        // two slots give the swap its two sides and the cover its slot.
        const QString lesson = c.o.lesson(c.subject, 1, Json{{"teacher_id", s(absent)}});
        const QString first = c.slot(lesson, 0, 0);
        const QString second = c.slot(lesson, 0, 1);
        const QDate sunday(2026, 3, 8);
        // The client under test talks to the backend only through the proxy. The owner session c.o
        // was built on the backend itself, so its selects and inserts are not cut.
        FailingProxy proxy(m_backend.url());
        SessionClient machine(proxy.url(), m_backend, c.o.owner);
        TestServices services(*machine.client);
        SubstitutionsProvider& provider = services.substitutions;
        const SubstitutionsRepository repository(*machine.client);

        // The answer to the insert is cut: the row was stored, and the add says so.
        proxy.cutAnswers(QStringLiteral("POST /rest/v1/") + table);
        // Filled per table with a resend of the very same record under a given id. The resend goes
        // straight to the repository, as a retry after a lost answer would.
        std::function<QCoro::Task<std::optional<QString>>(QString)> again;
        bool stored = false;
        if (table == QLatin1String("teacher_absences")) {
            TeacherAbsence absence;
            absence.schoolId = c.o.schoolId();
            absence.teacherId = absent;
            absence.absenceDate = sunday.startOfDay();
            absence.status = recordstatus::confirmed;
            stored = runTask(provider.addAbsence(absence));
            // The record is captured by value so the lambda still holds it after this branch ends.
            // copyWith(id) gives it the id that the first send stored.
            again = [&repository, absence](QString id) { return repository.addTeacherAbsence(absence.copyWith(id)); };
        } else if (table == QLatin1String("substitute_assignments")) {
            // A cover must point at an absence, so the owner inserts one directly, outside the
            // proxy.
            const QString absence = OwnerSession::idOf(c.o.insertOne(
                "teacher_absences", Json{{"teacher_id", s(absent)}, {"absence_date", "2026-03-08"}, {"status", "confirmed"}}));
            SubstituteAssignment cover;
            cover.schoolId = c.o.schoolId();
            cover.absenceId = absence;
            cover.originalTeacherId = absent;
            cover.substituteTeacherId = substitute;
            cover.slotId = first;
            cover.status = recordstatus::confirmed;
            stored = runTask(provider.addSubstituteAssignment(cover));
            again = [&repository, cover](QString id) { return repository.addSubstituteAssignment(cover.copyWith(id)); };
        } else {
            LessonSwap swap;
            swap.schoolId = c.o.schoolId();
            swap.firstSlotId = first;
            swap.secondSlotId = second;
            swap.swapDate = sunday.startOfDay();
            swap.status = recordstatus::confirmed;
            stored = runTask(provider.addLessonSwap(swap));
            again = [&repository, swap](QString id) { return repository.addLessonSwap(swap.copyWith(id)); };
        }
        // The provider reports success even though the answer was cut. The table then holds
        // exactly one row, whose id was made before the send.
        QVERIFY(stored);
        Json rows = c.o.select(table);
        QCOMPARE(rows.size(), 1u);
        const QString id = OwnerSession::idOf(rows[0]);

        // The same insert sent again, as a resend after a lost answer sends it: taken as stored, once.
        const std::optional<QString> resent = runTask(again(id));
        QCOMPARE(resent, std::optional<QString>(id));
        rows = c.o.select(table);
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(OwnerSession::idOf(rows[0]), id);
    }

    // A save whose answers never came (the insert and its resend both cut) is said as a failure while it was
    // stored; its dialog opens again with what was entered, and the press again stores nothing twice and
    // says it stored (a cover is not refused as "already covered" by itself).
    void pressedAgainAfterLostAnswers_data() {
        // "failed" is the start of the tab's message after a save judged failed. "done" is the
        // whole message after a save judged stored.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("failed");
        QTest::addColumn<QString>("done");
        QTest::addRow("absence") << "teacher_absences" << QStringLiteral("❌ فشل تسجيل الغياب")
                                 << QStringLiteral("✅ تم تسجيل الغياب بنجاح");
        QTest::addRow("cover") << "substitute_assignments" << QStringLiteral("❌ فشل إضافة الاحتياط")
                               << QStringLiteral("✅ تم إضافة الاحتياط بنجاح");
        QTest::addRow("swap") << "lesson_swaps" << QStringLiteral("❌ فشل إضافة التبديل")
                              << QStringLiteral("✅ تم إضافة التبديل بنجاح");
    }
    // The same guarantee seen through the widgets. A save whose insert and resend both lose their
    // answers is reported as failed, while the row exists. The dialog comes back, and a second
    // press reports success with still one row.
    void pressedAgainAfterLostAnswers() {
        QFETCH(QString, table);
        QFETCH(QString, failed);
        QFETCH(QString, done);
        subtest::RecordsSchool c(m_backend);
        const QString absent = c.o.teacher("أحمد");
        const QString substitute = c.o.teacher("باسم");
        const QString lesson = c.o.lesson(c.subject, 1, Json{{"teacher_id", s(absent)}, {"class_ids", {s(c.classA)}}});
        const QString first = c.slot(lesson, 0, 0);
        const QString second = c.slot(lesson, 0, 1);
        const QDate sunday = subtest::nextWeekday(7);
        // The cover dialog needs an absence to cover on that date, so the lesson's teacher gets a
        // confirmed full-day absence there.
        if (table == QLatin1String("substitute_assignments"))
            c.o.insertOne("teacher_absences", Json{{"teacher_id", s(absent)}, {"absence_date", s(sunday.toString(Qt::ISODate))},
                                                   {"absence_type", "full"}, {"status", "confirmed"}});
        FailingProxy proxy(m_backend.url());
        SessionClient machine(proxy.url(), m_backend, c.o.owner);
        TestServices services(*machine.client);
        const SubstitutionInputs ctx = substitutionInputs(services.services);

        // The window owns the screen and its dialogs, and is sized so the tab lays out in full.
        QWidget window;
        window.resize(1200, 800);
        QWidget* screen = nullptr;
        if (table == QLatin1String("teacher_absences"))
            screen = new AbsencesScreen(c.o.schoolId(), ctx, {}, &window);
        else if (table == QLatin1String("substitute_assignments"))
            screen = new SubstitutesScreen(c.o.schoolId(), ctx, {}, &window);
        else
            screen = new SwapsScreen(c.o.schoolId(), ctx, {}, &window);
        window.show();
        const QString addName = table == QLatin1String("teacher_absences")        ? QStringLiteral("addAbsence")
                                : table == QLatin1String("substitute_assignments") ? QStringLiteral("addSubstitute")
                                                                                   : QStringLiteral("addSwap");
        auto* add = screen->findChild<QPushButton*>(addName);
        QVERIFY(add);
        QTRY_VERIFY_WITH_TIMEOUT(add->isEnabled(), 10000);
        add->click();
        if (table != QLatin1String("teacher_absences")) {
            DatePickerDialog* picker = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((picker = openDialog<DatePickerDialog>()) != nullptr, 10000);
            picker->calendar()->setSelectedDate(sunday);
            picker->accept();
        }
        QPointer<QDialog> dialog;
        QPushButton* save = nullptr;
        if (table == QLatin1String("teacher_absences")) {
            AddAbsenceDialog* d = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((d = openDialog<AddAbsenceDialog>()) != nullptr, 10000);
            d->setDate(sunday);
            d->chooseTeacher(absent);
            dialog = d;
            save = d->saveButton();
        } else if (table == QLatin1String("substitute_assignments")) {
            AddSubstituteDialog* d = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((d = openDialog<AddSubstituteDialog>()) != nullptr, 10000);
            // The first slot the cover dialog offers is picked, then the substitute teacher is
            // chosen.
            d->slotButtons().at(0)->click();
            d->chooseTeacher(substitute);
            dialog = d;
            save = d->saveButton();
        } else {
            AddSwapDialog* d = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((d = openDialog<AddSwapDialog>()) != nullptr, 10000);
            d->chooseFirst(first);
            d->chooseSecond(second);
            dialog = d;
            save = d->saveButton();
        }
        // Save must be enabled by the choices made so far, or the press below would do nothing.
        QVERIFY(save->isEnabled());

        proxy.cutAnswers(QStringLiteral("POST /rest/v1/") + table, 2);
        save->click();
        QTRY_VERIFY_WITH_TIMEOUT(messageOf(screen).startsWith(failed), 15000);
        QCOMPARE(c.o.select(table).size(), 1u);
        // After the failure the dialog is shown again, with save still enabled, so the user can
        // press again.
        QTRY_VERIFY_WITH_TIMEOUT(dialog && dialog->isVisible(), 10000);
        QVERIFY(save->isEnabled());

        // The second press resends the id the dialog made when it opened. The row is found,
        // success is reported, and the count stays at one.
        save->click();
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(screen), done, 15000);
        QCOMPARE(c.o.select(table).size(), 1u);
        // On success the dialog is closed or already deleted.
        QTRY_VERIFY(!dialog || !dialog->isVisible());
    }

    // A press again after the save's answers were lost, with another choice made meanwhile: the record the
    // first press stored becomes what the dialog holds (absent teacher B, not A; substitute Q, not P; the
    // swap's second period the new one), said as stored, and the notices name it: the teachers it names now
    // and the department head are each told once, though the notices' own request loses its connection and
    // is sent again; the teacher no longer named, never told before, is told nothing.
    void pressedAgainWithAnotherChoice_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("failed");
        QTest::addColumn<QString>("done");
        QTest::addRow("absence") << "teacher_absences" << QStringLiteral("❌ فشل تسجيل الغياب")
                                 << QStringLiteral("✅ تم تسجيل الغياب بنجاح");
        QTest::addRow("cover") << "substitute_assignments" << QStringLiteral("❌ فشل إضافة الاحتياط")
                               << QStringLiteral("✅ تم إضافة الاحتياط بنجاح");
        QTest::addRow("swap") << "lesson_swaps" << QStringLiteral("❌ فشل إضافة التبديل")
                              << QStringLiteral("✅ تم إضافة التبديل بنجاح");
    }
    // Opens the add dialog through openAddDialog, and makes a first choice whose save loses both
    // answers. A second choice is then saved while the first notices request has its connection
    // closed. The single stored row must hold the second choice, and each teacher it names, plus
    // the department head, must get exactly one notice.
    void pressedAgainWithAnotherChoice() {
        QFETCH(QString, table);
        QFETCH(QString, failed);
        QFETCH(QString, done);
        subtest::RecordsSchool c(m_backend);
        const QString ahmad = c.o.teacher("أحمد");
        const QString basim = c.o.teacher("باسم");
        const QString jamal = c.o.teacher("جمال");
        // The department head, who is expected among those told in every row.
        const QString head = c.o.teacher("هالة", Json{{"is_department_head", true}});
        const QString lesson = c.o.lesson(c.subject, 1, Json{{"teacher_id", s(ahmad)}, {"class_ids", {s(c.classA)}}});
        // Three slots in class A on day 0, at periods 0, 2 and 3, taught by ahmad, basim and jamal
        // in turn.
        const QString ahmadsSlot = c.slot(lesson, 0, 0);
        const QString basimsSlot =
            c.slot(c.o.lesson(c.subject, 1, Json{{"teacher_id", s(basim)}, {"class_ids", {s(c.classA)}}}), 0, 2);
        const QString jamalsSlot =
            c.slot(c.o.lesson(c.subject, 1, Json{{"teacher_id", s(jamal)}, {"class_ids", {s(c.classA)}}}), 0, 3);
        const QDate sunday = subtest::nextWeekday(7);
        QString absence;
        // Only covers need an absence. For the other tables absence stays empty, and only the
        // cover check reads it.
        if (table == QLatin1String("substitute_assignments"))
            absence = OwnerSession::idOf(c.o.insertOne(
                "teacher_absences", Json{{"teacher_id", s(ahmad)}, {"absence_date", s(sunday.toString(Qt::ISODate))},
                                         {"absence_type", "full"}, {"status", "confirmed"}}));
        FailingProxy proxy(m_backend.url());
        SessionClient machine(proxy.url(), m_backend, c.o.owner);
        TestServices services(*machine.client);
        const SubstitutionInputs ctx = substitutionInputs(services.services);
        QWidget window;
        window.resize(1200, 800);
        AddFlow flow = openAddDialog(table, ctx, c.o.schoolId(), sunday, &window);
        QVERIFY(flow.dialog);

        // The first choice and the second, and what the stored row and the notices hold for each.
        std::function<void(bool)> choose;
        std::function<void(const Json&)> storesSecond;
        QSet<QString> toldOfSecond;
        // qobject_cast tells which dialog openAddDialog opened. choose(false) makes the first
        // choice and choose(true) the second. storesSecond checks the stored row, and toldOfSecond
        // lists who must be told.
        if (auto* d = qobject_cast<AddAbsenceDialog*>(flow.dialog)) {
            choose = [d, ahmad, basim](bool second) { d->chooseTeacher(second ? basim : ahmad); };
            storesSecond = [basim](const Json& row) { QCOMPARE(row["teacher_id"], Json(s(basim))); };
            // An absence tells its absent teacher (basim after the second choice) and the head.
            // ahmad, the first choice, is never told.
            toldOfSecond = {basim, head};
        } else if (auto* d = qobject_cast<AddSubstituteDialog*>(flow.dialog)) {
            // The slot button is pressed again before each choice of substitute.
            choose = [d, basim, jamal](bool second) {
                d->slotButtons().at(0)->click();
                d->chooseTeacher(second ? jamal : basim);
            };
            storesSecond = [jamal, ahmad, ahmadsSlot, absence](const Json& row) {
                QCOMPARE(row["substitute_teacher_id"], Json(s(jamal)));
                QCOMPARE(row["original_teacher_id"], Json(s(ahmad)));
                QCOMPARE(row["slot_id"], Json(s(ahmadsSlot)));
                QCOMPARE(row["absence_id"], Json(s(absence)));
            };
            // A cover tells the absent teacher, the new substitute jamal and the head. basim, the
            // first substitute, is never told.
            toldOfSecond = {ahmad, jamal, head};
        } else {
            auto* swap = qobject_cast<AddSwapDialog*>(flow.dialog);
            QVERIFY(swap);
            choose = [swap, ahmadsSlot, basimsSlot, jamalsSlot](bool second) {
                swap->chooseFirst(ahmadsSlot);
                swap->chooseSecond(second ? jamalsSlot : basimsSlot);
            };
            storesSecond = [ahmadsSlot, jamalsSlot](const Json& row) {
                QCOMPARE(row["first_slot_id"], Json(s(ahmadsSlot)));
                QCOMPARE(row["second_slot_id"], Json(s(jamalsSlot)));
                // The row also stores the second slot's period index, which is 3 for jamal's slot.
                QCOMPARE(row["second_slot_period_index"], Json(3));
            };
            toldOfSecond = {ahmad, jamal, head};
        }
        choose(false);
        QVERIFY(flow.save->isEnabled());

        // Both answers of the first save are cut. The row exists, but no notice is sent while the
        // save is judged failed.
        proxy.cutAnswers(QStringLiteral("POST /rest/v1/") + table, 2);
        flow.save->click();
        QTRY_VERIFY_WITH_TIMEOUT(messageOf(flow.screen).startsWith(failed), 15000);
        QCOMPARE(c.o.select(table).size(), 1u);
        QVERIFY(c.o.select("teacher_notifications").empty());
        QTRY_VERIFY_WITH_TIMEOUT(flow.dialog && flow.dialog->isVisible(), 10000);

        choose(true);
        proxy.closeBeforeAnswer(QStringLiteral("POST /rest/v1/teacher_notifications"), 1);
        flow.save->click();
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(flow.screen), done, 15000);
        QTRY_VERIFY(!flow.dialog || !flow.dialog->isVisible());
        const Json rows = c.o.select(table);
        QCOMPARE(rows.size(), 1u);
        storesSecond(rows[0]);
        // The second press updates the row the first press stored, and it ends up confirmed.
        QCOMPARE(rows[0]["status"], Json("confirmed"));

        // The notices were sent more than once; each teacher holds one.
        QVERIFY(proxy.requests().count(QStringLiteral("POST /rest/v1/teacher_notifications")) >= 2);
        QMap<QString, int> notices;
        // Counts notices for each recipient. Each notice's metadata must name the one stored row
        // under the key for its table.
        for (const Json& n : c.o.select("teacher_notifications")) {
            ++notices[QString::fromStdString(n["recipient_teacher_id"])];
            const QString recordKey = table == QLatin1String("teacher_absences")        ? QStringLiteral("absence_id")
                                      : table == QLatin1String("substitute_assignments") ? QStringLiteral("substitute_assignment_id")
                                                                                         : QStringLiteral("lesson_swap_id");
            QCOMPARE(n["metadata"][recordKey.toStdString()], rows[0]["id"]);
        }
        const QStringList told = notices.keys();
        // The recipients are exactly the expected set, and each holds one notice despite the
        // resent request.
        QCOMPARE(QSet<QString>(told.begin(), told.end()), toldOfSecond);
        for (const QString& teacher : told)
            QCOMPARE(notices.value(teacher), 1);
    }
};

}  // namespace test_records_stored_once

TAVRO_TEST_MAIN(test_records_stored_once::TestRecordsStoredOnce)
#include "test_records_stored_once.moc"
