/*
 * Tests ConflictChecker::check on slot lists. It covers same-cell teacher and class clashes,
 * teacher unavailability, room concurrency limits, and the order in which the checker reports
 * these kinds. A plain every-pair reference is compared with the checker on 200 random lists,
 * fixing both the findings and their order. The local check helper uses the first five names of
 * arabicWeekDays as days and passes an empty fourth argument.
 */
#include "engine_test_support.h"
#include "logic/engine/conflict_checker.h"
#include "logic/engine/engine_random.h"
#include "utils/schedule_entity_ids.h"

#include <QSet>
#include "test_main.h"

using namespace enginetest;

namespace {
// These are the exact reason texts for a teacher clash and a class clash, and results are compared
// against them word for word.
const QString kTeacher = QStringLiteral("تعارض معلم");
const QString kClass = QStringLiteral("تعارض فصل");

// The pair rule written the plain way: every pair of the list, i then j ascending.
QList<Conflict> pairwiseReference(const QList<ScheduleSlot>& list)
{
    QList<Conflict> out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        for (qsizetype j = i + 1; j < list.size(); ++j) {
            const ScheduleSlot& a = list[i];
            const ScheduleSlot& b = list[j];
            // Only slots in the same day and period can clash.
            if (a.dayIndex != b.dayIndex || a.periodIndex != b.periodIndex)
                continue;
            // Teacher ids are compared trimmed and lowercased, and an empty id never clashes. For
            // one pair the teacher finding comes before the class finding.
            const QString ta = a.teacherId.trimmed().toLower();
            if (!ta.isEmpty() && ta == b.teacherId.trimmed().toLower())
                out.append({kTeacher, {a.lessonId, b.lessonId}});
            // Only non-empty normalised class ids count. A slot with none of them takes part in no
            // class clash, and an empty id of b cannot match because mine holds no empties.
            QSet<QString> mine;
            for (const QString& c : a.classIds)
                if (!normalizeScheduleEntityId(c).isEmpty())
                    mine.insert(normalizeScheduleEntityId(c));
            bool shared = false;
            for (const QString& c : b.classIds)
                shared = shared || mine.contains(normalizeScheduleEntityId(c));
            if (!mine.isEmpty() && shared)
                out.append({kClass, {a.lessonId, b.lessonId}});
        }
    }
    return out;
}

// This overload also sets the name, because the unavailability reason text quotes the teacher's
// name.
Teacher unavailableTeacher(const QString& id, const QString& name, const QString& day, int period)
{
    Teacher t = teacher(id);
    t.name = name;
    DayUnavailability periods;
    periods.insert(period, std::nullopt);
    t.unavailableSlots.insert(day, periods);
    return t;
}

QList<Conflict> check(const QList<ScheduleSlot>& list, const QList<Teacher>& teachers = {},
                      const std::optional<QList<ClassroomModel>>& rooms = std::nullopt,
                      const QStringList& days = arabicWeekDays().mid(0, 5))
{
    return ConflictChecker::check(list, teachers, rooms, {}, days);
}
}  // namespace

class TestConflictChecker : public QObject {
    Q_OBJECT
private slots:
    void cellPairs_data()
    {
        QTest::addColumn<QList<ScheduleSlot>>("list");
        QTest::addColumn<QList<Conflict>>("expected");
        QTest::addRow("empty") << QList<ScheduleSlot>{} << QList<Conflict>{};
        // The same lesson listed twice is not merged: it yields both a teacher and a class
        // conflict, in that order.
        QTest::addRow("same lesson twice: teacher then class")
            << QList<ScheduleSlot>{slot("L", "t", {"c"}, 0, 0), slot("L", "t", {"c"}, 0, 0)}
            << QList<Conflict>{{kTeacher, {"L", "L"}}, {kClass, {"L", "L"}}};
        QTest::addRow("teacher ids differing in case and spaces")
            << QList<ScheduleSlot>{slot("A", "  T1 ", {"x"}, 1, 2), slot("B", "t1", {"y"}, 1, 2)}
            << QList<Conflict>{{kTeacher, {"A", "B"}}};
        QTest::addRow("no teacher never clashes")
            << QList<ScheduleSlot>{slot("A", "", {"x"}, 0, 0), slot("B", "", {"y"}, 0, 0)} << QList<Conflict>{};
        QTest::addRow("class ids compared normalised")
            << QList<ScheduleSlot>{slot("A", "", {" C1"}, 0, 0), slot("B", "", {"c1 "}, 0, 0)}
            << QList<Conflict>{{kClass, {"A", "B"}}};
        QTest::addRow("slot without classes takes no part")
            << QList<ScheduleSlot>{slot("A", "", {}, 0, 0), slot("B", "", {"c"}, 0, 0), slot("C", "", {"", " "}, 0, 0)}
            << QList<Conflict>{};
        QTest::addRow("other cell, other period")
            << QList<ScheduleSlot>{slot("A", "t", {"c"}, 0, 0), slot("B", "t", {"c"}, 0, 1), slot("C", "t", {"c"}, 1, 0)}
            << QList<Conflict>{};
        // Findings follow pair order over the whole list, i then j, not grouped by cell. A-C and
        // A-E come from 0/0, B-D from 0/1, and C-E from 0/0 again.
        QTest::addRow("pairs in list order across cells")
            << QList<ScheduleSlot>{slot("A", "t", {}, 0, 0), slot("B", "", {"c"}, 0, 1), slot("C", "t", {}, 0, 0),
                                   slot("D", "", {"c"}, 0, 1), slot("E", "t", {"c"}, 0, 0)}
            << QList<Conflict>{{kTeacher, {"A", "C"}}, {kTeacher, {"A", "E"}}, {kClass, {"B", "D"}},
                               {kTeacher, {"C", "E"}}};
    }
    void cellPairs()
    {
        QFETCH(QList<ScheduleSlot>, list);
        QFETCH(QList<Conflict>, expected);
        QCOMPARE(check(list), expected);
    }

    // The checker compares within cells only; its findings and their order must equal the plain
    // comparison of every pair.
    void cellByCellEqualsEveryPair()
    {
        // Each seed gives 0 to 39 slots over 2 days and 3 periods, with only 10 lesson ids. The
        // teacher and class pools include case, space and empty variants, so repeats and
        // normalisation cases are frequent.
        for (quint64 seed = 1; seed <= 200; ++seed) {
            EngineRandom r(seed);
            QList<ScheduleSlot> list;
            const int n = int(r.nextInt(40));
            const QStringList teachers{"", "t1", "T1", "t2", " t3"};
            const QStringList classes{"", "a", "A ", "b", "c"};
            for (int i = 0; i < n; ++i) {
                QStringList cls;
                // Each slot gets 0 to 2 class ids, drawn with repetition.
                for (int k = int(r.nextInt(3)); k > 0; --k)
                    cls.append(classes[int(r.nextInt(classes.size()))]);
                list.append(slot(QStringLiteral("L%1").arg(r.nextInt(10)), teachers[int(r.nextInt(teachers.size()))],
                                 cls, int(r.nextInt(2)), int(r.nextInt(3))));
            }
            QCOMPARE(check(list), pairwiseReference(list));
        }
    }

    void unavailableTeachers()
    {
        // Day index 0 maps to twoDays[0]. The reason text shows the period one higher than its
        // index, so 1 shows as 2 and 2 as 3. D is at an available period, E has no matching
        // teacher and F has no teacher, so neither yields a finding.
        const QString wednesday = QStringLiteral("الأربعاء");
        const QString sunday = QStringLiteral("الأحد");
        const QList<Teacher> teachers{unavailableTeacher("T1", QStringLiteral("سالم"), wednesday, 1),
                                      unavailableTeacher("t2", QStringLiteral("هند"), sunday, 2)};
        const QStringList twoDays{sunday, QStringLiteral("الاثنين")};
        const QList<Conflict> found = ConflictChecker::check(
            {
                slot("A", " t1", {}, 3, 1),  // beyond the day names: the fixed week's Wednesday
                slot("B", "t1", {}, 7, 1),   // beyond the week: passed over
                slot("C", "t2", {}, 0, 2),
                slot("D", "t2", {}, 0, 3),
                slot("E", "t9", {}, 0, 2),  // unknown teacher
                slot("F", "", {}, 0, 2),
            },
            teachers, std::nullopt, {}, twoDays);
        QCOMPARE(found, (QList<Conflict>{
                            {QStringLiteral("المعلم \"سالم\" غير متاح في الأربعاء - الحصة 2"), {"A"}},
                            {QStringLiteral("المعلم \"هند\" غير متاح في الأحد - الحصة 3"), {"C"}},
                        }));
    }

    void roomLimits()
    {
        // R1 allows 1 and has a name, and r2 allows 999. Slot room ids like "r1" match R1
        // regardless of case.
        const QList<ClassroomModel> rooms{room("R1", 1, QStringLiteral("مختبر")), room("r2", 999)};
        const QList<ScheduleSlot> list{slot("A", "", {}, 0, 0, QStringLiteral("r1")),
                                       slot("B", "", {}, 0, 1, QStringLiteral("r1")),
                                       slot("C", "", {}, 0, 0, QStringLiteral("r1")),
                                       slot("D", "", {}, 0, 0, QStringLiteral("r1")),
                                       slot("E", "", {}, 0, 0, QStringLiteral("r2"))};
        // A, C and D share 0/0 in R1, which is 3 against a limit of 1. This gives one finding
        // listing all three, with the room's name and both numbers in the reason. B in another
        // period and E in r2 stay clear.
        QCOMPARE(check(list, {}, rooms),
                 (QList<Conflict>{{QStringLiteral("تجاوز الحد الأقصى للحصص المتزامنة في القاعة \"مختبر\" "
                                                  "(المسموح: 1، الفعلي: 3)"),
                                   {"A", "C", "D"}}}));
        // With no room list, or an empty one, no room limits are checked.
        QVERIFY(check(list).isEmpty());
        QVERIFY(check(list, {}, QList<ClassroomModel>{}).isEmpty());

        QList<ScheduleSlot> crowded;
        // 999 lessons exactly at r2's limit give nothing. The 1000th gives one finding naming all
        // 1000 lessons.
        for (int i = 0; i < 999; ++i)
            crowded.append(slot(QStringLiteral("L%1").arg(i), "", {}, 0, 0, QStringLiteral("r2")));
        QVERIFY(check(crowded, {}, rooms).isEmpty());
        crowded.append(slot("X", "", {}, 0, 0, QStringLiteral("r2")));
        const QList<Conflict> over = check(crowded, {}, rooms);
        QCOMPARE(over.size(), 1);
        QCOMPARE(over[0].lessonIds.size(), 1000);
    }

    void groupsInOrderOfKinds()
    {
        // A and C share teacher x at 0/0, giving the clash. B's teacher is unavailable on the
        // first day, period 0. A and B put two lessons in room r, whose limit is 1. The expected
        // order is clash, then unavailability, then room.
        const QList<Teacher> teachers{unavailableTeacher("t", "T", QStringLiteral("الأحد"), 0)};
        const QList<ScheduleSlot> list{slot("A", "x", {}, 0, 0, QStringLiteral("r")),
                                       slot("B", "t", {}, 0, 0, QStringLiteral("r")),
                                       slot("C", "x", {}, 0, 0)};
        const QList<Conflict> found = check(list, teachers, QList<ClassroomModel>{room("r", 1)});
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].reason, kTeacher);
        QVERIFY(found[1].reason.startsWith(QStringLiteral("المعلم")));
        QVERIFY(found[2].reason.startsWith(QStringLiteral("تجاوز")));
    }
};

TAVRO_TEST_APPLESS_MAIN(TestConflictChecker)
#include "test_conflict_checker.moc"
