// A new absence, cover or swap is stored once however often its insert is sent: it carries an id made before
// its first send, so that an answer lost on the way (the connection closed before the answer was whole) is
// not said as a failure of what was stored, and the same insert sent again is refused on that id and taken as
// stored, never stored a second time. Its dialog makes that id when it opens, so that a press again after a
// save said as failed sends the same record.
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

class TestRecordsStoredOnce : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void storedOnce_data() {
        QTest::addColumn<QString>("table");
        QTest::addRow("absence") << "teacher_absences";
        QTest::addRow("cover") << "substitute_assignments";
        QTest::addRow("swap") << "lesson_swaps";
    }
    void storedOnce() {
        QFETCH(QString, table);
        subtest::RecordsSchool c(m_backend);
        const QString absent = c.o.teacher("أحمد");
        const QString substitute = c.o.teacher("باسم");
        const QString lesson = c.o.lesson(c.subject, 1, Json{{"teacher_id", s(absent)}});
        const QString first = c.slot(lesson, 0, 0);
        const QString second = c.slot(lesson, 0, 1);
        const QDate sunday(2026, 3, 8);
        FailingProxy proxy(m_backend.url());
        SessionClient machine(proxy.url(), m_backend, c.o.owner);
        TestServices services(*machine.client);
        SubstitutionsProvider& provider = services.substitutions;
        const SubstitutionsRepository repository(*machine.client);

        // The answer to the insert is cut: the row was stored, and the add says so.
        proxy.cutAnswers(QStringLiteral("POST /rest/v1/") + table);
        std::function<QCoro::Task<std::optional<QString>>(QString)> again;
        bool stored = false;
        if (table == QLatin1String("teacher_absences")) {
            TeacherAbsence absence;
            absence.schoolId = c.o.schoolId();
            absence.teacherId = absent;
            absence.absenceDate = sunday.startOfDay();
            absence.status = recordstatus::confirmed;
            stored = runTask(provider.addAbsence(absence));
            again = [&repository, absence](QString id) { return repository.addTeacherAbsence(absence.copyWith(id)); };
        } else if (table == QLatin1String("substitute_assignments")) {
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
        if (table == QLatin1String("substitute_assignments"))
            c.o.insertOne("teacher_absences", Json{{"teacher_id", s(absent)}, {"absence_date", s(sunday.toString(Qt::ISODate))},
                                                   {"absence_type", "full"}, {"status", "confirmed"}});
        FailingProxy proxy(m_backend.url());
        SessionClient machine(proxy.url(), m_backend, c.o.owner);
        TestServices services(*machine.client);
        const SubstitutionInputs ctx = substitutionInputs(services.services);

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
        QVERIFY(save->isEnabled());

        proxy.cutAnswers(QStringLiteral("POST /rest/v1/") + table, 2);
        save->click();
        QTRY_VERIFY_WITH_TIMEOUT(messageOf(screen).startsWith(failed), 15000);
        QCOMPARE(c.o.select(table).size(), 1u);
        QTRY_VERIFY_WITH_TIMEOUT(dialog && dialog->isVisible(), 10000);
        QVERIFY(save->isEnabled());

        save->click();
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(screen), done, 15000);
        QCOMPARE(c.o.select(table).size(), 1u);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
    }
};

}  // namespace test_records_stored_once

TAVRO_TEST_MAIN(test_records_stored_once::TestRecordsStoredOnce)
#include "test_records_stored_once.moc"
