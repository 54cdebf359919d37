#include "engine_test_support.h"
#include "logic/engine/conflict_checker.h"

#include "test_main.h"

using namespace enginetest;

namespace {
// Attempts that report scripted unplaced sums, so that the run's stop rules can be watched.
class ScriptedSolver : public TimetableSolver {
public:
    QList<int> sums;
    QList<quint64> seeds;

    GenerationResult _singleAttempt(const GenerationInputs&, quint64 seed, int k, int) override
    {
        seeds.append(seed);
        GenerationResult r;
        r.slotList.append(slot(QStringLiteral("attempt%1").arg(k), {}, {}, 0, 0));
        if (sums.at(k) > 0) {
            UnplacedLessonReport missing;
            missing.weeklyLessons = sums.at(k);
            r.unplaced.append(missing);
        }
        return r;
    }
};

Json row(const QString& lessonId, int day, int period, const std::optional<QString>& teacherId,
         const QStringList& classIds, const std::optional<QString>& room = std::nullopt)
{
    Json classes = Json::array();
    for (const QString& c : classIds)
        classes.push_back(c.toStdString());
    Json lesson{{"teacher_id", teacherId ? Json(teacherId->toStdString()) : Json(nullptr)}, {"class_ids", classes}};
    return Json{{"id", ("row-" + lessonId + "-" + QString::number(day) + QString::number(period)).toStdString()},
                {"lesson_id", lessonId.toStdString()},
                {"day_index", day},
                {"period_index", period},
                {"assigned_room_id", room ? Json(room->toStdString()) : Json(nullptr)},
                {"lesson", lesson}};
}

// The slots of a lesson in the result, as (day, period) pairs in result order.
QList<QPair<int, int>> cellsOf(const QList<ScheduleSlot>& slotList, const QString& lessonId)
{
    QList<QPair<int, int>> out;
    for (const ScheduleSlot& s : slotList)
        if (s.lessonId == lessonId)
            out.append({s.dayIndex, s.periodIndex});
    return out;
}

// A small school the engine can fill completely: three classes, five teachers, single and double
// lessons, 5 days of 6 periods.
struct SmallSchool {
    QList<Lesson> lessons;
    QList<Teacher> teachers;
    QList<ClassroomModel> rooms{room("lab", 1)};

    SmallSchool()
    {
        for (const char* t : {"math", "arab", "sci", "eng", "pe"})
            teachers.append(teacher(QString::fromLatin1(t)));
        for (const QString c : {"c1", "c2", "c3"}) {
            lessons.append(lesson("M-" + c, "math", "math", {c}, 5));
            lessons.append(lesson("A-" + c, "arab", "arab", {c}, 4));
            lessons.append(lesson("S-" + c, "sci", "sci", {c}, 2, 2, "lab"));
            lessons.append(lesson("E-" + c, "eng", "eng", {c}, 3));
        }
        lessons.append(lesson("PE", "pe", "pe", {"c1", "c2", "c3"}, 1, 2));
    }
    int total() const
    {
        int n = 0;
        for (const Lesson& l : lessons)
            n += l.weeklyLessons;
        return n;
    }
};
}  // namespace

class TestGenerationRun : public QObject {
    Q_OBJECT
private slots:
    void attemptsStopRules_data()
    {
        QTest::addColumn<bool>("professional");
        QTest::addColumn<QList<int>>("sums");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("best");
        QTest::addRow("fast makes one attempt") << false << QList<int>{5, 0} << 1 << 0;
        QTest::addRow("7 9 8: two misses in a row") << true << QList<int>{7, 9, 8, 1, 1} << 3 << 0;
        QTest::addRow("7 6 6 6: a tie is a miss") << true << QList<int>{7, 6, 6, 6, 1} << 4 << 1;
        QTest::addRow("nothing unplaced ends the run") << true << QList<int>{0, 5, 5} << 1 << 0;
        QTest::addRow("complete after a miss") << true << QList<int>{4, 5, 0, 1, 1} << 3 << 2;
        QTest::addRow("five attempts at most") << true << QList<int>{9, 8, 7, 6, 5, 4} << 5 << 4;
    }

    void attemptsStopRules()
    {
        QFETCH(bool, professional);
        QFETCH(QList<int>, sums);
        QFETCH(int, attempts);
        QFETCH(int, best);
        ScriptedSolver s;
        s.sums = sums;
        QList<QPair<int, QString>> progress;
        const auto onProgress = [&](double, int done, int, const QString& label) { progress.append({done, label}); };
        const QList<Lesson> lessons{lesson("L", "s", "t", {"c"}, 20)};
        const GenerationResult r = s.generateTimetable(lessons, {teacher("t")}, 5, 7, {}, {}, {}, professional, {},
                                                       onProgress, {}, {}, quint64(1000));
        QCOMPARE(s.seeds.size(), attempts);
        for (int k = 0; k < attempts; ++k)
            QCOMPARE(s.seeds.at(k), quint64(1000) ^ (quint64(k) * 0xC2B2AE3DULL));
        QCOMPARE(r.slotList.at(0).lessonId, QStringLiteral("attempt%1").arg(best));

        // Before every retry: the best attempt's placed periods so far and "k+1/5".
        QCOMPARE(progress.size(), attempts - 1);
        int bestSum = 999999;
        for (int k = 1; k < attempts; ++k) {
            bestSum = std::min(bestSum, sums.at(k - 1));
            QCOMPARE(progress.at(k - 1).second, QStringLiteral("إعادة محاولة عشوائية %1/5...").arg(k + 1));
            QCOMPARE(progress.at(k - 1).first, std::clamp(20 - bestSum, 0, 20));
        }
    }

    void dayNamesFollowTheGrid()
    {
        QCOMPARE(TimetableSolver::runDayNames({"a", "b"}, 2), (QStringList{"a", "b"}));
        const QStringList week = arabicWeekDays();
        QCOMPARE(TimetableSolver::runDayNames({"a", "b"}, 3), (QStringList{week[0], week[1], week[2]}));
        QCOMPARE(TimetableSolver::runDayNames({}, 8).last(), week[0]);
    }

    void emptyPlanKeepsTheLockedSlots()
    {
        TimetableSolver s;
        int calls = 0;
        const GenerationResult r =
            s.generateTimetable({}, {teacher("t")}, 5, 7, {}, {}, {}, true, {row("gone", 1, 2, "T", {"C"})},
                                [&](double, int, int, const QString&) { ++calls; }, {}, {}, quint64(3));
        QCOMPARE(calls, 0);
        QCOMPARE(r.slotList, (QList<ScheduleSlot>{slot("gone", "t", {"c"}, 1, 2)}));
        QVERIFY(r.unplaced.isEmpty());
        QVERIFY(!s.currentLessons());
    }

    // Kept rows go in first, in the given order, each only when it passes the hard checks.
    void lockedRowsFirstAndRefusedOnesReported()
    {
        const QList<Lesson> lessons{lesson("K", "k", "t", {"c"}, 3), lesson("M", "m", "u", {"C"}, 1),
                                    lesson("R", "r", "v", {"d"}, 1, 1, "lab")};
        Fixture f(lessons, {unavailableTeacher("t", QStringLiteral("الأحد"), 2), teacher("u"), teacher("v")}, 2, 3,
                  {room("lab", 1)});
        GenerationInputs in;
        in.lessons = lessons;
        in.subjectNames = {{"k", "Maths"}};
        in.classNames = {{"c", "7A"}};
        AttemptReports reports = f.solver.makeReports(in);
        const QList<Json> rows{row("K", 0, 0, " T ", {"C"}, " LAB "),  // kept: ids normalised
                               row("K", 0, 2, "t", {"c"}),             // teacher unavailable
                               row("M", 0, 0, "u", {"c"}),             // class taken by the first row
                               row("K", 5, 0, "t", {"c"}),             // outside the grid: skipped
                               row("R", 1, 1, "v", {"d"}, "lab"),
                               row("R", 1, 1, "w", {"e"}, "lab"),      // the room holds one
                               row("X", 1, 0, "x", {"z"})};            // not in the plan: kept
        QCOMPARE(f.solver.placeLockedRows(rows, f.idx(), reports), 3);

        const QList<ScheduleSlot> kept = f.idx().flatten();
        QCOMPARE(kept, (QList<ScheduleSlot>{slot("K", "t", {"c"}, 0, 0, "lab"), slot("X", "x", {"z"}, 1, 0),
                                            slot("R", "v", {"d"}, 1, 1, "lab")}));
        for (Idx::SlotRef r : f.idx().flattenRefs())
            QVERIFY(f.idx().isLocked(r));
        const UnplacedLessonReport* k = reports.of(f.L("K").key);
        QCOMPARE(k->placedCount, 1);
        QCOMPARE(k->failures.size(), 1);
        QCOMPARE(k->subjectName, QStringLiteral("Maths"));
        QCOMPARE(k->classNames, QStringLiteral("7A"));
        QCOMPARE(reports.of(f.L("M").key)->placedCount, 0);
        QCOMPARE(reports.of(f.L("M").key)->failures.size(), 1);
        QCOMPARE(reports.of(f.L("M").key)->subjectName, QStringLiteral("?"));
        QCOMPARE(reports.of(f.L("R").key)->failures.size(), 1);
        // The kept slot counts under its lesson's subject for the spread rule.
        QVERIFY(!f.solver._subjectDistributionHard(f.L("K"), 0, f.idx()));
    }

    // Two 3-period labs of one teacher and class kept in the same three periods (alternating weeks),
    // their rows interleaved: the first lab's block stays whole and the other's is refused whole, one
    // failure for the block; the run then places that lab as a block of three on one day, in both modes.
    void lockedBlocksAreKeptOrRefusedWhole()
    {
        const QList<Lesson> lessons{lesson("A", "s", "t", {"c"}, 2, 3), lesson("B", "s", "t", {"c"}, 1, 3),
                                    lesson("N", "s", "u", {"c"}, 1)};
        const QList<Teacher> teachers{teacher("t"), teacher("u")};
        const QList<Json> rows{row("A", 0, 1, "t", {"c"}), row("B", 0, 1, "t", {"c"}), row("B", 0, 2, "t", {"c"}),
                               row("A", 0, 2, "t", {"c"}), row("A", 0, 3, "t", {"c"}), row("B", 0, 3, "t", {"c"}),
                               row("A", 1, 1, "t", {"c"}), row("A", 1, 2, "t", {"c"}), row("A", 1, 3, "t", {"c"})};
        Fixture f(lessons, teachers, 5, 7);
        GenerationInputs in;
        in.lessons = lessons;
        AttemptReports reports = f.solver.makeReports(in);
        QCOMPARE(f.solver.placeLockedRows(rows, f.idx(), reports), 6);
        QCOMPARE(cellsOf(f.idx().flatten(), "A"), (QList<QPair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}}));
        QCOMPARE(reports.of(f.L("B").key)->placedCount, 0);
        QCOMPARE(reports.of(f.L("B").key)->failures.size(), 1);

        for (bool professional : {false, true}) {
            TimetableSolver s;
            const GenerationResult r = s.generateTimetable(lessons, teachers, 5, 7, {}, {}, {}, professional, rows,
                                                           {}, {}, {}, quint64(13));
            QVERIFY(r.unplaced.isEmpty());
            QCOMPARE(cellsOf(r.slotList, "A"), (QList<QPair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}}));
            QList<QPair<int, int>> b = cellsOf(r.slotList, "B");
            std::sort(b.begin(), b.end());
            QCOMPARE(b.size(), 3);
            QCOMPARE(b[1], qMakePair(b[0].first, b[0].second + 1));
            QCOMPARE(b[2], qMakePair(b[0].first, b[0].second + 2));
            QVERIFY(ConflictChecker::check(r.slotList, teachers, std::nullopt, lessons, {}).isEmpty());
        }
    }

    // A refused kept block with no whole position left, where single periods would fit: lab B (kept in
    // A's Sunday block) stays out whole and is reported unplaced, in both modes, however the later
    // steps could cut it. Lesson C of class d has no kept block and the same dead end of whole
    // positions: it still takes its periods in pieces.
    void refusedBlockWithNoWholePositionStaysOut()
    {
        const QList<Lesson> lessons{lesson("A", "s", "t", {"c"}, 1, 3), lesson("B", "s", "t", {"c"}, 1, 3),
                                    lesson("N", "n", "u", {"c"}, 1), lesson("C", "s", "w", {"d"}, 1, 3),
                                    lesson("M", "n", "v", {"d"}, 2)};
        const QList<Teacher> teachers{teacher("t"), teacher("u"), teacher("v"), teacher("w")};
        // Class c is free at Sunday 3 and Monday 0, 2, 3; class d at 0, 2 and 3 of both days.
        const QList<Json> rows{row("A", 0, 0, "t", {"c"}), row("B", 0, 0, "t", {"c"}), row("A", 0, 1, "t", {"c"}),
                               row("B", 0, 1, "t", {"c"}), row("A", 0, 2, "t", {"c"}), row("B", 0, 2, "t", {"c"}),
                               row("N", 1, 1, "u", {"c"}), row("M", 0, 1, "v", {"d"}), row("M", 1, 1, "v", {"d"})};
        for (bool professional : {false, true}) {
            TimetableSolver s;
            const GenerationResult r = s.generateTimetable(lessons, teachers, 2, 4, {}, {}, {}, professional, rows,
                                                           {}, {}, {}, quint64(5));
            QCOMPARE(cellsOf(r.slotList, "A"), (QList<QPair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
            QVERIFY(cellsOf(r.slotList, "B").isEmpty());
            QCOMPARE(r.unplaced.size(), 1);
            QCOMPARE(r.unplaced[0].weeklyLessons, 3);
            QCOMPARE(r.unplaced[0].placedCount, 0);
            QCOMPARE(r.wholeOnly, QSet<QString>{normalizeLessonIdForSchedule(QStringLiteral("B"))});
            QCOMPARE(cellsOf(r.slotList, "C").size(), 3);
            QVERIFY(ConflictChecker::check(r.slotList, teachers, std::nullopt, lessons, {}).isEmpty());
        }
    }

    // The run around kept slots: they stay where they are, the rest of each lesson is added, and a
    // double lesson holding one kept period takes a double block and then a single.
    void runAroundLockedSlots()
    {
        const QList<Lesson> lessons{lesson("K", "k", "t", {"c"}, 3), lesson("D", "d", "v", {"c"}, 2, 2),
                                    lesson("O", "o", "w", {"c"}, 2)};
        const QList<Teacher> teachers{teacher("t"), teacher("v"), teacher("w")};
        const QList<Json> rows{row("K", 0, 0, "t", {"c"}), row("D", 1, 3, "v", {"c"})};
        for (bool professional : {false, true}) {
            TimetableSolver s;
            const GenerationResult r = s.generateTimetable(lessons, teachers, 3, 5, {}, {}, {}, professional, rows,
                                                           {}, {}, {}, quint64(11));
            QVERIFY(r.unplaced.isEmpty());
            QVERIFY(cellsOf(r.slotList, "K").contains(qMakePair(0, 0)));
            QCOMPARE(cellsOf(r.slotList, "K").size(), 3);
            const auto d = cellsOf(r.slotList, "D");
            QCOMPARE(d.size(), 4);
            QVERIFY(d.contains(qMakePair(1, 3)));
            // Besides the kept period on day 1: one double block and one single on the other days.
            QMap<int, QList<int>> byDay;
            for (const auto& c : d)
                if (c != qMakePair(1, 3))
                    byDay[c.first].append(c.second);
            QVERIFY(!byDay.contains(1));
            QCOMPARE(byDay.size(), 2);
            QList<int> sizes{int(byDay.first().size()), int(byDay.last().size())};
            std::sort(sizes.begin(), sizes.end());
            QCOMPARE(sizes, (QList<int>{1, 2}));
            for (const QList<int>& periods : byDay)
                if (periods.size() == 2)
                    QCOMPARE(qAbs(periods[0] - periods[1]), 1);
            QVERIFY(ConflictChecker::check(r.slotList, teachers, std::nullopt, lessons, {}).isEmpty());
        }
    }

    // A kept day past the teacher's daily maximum is kept whole: the last row in the list is not
    // refused and its period not put on another day (a locked lesson moving from Thursday 7 to Sunday 8).
    void keptDayPastTheDailyMaximumStays()
    {
        const QList<Lesson> lessons{lesson("K", "k", "t", {"c"}, 3), lesson("O", "o", "u", {"c"}, 4)};
        const QList<Teacher> teachers{teacher("t", 24, 2), teacher("u")};
        const QList<Json> rows{row("K", 1, 0, "t", {"c"}), row("K", 1, 1, "t", {"c"}), row("K", 1, 4, "t", {"c"})};
        for (bool professional : {false, true}) {
            TimetableSolver s;
            const GenerationResult r = s.generateTimetable(lessons, teachers, 3, 5, {}, {}, {}, professional, rows,
                                                           {}, {}, {}, quint64(5));
            QCOMPARE(cellsOf(r.slotList, "K"), (QList<QPair<int, int>>{{1, 0}, {1, 1}, {1, 4}}));
            QVERIFY(r.unplaced.isEmpty());
        }
    }

    // Displacement and the passes never move a kept slot: the only cell where L fits is held by K.
    void lockedSlotsAreNeverMoved_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addRow("kept slot stays") << true;
        QTest::addRow("engine slot may move") << false;
    }

    void lockedSlotsAreNeverMoved()
    {
        QFETCH(bool, locked);
        // Teacher t of L is available only at period 0; K (class c) sits there and could go to period 1.
        Teacher t = unavailableTeacher("t", QStringLiteral("الأحد"), 1);
        const QList<Lesson> lessons{lesson("L", "l", "t", {"c"}), lesson("K", "k", "u", {"c"})};
        Fixture f(lessons, {t, teacher("u")}, 1, 2);
        const Idx::SlotRef k = f.idx().makeSlot(slot("K", "u", {"c"}, 0, 0));
        f.idx().add(k, f.L("K").subject);
        if (locked)
            f.idx().lock(k);
        const QString before = snapshot(f.idx());
        EngineRandom r(5);
        QCOMPARE(f.solver._displace(f.L("L"), 1, f.idx(), defaultEngineConstraints, r, true), !locked);
        QCOMPARE(f.solver._deepDisplace(f.L("L"), 1, f.idx(), defaultEngineConstraints, r, true), false);
        if (locked) {
            QCOMPARE(snapshot(f.idx()), before);
            QVERIFY(!f.solver._findBlockers(f.L("L"), 0, 0, 1, f.idx()));
        } else {
            QCOMPARE(f.idx().slot(f.idx().slotsOfLesson(f.L("K").key)[0]).periodIndex, 1);
        }
    }

    // The main placement gives up on a double block rather than split it; the repair phase may
    // then add a single period.
    void doublesNeverSplitInTheMainPlacement()
    {
        // One day of 3 periods: one double block fits, the second does not; one cell stays free.
        const QList<Lesson> lessons{lesson("D", "d", "v", {"c"}, 3, 2)};
        for (bool professional : {false, true}) {
            TimetableSolver s;
            const GenerationResult r = s.generateTimetable(lessons, {teacher("v")}, 1, 3, {}, {}, {}, professional,
                                                           {}, {}, {}, {}, quint64(2));
            QCOMPARE(r.unplaced.size(), 1);
            QCOMPARE(r.unplaced[0].weeklyLessons, 6);
            QCOMPARE(r.unplaced[0].failures.size(), 1);  // the second double block found no place
            QCOMPARE(r.unplaced[0].placedCount, 3);      // the repair phase's single
            QCOMPARE(r.slotList.size(), 3);
        }
    }

    // A school the engine fills completely, end to end with a fixed seed: every lesson gets its
    // weekly periods, doubles stay whole, the checker finds nothing, and the seed repeats the run.
    void smallSchoolEndToEnd()
    {
        const SmallSchool school;
        for (bool professional : {false, true}) {
            QList<ScheduleSlot> first;
            for (int run = 0; run < 2; ++run) {
                TimetableSolver s;
                QList<int> done;
                const GenerationResult r = s.generateTimetable(
                    school.lessons, school.teachers, 5, 6, {3}, {}, school.rooms, professional, {},
                    [&](double fraction, int d, int total, const QString&) {
                        QCOMPARE(total, school.total());
                        QCOMPARE(fraction, double(d) / total);
                        done.append(d);
                    },
                    {}, {}, quint64(20240901 + professional));
                QVERIFY(r.unplaced.isEmpty());
                QCOMPARE(r.slotList.size(), school.total());
                QCOMPARE(done.last(), school.total());
                QVERIFY(ConflictChecker::check(r.slotList, school.teachers, school.rooms, school.lessons, {})
                            .isEmpty());
                for (const Lesson& l : school.lessons) {
                    const auto cells = cellsOf(r.slotList, l.id);
                    QCOMPARE(cells.size(), l.weeklyLessons);
                    if (l.duration == 2) {
                        // Whole blocks only: a displaced lesson may come back as one longer block.
                        QMap<int, QList<int>> byDay;
                        for (const auto& c : cells)
                            byDay[c.first].append(c.second);
                        for (QList<int>& periods : byDay) {
                            std::sort(periods.begin(), periods.end());
                            QCOMPARE(periods.size() % 2, 0);
                            QCOMPARE(periods.last() - periods.first(), periods.size() - 1);
                        }
                    }
                }
                if (run == 0)
                    first = r.slotList;
                else
                    QCOMPARE(r.slotList, first);
            }
        }
    }
};

TAVRO_TEST_APPLESS_MAIN(TestGenerationRun)
#include "test_generation_run.moc"
