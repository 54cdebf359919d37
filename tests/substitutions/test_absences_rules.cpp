// The add-absence dialog: its date change and the field it opens on.
#include "ui/substitutions/add_absence_dialog.h"
#include "ui/widgets/teacher_picker_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include "test_main.h"

class TestAbsencesRules : public QObject {
    Q_OBJECT

private slots:
    // Moving the date onto a day on which the chosen teacher is absent clears the choice.
    void dialogDateClearsAbsentChoice() {
        Teacher a, b;
        a.id = "a";
        a.name = "أحمد";
        b.id = "b";
        b.name = "باسم";
        const QDate busyDay(2026, 3, 9);
        const std::function<QSet<QString>(QDate)> unavailable = [busyDay](QDate d) {
            return d == busyDay ? QSet<QString>{"a"} : QSet<QString>{};
        };
        AddAbsenceDialog dialog(nullptr, {a, b}, unavailable, Qt::darkBlue);
        QVERIFY(!dialog.saveButton()->isEnabled());
        dialog.chooseTeacher("a");
        QVERIFY(dialog.saveButton()->isEnabled());
        dialog.setDate(busyDay);
        QCOMPARE(dialog.teacherId(), QString());
        QVERIFY(!dialog.saveButton()->isEnabled());
        QCOMPARE(dialog.offeredTeachers().size(), 1);
        QCOMPARE(dialog.absenceDate(), QDateTime(busyDay, QTime(0, 0)));
        dialog.typeBox()->setCurrentIndex(1);
        QCOMPARE(dialog.absenceType(), QStringLiteral("partial"));
        QVERIFY(!dialog.partialNote()->isHidden());
    }

    // The dialog opens on the field a user fills first: Space there opens the teacher picker rather than
    // pressing the title's "✕".
    void dialogOpensOnTheTeacherField() {
        Teacher a;
        a.id = "a";
        a.name = "J. Smith.";
        AddAbsenceDialog dialog(nullptr, {a}, {}, Qt::darkBlue);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* teacherBox = dialog.findChild<QPushButton*>(QStringLiteral("teacherBox"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(teacherBox));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        TeacherPickerDialog* picker = nullptr;
        QTRY_VERIFY((picker = dialog.findChild<TeacherPickerDialog*>()) != nullptr);
        QVERIFY(dialog.isVisible());
        QPointer<TeacherPickerDialog> closing(picker);
        picker->reject();
        QTRY_VERIFY(closing.isNull());
    }
};

TAVRO_TEST_MAIN(TestAbsencesRules)
#include "test_absences_rules.moc"
