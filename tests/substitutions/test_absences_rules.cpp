// The absences tab's rules: which absences a range lists, who the picker hides, the report row, and
// the add-absence dialog's date change.
#include "ui/substitutions/absences_screen.h"
#include "ui/substitutions/add_absence_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

TeacherAbsence absence(const QString& teacher, QDate day, const QString& status = "confirmed") {
    TeacherAbsence a;
    a.id = teacher + day.toString(Qt::ISODate);
    a.teacherId = teacher;
    a.absenceDate = QDateTime(day, QTime(9, 30));
    a.status = status;
    return a;
}

QStringList ids(const QList<TeacherAbsence>& list) {
    QStringList out;
    for (const TeacherAbsence& a : list)
        out << a.id;
    return out;
}

}  // namespace

class TestAbsencesRules : public QObject {
    Q_OBJECT

private slots:
    void listedByRange() {
        const QDate d1(2026, 3, 1), d2(2026, 3, 2), d3(2026, 3, 3);
        const QList<TeacherAbsence> held{absence("a", d3), absence("b", d2), absence("c", d1)};
        QCOMPARE(ids(AbsencesScreen::listedAbsences(held, d2, d2)), (QStringList{"b2026-03-02"}));
        QCOMPARE(AbsencesScreen::listedAbsences(held, d1, d3).size(), 3);  // both ends inclusive
        QVERIFY(AbsencesScreen::listedAbsences(held, d3, d1).isEmpty());   // start after end
        QCOMPARE(AbsencesScreen::listedAbsences(held, d2, std::nullopt).size(), 2);
        QCOMPARE(AbsencesScreen::listedAbsences(held, std::nullopt, std::nullopt).size(), 3);
    }

    void pickerHidesConfirmedOnly() {
        const QDate day(2026, 3, 8);
        const QList<TeacherAbsence> held{absence("a", day), absence("b", day, "planned"), absence("c", day, "cancelled"),
                                         absence("d", day.addDays(1))};
        QCOMPARE(AbsencesScreen::unavailableTeacherIds(held, day), (QSet<QString>{"a"}));
        QVERIFY(AbsencesScreen::unavailableTeacherIds(held, std::nullopt).isEmpty());
    }

    void reportRows() {
        Teacher t;
        t.id = "t";
        t.name = "أحمد";
        t.subjectIds = {"s2"};  // no main subject: the first legacy one
        const QList<SubjectModel> subjects{SubjectModel{"s2", "فيزياء"}};
        TeacherAbsence partial = absence("t", QDate(2026, 3, 8), "draft");
        partial.absenceType = "partial";
        partial.affectedPeriods = {AffectedPeriod{{"day_index", 0}, {"period_index", 0}},
                                   AffectedPeriod{{"day_index", 0}, {"period_index", 2}}};
        const Json row = AbsencesScreen::reportRow(partial, {t}, subjects, QDate(2026, 3, 8));
        QCOMPARE(row.dump(), Json::parse(R"({"teacher_name":"أحمد","teacher_specialization":"فيزياء",
            "absence_date":"2026-03-08","absence_type":"جزئي","affected_periods":"الحصة 1, الحصة 3","reason":"",
            "status":"مخطط"})").dump());

        const Json unknown = AbsencesScreen::reportRow(absence("x", QDate(2026, 3, 8)), {t}, subjects, QDate(2026, 3, 8));
        QCOMPARE(unknown["teacher_name"], Json("غير معروف"));
        QCOMPARE(unknown["teacher_specialization"], Json(""));
        QCOMPARE(unknown["affected_periods"], Json(""));
        QCOMPARE(unknown["status"], Json("مؤكد"));
    }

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
