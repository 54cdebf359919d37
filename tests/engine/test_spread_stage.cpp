#include "engine_test_support.h"
#include "logic/engine/conflict_checker.h"

#include "test_main.h"

namespace test_spread_stage {

using namespace enginetest;

namespace {
// Each lesson's cells, sorted: equal when every lesson holds the same periods in the same places.
QStringList placementsOf(const Idx& idx)
{
    QStringList out;
    for (const ScheduleSlot& s : idx.flatten())
        out.append(QStringLiteral("%1@%2/%3").arg(s.lessonId).arg(s.dayIndex).arg(s.periodIndex));
    out.sort();
    return out;
}

QHash<QString, int> periodsPerLesson(const Idx& idx)
{
    QHash<QString, int> out;
    for (const ScheduleSlot& s : idx.flatten())
        ++out[s.lessonId];
    return out;
}

// A school whose every class is busy in every cell, drawn at random: conflict-free, with many
// repeats, and nothing but exchanges can move a period. Some slots are kept (locked).
struct FullSchool : FullWeek {
    explicit FullSchool(quint64 seed, int classes = 6, int teacherCount = 9)
    {
        EngineRandom r(seed);
        static_cast<FullWeek&>(*this) = drawFullWeek(r, classes, teacherCount);
    }

    // The timetable in a fixture, every tenth period kept.
    std::unique_ptr<Fixture> placed() const
    {
        auto f = std::make_unique<Fixture>(lessons, teachers, days, periods);
        f->solver.setCurrentLessons(lessons);
        f->solver.rebuildTeacherWeeklyDemand(lessons);
        for (qsizetype i = 0; i < cells.size(); ++i) {
            f->place(cells[i].lesson, cells[i].day, cells[i].period);
            if (i % 10 == 0)
                f->idx().lock(f->idx().cell(cells[i].day, cells[i].period).back());
        }
        return f;
    }

    QList<Conflict> conflicts(const Idx& idx) const
    {
        return ConflictChecker::check(idx.flatten(), teachers, std::nullopt, lessons, arabicWeekDays().mid(0, days));
    }
};
}  // namespace

class TestSpreadStage : public QObject {
    Q_OBJECT
private slots:
    // One class busy in all four cells of its week: the fills left each lesson twice on one day.
    // Only an exchange of two periods across the days spreads them, and the stage makes it.
    void exchangeRemovesTheRepeats()
    {
        const QList<Lesson> lessons{lesson("A", "a", "ta", {"c"}, 2), lesson("B", "b", "tb", {"c"}, 2)};
        const QList<Teacher> teachers{teacher("ta"), teacher("tb")};
        Fixture f(lessons, teachers, 2, 2);
        f.solver.setCurrentLessons(lessons);
        f.solver.rebuildTeacherWeeklyDemand(lessons);
        f.place("A", 0, 0);
        f.place("A", 0, 1);
        f.place("B", 1, 0);
        f.place("B", 1, 1);
        // Each lesson repeats on its day, and so does each subject for the class.
        QCOMPARE(f.solver.spreadRepeats(f.idx()), 4);

        EngineRandom random(3);
        const SpreadOutcome out = f.solver.spreadStage(f.idx(), random, false);
        QCOMPARE(out.repeatsBefore, 4);
        QCOMPARE(out.repeatsAfter, 0);
        QCOMPARE(f.solver.spreadRepeats(f.idx()), 0);
        QVERIFY(ConflictChecker::check(f.idx().flatten(), teachers, std::nullopt, lessons, arabicWeekDays().mid(0, 2))
                    .isEmpty());
        QCOMPARE(f.idx().slotCount(), 4);
    }

    // Where the only way out breaks a hard rule (A's teacher is away on the other day, where the
    // class is free), the timetable stays as it is.
    void leavesARepeatThatNoMoveCanMend()
    {
        Teacher away = teacher("ta");
        DayUnavailability all;
        for (int p = 0; p < 3; ++p)
            all.insert(p, std::nullopt);
        away.unavailableSlots.insert(arabicWeekDays().at(1), all);
        const QList<Lesson> lessons{lesson("A", "a", "ta", {"c"}, 2)};
        Fixture f(lessons, {away}, 2, 3);
        f.solver.setCurrentLessons(lessons);
        f.solver.rebuildTeacherWeeklyDemand(lessons);
        f.place("A", 0, 0);
        f.place("A", 0, 2);
        const QString before = snapshot(f.idx());
        EngineRandom random(1);
        const SpreadOutcome out = f.solver.spreadStage(f.idx(), random, true);
        QCOMPARE(out.repeatsAfter, out.repeatsBefore);
        QCOMPARE(out.moves, 0);
        QCOMPARE(snapshot(f.idx()), before);
    }

    // On full schools drawn at random: fewer repeats, no conflict, every lesson keeps its periods,
    // kept slots stay where they are, and a seed gives one result.
    void fullSchoolsKeepEveryRule()
    {
        for (quint64 school = 1; school <= 3; ++school) {
            const FullSchool s(school);
            for (const bool professional : {false, true}) {
                const QString what = QStringLiteral("school %1, professional %2").arg(school).arg(professional);
                std::unique_ptr<Fixture> f = s.placed();
                const QHash<QString, int> periods = periodsPerLesson(f->idx());
                QStringList kept;
                for (Idx::SlotRef r : f->idx().flattenRefs())
                    if (f->idx().isLocked(r))
                        kept.append(QString::fromStdString(f->idx().slot(r).toJson().dump()));
                kept.sort();
                QVERIFY2(s.conflicts(f->idx()).isEmpty(), qPrintable(what));

                EngineRandom random(school * 7);
                const SpreadOutcome out = f->solver.spreadStage(f->idx(), random, professional);
                QVERIFY2(out.repeatsAfter < out.repeatsBefore, qPrintable(what));
                QCOMPARE(f->solver.spreadRepeats(f->idx()), out.repeatsAfter);
                QVERIFY2(s.conflicts(f->idx()).isEmpty(), qPrintable(what));
                QCOMPARE(periodsPerLesson(f->idx()), periods);
                QStringList keptAfter;
                for (Idx::SlotRef r : f->idx().flattenRefs())
                    if (f->idx().isLocked(r))
                        keptAfter.append(QString::fromStdString(f->idx().slot(r).toJson().dump()));
                keptAfter.sort();
                QCOMPARE(keptAfter, kept);

                std::unique_ptr<Fixture> again = s.placed();
                EngineRandom sameRandom(school * 7);
                again->solver.spreadStage(again->idx(), sameRandom, professional);
                QCOMPARE(placementsOf(again->idx()), placementsOf(f->idx()));
            }
        }
    }
};

}  // namespace test_spread_stage

TAVRO_TEST_GUILESS_MAIN(test_spread_stage::TestSpreadStage)
#include "test_spread_stage.moc"
