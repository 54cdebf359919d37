#include "engine_test_support.h"
#include "logic/engine/conflict_checker.h"

#include "test_main.h"

namespace test_repair_stage {

using namespace enginetest;

namespace {
// A full school: every class busy in every cell of the week, drawn at random, so it can be solved;
// the teachers are unavailable in some cells where they do not teach, and everything else falls to
// the engine.
struct FullSchool : FullWeek {
    explicit FullSchool(quint64 seed, int classes = 5, int teacherCount = 7)
    {
        EngineRandom r(seed);
        static_cast<FullWeek&>(*this) = drawFullWeek(r, classes, teacherCount);
        for (int t = 0; t < teacherCount; ++t) {
            for (int cell = 0; cell < days * periods; ++cell) {
                if (busy[t][cell] || r.nextInt(3) != 0)
                    continue;
                DayUnavailability& d = teachers[t].unavailableSlots[arabicWeekDays().at(cell / periods)];
                d.insert(cell % periods, std::nullopt);
            }
        }
    }

    int total() const
    {
        int n = 0;
        for (const Lesson& l : lessons)
            n += l.weeklyLessons;
        return n;
    }

    GenerationResult run(quint64 seed, bool professional, bool repair) const
    {
        TimetableSolver solver;
        if (!repair)
            solver.repairLimitsFast.iterations = solver.repairLimitsProfessional.iterations = 0;
        // Generous time bounds: the iteration bound ends the stage, so the result is the seed's.
        solver.repairLimitsFast.milliseconds = solver.repairLimitsProfessional.milliseconds = 60000;
        return solver.generateTimetable(lessons, teachers, days, periods, {}, {}, {}, professional, {}, {}, {},
                                        arabicWeekDays().mid(0, days), seed);
    }
};

int missing(const GenerationResult& r)
{
    int n = 0;
    for (const UnplacedLessonReport& u : r.unplaced)
        n += u.weeklyLessons - u.placedCount;
    return n;
}

Lesson partnered(const QString& id, const QString& teacherId, const QString& partner, const QStringList& classes)
{
    Lesson l = lesson(id, "s-" + id, teacherId, classes);
    l.partnerTeacherId = partner;
    return l;
}
}  // namespace

class TestRepairStage : public QObject {
    Q_OBJECT
private slots:
    // Full schools that the passes leave short: the repair completes them, in both modes, and the
    // conflict checker finds nothing.
    void completesFullSchools()
    {
        int leftShort = 0;
        for (quint64 school = 1; school <= 4; ++school) {
            const FullSchool s(school);
            for (const bool professional : {false, true}) {
                const GenerationResult passes = s.run(7, professional, false);
                leftShort += missing(passes) > 0 ? 1 : 0;
                const GenerationResult repaired = s.run(7, professional, true);
                const QString what = QStringLiteral("school %1, professional %2").arg(school).arg(professional);
                QVERIFY2(missing(repaired) == 0, qPrintable(what));
                QCOMPARE(repaired.slotList.size(), s.total());
                QVERIFY2(ConflictChecker::check(repaired.slotList, s.teachers, std::nullopt, s.lessons,
                                                arabicWeekDays().mid(0, s.days))
                             .isEmpty(),
                         qPrintable(what));
            }
        }
        QVERIFY2(leftShort > 0, "the passes alone complete every case: the test shows nothing");
    }

    // One seed, one result; and the repair never leaves fewer periods than the passes did.
    void sameForASeedAndNeverWorse()
    {
        const FullSchool s(3, 6, 8);
        const GenerationResult a = s.run(11, false, true);
        const GenerationResult b = s.run(11, false, true);
        QCOMPARE(a.slotList, b.slotList);
        QVERIFY(missing(a) <= missing(s.run(11, false, false)));
    }

    // A period that fits nowhere (its teacher is never available where its class is free): the
    // repair changes nothing, reports and index alike.
    void leavesTheTimetableWhenItCannotPlaceMore()
    {
        Teacher busy = teacher("u");
        DayUnavailability all;
        for (int p = 0; p < 2; ++p)
            all.insert(p, std::nullopt);
        busy.unavailableSlots.insert(arabicWeekDays().at(0), all);
        const QList<Lesson> lessons{lesson("A", "a", "t", {"c"}), lesson("U", "u", "u", {"c"})};
        Fixture f(lessons, {teacher("t"), busy}, 1, 2);
        f.solver.setCurrentLessons(lessons);
        f.solver.rebuildTeacherWeeklyDemand(lessons);
        f.place("A", 0, 0);
        AttemptReports reports;
        for (const EngineLesson& l : f.ctx().lessons()) {
            UnplacedLessonReport r;
            r.weeklyLessons = l.weeklyLessons();
            r.placedCount = int(f.idx().slotsOfLesson(l.key).size());
            reports.add(l.key, r);
        }
        const QString before = snapshot(f.idx());
        EngineRandom random(5);
        const RepairOutcome out = f.solver.repairStage(f.idx(), reports, random, true, {}, 2);
        QCOMPARE(out.missingBefore, 1);
        QCOMPARE(out.missingAfter, 1);
        QCOMPARE(snapshot(f.idx()), before);
        QCOMPARE(reports.unplacedSum(), 1);
    }

    // What stands in the way of a block: partners count as teachers, an unavailable partner or a
    // kept slot makes the position impossible, a double lesson leaves with its whole run.
    void conflictsOfAPosition()
    {
        Teacher away = teacher("q");
        DayUnavailability d;
        d.insert(1, std::nullopt);
        away.unavailableSlots.insert(arabicWeekDays().at(0), d);
        const QList<Lesson> lessons{partnered("A", "t", "p", {"c1"}), lesson("B", "b", "p", {"c2"}),
                                    lesson("D", "d", "x", {"c1"}, 2, 2), partnered("Q", "t", "q", {"c3"}),
                                    lesson("K", "k", "y", {"c4"}), lesson("L", "l", "y", {"c5"})};
        Fixture f(lessons, {teacher("t"), teacher("p"), away, teacher("x"), teacher("y")}, 1, 4);
        f.place("B", 0, 0);
        f.place("D", 0, 2, 2);
        f.place("K", 0, 3);
        f.idx().lock(f.idx().cell(0, 3).back());
        std::vector<Idx::SlotRef> evict;
        QVERIFY(f.solver.repairConflicts(f.L("A"), 0, 0, 1, f.idx(), evict));
        QCOMPARE(evict.size(), size_t(1));
        QCOMPARE(f.idx().slotLessonKey(evict.front()), f.L("B").key);  // B's teacher is A's partner
        QVERIFY(f.solver.repairConflicts(f.L("A"), 0, 2, 1, f.idx(), evict));
        QCOMPARE(evict.size(), size_t(2));  // the whole double
        QVERIFY(!f.solver.repairConflicts(f.L("Q"), 0, 1, 1, f.idx(), evict));  // partner unavailable
        QVERIFY(!f.solver.repairConflicts(f.L("L"), 0, 3, 1, f.idx(), evict));  // kept slot of teacher y
    }
};

}  // namespace test_repair_stage

TAVRO_TEST_GUILESS_MAIN(test_repair_stage::TestRepairStage)
#include "test_repair_stage.moc"
