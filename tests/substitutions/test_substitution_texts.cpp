// The texts substitutions share: day and period labels, class lines, status texts, the weekday's place
// among the work days, and the three notifications (recipients, bodies, metadata).
#include "logic/substitutions/substitution_notifications.h"
#include "utils/substitution_labels.h"

#include "test_main.h"

using namespace substitutionlabels;

namespace {

const QStringList defaultDays{"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"};

Json slot(Json dayIndex, Json periodIndex, Json lesson) {
    return Json{{"id", "s1"}, {"day_index", dayIndex}, {"period_index", periodIndex}, {"lesson", lesson}};
}

}  // namespace

class TestSubstitutionTexts : public QObject {
    Q_OBJECT

private slots:
    void dayLabels_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("label");
        QTest::addRow("first") << 0 << "الأحد";
        QTest::addRow("last") << 4 << "الخميس";
        QTest::addRow("past the work days") << 5 << "يوم 6";
        QTest::addRow("negative") << -2 << "يوم -1";
    }
    void dayLabels() {
        QFETCH(int, index);
        QFETCH(QString, label);
        QCOMPARE(dayLabel(index, defaultDays), label);
    }

    void weekdayPlaces_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<int>("place");  // -1: not a work day
        const QStringList fromSaturday{"السبت", "الأحد", "الاثنين", "الثلاثاء", "الأربعاء"};
        QTest::addRow("Sunday") << QDate(2026, 3, 8) << defaultDays << 0;
        QTest::addRow("Thursday") << QDate(2026, 3, 5) << defaultDays << 4;
        QTest::addRow("Friday") << QDate(2026, 3, 6) << defaultDays << -1;
        QTest::addRow("Saturday, default days") << QDate(2026, 3, 7) << defaultDays << -1;
        QTest::addRow("Saturday first") << QDate(2026, 3, 7) << fromSaturday << 0;
        // The stored list is numbered as the timetable numbers it: repeats and unknown names do not count,
        // and an empty list is the default week.
        QTest::addRow("a repeated day") << QDate(2026, 3, 9) << QStringList{"الأحد", "الأحد", "الاثنين"} << 1;
        QTest::addRow("an unknown name") << QDate(2026, 3, 9) << QStringList{"Sunday", "الأحد", "الاثنين"} << 1;
        QTest::addRow("no days: Sunday") << QDate(2026, 3, 8) << QStringList{} << 0;
        QTest::addRow("no days: Friday") << QDate(2026, 3, 6) << QStringList{} << -1;
    }
    void weekdayPlaces() {
        QFETCH(QDate, date);
        QFETCH(QStringList, days);
        QFETCH(int, place);
        QCOMPARE(dayIndexOfDate(date, days).value_or(-1), place);
    }

    void classLinesAndStatus() {
        const QHash<QString, QString> names{{"c1", "الأول أ"}, {"c2", ""}};
        QCOMPARE(classNamesLine({"c1", "", "x"}, names, ClassLine::Notification), "الأول أ، x");
        QCOMPARE(classNamesLine({}, names, ClassLine::Notification), "—");
        QCOMPARE(classNamesLine({"c1", "c2", "x"}, names, ClassLine::Card), "الأول أ");
        QCOMPARE(classNamesLine({"x"}, names, ClassLine::Card), "غير محدد");

        QCOMPARE(statusText("planned"), "مخطط");
        QCOMPARE(statusText("confirmed"), "مؤكد");
        QCOMPARE(statusText("cancelled"), "ملغي");
        QCOMPARE(statusText("draft"), "draft");
        QCOMPARE(statusReportText("draft"), "مخطط");
        QCOMPARE(statusReportText("cancelled"), "ملغي");
    }

    void notificationSlotLabels() {
        const Json lesson{{"class_ids", {"c1", "c9"}}, {"subject", {{"name", "رياضيات"}}}};
        const QHash<QString, QString> names{{"c1", "الأول أ"}};
        QCOMPARE(notificationSlotLabel(slot(1, 2, lesson), names, defaultDays),
                 "الاثنين - الحصة 3 - رياضيات - الأول أ، c9");
        QCOMPARE(notificationSlotLabel(slot(7, nullptr, Json::object()), names, defaultDays), "يوم 8 - الحصة 1 - — - —");
        QCOMPARE(notificationSlotLabel(Json(nullptr), names, defaultDays), "غير متاح");
    }

    void absenceNotification() {
        TeacherAbsence a;
        a.id = "a1";
        a.teacherId = "t1";
        a.absenceDate = QDateTime(QDate(2026, 3, 5), QTime(0, 0));
        a.absenceType = "partial";
        // The absent teacher is also a department head: one row.
        const auto n = SubstitutionNotifications::absenceNotification(a, {"h1", "t1", "h1"});
        QCOMPARE(n.recipients, (QStringList{"t1", "h1"}));
        QCOMPARE(n.title, "تسجيل غياب");
        QCOMPARE(n.body, "تم تسجيل غياب (جزئي) بتاريخ 2026-03-05.");
        QCOMPARE(n.metadata.dump(),
                 R"({"absence_id":"a1","teacher_id":"t1","absence_type":"partial","absence_date":"2026-03-05"})");
    }

    void swapNotification() {
        LessonSwap w;
        w.id = "w1";
        w.firstSlotId = "s1";
        w.secondSlotId = "s2";
        w.swapDate = QDateTime(QDate(2026, 3, 5), QTime(0, 0));
        const Json first = slot(0, 0, Json{{"teacher_id", "t1"}, {"partner_teacher_id", "p1"}, {"class_ids", {"c1"}}});
        const QHash<QString, QString> names{{"t1", "أحمد"}};
        const auto n = SubstitutionNotifications::swapNotification(w, first, Json(nullptr), names, {}, defaultDays, {"t1", "h"});
        QCOMPARE(n.recipients, (QStringList{"t1", "p1", "h"}));
        QCOMPARE(n.body, "تم تسجيل تبديل حصص بتاريخ 2026/03/05.\n"
                         "من: الأحد - الحصة 1 - — - c1\n"
                         "إلى: غير متاح\n"
                         "المعلم الأول: أحمد\n"
                         "المعلم الثاني: —");
        QCOMPARE(n.metadata["swap_date"], Json("2026/03/05"));
        QCOMPARE(n.metadata.begin().key(), std::string("lesson_swap_id"));

        // No teacher, no partner, no department head: nobody to tell.
        const auto none = SubstitutionNotifications::swapNotification(w, slot(0, 0, Json::object()), Json(nullptr), {}, {},
                                                                  defaultDays, {});
        QVERIFY(none.recipients.isEmpty());
    }

    void substituteNotification() {
        SubstituteAssignment s;
        s.id = "x";
        s.slotId = "s1";
        s.originalTeacherId = "t1";
        s.substituteTeacherId = "t2";
        const QHash<QString, QString> names{{"t1", "أحمد"}};
        const auto n = SubstitutionNotifications::substituteNotification(
            s, slot(4, 6, Json{{"subject", {{"name", "علوم"}}}, {"class_ids", Json::array()}}), names, {}, defaultDays,
            {"t2"});
        QCOMPARE(n.recipients, (QStringList{"t1", "t2"}));
        QCOMPARE(n.body, "تم تسجيل احتياط.\nالحصة: الخميس - الحصة 7 - علوم - —\nالمعلم الأصلي: أحمد\nالمعلم الاحتياط: —");
        QCOMPARE(n.metadata.dump(),
                 R"({"substitute_assignment_id":"x","slot_id":"s1","original_teacher_id":"t1","substitute_teacher_id":"t2"})");
    }
};

TAVRO_TEST_GUILESS_MAIN(TestSubstitutionTexts)
#include "test_substitution_texts.moc"
