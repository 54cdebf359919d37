#include "engine_test_support.h"
#include "logic/engine/conflict_checker.h"

#include "test_main.h"

using namespace enginetest;

namespace {
UnplacedLessonReport report(int weekly, int placed)
{
    UnplacedLessonReport r;
    r.subjectName = QStringLiteral("subject");
    r.weeklyLessons = weekly;
    r.placedCount = placed;
    return r;
}

// Every lesson's report with its weekly periods and the periods it now has in the index.
AttemptReports reportsOf(Fixture& f)
{
    AttemptReports reports;
    for (const EngineLesson& l : f.ctx().lessons())
        reports.add(l.key, report(l.weeklyLessons(), int(f.idx().slotsOfLesson(l.key).size())));
    return reports;
}

Idx::SlotRef addSlot(Fixture& f, const ScheduleSlot& s, bool locked = false)
{
    const Idx::SlotRef r = f.idx().makeSlot(s);
    f.idx().add(r, f.L(s.lessonId).subject);
    if (locked)
        f.idx().lock(r);
    return r;
}

// The slots of the index as a sorted list: equal when the timetables hold the same periods.
QStringList slotSet(const Idx& idx)
{
    QStringList out;
    for (const ScheduleSlot& s : idx.flatten())
        out.append(QString::fromStdString(s.toJson().dump()));
    out.sort();
    return out;
}

int penaltySum(const Idx& idx, const QStringList& teachers, int day)
{
    int sum = 0;
    for (const QString& t : teachers)
        sum += idx.teacherDayStreakPenalty(t, day);
    return sum;
}
}  // namespace

class TestImprovementPasses : public QObject {
    Q_OBJECT
private slots:
    void passesWithNothingMissingReturnAtOnce()
    {
        Fixture f({lesson("A", "a", "t", {"c"}, 2)}, {teacher("t")}, 2, 3);
        f.place("A", 0, 0);
        f.place("A", 1, 0);
        AttemptReports reports = reportsOf(f);
        const QString before = snapshot(f.idx());
        int calls = 0;
        const GenerationProgress progress = [&](double, int, int, const QString&) { ++calls; };
        EngineRandom r(1);
        f.solver._repairPhase(f.idx(), reports, r, true, 10);
        f.solver._postPassReduceUnplaced(f.idx(), reports, defaultEngineConstraints, progress, 2, r, true, 10);
        f.solver._conflictCheckerSaturationPass(f.idx(), reports, progress, 2, r, 10);
        QCOMPARE(calls, 0);
        QCOMPARE(snapshot(f.idx()), before);
    }

    // Only isolated single cells are free for a double lesson (the kept lesson F holds the middle
    // period of each day): only the repair phase gives it single periods, one per cycle.
    void onlyTheRepairPhaseSplitsDoubles()
    {
        const QList<Lesson> lessons{lesson("D", "d", "v", {"c"}, 2, 2), lesson("F", "f", "w", {"c"}, 2)};
        const auto setUp = [&](Fixture& f) {
            addSlot(f, slot("F", "w", {"c"}, 0, 1), true);
            addSlot(f, slot("F", "w", {"c"}, 1, 1), true);
            f.solver.setCurrentLessons(lessons);
            f.solver.rebuildTeacherWeeklyDemand(lessons);
        };
        {
            Fixture f(lessons, {teacher("v"), teacher("w")}, 2, 3);
            setUp(f);
            AttemptReports reports = reportsOf(f);
            const QString before = snapshot(f.idx());
            int calls = 0;
            const GenerationProgress progress = [&](double, int, int, const QString&) { ++calls; };
            for (quint64 seed = 1; seed <= 5; ++seed) {
                EngineRandom r(seed);
                f.solver._postPassReduceUnplaced(f.idx(), reports, defaultEngineConstraints, progress, 6, r, true, 20);
                f.solver._postPassReduceUnplaced(f.idx(), reports, manualMatchConstraints, progress, 6, r, false, 20);
                f.solver._conflictCheckerSaturationPass(f.idx(), reports, progress, 6, r, 20);
                f.solver._finalConflictResolutionPass(f.idx(), reports, {}, r, true, 20);
            }
            QCOMPARE(snapshot(f.idx()), before);
            QCOMPARE(reports.of(f.L("D").key)->placedCount, 0);
            QCOMPARE(calls, 0);
        }
        for (int cycles : {1, 10}) {
            Fixture f(lessons, {teacher("v"), teacher("w")}, 2, 3);
            setUp(f);
            AttemptReports reports = reportsOf(f);
            EngineRandom r(3);
            f.solver._repairPhase(f.idx(), reports, r, true, cycles);
            // The subject spread allows one single a day: two singles in two cycles, then nothing.
            const int expected = cycles == 1 ? 1 : 2;
            QCOMPARE(reports.of(f.L("D").key)->placedCount, expected);
            QCOMPARE(int(f.idx().slotsOfLesson(f.L("D").key).size()), expected);
            QVERIFY(ConflictChecker::check(f.idx().flatten(), {}, std::nullopt, {}, {}).isEmpty());
        }
    }

    void finalConflictPassRebuildsOrRestores()
    {
        // Resolvable: two lessons share a room that holds one; the first moves to a free period.
        {
            const QList<ClassroomModel> rooms{room("r", 1)};
            Fixture f({lesson("X", "x", "t", {"a"}, 1, 1, "r"), lesson("Y", "y", "u", {"b"}, 1, 1, "r")},
                      {teacher("t"), teacher("u")}, 1, 3, rooms);
            f.place("X", 0, 0);
            f.place("Y", 0, 0);
            AttemptReports reports = reportsOf(f);
            EngineRandom r(1);
            f.solver._finalConflictResolutionPass(f.idx(), reports, {teacher("t"), teacher("u")}, r, true, 12);
            QVERIFY(ConflictChecker::check(f.idx().flatten(), {}, rooms, {}, {}).isEmpty());
            QCOMPARE(reports.of(f.L("X").key)->placedCount, 1);
            QCOMPARE(reports.of(f.L("Y").key)->placedCount, 1);
            QCOMPARE(f.idx().slotCount(), 2);
        }
        // Unresolvable: teacher t holds X twice and Y in one of those cells. X's rebuild places its
        // first period and finds none for the second (one a day), so it is undone; Y finds no cell.
        {
            Fixture f({lesson("X", "x", "t", {"a"}, 2), lesson("Y", "y", "t", {"b"})}, {teacher("t")}, 1, 2);
            f.place("X", 0, 0);
            f.place("X", 0, 1);
            f.place("Y", 0, 1);
            AttemptReports reports = reportsOf(f);
            const QStringList before = slotSet(f.idx());
            EngineRandom r(1);
            f.solver._finalConflictResolutionPass(f.idx(), reports, {teacher("t")}, r, false, 12);
            QCOMPARE(slotSet(f.idx()), before);
            QCOMPARE(reports.of(f.L("X").key)->placedCount, 2);
            QCOMPARE(reports.of(f.L("Y").key)->placedCount, 1);
        }
    }

    void swapSingles_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("swaps");
        QTest::addRow("shorter runs") << "plain" << true;
        QTest::addRow("a conflict elsewhere") << "conflict" << false;
        QTest::addRow("double lesson") << "double" << false;
        QTest::addRow("different classes") << "classes" << false;
        QTest::addRow("kept slot") << "locked" << false;
        QTest::addRow("one teacher") << "same teacher" << false;
        QTest::addRow("lesson without teacher") << "vacant" << false;
    }

    // Day 0: A1 and A2 of teacher t at periods 0 and 1, B of teacher u at period 3, all of class c.
    // Swapping B with A1 or A2 turns t's run of two into two runs of one (penalty 5 to 3).
    void swapSingles()
    {
        QFETCH(QString, variant);
        QFETCH(bool, swaps);
        const QString bTeacher = variant == "same teacher" ? "t" : variant == "vacant" ? "" : "u";
        const QList<ClassroomModel> rooms{room("r", 1)};
        Fixture f({lesson("A1", "a", "t", {"c"}), lesson("A2", "a", "t", {"c"}),
                   lesson("B", "b", bTeacher.isEmpty() ? std::nullopt : std::optional<QString>(bTeacher),
                          {variant == "classes" ? "d" : "c"}, 1, variant == "double" ? 2 : 1),
                   lesson("R1", "r", std::nullopt, {"x"}, 1, 1, "r"), lesson("R2", "r", std::nullopt, {"y"}, 1, 1, "r")},
                  {teacher("t"), teacher("u")}, 2, 4, rooms);
        f.place("A1", 0, 0);
        f.place("A2", 0, 1);
        addSlot(f, f.solver._slotProbe(f.L("B"), 0, 3), variant == "locked");
        if (variant == "conflict") {
            f.place("R1", 1, 0);
            f.place("R2", 1, 0);
        }
        const QString before = snapshot(f.idx());
        const int penaltyBefore = penaltySum(f.idx(), {"t", "u"}, 0);
        EngineRandom r(9);
        f.solver._postOptimizeSwapSingles(f.idx(), {teacher("t"), teacher("u")}, r, 300);
        if (!swaps) {
            QCOMPARE(snapshot(f.idx()), before);
            return;
        }
        QCOMPARE(penaltyBefore, 5);
        QCOMPARE(penaltySum(f.idx(), {"t", "u"}, 0), 3);
        for (const char* id : {"A1", "A2", "B"})
            QCOMPARE(f.idx().slotsOfLesson(f.L(id).key).size(), size_t(1));
        QVERIFY(ConflictChecker::check(f.idx().flatten(), {}, rooms, {}, {}).isEmpty());
    }
};

TAVRO_TEST_APPLESS_MAIN(TestImprovementPasses)
#include "test_improvement_passes.moc"
