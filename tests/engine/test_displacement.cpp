/*
 * Exercises the solver's displacement steps on small hand-built grids and on seeded random
 * timetables. The steps under test are finding the lessons that block a position, moving them
 * aside with _displace, _deepDisplace and _relocateWithSingleDisplace, and restoring the index
 * when a move fails. Each test builds its own Fixture, places lessons with place or _placeBlock
 * and takes a snapshot. It then runs one step with an EngineRandom of fixed seed and compares slot
 * counts, positions, snapshots and pair conflicts afterwards. randomCase and hasPairConflicts
 * serve the property and determinism tests at the end.
 */
#include "engine_test_support.h"
#include "logic/engine/conflict_checker.h"

#include "test_main.h"

using namespace enginetest;

namespace {
// Counts periods, not blocks: a block of length 2 adds 2 to this count, which the random property
// test relies on when it adds the target's length.
int slotsOf(Fixture& f, const QString& id) { return int(f.idx().slotsOfLesson(f.L(id).key).size()); }

// A dense random timetable: lessons placed with the chooser until nothing more fits.
struct RandomCase {
    // Created once on the heap and handed out with the case, so the caller works on the very
    // fixture the placements were made in.
    std::unique_ptr<Fixture> f;
    // Id of the last generated lesson, which randomCase leaves unplaced so the displacement has
    // something to make room for.
    QString target;
    // Block length to ask for when placing the target: the last lesson's duration, either 1 or 2.
    int length = 1;
};

// The same seed gives the same lessons, grid and placements, which sameSeedSameDisplacement
// depends on.
RandomCase randomCase(quint64 seed)
{
    // Seeded from a multiple of seed, so this generator does not start from the same value as the
    // EngineRandom(seed) the callers create for the displacement itself.
    EngineRandom r(seed * 7919);
    QList<Lesson> lessons;
    // nextInt(n) draws from 0 to n-1, so the grid has 2 to 4 days and 3 to 5 periods.
    const int days = 2 + int(r.nextInt(3));
    const int periods = 3 + int(r.nextInt(3));
    const QStringList teachers{"t0", "t1", "t2"};
    const QStringList classes{"c0", "c1", "c2"};
    for (int i = 0; i < 14; ++i) {
        // About one lesson in four gets a second class; it may repeat the first, for example c1
        // twice.
        QStringList cls{classes[int(r.nextInt(3))]};
        if (r.nextInt(4) == 0)
            cls.append(classes[int(r.nextInt(3))]);
        // nextInt(5) is zero one time in five, and then the lesson has no teacher.
        const std::optional<QString> t =
            r.nextInt(5) ? std::optional<QString>(teachers[int(r.nextInt(3))]) : std::nullopt;
        const int duration = r.nextInt(4) == 0 ? 2 : 1;
        // Subjects s0 to s5, weekly count 1 to 3, duration 2 one time in four and 1 otherwise.
        lessons.append(lesson(QStringLiteral("L%1").arg(i), QStringLiteral("s%1").arg(r.nextInt(6)), t, cls,
                              1 + int(r.nextInt(3)), duration));
    }
    QList<Teacher> ts;
    for (const QString& t : teachers)
        ts.append(teacher(t));
    RandomCase c;
    c.f = std::make_unique<Fixture>(lessons, ts, days, periods);
    Fixture& f = *c.f;
    f.solver.setCurrentLessons(lessons);
    f.solver.rebuildTeacherWeeklyDemand(lessons);
    // All but the last lesson are placed; the last one is the lesson to make room for.
    for (int i = 0; i + 1 < lessons.size(); ++i) {
        const EngineLesson& l = f.ctx().lessons()[i];
        // One chooser call per weekly period; when no position is returned that period just stays
        // out, which makes the case dense rather than complete.
        for (int k = 0; k < l.lesson.periodsCount; ++k) {
            const auto pos = f.solver._bestLastResort(l, l.duration(), f.idx(), r, true);
            if (pos)
                f.solver._placeBlock(l, pos->day, pos->start, l.duration(), f.idx());
        }
    }
    c.target = lessons.last().id;
    c.length = lessons.last().duration;
    return c;
}

// A conflict counts only when it names exactly two lessons. The checker runs on the flattened
// slots with no teachers, rooms, lessons or day names supplied.
bool hasPairConflicts(Fixture& f)
{
    for (const Conflict& c : ConflictChecker::check(f.idx().flatten(), {}, std::nullopt, {}, {}))
        if (c.lessonIds.size() == 2)
            return true;
    return false;
}
}  // namespace

// Each slot is one Qt test function; none shares state, since every test builds its own fixtures.
class TestDisplacement : public QObject {
    Q_OBJECT
private slots:
    // Grid of 2 days by 3 periods: (0,0) holds A, B and C, B also holds (0,1), and L sits at
    // (1,2).
    void blockers()
    {
        Teacher t = teacher("t");
        DayUnavailability sunday;
        sunday.insert(1, std::nullopt);
        // The assertions below show this day name mapping to day 0, so teacher t loses period 1 of
        // day 0.
        t.unavailableSlots.insert(QStringLiteral("الأحد"), sunday);
        Fixture f({lesson("L", "s", "T", {"c"}), lesson("A", "a", "t", {"x"}), lesson("B", "b", "u", {"C"}),
                   lesson("C", "c", "v", {"y"})},
                  {t}, 2, 3);
        f.place("A", 0, 0);
        f.place("B", 0, 0);
        f.place("C", 0, 0);
        f.place("B", 0, 1);
        f.place("L", 1, 2);
        // Keys are appended in the given order, so the comparison below also pins the order of the
        // blockers.
        const auto keys = [&](const QStringList& ids) {
            EngineKeys k;
            for (const QString& id : ids)
                k.append(f.L(id).key);
            return k;
        };
        // A shares L's teacher and B its class once case is ignored (t against T, C against c); C
        // shares neither, so it is no blocker.
        QCOMPARE(*f.solver._findBlockers(f.L("L"), 0, 0, 1, f.idx()), keys({"A", "B"}));
        QVERIFY(!f.solver._findBlockers(f.L("L"), 0, 0, 2, f.idx()));  // period 1 is unavailable
        // Period 1 of day 0 is also refused for a single period, because t's unavailability
        // applies to L, whose teacher is written T.
        QVERIFY(!f.solver._findBlockers(f.L("L"), 0, 1, 1, f.idx()));
        QVERIFY(f.solver._findBlockers(f.L("L"), 1, 1, 2, f.idx())->isEmpty());  // its own slot is no blocker
        // B was placed at (0,0) and (0,1), so both of its slots are returned.
        QCOMPARE(f.solver._collectAllSlots(f.L("B").key, f.idx()).size(), size_t(2));
    }

    // All crowd lessons sit at (0,0) in class c, the only occupied cell of a 1-day, 5-period grid.
    // The expectations fix the limits: _displace accepts neither 3 nor 4 blockers, _deepDisplace
    // accepts 3 but not 4, and a refused call leaves the snapshot unchanged.
    void numberOfBlockersDecidesTheCandidates()
    {
        for (int crowd : {3, 4}) {
            QList<Lesson> lessons{lesson("L", "s", std::nullopt, {"c"})};
            for (int i = 0; i < crowd; ++i)
                lessons.append(lesson(QStringLiteral("V%1").arg(i), QStringLiteral("v%1").arg(i), std::nullopt, {"c"}));
            Fixture f(lessons, {}, 1, 5);
            for (int i = 0; i < crowd; ++i)
                f.place(QStringLiteral("V%1").arg(i), 0, 0);
            const QString before = snapshot(f.idx());
            EngineRandom r(1);
            QVERIFY(!f.solver._displace(f.L("L"), 1, f.idx(), defaultEngineConstraints, r, true));
            QCOMPARE(snapshot(f.idx()), before);
            QCOMPARE(f.solver._deepDisplace(f.L("L"), 1, f.idx(), defaultEngineConstraints, r, true), crowd == 3);
            if (crowd == 3) {
                // L took exactly one slot, and the three moved lessons were put back without two
                // lessons clashing.
                QCOMPARE(slotsOf(f, "L"), 1);
                QVERIFY(!hasPairConflicts(f));
            } else {
                QCOMPARE(snapshot(f.idx()), before);
            }
        }
    }

    void victimComesBackAsOneBlock()
    {
        Fixture f({lesson("L", "s", std::nullopt, {"c"}), lesson("W", "w", "t", {"c"}, 3)}, {teacher("t")}, 3, 4);
        for (int d = 0; d < 3; ++d)
            f.place("W", d, 0);
        for (quint64 seed = 1; seed <= 20; ++seed) {
            // A fresh fixture per seed, so every seed starts from W at period 0 of each of the
            // three days.
            Fixture g({lesson("L", "s", std::nullopt, {"c"}), lesson("W", "w", "t", {"c"}, 3)}, {teacher("t")}, 3, 4);
            for (int d = 0; d < 3; ++d)
                g.place("W", d, 0);
            EngineRandom r(seed);
            // Whatever the seed, W's three slots must afterwards share one day at periods p, p+1
            // and p+2, in the order _collectAllSlots returns them.
            QVERIFY(g.solver._displace(g.L("L"), 1, g.idx(), defaultEngineConstraints, r, true));
            const auto w = g.solver._collectAllSlots(g.L("W").key, g.idx());
            QCOMPARE(w.size(), size_t(3));
            const ScheduleSlot& first = g.idx().slot(w[0]);
            for (size_t i = 1; i < 3; ++i) {
                QCOMPARE(g.idx().slot(w[i]).dayIndex, first.dayIndex);
                QCOMPARE(g.idx().slot(w[i]).periodIndex, first.periodIndex + int(i));
            }
            QCOMPARE(slotsOf(g, "L"), 1);
        }
    }

    void secondVictimFailingUndoesEverything()
    {
        // (0,0) holds A (class c) and B (class k); (0,1) holds C (class k). L needs c and k.
        const QList<Lesson> lessons{lesson("L", "s", std::nullopt, {"c", "k"}), lesson("A", "a", std::nullopt, {"c"}),
                                    lesson("B", "b", std::nullopt, {"k"}), lesson("C", "x", std::nullopt, {"k"})};
        // Trace: at (0,1) only C blocks, but C's class k has no free cell, since B holds k at
        // (0,0). At (0,0), A can go to (0,1), but B then finds k taken by C. The move must fail,
        // and the index must be undone even after A was already moved.
        for (quint64 seed = 1; seed <= 30; ++seed) {
            Fixture f(lessons, {}, 1, 2);
            f.place("A", 0, 0);
            f.place("B", 0, 0);
            f.place("C", 0, 1);
            const QString before = snapshot(f.idx());
            EngineRandom r(seed);
            QVERIFY(!f.solver._displace(f.L("L"), 1, f.idx(), defaultEngineConstraints, r, true));
            QCOMPARE(snapshot(f.idx()), before);
            QVERIFY(!f.solver._deepDisplace(f.L("L"), 1, f.idx(), defaultEngineConstraints, r, false));
            QCOMPARE(snapshot(f.idx()), before);
        }
    }

    void oneBlockerCandidatesComeFirst()
    {
        // Class c is taken in every cell: by two lessons on day 0, by one on the other days. The
        // last period is free everywhere, so every victim finds a place.
        QList<Lesson> lessons{lesson("L", "s", std::nullopt, {"c"})};
        // Day 0 gets two lessons at each of periods 0 to 6, subjects x0 to x13; days 1 to 4 get
        // one per period, and period 7 stays free on all days.
        for (int d = 0; d < 5; ++d)
            for (int p = 0; p < 7; ++p)
                for (int k = 0; k < (d == 0 ? 2 : 1); ++k)
                    lessons.append(lesson(QStringLiteral("X%1_%2_%3").arg(d).arg(p).arg(k),
                                          QStringLiteral("x%1").arg(p * 2 + k), std::nullopt, {"c"}));
        Fixture f(lessons, {}, 5, 8);
        for (const EngineLesson& l : f.ctx().lessons()) {
            // Only X ids split into three parts after the leading letter; L's id gives one empty
            // part and is skipped.
            const QStringList parts = l.id().mid(1).split(QLatin1Char('_'));
            if (parts.size() == 3)
                f.solver._placeBlock(l, parts[0].toInt(), parts[1].toInt(), 1, f.idx());
        }
        EngineRandom r(3);
        // Every day-0 cell has two blockers and every other occupied cell one, so landing at (1,0)
        // shows one-blocker positions tried ahead of day 0.
        QVERIFY(f.solver._displace(f.L("L"), 1, f.idx(), defaultEngineConstraints, r, true));
        const auto placed = f.solver._collectAllSlots(f.L("L").key, f.idx());
        QCOMPARE(placed.size(), size_t(1));
        QCOMPARE(f.idx().slot(placed[0]).dayIndex, 1);  // the first candidate with one blocker
        QCOMPARE(f.idx().slot(placed[0]).periodIndex, 0);
    }

    void secondLevelMoveStaysOutOfTheVictimsBlock()
    {
        // V's teacher is unavailable at (0,1), so V needs (0,0), where X sits; X can move to (0,1),
        // which Y (another class) holds.
        Teacher t = teacher("t");
        DayUnavailability sunday;
        sunday.insert(1, std::nullopt);
        t.unavailableSlots.insert(QStringLiteral("الأحد"), sunday);
        for (quint64 seed = 1; seed <= 20; ++seed) {
            // One day of two periods.
            Fixture f({lesson("V", "v", "t", {"c"}), lesson("X", "x", "u", {"c"}), lesson("Y", "y", "w", {"k"})},
                      {t, teacher("u"), teacher("w")}, 1, 2);
            f.place("X", 0, 0);
            f.place("Y", 0, 1);
            EngineRandom r(seed);
            // The returned move records where V went and where its single displaced lesson ended
            // up.
            const auto move = f.solver._relocateWithSingleDisplace(f.L("V"), 1, f.idx(), defaultEngineConstraints, r, true);
            QVERIFY(move);
            QCOMPARE(move->victimPosition, (BlockPosition{0, 0}));
            QCOMPARE(move->movedLessonKey, f.L("X").key);
            QCOMPARE(move->movedPosition, (BlockPosition{0, 1}));
            QCOMPARE(slotsOf(f, "V"), 1);
            QCOMPARE(slotsOf(f, "X"), 1);
            // X shares no teacher or class with Y, so it can join Y at period 1; it must land
            // there, outside V's block at (0,0).
            QCOMPARE(f.idx().slot(f.idx().slotsOfLesson(f.L("X").key)[0]).periodIndex, 1);
        }
    }

    // Over many random timetables: a failed displacement leaves the index exactly as it was; a
    // successful one places the block, keeps every other lesson's periods and creates no clash.
    void failedDisplacementRestoresTheIndex()
    {
        int failures = 0;
        int successes = 0;
        // 400 seeds, each run twice on a freshly built case: once through _displace and once
        // through _deepDisplace.
        for (quint64 seed = 1; seed <= 400; ++seed) {
            for (bool deep : {false, true}) {
                RandomCase c = randomCase(seed);
                Fixture& f = *c.f;
                // Counts before the call; after a success each must be unchanged except the
                // target's, which grows by exactly the block length.
                QHash<QString, int> counts;
                for (const EngineLesson& l : f.ctx().lessons())
                    counts.insert(l.id(), slotsOf(f, l.id()));
                // The random fill may already hold pair conflicts, so the no-new-clash check is
                // made only when the case started without any.
                const bool clashes = hasPairConflicts(f);
                const QString before = snapshot(f.idx());
                EngineRandom r(seed);
                const EngineLesson& target = f.L(c.target);
                const bool placed =
                    deep ? f.solver._deepDisplace(target, c.length, f.idx(), defaultEngineConstraints, r, seed % 2)
                         : f.solver._displace(target, c.length, f.idx(), defaultEngineConstraints, r, seed % 2);
                if (!placed) {
                    ++failures;
                    QCOMPARE(snapshot(f.idx()), before);
                    continue;
                }
                ++successes;
                for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                    QCOMPARE(slotsOf(f, it.key()), it.value() + (it.key() == c.target ? c.length : 0));
                if (!clashes)
                    QVERIFY(!hasPairConflicts(f));
            }
        }
        // Out of 800 calls, both outcomes must occur more than 50 times, so the property is
        // checked on failures and successes alike; the message shows failures/successes.
        QVERIFY2(failures > 50 && successes > 50, qPrintable(QStringLiteral("%1/%2").arg(failures).arg(successes)));
    }

    void sameSeedSameDisplacement()
    {
        // Two cases from seed 5 must match exactly before the same deep displacement with
        // generator seed 11 is applied to each.
        RandomCase a = randomCase(5);
        RandomCase b = randomCase(5);
        QCOMPARE(snapshot(a.f->idx()), snapshot(b.f->idx()));
        EngineRandom ra(11), rb(11);
        const bool pa = a.f->solver._deepDisplace(a.f->L(a.target), a.length, a.f->idx(), defaultEngineConstraints, ra, true);
        const bool pb = b.f->solver._deepDisplace(b.f->L(b.target), b.length, b.f->idx(), defaultEngineConstraints, rb, true);
        QCOMPARE(pa, pb);
        // Determinism covers the full flattened slot list, not just the success flag.
        QCOMPARE(a.f->idx().flatten(), b.f->idx().flatten());
    }
};

// Needed because the Q_OBJECT class is declared in this .cpp; moc's output for it is compiled in
// through the include below.
TAVRO_TEST_APPLESS_MAIN(TestDisplacement)
#include "test_displacement.moc"
