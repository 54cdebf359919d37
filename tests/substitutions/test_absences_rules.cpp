// The add-absence dialog's date change.
#include "ui/substitutions/add_absence_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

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
};

QTEST_MAIN(TestAbsencesRules)
#include "test_absences_rules.moc"
