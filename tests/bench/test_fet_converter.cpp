#include "bench_instance.h"
#include "fet_converter.h"
#include "fet_result.h"

#include "utils/schedule_entity_ids.h"

#include <QHash>
#include <QSet>
#include "test_main.h"

namespace {

const QString sunday = QStringLiteral("الأحد");
const QString monday = QStringLiteral("الاثنين");
const QString tuesday = QStringLiteral("الثلاثاء");

QString fixture(const char* name) { return QStringLiteral(TAVRO_BENCH_FIXTURES "/") + QLatin1String(name); }

std::shared_ptr<XmlNode> xml(const QString& text) { return parseXml(text.toUtf8()); }

// A FET file with the given days and hours and nothing else.
QString grid(int days, int hours)
{
    QString s = QStringLiteral("<fet version=\"5.41.0\"><Days_List>");
    for (int d = 0; d < days; ++d)
        s += QStringLiteral("<Day><Name>D%1</Name></Day>").arg(d);
    s += QStringLiteral("</Days_List><Hours_List>");
    for (int h = 0; h < hours; ++h)
        s += QStringLiteral("<Hour><Name>H%1</Name></Hour>").arg(h);
    return s + QStringLiteral("</Hours_List></fet>");
}

}  // namespace

// The hand-made fixture holds one case of each conversion rule: an activity group with mixed
// durations, a vacant activity, two and three teachers, students named at year, group and subgroup
// level (with two groups sharing a subgroup), an inactive activity, not-available and break times,
// and constraints the model cannot express.
class TestFetConverter : public QObject {
    Q_OBJECT

    FetConversion m_conv;
    BenchInstance m_inst;
    QHash<QString, QString> m_className, m_teacherName, m_subjectName;  // id → FET name

    QStringList classNames(const Lesson& l) const
    {
        QStringList out;
        for (const QString& id : l.classIds)
            out.append(m_className.value(id, QStringLiteral("?")));
        return out;
    }

    Teacher teacher(const QString& name) const
    {
        for (const Teacher& t : m_inst.teachers)
            if (t.name == name)
                return t;
        return {};
    }

private slots:
    void initTestCase()
    {
        m_conv = convertFet(*readXmlFile(fixture("tiny.fet")));
        m_inst = BenchInstance::fromJson(m_conv.instance);
        for (const ClassModel& c : m_inst.classes)
            m_className.insert(c.id, c.name);
        for (const Teacher& t : m_inst.teachers)
            m_teacherName.insert(t.id, t.name);
        for (const SubjectModel& s : m_inst.subjects)
            m_subjectName.insert(s.id, s.name);
    }

    void lessonsFromActivities_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("teacher");
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<int>("periodsCount");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("merged");
        // Activities 1-3: one group of durations 2, 2 and 1 for year Y7, whose group 7A goes down to
        // its subgroups (one of them is named elsewhere) while 7B has none.
        const QStringList y7 = {"7A-en", "7A-fr", "7B"};
        QTest::addRow("group, doubles") << "Math" << "T1" << "" << y7 << 2 << 2 << true;
        QTest::addRow("group, the single") << "Math" << "T1" << "" << y7 << 1 << 1 << true;
        QTest::addRow("no teacher: vacant") << "Art" << "" << "" << QStringList{"7B"} << 1 << 1 << false;
        QTest::addRow("two teachers: partner") << "Lang" << "T2" << "T3" << QStringList{"7A-en"} << 1 << 1 << false;
        // 8X and 8Y share the subgroup 8-s, so both go down to their subgroups.
        QTest::addRow("overlapping group 8X") << "Music" << "T4" << "" << QStringList{"8-1", "8-s"} << 1 << 1 << true;
        QTest::addRow("overlapping group 8Y") << "Music" << "T4" << "" << QStringList{"8-2", "8-s"} << 1 << 1 << true;
        QTest::addRow("two students sets") << "Art" << "T3" << "" << QStringList{"Y9", "7B"} << 1 << 1 << true;
        // Nothing below Y10 is named: the year itself is the class.
        QTest::addRow("year nothing below is named") << "Music" << "T5" << "" << QStringList{"Y10"} << 1 << 1 << false;
    }

    void lessonsFromActivities()
    {
        QFETCH(QString, subject);
        QFETCH(QString, teacher);
        QFETCH(QString, partner);
        QFETCH(QStringList, classes);
        QFETCH(int, periodsCount);
        QFETCH(int, duration);
        QFETCH(bool, merged);
        const Lesson* found = nullptr;
        for (const Lesson& l : m_inst.lessons) {
            if (m_subjectName.value(l.subjectId) == subject && classNames(l) == classes && l.duration == duration
                && m_teacherName.value(l.teacherId.value_or(QString())) == teacher) {
                QVERIFY2(!found, "two lessons match");
                found = &l;
            }
        }
        QVERIFY(found);
        QCOMPARE(found->teacherId.has_value(), !teacher.isEmpty());
        QCOMPARE(m_teacherName.value(found->partnerTeacherId.value_or(QString())), partner);
        QCOMPARE(found->partnerLessonIndices.has_value(), false);
        QCOMPARE(found->periodsCount, periodsCount);
        QCOMPARE(found->weeklyLessons, periodsCount * duration);
        QCOMPARE(found->isMergedClasses, merged);
    }

    void leavesOutWhatTheModelCannotHold()
    {
        // Eight lessons and eleven periods: the three-teacher Sport and the inactive Lang are gone.
        QCOMPARE(m_inst.lessons.size(), 8);
        QCOMPARE(m_inst.weeklyTotal(), 11);
        QCOMPARE(m_conv.kept.value("weekly periods"), 11);
        QCOMPARE(m_conv.leftOut.value("activities with more than two teachers"), 1);
        QCOMPARE(m_conv.leftOut.value("periods of activities with more than two teachers"), 2);
        QCOMPARE(m_conv.leftOut.value("inactive activities"), 1);
        QCOMPARE(m_conv.leftOut.value("ConstraintMinDaysBetweenActivities"), 0);
        QCOMPARE(m_conv.kept.value("ConstraintMinDaysBetweenActivities"), 1);
        QCOMPARE(m_conv.leftOut.value("ConstraintStudentsSetNotAvailableTimes"), 1);
        QCOMPARE(m_conv.leftOut.value("ConstraintTeacherMaxHoursDaily (inactive)"), 1);
        QCOMPARE(m_conv.leftOut.value("ConstraintActivityPreferredRoom"), 1);
        QCOMPARE(m_conv.leftOut.value("rooms"), 1);
        // The kept kinds and the compulsory basics are not counted as left out.
        for (const auto& [kind, n] : m_conv.leftOut.entries()) {
            QVERIFY2(!kind.startsWith(QLatin1String("ConstraintTeacherNotAvailableTimes")), qPrintable(kind));
            QVERIFY2(!kind.startsWith(QLatin1String("ConstraintBreakTimes")), qPrintable(kind));
            QVERIFY2(!kind.startsWith(QLatin1String("ConstraintBasicCompulsory")), qPrintable(kind));
        }
        QVERIFY(m_inst.classrooms.isEmpty());
        QVERIFY(m_inst.slotRows.empty());
    }

    void classesAreTheLowestLevelUsed()
    {
        QStringList names;
        for (const ClassModel& c : m_inst.classes)
            names.append(c.name);
        QCOMPARE(names, (QStringList{"7A-en", "7A-fr", "7B", "8-1", "8-s", "8-2", "Y9", "Y10"}));
    }

    void daysAndUnavailableTimes()
    {
        // Mon, Tue, Wed become the first three days of the week that starts on Sunday.
        QCOMPARE(m_inst.school.workDays, (QStringList{sunday, monday, tuesday}));
        QCOMPARE(m_inst.periods(), 4);
        const Teacher t1 = teacher("T1");
        QCOMPARE(t1.name, QStringLiteral("T1"));
        QVERIFY(!t1.isAvailable(sunday, 0));   // Mon H1
        QVERIFY(!t1.isAvailable(monday, 3));   // Tue H4
        QVERIFY(!t1.isAvailable(tuesday, 2));  // the break, Wed H3
        QVERIFY(t1.isAvailable(sunday, 1));
        // The break holds every teacher, also one without lessons or not-available times.
        const Teacher t5 = teacher("T5");
        QVERIFY(!t5.isAvailable(tuesday, 2));
        int unavailable = 0;
        for (const auto& day : t5.unavailableSlots)
            unavailable += int(day.second.size());
        QCOMPARE(unavailable, 1);
        // Neither the daily maximum nor the weekly target may limit the engine where FET has none.
        QCOMPARE(t1.maxPeriodsPerDay, 4);
        QCOMPARE(t1.targetPeriods, 5);
        QCOMPARE(teacher("T3").targetPeriods, 1);  // partner periods are not its own lessons
    }

    void reducedFileHoldsWhatTheInstanceHolds()
    {
        const auto root = parseXml(m_conv.reducedFet);
        QCOMPARE(root->name, QStringLiteral("fet"));
        const XmlNode* acts = root->child("Activities_List");
        QVERIFY(acts);
        QSet<QString> lessonIds;
        for (const Lesson& l : m_inst.lessons)
            lessonIds.insert(l.id);
        QStringList ids;
        QSet<QString> usedLessons;
        for (const XmlNode* a : acts->all("Activity")) {
            ids.append(a->childText("Id"));
            const QString lesson = lessonIdFromComment(a->childText("Comments"));
            QVERIFY2(lessonIds.contains(lesson), qPrintable(a->childText("Id")));
            usedLessons.insert(lesson);
            QVERIFY(a->all("Teacher").size() <= 2);
            for (const XmlNode* st : a->all("Students"))
                QVERIFY2(m_className.values().contains(st->text), qPrintable(st->text));
            if (a->childText("Id") == QLatin1String("1"))
                QCOMPARE(a->childText("Total_Duration"), QStringLiteral("5"));
        }
        QCOMPARE(ids, (QStringList{"1", "2", "3", "4", "5", "7", "8", "10", "11"}));
        QCOMPARE(usedLessons, lessonIds);
        // Each class is a year of its own.
        const XmlNode* students = root->child("Students_List");
        QCOMPARE(students->all("Year").size(), m_inst.classes.size());
        for (const XmlNode* y : students->all("Year"))
            QVERIFY(!y->child("Group"));
        // Constraints: the compulsory basics and the teachers' unavailable times, breaks included.
        QStringList timeKinds;
        for (const auto& c : root->child("Time_Constraints_List")->children)
            timeKinds.append(c->name);
        QCOMPARE(timeKinds.count("ConstraintBasicCompulsoryTime"), 1);
        QCOMPARE(timeKinds.count("ConstraintTeacherNotAvailableTimes"), 5);
        QCOMPARE(timeKinds.count("ConstraintMinDaysBetweenActivities"), 1);
        QCOMPARE(timeKinds.size(), 7);
        // The minimum days keep their weight and activities.
        const XmlNode* minDays = root->child("Time_Constraints_List")->child("ConstraintMinDaysBetweenActivities");
        QCOMPARE(minDays->childText("Weight_Percentage"), QStringLiteral("95"));
        QCOMPARE(minDays->childText("MinDays"), QStringLiteral("1"));
        QStringList minDaysIds;
        for (const XmlNode* id : minDays->all("Activity_Id"))
            minDaysIds.append(id->text);
        QCOMPARE(minDaysIds, (QStringList{"1", "2", "3"}));
        QCOMPARE(minDays->childText("Number_of_Activities"), QStringLiteral("3"));
        for (const XmlNode* c : root->child("Time_Constraints_List")->all("ConstraintTeacherNotAvailableTimes"))
            if (c->childText("Teacher") == QLatin1String("T1"))
                QCOMPARE(c->all("Not_Available_Time").size(), 3);
        QCOMPARE(root->child("Space_Constraints_List")->children.size(), 1);
        QVERIFY(root->child("Rooms_List")->children.isEmpty());
    }

    void fetResultReadBack()
    {
        const FetReducedFile reduced = FetReducedFile::read(*parseXml(m_conv.reducedFet));
        const auto result = xml(QStringLiteral(
            "<Activities_Timetable>"
            "<Activity><Id>1</Id><Day>Tue</Day><Hour>H2</Hour><Room></Room></Activity>"
            "<Activity><Id>5</Id><Day>Mon</Day><Hour>H3</Hour><Room></Room></Activity>"
            "<Activity><Id>4</Id><Day></Day><Hour></Hour><Room></Room></Activity>"
            "</Activities_Timetable>"));
        const FetTimetable t = readFetTimetable(reduced, *result, m_inst);
        QCOMPARE(t.activitiesTotal, 9);
        QCOMPARE(t.activitiesPlaced, 2);
        QCOMPARE(t.slotList.size(), 3);  // the double block gives two periods, the unplaced one none
        const ScheduleSlot& a = t.slotList.at(0);
        const ScheduleSlot& b = t.slotList.at(1);
        QCOMPARE(a.dayIndex, 1);
        QCOMPARE(a.periodIndex, 1);
        QCOMPARE(b.dayIndex, 1);
        QCOMPARE(b.periodIndex, 2);
        QCOMPARE(a.lessonId, b.lessonId);
        QCOMPARE(m_teacherName.value(a.teacherId), QStringLiteral("T1"));
        QCOMPARE(a.classIds.size(), 3);
        for (const QString& c : a.classIds)
            QCOMPARE(c, normalizeScheduleEntityId(c));
        QVERIFY(!a.assignedRoomId);
        const ScheduleSlot& partnered = t.slotList.at(2);
        QCOMPARE(m_teacherName.value(partnered.teacherId), QStringLiteral("T2"));
        QCOMPARE(partnered.dayIndex, 0);
        QCOMPARE(partnered.periodIndex, 2);
    }

    void readBackRefusesAnActivityLeftOut()
    {
        const FetReducedFile reduced = FetReducedFile::read(*parseXml(m_conv.reducedFet));
        const auto result = xml(QStringLiteral(
            "<Activities_Timetable><Activity><Id>6</Id><Day>Mon</Day><Hour>H1</Hour></Activity></Activities_Timetable>"));
        QVERIFY_THROWS_EXCEPTION(ConversionError, readFetTimetable(reduced, *result, m_inst));
    }

    void refusesWhatIsNoTimetable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("not a FET file") << QStringLiteral("<html/>");
        QTest::addRow("no hours") << grid(5, 0);
        QTest::addRow("more days than a week") << grid(8, 6);
        QTest::addRow("more hours than a school day") << grid(5, 11);
    }

    void refusesWhatIsNoTimetable()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(ConversionError, convertFet(*xml(text)));
    }

    void aWeekOfSevenDaysEndsOnSaturday()
    {
        const FetConversion c = convertFet(*xml(grid(7, 1)));
        const BenchInstance inst = BenchInstance::fromJson(c.instance);
        QCOMPARE(inst.school.workDays.size(), 7);
        QCOMPARE(inst.school.workDays.last(), QStringLiteral("السبت"));
        QVERIFY(inst.lessons.isEmpty());
    }
};

TAVRO_TEST_GUILESS_MAIN(TestFetConverter)
#include "test_fet_converter.moc"
