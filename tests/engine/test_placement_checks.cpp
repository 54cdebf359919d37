/*
 * Tests for TimetableSolver's placement checks, run through the Fixture from engine_test_support.
 * Each test builds lessons, teachers and a days × periods grid, places slots into the fixture's
 * index, and then asserts what _blockOK, hardOkAt, _hardOK, _minimalHard,
 * _subjectDistributionHard, _enginePolicyOK and the smaller helpers return. The checks read the
 * index left by earlier place calls, together with solver state set through setCurrentLessons or
 * the weekly demand. So the order of placements inside each test sets up the case being asserted.
 * Several tests probe one position under the default, last resort, fill and manual match
 * constraint sets to show which rules each set drops.
 */
#include "engine_test_support.h"

#include "test_main.h"

using namespace enginetest;

class TestPlacementChecks : public QObject {
    Q_OBJECT
private slots:
    // With 7 periods a day (0 to 6), a block fits when start plus length is at most 7. Start 6
    // with length 1 ends at 7 and passes, while start 6 with length 2 reaches 8 and fails. Start 5
    // with length 2 fits, and length 8 from period 0 is longer than the whole day.
    void blockFitsInTheDay()
    {
        Fixture f({lesson("L", "s", "t", {"c"})}, {teacher("t")}, 5, 7);
        const EngineLesson& l = f.L("L");
        QVERIFY(f.solver._blockOK(l, 0, 6, 1, f.idx(), defaultEngineConstraints));
        QVERIFY(!f.solver._blockOK(l, 0, 6, 2, f.idx(), defaultEngineConstraints));
        QVERIFY(f.solver._blockOK(l, 0, 5, 2, f.idx(), defaultEngineConstraints));
        QVERIFY(!f.solver._blockOK(l, 0, 0, 8, f.idx(), defaultEngineConstraints));
    }

    void hardTests()
    {
        // The third argument sets the daily maximum of 2 that the checks on day 2 run into.
        Teacher busy = teacher("T", 24, 2);
        DayUnavailability monday;
        // The test expects day 1 to match this entry despite the trailing space on the day name,
        // so the probe at (1, 3) fails.
        monday.insert(3, QStringLiteral("اجتماع"));
        busy.unavailableSlots.insert(QStringLiteral("الاثنين "), monday);  // stored with a trailing space
        // Lesson A names its teacher " T " and its class "C1", yet it reaches teacher T's limits
        // and clashes with B's class "c1". Lesson ids therefore match after normalisation.
        Fixture f({lesson("A", "s", " T ", {"C1"}), lesson("B", "s", "other", {"c1"}),
                   lesson("V", "s", std::nullopt, {"c2"}), lesson("R1", "s", std::nullopt, {"x"}, 1, 1, " Lab "),
                   lesson("R2", "s", std::nullopt, {"y"}, 1, 1, "lab")},
                  {busy}, 5, 7, {room("LAB", 1)});
        auto& s = f.solver;
        // A position counts as allowed only when both hardOkAt on the lesson and _hardOK on a
        // probe slot built for it accept it, so each assertion covers both entry points.
        const auto ok = [&](const QString& id, int d, int p, const TimetableGenerationConstraints& c) {
            return s.hardOkAt(f.L(id), d, p, f.idx(), c) && s._hardOK(s._slotProbe(f.L(id), d, p), f.idx(), c);
        };
        QVERIFY(ok("A", 0, 0, defaultEngineConstraints));
        QVERIFY(!ok("A", 1, 3, defaultEngineConstraints));  // unavailable on Monday, period 3
        // _minimalHard also refuses the unavailable cell, so that rule is among its minimal set.
        QVERIFY(!s._minimalHard(s._slotProbe(f.L("A"), 1, 3), f.idx()));

        f.place("B", 0, 0);  // takes class c1
        QVERIFY(!ok("A", 0, 0, defaultEngineConstraints));
        // The class clash stays hard even under the last resort constraints.
        QVERIFY(!ok("A", 0, 0, lastResortConstraints));

        f.place("A", 2, 0);
        // A teacher teaching twice in one cell is refused even by the last resort.
        QVERIFY(!ok("A", 2, 0, lastResortConstraints));  // teacher busy
        f.place("A", 2, 1);
        QVERIFY(!ok("A", 2, 2, defaultEngineConstraints));  // daily maximum of 2 reached
        // Only the daily maximum blocks here, and the last resort drops it.
        QVERIFY(ok("A", 2, 2, lastResortConstraints));

        // A lesson without a teacher meets no teacher test and no policy.
        QVERIFY(ok("V", 1, 3, defaultEngineConstraints));
        // Start 0 with length 7 covers the whole day, and it still passes because the lesson has
        // no teacher.
        QVERIFY(s._enginePolicyOK(f.L("V"), 0, 7, f.idx()));

        // Room limit: rooms compare normalised; the fill copy and the last resort ignore it.
        f.place("R1", 0, 4);
        QVERIFY(!ok("R2", 0, 4, defaultEngineConstraints));
        QVERIFY(ok("R2", 0, 4, TimetableSolver::_relaxedConstraintsForFill(defaultEngineConstraints)));
        QVERIFY(ok("R2", 0, 4, lastResortConstraints));
        // The room limit is per cell, so the next period is free again.
        QVERIFY(ok("R2", 0, 5, defaultEngineConstraints));
    }

    void dailyMaximum()
    {
        // One teacher with a daily maximum of 6 and a lesson of 7 periods, all on a single day.
        Fixture f({lesson("A", "s", "t", {}, 7)}, {teacher("t", 24, 6)}, 1, 8);
        for (int p = 0; p < 6; ++p)
            f.place("A", 0, p);
        QVERIFY(!f.solver.hardOkAt(f.L("A"), 0, 6, f.idx(), defaultEngineConstraints));
        // manualMatchConstraints drops the daily maximum, so the seventh period on the day is
        // accepted.
        QVERIFY(f.solver.hardOkAt(f.L("A"), 0, 6, f.idx(), manualMatchConstraints));
    }

    // _hardOK takes the slot as given: teacher ids and classes on the slot are matched exactly as
    // stored.
    void lockedSlotsAreTestedAsStored()
    {
        Teacher t = teacher("t");
        DayUnavailability sunday;
        sunday.insert(1, std::nullopt);
        t.unavailableSlots.insert(QStringLiteral("الأحد"), sunday);
        Fixture f({}, {t}, 5, 7);
        // Day 0 resolves to the day name keyed above, so teacher t is unavailable at (0, 1).
        QVERIFY(!f.solver._hardOK(slot("X", "t", {}, 0, 1), f.idx(), defaultEngineConstraints));
        // Teachers by id holds normalised ids: a slot id in capitals is not found, so not limited.
        QVERIFY(f.solver._hardOK(slot("X", "T", {}, 0, 1), f.idx(), defaultEngineConstraints));
        // add puts the slot straight into the index, occupying teacher t and class k at (0, 2).
        f.idx().add(slot("X", "t", {"k"}, 0, 2), std::nullopt);
        QVERIFY(!f.solver._hardOK(slot("Y", "t", {}, 0, 2), f.idx(), defaultEngineConstraints));
        // An empty teacher id skips the teacher tests, but class k is still taken.
        QVERIFY(!f.solver._hardOK(slot("Y", "", {"k"}, 0, 2), f.idx(), defaultEngineConstraints));
        // Class "K" is not matched to the stored "k", so the slot meets no clash.
        QVERIFY(f.solver._hardOK(slot("Y", "", {"K"}, 0, 2), f.idx(), defaultEngineConstraints));
    }

    // Each entry of daysTaken is the day of one placed period of the lesson. Up to 5 a week over 5
    // days, a day takes at most one. At 6 a week, a second or third on a day is allowed only once
    // all 5 days hold one.
    void subjectSpread_data()
    {
        QTest::addColumn<int>("weekly");
        QTest::addColumn<QList<int>>("daysTaken");
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("expected");
        QTest::addRow("5 a week: first on a day") << 5 << QList<int>{0} << 1 << true;
        QTest::addRow("5 a week: second on a day") << 5 << QList<int>{1} << 1 << false;
        QTest::addRow("6 a week: second before every day has one") << 6 << QList<int>{0, 1, 2, 3, 1} << 1 << false;
        QTest::addRow("6 a week: second once every day has one") << 6 << QList<int>{0, 1, 2, 3, 4} << 1 << true;
        QTest::addRow("6 a week: third once every day has one") << 6 << QList<int>{0, 1, 2, 3, 4, 1} << 1 << true;
    }
    void subjectSpread()
    {
        QFETCH(int, weekly);
        QFETCH(QList<int>, daysTaken);
        QFETCH(int, day);
        QFETCH(bool, expected);
        const Lesson l = lesson("L", "math", std::nullopt, {"c"}, weekly);
        Fixture f({l}, {}, 5, 7);
        f.solver.setCurrentLessons(QList<Lesson>{l});
        // The period rises with every placement, so two periods on one day never share a cell, and
        // 6 entries stay within the 7 periods.
        int period = 0;
        for (int d : daysTaken)
            f.place("L", d, period++);
        QCOMPARE(f.solver._subjectDistributionHard(f.L("L"), day, f.idx()), expected);
        // _blockOK at the free last period must agree with the spread rule alone.
        QCOMPARE(f.solver._blockOK(f.L("L"), day, 6, 1, f.idx(), defaultEngineConstraints), expected);
    }

    // A's class "C" and B's class "c" count as one class, so the weekly sum joins both lessons.
    void spreadSumsTheWeekOverCurrentLessons()
    {
        // Two lessons of 3 periods under one subject key make 6 a week for the class.
        const QList<Lesson> lessons{lesson("A", "math", std::nullopt, {"C"}, 3), lesson("B", "math", std::nullopt, {"c"}, 3)};
        Fixture f(lessons, {}, 5, 7);
        f.place("A", 0, 0);
        // Without current lessons B counts only its own 3 a week, so a second period on day 0 is
        // refused.
        QVERIFY(!f.solver._subjectDistributionHard(f.L("B"), 0, f.idx()));  // without current lessons: 3 a week
        f.solver.setCurrentLessons(lessons);
        const int subject = f.L("A").subject;
        QCOMPARE(f.solver._aggregatedWeeklySubjectClass(subject, f.L("A").classes[0], f.L("A")), 6);
        QVERIFY(!f.solver._subjectDistributionHard(f.L("B"), 0, f.idx()));  // 6 a week: not every day has one
        for (int d = 1; d < 5; ++d)
            f.place("A", d, 0);
        // A now holds all 5 days, so at 6 a week a second period on day 0 is allowed.
        QVERIFY(f.solver._subjectDistributionHard(f.L("B"), 0, f.idx()));
        f.solver.setCurrentLessons(std::nullopt);
        // Clearing the current lessons drops the sum back to 3 a week, and the refusal returns.
        QVERIFY(!f.solver._subjectDistributionHard(f.L("B"), 0, f.idx()));
    }

    // The teacher's subjectsId replaces the subject key for every lesson of that teacher,
    // including the one written " T". A lesson without a teacher keeps its own subject.
    void teacherMainSubjectJoinsSubjects()
    {
        Teacher t = teacher("t");
        t.subjectsId = QStringLiteral("science");
        const QList<Lesson> lessons{lesson("A", "physics", "t", {"c"}), lesson("B", "chemistry", " T", {"c"}),
                                    lesson("C", "chemistry", std::nullopt, {"c"})};
        Fixture f(lessons, {t}, 5, 7);
        QCOMPARE(f.L("A").subjectKey, QStringLiteral("science"));
        QCOMPARE(f.L("B").subjectKey, QStringLiteral("science"));
        QCOMPARE(f.L("C").subjectKey, QStringLiteral("chemistry"));
        QCOMPARE(TimetableSolver::_schedSubjectKey(lessons[1], f.ctx().teacherMainSubject()), QStringLiteral("science"));
        f.place("A", 0, 0);
        // A's physics period on day 0 counts under the shared key "science", so B's chemistry is
        // refused there.
        QVERIFY(!f.solver._subjectDistributionHard(f.L("B"), 0, f.idx()));
        QVERIFY(f.solver._subjectDistributionHard(f.L("C"), 0, f.idx()));
    }

    // B's class "C" is the same class as A's "c".
    void oneDoubleBlockPerClassDay()
    {
        Fixture f({lesson("A", "a", std::nullopt, {"c"}, 1, 2), lesson("B", "b", std::nullopt, {"C"}, 1, 2),
                   lesson("S1", "s1", std::nullopt, {"c"}), lesson("S2", "s2", std::nullopt, {"c"})},
                  {}, 2, 7);
        f.place("A", 0, 0, 2);
        // The third argument is the block length: a second double on day 0 is refused, but a
        // single is not.
        QVERIFY(!f.solver._atMostOneDoubleBlockPerClassDay(f.L("B"), 0, 2, f.idx()));
        QVERIFY(!f.solver._blockOK(f.L("B"), 0, 3, 2, f.idx(), defaultEngineConstraints));
        QVERIFY(f.solver._atMostOneDoubleBlockPerClassDay(f.L("B"), 0, 1, f.idx()));
        QVERIFY(f.solver._blockOK(f.L("S1"), 0, 3, 1, f.idx(), defaultEngineConstraints));

        // Day 1 holds two singles of class c and no double, so B's double still fits there.
        f.place("S1", 1, 0);
        f.place("S2", 1, 1);
        QVERIFY(f.solver._blockOK(f.L("B"), 1, 3, 2, f.idx(), defaultEngineConstraints));
    }

    void policy_data()
    {
        QTest::addColumn<int>("demand");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("expected");
        // The teacher holds 3 of the days' last two periods and period 0 on two days.
        QTest::addRow("demand 11: a fourth late period") << 11 << 6 << 1 << true;
        QTest::addRow("demand 11: a fifth and sixth") << 11 << 5 << 2 << false;
        QTest::addRow("demand 12: a fourth late period") << 12 << 6 << 1 << false;
        QTest::addRow("not late") << 12 << 3 << 2 << true;
        QTest::addRow("a third day at period 0") << 11 << 0 << 1 << false;
    }
    void policy()
    {
        QFETCH(int, demand);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(bool, expected);
        Fixture f({lesson("A", "s", "t", {}, 10)}, {teacher("t")}, 5, 7);
        // The demand is set directly under the id "t" rather than counted from the lessons.
        f.solver.setTeacherWeeklyDemand({{"t", demand}});
        f.place("A", 0, 5, 2);
        f.place("A", 1, 6);
        f.place("A", 2, 0);
        f.place("A", 3, 0);
        QCOMPARE(f.solver._enginePolicyOK(f.L("A"), start, length, f.idx()), expected);
    }

    // " T" and "t" join under one id. A gives 6 × 1 and B gives 3 × 2, so the total is 12. C has
    // no teacher and adds nothing.
    void demandFromLessons()
    {
        const QList<Lesson> lessons{lesson("A", "s", " T", {}, 6), lesson("B", "s", "t", {}, 3, 2),
                                    lesson("C", "s", std::nullopt, {}, 4)};
        TimetableSolver s;
        s.rebuildTeacherWeeklyDemand(lessons);
        QCOMPARE(s.teacherWeeklyDemand(), (QHash<QString, int>{{"t", 12}}));
    }

    // With dayNames holding two entries, index 1 takes the run's own name. Indexes past that list
    // fall back to a fixed seven-day week. Both 7 and -1 give the same name as day 0 of that week.
    void dayNames_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("name");
        QTest::addRow("run name") << 1 << "يوم2";
        QTest::addRow("fixed week beyond the run") << 3 << "الأربعاء";
        QTest::addRow("Saturday") << 6 << "السبت";
        QTest::addRow("beyond the week") << 7 << "الأحد";
        QTest::addRow("negative") << -1 << "الأحد";
    }
    void dayNames()
    {
        QFETCH(int, day);
        QFETCH(QString, name);
        TimetableSolver s;
        s.dayNames = {"يوم1", "يوم2"};
        QCOMPARE(s._dayNameForIndex(day), name);
    }

    // On 2 days of 4 periods a double block has 3 starts a day, so 6 in all. X takes teacher t at
    // (0, 1), which blocks starts 0 and 1 on day 0 and leaves 1 + 3 = 4.
    void validCountCountsBlockPositionsWithoutPolicy()
    {
        Fixture f({lesson("D", "s", "t", {"c"}, 1, 2), lesson("X", "x", "t", {})}, {teacher("t")}, 2, 4);
        QCOMPARE(f.solver._validCount(f.L("D"), f.idx()), 6);
        f.place("X", 0, 1);
        QCOMPARE(f.solver._validCount(f.L("D"), f.idx()), 4);
    }
};

TAVRO_TEST_APPLESS_MAIN(TestPlacementChecks)
#include "test_placement_checks.moc"
