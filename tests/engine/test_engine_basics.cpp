/*
 * Pins the engine's basic pieces against literal values. These are the seeded EngineRandom's exact
 * draws, bounded draws and shuffle, the JSON text of generation constraints and of a schedule
 * slot, and the constraint presets with TimetableSolver's two relaxation helpers. Any change to
 * the generator's algorithm, to a JSON key's name or order, or to a preset's values fails here.
 */
#include "logic/engine/engine_models.h"
#include "logic/engine/engine_random.h"
#include "logic/engine/timetable_solver.h"

#include "test_main.h"

class TestEngineBasics : public QObject {
    Q_OBJECT
private slots:
    // Fixed outputs pin the generator: a seed must give the same draws on every machine.
    void generatorGivesFixedSequence()
    {
        EngineRandom r(42);
        QCOMPARE(r.nextU64(), 0x15780b2e0c2ec716ULL);
        QCOMPARE(r.nextU64(), 0x6104d9866d113a7eULL);
        QCOMPARE(r.nextU64(), 0xae17533239e499a1ULL);

        // nextInt(10) draws from 0 to 9; this fixed list for seed 0 also pins how the bound is
        // applied to raw draws.
        EngineRandom small(0);
        QList<quint64> draws;
        for (int i = 0; i < 10; ++i)
            draws.append(small.nextInt(10));
        QCOMPARE(draws, (QList<quint64>{0, 2, 8, 2, 7, 8, 4, 3, 7, 7}));

        EngineRandom s(7);
        QList<int> list{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        s.shuffle(list);
        QCOMPARE(list, (QList<int>{8, 3, 9, 0, 7, 2, 1, 6, 5, 4}));
    }

    void boundedDrawStaysInRangeAndReachesEveryValue()
    {
        EngineRandom r(123);
        // A bound of 1 leaves only 0.
        QCOMPARE(r.nextInt(1), 0ULL);
        QList<int> seen(7, 0);
        // 7000 draws over 7 values expect about 1000 each; the 800 to 1200 window allows chance
        // spread but catches a skewed mapping.
        for (int i = 0; i < 7000; ++i) {
            const auto v = r.nextInt(7);
            QVERIFY(v < 7);
            ++seen[int(v)];
        }
        for (int n : seen)
            QVERIFY2(n > 800 && n < 1200, qPrintable(QString::number(n)));
        const quint64 big = (1ULL << 63) + 1;  // most of the raw range is rejected for this bound
        for (int i = 0; i < 100; ++i)
            QVERIFY(r.nextInt(big) < big);
    }

    void constraintsJsonAndPresets()
    {
        TimetableGenerationConstraints c = defaultEngineConstraints;
        c.no_teacher_conflicts = false;  // documented as always on: written as true
        // Compared as text, so key names, key order and every value are pinned together.
        QCOMPARE(QByteArray::fromStdString(c.toJson().dump()),
                 QByteArray(R"({"no_teacher_conflicts":true,"no_class_conflicts":true,)"
                            R"("respect_teacher_unavailable":true,"respect_room_constraints":true,)"
                            R"("respect_teacher_max_periods_per_day":true,"respect_class_unavailable_slots":false,)"
                            R"("respect_teacher_target_weekly_periods":true,"last_periods_limit_per_teacher":2,)"
                            R"("spread_teacher_periods_across_days":true})"));

        QVERIFY(!manualMatchConstraints.respect_room_constraints);
        QVERIFY(!manualMatchConstraints.respect_teacher_target_weekly_periods);
        QCOMPARE(manualMatchConstraints.last_periods_limit_per_teacher, 3);
        // The last-resort preset must equal the manual-match preset field for field.
        QCOMPARE(lastResortConstraints, manualMatchConstraints);

        TimetableGenerationConstraints v = defaultEngineConstraints;
        v.last_periods_limit_per_teacher = 5;
        v.respect_teacher_target_weekly_periods = false;
        // The fill relaxation turns off rooms, the daily maximum and the weekly target, but keeps
        // the caller's last-periods limit of 5; the chooser relaxation keeps rooms on.
        const auto fill = TimetableSolver::_relaxedConstraintsForFill(v);
        QVERIFY(!fill.respect_room_constraints);
        QVERIFY(!fill.respect_teacher_max_periods_per_day);
        QVERIFY(!fill.respect_teacher_target_weekly_periods);
        QCOMPARE(fill.last_periods_limit_per_teacher, 5);
        const auto relaxed = TimetableSolver::relaxedChooserConstraints(v);
        QVERIFY(relaxed.respect_room_constraints);
        QVERIFY(!relaxed.respect_teacher_max_periods_per_day);
        QCOMPARE(relaxed.last_periods_limit_per_teacher, 5);
    }

    void slotJson()
    {
        // Fields run lesson, teacher, classes, day, period, room; an empty room is written as JSON
        // null and a set one as its string.
        const ScheduleSlot s{"L1", "t1", {"c1", "c2"}, 2, 4, std::nullopt};
        QCOMPARE(QByteArray::fromStdString(s.toJson().dump()),
                 QByteArray(R"({"lesson_id":"L1","teacher_id":"t1","class_ids":["c1","c2"],)"
                            R"("day_index":2,"period_index":4,"assigned_room_id":null})"));
        const ScheduleSlot r{"L1", "", {}, 0, 0, QStringLiteral("r9")};
        QCOMPARE(r.toJson()["assigned_room_id"].get<std::string>(), std::string("r9"));
    }
};

TAVRO_TEST_APPLESS_MAIN(TestEngineBasics)
#include "test_engine_basics.moc"
