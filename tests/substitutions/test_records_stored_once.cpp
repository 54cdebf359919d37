// A new absence, cover or swap is stored once however often its insert is sent: it carries an id made before
// its first send, so that an answer lost on the way (the connection closed before the answer was whole) is
// not said as a failure of what was stored, and the same insert sent again is refused on that id and taken as
// stored, never stored a second time.
#include "failing_proxy.h"
#include "session_client.h"
#include "substitution_test_kit.h"

#include "data/services/substitutions_repository.h"
#include "logic/substitutions/substitutions_provider.h"

#include "test_main.h"

namespace test_records_stored_once {

using subtest::s;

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
};

}  // namespace test_records_stored_once

TAVRO_TEST_MAIN(test_records_stored_once::TestRecordsStoredOnce)
#include "test_records_stored_once.moc"
