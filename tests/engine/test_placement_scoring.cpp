/*
 * Tests of how TimetableSolver ranks and chooses placements. Worked numbers pin _score's terms.
 * _pickDiversifiedCandidate and _best run over many EngineRandom seeds to bound which positions
 * can come out. The exhaustive and fill searches are checked for their tiers, their handling of
 * the policy and how often they call yieldHook. Each test builds a Fixture and places slots to
 * shape the index before reading scores or picks, so placement order and seeds fix the expected
 * values. The seeded tests rely on one seed always giving the same draws.
 */
#include "engine_test_support.h"

#include "test_main.h"

#include <algorithm>

using namespace enginetest;

class TestPlacementScoring : public QObject {
    Q_OBJECT
private slots:
    // Expected scores for one single-period lesson on an otherwise empty day 0. Fast and
    // professional agree at the centre, while the last period scores 52.5 fast but -69.5
    // professional.
    void workedScores_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("professional");
        QTest::addColumn<double>("expected");
        QTest::addRow("centre, fast") << 3 << false << 135.0;
        QTest::addRow("centre, professional") << 3 << true << 135.0;
        QTest::addRow("first period, fast") << 0 << false << 127.5;
        QTest::addRow("last period, fast") << 6 << false << 52.5;
        QTest::addRow("last period, professional") << 6 << true << -69.5;
    }
    void workedScores()
    {
        QFETCH(int, start);
        QFETCH(bool, professional);
        QFETCH(double, expected);
        Fixture f({lesson("L", "s", "t", {"c"})}, {teacher("t", 24)}, 5, 7);
        QCOMPARE(f.solver._score(f.L("L"), 0, start, 1, f.idx(), defaultEngineConstraints, professional), expected);
    }

    void breakAndEdgeTerms_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<double>("terms");
        // Terms for a double block on a 7-period day with a break after period 3. Ending at the
        // break (start 2) earns the most, +13, and starting right after it earns +12. Starting at
        // period 0 costs 8, and reaching the last period costs 4.
        QTest::addRow("start 0") << 0 << -8.0;
        QTest::addRow("start 1") << 1 << 0.0;
        QTest::addRow("start 2, ends at the break") << 2 << 13.0;
        QTest::addRow("start 3") << 3 << 6.0;
        QTest::addRow("start 4, right after the break") << 4 << 12.0;
        QTest::addRow("start 5, reaches the last period") << 5 << -4.0;
    }
    void breakAndEdgeTerms()
    {
        QFETCH(int, start);
        QFETCH(double, terms);
        // Without a teacher and classes only the break and edge terms move the score.
        Fixture f({lesson("D", "s", std::nullopt, {}, 1, 2)}, {}, 5, 7, {}, {3});
        QCOMPARE(f.solver._score(f.L("D"), 0, start, 2, f.idx(), defaultEngineConstraints, true) - 100.0, terms);
        // Fast scoring gives exactly 100 at every start, so these terms belong to professional
        // scoring only.
        QCOMPARE(f.solver._score(f.L("D"), 0, start, 2, f.idx(), defaultEngineConstraints, false), 100.0);
    }

    void busyDayCostsTheTeacher155()
    {
        Fixture f({lesson("L", "s", "t", {"c"}), lesson("X", "x", "t", {"k"}, 2)}, {teacher("t")}, 5, 7);
        // X's double takes teacher t at periods 0 and 1 of day 1, leaving day 0 free for the
        // comparison.
        f.place("X", 1, 0, 2);
        for (bool professional : {false, true}) {
            const double free = f.solver._score(f.L("L"), 0, 4, 1, f.idx(), defaultEngineConstraints, professional);
            const double busy = f.solver._score(f.L("L"), 1, 4, 1, f.idx(), defaultEngineConstraints, professional);
            QCOMPARE(free - busy, 155.0);
        }
    }

    // Seven a week over 5 days: once every day holds L, a second period on day 0 is allowed.
    void subjectPeriodsOfTheDayCost80Each()
    {
        const Lesson l = lesson("L", "s", std::nullopt, {"c"}, 7);
        Fixture f({l}, {}, 5, 7);
        f.solver.setCurrentLessons(QList<Lesson>{l});
        for (int d = 0; d < 5; ++d)
            f.place("L", d, 0);
        f.place("L", 0, 2);
        // A third period on day 0 still passes, so the spread rule leaves only the score to push
        // it away.
        QVERIFY(f.solver._blockOK(f.L("L"), 0, 4, 1, f.idx(), defaultEngineConstraints));
        // 80 per period of the subject, and 3 per period the class is taken that day.
        QCOMPARE(f.solver._score(f.L("L"), 0, 4, 1, f.idx(), defaultEngineConstraints, true), 100.0 - 160 - 6);
        // Day 1 holds one period of L, so 80 + 3 come off the base of 100, against 160 + 6 on day
        // 0.
        QCOMPARE(f.solver._score(f.L("L"), 1, 4, 1, f.idx(), defaultEngineConstraints, true), 100.0 - 80 - 3);
    }

    void teacherTermsFollowTheIndex()
    {
        // h = 12 / 24 = 0.5; a late single at the last period, professional.
        Fixture f({lesson("L", "s", "t", {"c"}), lesson("Y", "s", "t", {"y"}, 5)}, {teacher("t", 12)}, 5, 7);
        // Y gives t the last period on days 1 and 2 and period 0 on day 3 before the adjacent cell
        // on day 0 is filled.
        f.place("Y", 1, 6);
        f.place("Y", 2, 6);
        f.place("Y", 3, 0);
        f.place("Y", 0, 5);  // adjacent to the scored position, same subject at period 5 of day 0
        const double s = f.solver._score(f.L("L"), 0, 6, 1, f.idx(), defaultEngineConstraints, true);
        double e = 100.0;
        e -= 30;                                 // one period that day
        e -= 25 * (2 * 0.5 + 1);                 // late block
        e -= 8 * 2;                              // two last-period slots, below cap 7.5
        e -= 10 * 3;                             // three busy cells in the last two periods
        e -= 22 * 1 + 16 * 1;                    // one late period, one already on the day
        e -= (45 * 0.5 + 55) * 1 + 2 * 49.0;     // rnd(22 × 0.5 + 38) = 49
        e -= 2.5 * 3;                            // centre
        e += 6;                                  // next to period 5
        QCOMPARE(s, e);
    }

    void pickIsAmongTheBestFew()
    {
        QList<PlacementCandidate> ten;
        for (int i = 0; i < 10; ++i)
            ten.append({BlockPosition{0, i}, double(i)});
        for (bool professional : {false, true}) {
            // Over 300 seeds the picks must be exactly the top k: 3 when fast, 6 when
            // professional.
            const int k = professional ? 6 : 3;
            QSet<int> picked;
            for (quint64 seed = 1; seed <= 300; ++seed) {
                EngineRandom r(seed);
                picked.insert(TimetableSolver::_pickDiversifiedCandidate(ten, r, professional)->start);
            }
            QSet<int> best;
            for (int i = 10 - k; i < 10; ++i)
                best.insert(i);
            QCOMPARE(picked, best);

            QSet<int> few;
            for (quint64 seed = 1; seed <= 300; ++seed) {
                EngineRandom r(seed);
                // With only k candidates, every one of them must come up.
                few.insert(TimetableSolver::_pickDiversifiedCandidate(ten.mid(0, k), r, professional)->start);
            }
            QCOMPARE(few.size(), k);
        }
        EngineRandom r(1);
        // An empty candidate list gives no pick.
        QVERIFY(!TimetableSolver::_pickDiversifiedCandidate({}, r, true));
    }

    // A position is never chosen while k others score A or more above it.
    void bestNeverPicksFarBehind()
    {
        Fixture f({lesson("L", "s", "t", {"c"}), lesson("X", "x", "t", {"k"}, 6)}, {teacher("t")}, 5, 7);
        f.place("X", 0, 1);
        f.place("X", 1, 2, 2);
        f.place("X", 3, 6);
        QList<double> scores;
        QHash<QPair<int, int>, double> scoreAt;
        // scoreAt holds the professional score of each position that passes both _blockOK and
        // _enginePolicyOK.
        for (int d = 0; d < 5; ++d)
            for (int b = 0; b < 7; ++b)
                if (f.solver._blockOK(f.L("L"), d, b, 1, f.idx(), defaultEngineConstraints) &&
                    f.solver._enginePolicyOK(f.L("L"), b, 1, f.idx()))
                    scoreAt.insert({d, b}, f.solver._score(f.L("L"), d, b, 1, f.idx(), defaultEngineConstraints, true));
        for (quint64 seed = 1; seed <= 300; ++seed) {
            EngineRandom r(seed);
            const auto pos = f.solver._best(f.L("L"), 1, f.idx(), r, true);
            QVERIFY(pos);
            const double mine = scoreAt.value({pos->day, pos->start});
            int ahead = 0;
            for (double s : scoreAt)
                ahead += s >= mine + 2.5 ? 1 : 0;
            QVERIFY(ahead < 6);
        }
    }

    void choosersDrawTwoPerPositionAndOneForThePick()
    {
        Fixture f({lesson("L", "s", "t", {"c"})}, {teacher("t")}, 2, 3);
        EngineRandom used(99);
        f.solver._best(f.L("L"), 1, f.idx(), used, true);
        // 6 positions: the first gives the policy nothing to refuse.
        EngineRandom expected(99);
        // Replays the draws _best is expected to make: two per position (bounds 2^26 and 2^27) for
        // 2 × 3 = 6 positions, then one over 6 for the pick. The next 64-bit values match only if
        // the count and bounds of the draws agree.
        for (int i = 0; i < 6; ++i) {
            expected.nextInt(1ULL << 26);
            expected.nextInt(1ULL << 27);
        }
        expected.nextInt(6);
        QCOMPARE(used.nextU64(), expected.nextU64());
    }

    void choosersAndTheirConstraints()
    {
        // Period 0 holds a room that is full; period 1 is free. _best always keeps the room limit.
        Fixture f({lesson("A", "a", std::nullopt, {"x"}, 1, 1, "r"), lesson("B", "b", std::nullopt, {"y"}, 1, 1, "r")},
                  {}, 1, 2, {room("r", 1)});
        f.place("A", 0, 0);
        QSet<int> best, lastResort;
        for (quint64 seed = 1; seed <= 50; ++seed) {
            EngineRandom r1(seed), r2(seed);
            best.insert(f.solver._best(f.L("B"), 1, f.idx(), r1, false)->start);
            lastResort.insert(f.solver._bestLastResort(f.L("B"), 1, f.idx(), r2, false)->start);
        }
        // Fast picks over 50 seeds: _best only returns period 1, while _bestLastResort returns
        // both periods, so the last resort drops the room limit.
        QCOMPARE(best, QSet<int>{1});
        QCOMPARE(lastResort, (QSet<int>{0, 1}));
        EngineRandom r(1);
        QVERIFY(!f.solver._best(f.L("B"), 3, f.idx(), r, true));  // longer than the day
    }

    void sameSeedSamePicks()
    {
        auto run = [](quint64 seed) {
            QList<Lesson> lessons;
            QList<Teacher> teachers;
            for (int i = 0; i < 6; ++i) {
                // Teacher ids repeat with i % 3, so three ids cover the six entries.
                teachers.append(teacher(QStringLiteral("t%1").arg(i % 3)));
                lessons.append(lesson(QStringLiteral("L%1").arg(i), QStringLiteral("s%1").arg(i % 4),
                                      QStringLiteral("t%1").arg(i % 3), {QStringLiteral("c%1").arg(i % 2)}, 3,
                                      1 + i % 2));
            }
            Fixture f(lessons, teachers, 5, 7, {}, {3});
            f.solver.setCurrentLessons(lessons);
            f.solver.rebuildTeacherWeeklyDemand(lessons);
            EngineRandom r(seed);
            QList<BlockPosition> picks;
            for (const EngineLesson& l : f.ctx().lessons()) {
                for (int k = 0; k < 3; ++k) {
                    // Each pick is placed at once, so later picks see the earlier ones and the
                    // whole list follows from the seed.
                    const auto pos = f.solver._best(l, l.duration(), f.idx(), r, true);
                    if (!pos)
                        continue;
                    picks.append(*pos);
                    f.solver._placeBlock(l, pos->day, pos->start, l.duration(), f.idx());
                }
            }
            return picks;
        };
        QCOMPARE(run(7), run(7));
        // At least 10 of the 18 attempts must find a position.
        QVERIFY(run(7).size() >= 10);
        bool differs = false;
        // At least one of seeds 8 to 11 must give a different list from seed 7.
        for (quint64 seed = 8; seed < 12; ++seed)
            differs = differs || run(seed) != run(7);
        QVERIFY(differs);
    }

    void exhaustiveSearchTiers()
    {
        // Teacher t has a daily maximum of 1 on a 3 × 3 grid. L has no teacher, so only the spread
        // rule limits it.
        Fixture f({lesson("L", "s", std::nullopt, {"c"}, 4), lesson("M", "m", "t", {"k"}, 5), lesson("O", "o", "t", {})},
                  {teacher("t", 24, 1)}, 3, 3);
        auto& s = f.solver;
        // Tier 0: the first position in scan order that keeps the spread rule.
        f.place("L", 0, 1);
        QVERIFY(s._tryExhaustiveValidPlacementAsync(f.L("L"), 1, f.idx(), defaultEngineConstraints, true));
        // L has no teacher, so the search leaves teacher t untouched on day 0.
        QCOMPARE(f.idx().tDay(f.L("M").teacher, 0), 0);
        QCOMPARE(f.idx().slotsOfLesson(f.L("L").key).size(), size_t(2));
        // Day 0 already holds L and day 1 does not, so the second period goes to day 1.
        QCOMPARE(f.idx().slot(f.idx().slotsOfLesson(f.L("L").key).back()).dayIndex, 1);
        // Tier 2: the spread rule is broken only once no day is left without the subject.
        f.place("L", 2, 2);
        QVERIFY(s._tryExhaustiveValidPlacementAsync(f.L("L"), 1, f.idx(), defaultEngineConstraints, true));
        const ScheduleSlot& broken = f.idx().slot(f.idx().slotsOfLesson(f.L("L").key).back());
        // With L on every day, the fourth period lands at (0, 0), the first cell of the scan.
        QCOMPARE(QPair(broken.dayIndex, broken.periodIndex), QPair(0, 0));

        // Tier 1: the daily maximum of 1 is full on every day, the fill copy ignores it.
        for (int d = 0; d < 3; ++d)
            f.place("O", d, 2);
        QVERIFY(s._tryExhaustiveValidPlacementAsync(f.L("M"), 1, f.idx(), defaultEngineConstraints, true));
        const ScheduleSlot& relaxed = f.idx().slot(f.idx().slotsOfLesson(f.L("M").key).back());
        // M shares day 0 with O, which only a copy that drops the daily maximum allows.
        QCOMPARE(QPair(relaxed.dayIndex, relaxed.periodIndex), QPair(0, 0));
    }

    void exhaustiveSearchSkipsThePolicyOnlyInTheLastTier()
    {
        // One period a day: the teacher already starts at period 0 on two days.
        Fixture f({lesson("A", "a", "t", {}, 3)}, {teacher("t")}, 3, 1);
        f.place("A", 0, 0);
        f.place("A", 1, 0);
        int yields = 0;
        f.solver.yieldHook = [&yields] { ++yields; };
        // The policy alone refuses a third day starting at period 0.
        QVERIFY(!f.solver._enginePolicyOK(f.L("A"), 0, 1, f.idx()));
        QVERIFY(f.solver._tryFillPlacementAsync(f.L("A"), 1, f.idx(), defaultEngineConstraints, false));
        // The period lands on day 2, the only free day, so the last tier has placed it without the
        // policy.
        QCOMPARE(f.idx().tDay(f.L("A").teacher, 2), 1);
        QCOMPARE(yields, 0);  // 12 probes: below the first yield
    }

    void exhaustiveSearchYieldsEveryFewProbes()
    {
        Fixture f({lesson("A", "a", "t", {"c"}), lesson("B", "b", "t", {"c"}, 7, 1)}, {teacher("t")}, 5, 7);
        for (int d = 0; d < 5; ++d)
            for (int p = 0; p < 7; ++p)
                f.idx().add(slot("B", "t", {"c"}, d, p), std::nullopt);
        for (bool professional : {true, false}) {
            int yields = 0;
            f.solver.yieldHook = [&yields] { ++yields; };
            QVERIFY(!f.solver._tryExhaustiveValidPlacementAsync(f.L("A"), 1, f.idx(), defaultEngineConstraints,
                                                                 professional));
            // The expected count treats the failed search as 4 passes over 35 cells, 140 probes,
            // with a yield every 22 probes when professional and every 28 otherwise. Integer
            // division gives 6 and 5.
            QCOMPARE(yields, 4 * 35 / (professional ? 22 : 28));
        }
    }
};

TAVRO_TEST_APPLESS_MAIN(TestPlacementScoring)
#include "test_placement_scoring.moc"
