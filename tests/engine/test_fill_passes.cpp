/*
 * Tests TimetableSolver's static schedule passes on plain slot lists. These cover trimming
 * conflicting slots with and without kept cells, counting a lesson's distinct cells, and the
 * greedy and sweep passes that add missing periods. The data-driven trim tests take their rows
 * from the _data functions and check the output against an expected list and against
 * ConflictChecker, which must report nothing. The fill tests read FillResult's periodsPlaced and
 * schedule to see how many periods a pass added and where they went.
 */
#include "engine_test_support.h"
#include "logic/engine/conflict_checker.h"

#include "test_main.h"

using namespace enginetest;

namespace {
// Slots of one lesson in list order; ids are compared exactly.
QList<ScheduleSlot> slotsOf(const QList<ScheduleSlot>& list, const QString& lessonId)
{
    QList<ScheduleSlot> out;
    for (const ScheduleSlot& s : list)
        if (s.lessonId == lessonId)
            out.append(s);
    return out;
}

// Used both as the one-entry list of day names and as the day of each teacher's unavailability,
// which ties that unavailability to day 0.
const QString kSunday = QStringLiteral("الأحد");
}  // namespace

class TestFillPasses : public QObject {
    Q_OBJECT
private slots:
    void trim_data()
    {
        QTest::addColumn<QList<ScheduleSlot>>("input");
        QTest::addColumn<QList<ScheduleSlot>>("expected");
        const ScheduleSlot a = slot("A", "t", {"c1"}, 0, 0);
        // B's teacher " T " matches t once trimmed and compared ignoring case, so B clashes with A
        // in cell (0,0).
        const ScheduleSlot b = slot("B", " T ", {"c2"}, 0, 0);
        // C's class C1 matches A's c1 the same way; D has teacher u like C but a different period,
        // so it clashes with nothing.
        const ScheduleSlot c = slot("C", "u", {"C1"}, 0, 0);
        const ScheduleSlot d = slot("D", "u", {"c3"}, 0, 1);
        QTest::addRow("conflict-free: an equal copy") << QList<ScheduleSlot>{a, d} << QList<ScheduleSlot>{a, d};
        QTest::addRow("one teacher twice in a cell: the later goes")
            << QList<ScheduleSlot>{a, d, b} << QList<ScheduleSlot>{a, d};
        // The later slot in list order goes: with C listed first, A is the one removed.
        QTest::addRow("one class twice in a cell: the later goes")
            << QList<ScheduleSlot>{c, a, d} << QList<ScheduleSlot>{c, d};
        // Teacher v is unavailable on Sunday, period 1: only the slot there goes, not the lesson's
        // later slots at good periods.
        const ScheduleSlot bad = slot("V", "v", {"k"}, 0, 1);
        const ScheduleSlot good1 = slot("V", "v", {"k"}, 0, 2);
        const ScheduleSlot good2 = slot("V", "v", {"k"}, 1, 1);
        QTest::addRow("unavailable period: the slot there goes")
            << QList<ScheduleSlot>{good1, bad, good2} << QList<ScheduleSlot>{good1, good2};
        // Room r holds one lesson at a time: X's slot in the crowded cell goes, not X's last slot.
        const ScheduleSlot x1 = slot("X", "x", {"p"}, 2, 3, "r");
        const ScheduleSlot y1 = slot("Y", "y", {"q"}, 2, 3, "r");
        const ScheduleSlot x2 = slot("X", "x", {"p"}, 3, 0, "r");
        QTest::addRow("crowded room: the slot in that cell goes")
            << QList<ScheduleSlot>{x1, y1, x2} << QList<ScheduleSlot>{y1, x2};
    }

    void trim()
    {
        QFETCH(QList<ScheduleSlot>, input);
        QFETCH(QList<ScheduleSlot>, expected);
        // Teacher v is unavailable at period 1 of kSunday.
        const QList<Teacher> teachers{teacher("t"), teacher("u"), unavailableTeacher("v", kSunday, 1)};
        // Room r takes one lesson per cell.
        const QList<ClassroomModel> rooms{room("r", 1)};
        const QList<ScheduleSlot> out =
            TimetableSolver::_trimConflictingSlotsFromSchedule(input, rooms, {}, teachers, {kSunday});
        QCOMPARE(out, expected);
        // The trimmed list must also pass the checker with the same teachers, rooms and day names.
        QVERIFY(ConflictChecker::check(out, teachers, rooms, {}, {kSunday}).isEmpty());
    }

    // Kept slots come first in their cell; the trim takes the other slots first, and a kept one
    // only when nothing else clears the conflict, reporting it.
    void trimKeepsKeptSlots_data()
    {
        QTest::addColumn<QList<ScheduleSlot>>("input");
        QTest::addColumn<QStringList>("keptLessons");
        QTest::addColumn<QList<ScheduleSlot>>("expected");
        QTest::addColumn<int>("keptRemoved");
        QTest::addColumn<int>("roomLimit");
        // All four share room r at (0,0) with distinct teachers and classes, so only the room's
        // limit can make them clash.
        const ScheduleSlot k1 = slot("K1", "a", {"p"}, 0, 0, "r");
        const ScheduleSlot k2 = slot("K2", "b", {"q"}, 0, 0, "r");
        const ScheduleSlot x = slot("X", "c", {"s"}, 0, 0, "r");
        const ScheduleSlot y = slot("Y", "d", {"w"}, 0, 0, "r");
        QTest::addRow("crowded room: the kept slot stays")
            << QList<ScheduleSlot>{k1, x} << QStringList{"K1"} << QList<ScheduleSlot>{k1} << 0 << 1;
        QTest::addRow("room of two: only unkept slots go")
            << QList<ScheduleSlot>{k1, x, k2, y} << QStringList{"K1", "K2"} << QList<ScheduleSlot>{k1, k2} << 0 << 2;
        // x goes, and of K1 and K2 only K2 stays; the kept slot taken out is the one counted in
        // removedKept.
        QTest::addRow("two kept in a room of one: one goes, reported")
            << QList<ScheduleSlot>{k1, k2, x} << QStringList{"K1", "K2"} << QList<ScheduleSlot>{k2} << 1 << 1;
        const ScheduleSlot t1 = slot("T1", "t", {"m"}, 1, 1);
        const ScheduleSlot t2 = slot("T2", "t", {"n"}, 1, 1);
        // Unlike the plain trim, where the later slot goes, the earlier t1 goes here because t2 is
        // kept.
        QTest::addRow("one teacher twice: the unkept earlier slot goes")
            << QList<ScheduleSlot>{t1, t2} << QStringList{"T2"} << QList<ScheduleSlot>{t2} << 0 << 1;
        const ScheduleSlot v = slot("V", "v", {"k"}, 0, 1);
        // Unavailability outranks keeping: V's kept slot goes and is reported, and x stays since
        // it alone is left in room r.
        QTest::addRow("kept at an unavailable period: it goes, reported")
            << QList<ScheduleSlot>{v, x} << QStringList{"V"} << QList<ScheduleSlot>{x} << 1 << 1;
    }

    void trimKeepsKeptSlots()
    {
        QFETCH(QList<ScheduleSlot>, input);
        QFETCH(QStringList, keptLessons);
        QFETCH(QList<ScheduleSlot>, expected);
        QFETCH(int, keptRemoved);
        QFETCH(int, roomLimit);
        const QList<Teacher> teachers{teacher("t"), unavailableTeacher("v", kSunday, 1)};
        const QList<ClassroomModel> rooms{room("r", roomLimit)};
        QSet<QString> kept;
        // Kept cells are keyed by lesson id, day and period through TimetableSolver's own
        // trimKeptCellKey rather than by hand.
        for (const ScheduleSlot& s : input)
            if (keptLessons.contains(s.lessonId))
                kept.insert(TimetableSolver::trimKeptCellKey(s.lessonId, s.dayIndex, s.periodIndex));
        QList<ScheduleSlot> removedKept;
        const QList<ScheduleSlot> out = TimetableSolver::_trimConflictingSlotsFromSchedule(
            input, rooms, {}, teachers, {kSunday}, kept, &removedKept);
        QCOMPARE(out, expected);
        QCOMPARE(removedKept.size(), keptRemoved);
        QVERIFY(ConflictChecker::check(out, teachers, rooms, {}, {kSunday}).isEmpty());
    }

    void countDistinctCells()
    {
        const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        const QList<ScheduleSlot> list{slot("0F8FAD5BD9CB469FA16570867728950E", "t", {}, 0, 0),
                                       slot(id, "t", {}, 0, 0),   // the same cell counts once
                                       slot("{" + id + "}", "t", {}, 1, 2),
                                       slot(id, "t", {}, 5, 0),   // outside the grid
                                       slot("other", "t", {}, 1, 1)};
        // Expected 2: cell (0,0), which two slots share, and (1,2) from the braced id. (5,0) lies
        // past the 2-day by 3-period grid, "other" is another lesson, and asking with id.toUpper()
        // shows case is ignored.
        QCOMPARE(TimetableSolver::countDistinctCellsForLessonOnSlots(list, id.toUpper(), 2, 3), 2);
        // An id of only spaces matches no slot and gives 0.
        QCOMPARE(TimetableSolver::countDistinctCellsForLessonOnSlots(list, "  ", 2, 3), 0);
    }

    void nothingMissing()
    {
        const QList<Lesson> lessons{lesson("A", "a", "t", {"c"}), lesson("B", "b", "u", {"d"})};
        const QList<ScheduleSlot> given{slot("A", "t", {"c"}, 1, 0), slot("B", "u", {"d"}, 0, 2)};
        TimetableSolver s;
        // Arguments run rooms, days, schedule, lessons, cycles, periods per day, teachers and day
        // names. Each lesson already has its one period, so nothing is added.
        const FillResult greedy = s.greedyFillMissingSinglePeriods({}, 2, given, lessons, 2500, 3, {}, {});
        QCOMPARE(greedy.periodsPlaced, 0);
        QCOMPARE(greedy.schedule, (QList<ScheduleSlot>{given[1], given[0]}));  // the index's order
        const FillResult sweep = s.sweepFillMissingWithConflictChecker({}, 2, given, lessons, 14, 3, {}, {});
        QCOMPARE(sweep.periodsPlaced, 0);
        // The sweep returns the input unchanged and in its own order.
        QCOMPARE(sweep.schedule, given);
        // Neither pass leaves current lessons set on the solver afterwards.
        QVERIFY(!s.currentLessons());
    }

    // A double lesson D missing both periods; F (class c) holds periods 1 and 3 of the only day,
    // so only single cells 0 and 2 are free.
    void greedyFillsSinglePeriods()
    {
        const QList<Lesson> lessons{lesson("D", "d", "v", {"c"}, 1, 2), lesson("F", "f", "w", {"c"}, 2)};
        const QList<ScheduleSlot> given{slot("F", "w", {"c"}, 0, 1), slot("F", "w", {"c"}, 0, 3)};
        // There are no two adjacent free cells, so D's periods come as singles. One cycle adds
        // only period 0, while 5000 cycles add both 0 and 2.
        for (int cycles : {1, 5000}) {
            TimetableSolver s;
            const FillResult r = s.greedyFillMissingSinglePeriods({}, 1, given, lessons, cycles, 4, {}, {});
            QCOMPARE(r.periodsPlaced, cycles == 1 ? 1 : 2);
            QList<int> periods;
            for (const ScheduleSlot& x : slotsOf(r.schedule, "D"))
                periods.append(x.periodIndex);
            QCOMPARE(periods, (cycles == 1 ? QList<int>{0} : QList<int>{0, 2}));
        }
    }

    void sweepTriesTheDoubleBlockFirst_data()
    {
        QTest::addColumn<QList<int>>("taken");  // periods of day 0 that F holds
        QTest::addColumn<int>("cycles");
        QTest::addColumn<QList<int>>("placed");  // D's periods afterwards
        // F holds only period 3, so D fits as a double at periods 0 and 1.
        QTest::addRow("a double fits") << QList<int>{3} << 14 << QList<int>{0, 1};
        // F holds 1 and 3, leaving no double; a single cycle adds only the single at period 0.
        QTest::addRow("only singles, one per cycle") << QList<int>{1, 3} << 1 << QList<int>{0};
        QTest::addRow("only singles") << QList<int>{1, 3} << 14 << QList<int>{0, 2};
    }

    void sweepTriesTheDoubleBlockFirst()
    {
        QFETCH(QList<int>, taken);
        QFETCH(int, cycles);
        QFETCH(QList<int>, placed);
        // Teacher " V ", class "C" and room " Lab " show how the sweep writes ids into the slots
        // it adds.
        const QList<Lesson> lessons{lesson("D", "d", " V ", {"C"}, 1, 2, " Lab "),
                                    lesson("F", "f", "w", {"c"}, int(taken.size()))};
        QList<ScheduleSlot> given;
        for (int p : taken)
            given.append(slot("F", "w", {"c"}, 0, p));
        TimetableSolver s;
        // Room lab holds 5; one day of 4 periods.
        const FillResult r = s.sweepFillMissingWithConflictChecker({room("lab", 5)}, 1, given, lessons, cycles, 4,
                                                                   {teacher("v"), teacher("w")}, {});
        QCOMPARE(r.periodsPlaced, placed.size());
        // The given slots stay first and unchanged; new slots are appended after them.
        QCOMPARE(r.schedule.mid(0, given.size()), given);
        QList<int> periods;
        for (const ScheduleSlot& x : slotsOf(r.schedule, "D")) {
            // The sweep's slots: teacher trimmed only, class ids as the lesson has them.
            QCOMPARE(x.teacherId, QStringLiteral("V"));
            QCOMPARE(x.classIds, QStringList{"C"});
            // The room is written as lab, not as " Lab " from the lesson.
            QCOMPARE(x.assignedRoomId, std::optional<QString>("lab"));
            periods.append(x.periodIndex);
        }
        QCOMPARE(periods, placed);
    }

    void sweepAddsNothingToAConflictingTimetable()
    {
        const QList<Lesson> lessons{lesson("A", "a", "t", {"c"}, 2), lesson("B", "b", "u", {"c"})};
        // A and B share class c at (0,0): the sweep adds nothing while the input already
        // conflicts, even though A still misses one of its 2 periods.
        const QList<ScheduleSlot> given{slot("A", "t", {"c"}, 0, 0), slot("B", "u", {"c"}, 0, 0)};
        TimetableSolver s;
        const FillResult r = s.sweepFillMissingWithConflictChecker({}, 2, given, lessons, 14, 3, {}, {});
        QCOMPARE(r.periodsPlaced, 0);
        QCOMPARE(r.schedule, given);
    }

    // The sweep never adds a period the conflict checker would flag: here only the teacher's
    // unavailable period and the full room are left for D.
    void sweepKeepsTheTimetableClean()
    {
        // Of the day's 3 periods, 0 has F in class c, 1 is unavailable for v, and 2 has G in room
        // r, whose limit is 1; no period is left for D.
        const QList<Lesson> lessons{lesson("D", "d", "v", {"c"}, 2, 1, "r"), lesson("F", "f", "w", {"c"}),
                                    lesson("G", "g", "x", {"e"}, 1, 1, "r")};
        const QList<ScheduleSlot> given{slot("F", "w", {"c"}, 0, 0), slot("G", "x", {"e"}, 0, 2, "r")};
        const QList<Teacher> teachers{unavailableTeacher("v", kSunday, 1), teacher("w"), teacher("x")};
        TimetableSolver s;
        const FillResult r =
            s.sweepFillMissingWithConflictChecker({room("r", 1)}, 1, given, lessons, 14, 3, teachers, {kSunday});
        QCOMPARE(r.periodsPlaced, 0);
        QCOMPARE(r.schedule, given);
    }
};

// Needed because the Q_OBJECT class is declared in this .cpp; moc's output for it is compiled in
// through the include below.
TAVRO_TEST_APPLESS_MAIN(TestFillPasses)
#include "test_fill_passes.moc"
