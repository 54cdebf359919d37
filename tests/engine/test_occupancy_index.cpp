/*
 * Tests the occupancy index that the engine fills with schedule slots. Each test builds a small
 * index from slots, then reads its counters, grid cells, slot order and snapshot. Removal and
 * re-adding are checked against a fresh or earlier snapshot, so the tests show that every counter
 * `add` raises is lowered again by `rem`. Released slot objects are reused, but a removed slot
 * stays valid until `releaseRemovedSlots` is called.
 */
#include "engine_test_support.h"
#include "logic/engine/engine_random.h"

#include "test_main.h"

using namespace enginetest;

namespace {
// Each call gets its own EngineIds, so ids registered in one index never appear in another.
Idx emptyIndex(int days, int periods) { return Idx(days, periods, std::make_shared<EngineIds>()); }

// Busy cells of one teacher (or one class with lesson ids) on day 0, as a pattern string:
// '.' free, any other character a lesson id.
void fillDay(Idx& idx, const QString& pattern, bool asClass)
{
    // Each busy cell becomes a one-period slot on day 0 with no subject key, so only the grid and
    // the class or teacher counters change.
    for (int p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == QLatin1Char('.'))
            continue;
        // The character itself is the lesson id, so equal characters in neighbouring cells form
        // one lesson's run.
        const QString lessonId(pattern[p]);
        if (asClass)
            idx.add(slot(lessonId, "", {"c"}, 0, p), std::nullopt);
        else
            idx.add(slot(lessonId, "t", {}, 0, p), std::nullopt);
    }
}
}  // namespace

class TestOccupancyIndex : public QObject {
    Q_OBJECT
private slots:
    void addAndRemoveRoundTripLeavesItEmpty()
    {
        const QString emptySnapshot = snapshot(emptyIndex(5, 7));
        // Fifty seeds give different mixes of empty teachers, shared classes, rooms and subject
        // keys, including several slots in one cell.
        for (quint64 seed = 1; seed <= 50; ++seed) {
            EngineRandom r(seed);
            Idx idx = emptyIndex(5, 7);
            QList<QPair<Idx::SlotRef, std::optional<QString>>> added;
            const QStringList teachers{"", "t1", "t2"};
            const QStringList classes{"a", "b", "c"};
            for (int i = 0; i < 60; ++i) {
                QStringList cls;
                // nextInt(3) gives 0 to 2 classes, which may repeat, so slots with no class and
                // with a duplicate class are both covered.
                for (int k = int(r.nextInt(3)); k > 0; --k)
                    cls.append(classes[int(r.nextInt(3))]);
                const std::optional<QString> room =
                    r.nextInt(2) ? std::optional<QString>(QStringLiteral("r%1").arg(r.nextInt(2))) : std::nullopt;
                const std::optional<QString> key =
                    r.nextInt(3) ? std::optional<QString>(QStringLiteral("s%1").arg(r.nextInt(3))) : std::nullopt;
                const ScheduleSlot s = slot(QStringLiteral("L%1").arg(r.nextInt(8)), teachers[int(r.nextInt(3))], cls,
                                            int(r.nextInt(5)), int(r.nextInt(7)), room);
                // The key used at add time is stored so that `rem` receives the same one.
                added.append({idx.add(s, key), key});
            }
            QCOMPARE(idx.slotCount(), 60);
            // Removing in shuffled order shows that the counters do not depend on removing slots
            // in the order they were added.
            r.shuffle(added);
            for (const auto& [ref, key] : added)
                idx.rem(ref, key);
            // The result is compared with a fresh index's snapshot, so every counter and cell must
            // be back at zero.
            QCOMPARE(snapshot(idx), emptySnapshot);
            QVERIFY(idx.flatten().isEmpty());
        }
    }

    // Trial placements taken out again do not grow the index: once released, their slot objects
    // serve the next slots, which read back as themselves.
    void releasedSlotsAreReused()
    {
        for (quint64 seed = 1; seed <= 20; ++seed) {
            EngineRandom r(seed);
            Idx idx = emptyIndex(5, 7);
            Idx fresh = emptyIndex(5, 7);
            QList<QPair<Idx::SlotRef, ScheduleSlot>> kept;
            for (int i = 0; i < 2000; ++i) {
                // Ids of their own, so that no two slots clash (a clash frees the grid cell of both).
                QStringList cls;
                // The index i makes the class ids unique, as the teacher id is below.
                for (int k = 1 + int(r.nextInt(3)); k > 0; --k)
                    cls.append(QStringLiteral("c%1-%2").arg(i).arg(k));
                const ScheduleSlot s = slot(QStringLiteral("L%1").arg(r.nextInt(9)), QStringLiteral("t%1").arg(i), cls,
                                            int(r.nextInt(5)), int(r.nextInt(7)));
                const Idx::SlotRef ref = idx.add(s, QStringLiteral("s"));
                // About one slot in fifty is kept, up to 30; the fresh index gets the same kept
                // slots for the snapshot comparison.
                if (r.nextInt(50) == 0 && kept.size() < 30) {
                    kept.append({ref, s});
                    fresh.add(s, QStringLiteral("s"));
                } else {
                    idx.rem(ref, QStringLiteral("s"));
                }
                // Releasing happens on about a quarter of the iterations, so several removed slots
                // can wait between releases.
                if (r.nextInt(4) == 0)
                    idx.releaseRemovedSlots();
            }
            // The bound leaves room for the kept slots plus the removed ones still waiting for a
            // release; without reuse, every one of the 2000 adds would create a new object.
            QVERIFY2(idx.slotObjects() <= 80,  // 2000 without reuse
                      qPrintable(QString::number(idx.slotObjects())));
            QCOMPARE(idx.slotCount(), int(kept.size()));
            for (const auto& [ref, s] : kept) {
                QCOMPARE(idx.slot(ref), s);
                QVERIFY(idx.contains(ref));
            }
            // Reused objects must carry no leftover state, so the index must match one built only
            // from the kept slots.
            QCOMPARE(snapshot(idx), snapshot(fresh));
        }
    }

    // A slot taken out and not yet released can still be put back (undo).
    void removedSlotSurvivesUntilReleased()
    {
        Idx idx = emptyIndex(2, 2);
        const Idx::SlotRef a = idx.add(slot("A", "t", {"c"}, 0, 0), std::nullopt);
        // The key -1 is passed as a subject id meaning none; the next test adds back with an id
        // found in `ids()`.
        idx.rem(a, -1);
        const Idx::SlotRef b = idx.add(slot("B", "u", {"d"}, 1, 1), std::nullopt);
        // Because a is removed but not released, its object must not be handed out to b.
        QVERIFY(b != a);
        // Adding the same reference back is the undo path; it works because nothing was released
        // in between.
        idx.add(a, -1);
        idx.releaseRemovedSlots();
        QCOMPARE(idx.slot(a).lessonId, QStringLiteral("A"));
        QVERIFY(idx.contains(a));
        QCOMPARE(idx.slotCount(), 2);
    }

    void removingAndAddingBackRestoresCounters()
    {
        Idx idx = emptyIndex(3, 4);
        idx.add(slot("A", "t", {"a"}, 0, 0, QStringLiteral("r")), QStringLiteral("math"));
        idx.add(slot("B", "u", {"b"}, 0, 0, QStringLiteral("r")), QStringLiteral("math"));
        const Idx::SlotRef c = idx.add(slot("C", "t", {"a", "b"}, 1, 3), QStringLiteral("art"));
        const QString before = snapshot(idx);
        idx.rem(c, QStringLiteral("art"));
        QVERIFY(snapshot(idx) != before);
        // Adding back by the subject's numeric id must raise the same counters that adding by its
        // name string lowered.
        idx.add(c, idx.ids().subjects.find(QStringLiteral("art")));
        QCOMPARE(snapshot(idx), before);
    }

    void lessonWithoutTeacherTouchesOnlyClassesAndSubjectClassCounts()
    {
        Idx idx = emptyIndex(2, 3);
        idx.add(slot("A", "", {"k"}, 1, 0), QStringLiteral("s"));
        const EngineIds& ids = idx.ids();
        QCOMPARE(ids.teachers.size(), 0);
        // The subject has no teacher here, and its period count stays 0: only the class cell and
        // the subject-class day count rise.
        QCOMPARE(idx.subjectPeriodCount(ids.subjects.find("s"), 1, 0), 0);
        QVERIFY(idx.classCell(ids.classes.find("k"), 1, 0) >= 0);
        // The subject-class key joins the subject and class names with an underscore.
        QCOMPARE(idx.subjectClassDayCount(ids.subjectClasses.find("s_k"), 1), 1);
    }

    void teacherQueries()
    {
        Idx idx = emptyIndex(3, 5);
        const Idx::SlotRef first = idx.add(slot("A", "t", {}, 0, 0), std::nullopt);
        idx.add(slot("B", "t", {}, 1, 0), std::nullopt);
        idx.add(slot("C", "t", {}, 1, 4), std::nullopt);
        idx.add(slot("D", "t", {}, 2, 3), std::nullopt);
        idx.add(slot("E", "t", {}, 2, 4), std::nullopt);
        QCOMPARE(idx.tTotal("t"), 5);
        QCOMPARE(idx.tDay("t", 2), 2);
        // Slots at period 0 on days 0 and 1 give 2; slots at period 4 on days 1 and 2 give the
        // last-period total of 2.
        QCOMPARE(idx.tFirstPeriodTotal("t"), 2);
        QCOMPARE(idx.tLastPeriodTotal("t"), 2);
        QCOMPARE(idx.tPeriodCount("t", 0), 2);
        QCOMPARE(idx.tPeriodCount("t", 5), 0);
        QCOMPARE(idx.tPeriodCount("t", -1), 0);
        QCOMPARE(idx.tFirstCount("t"), 2);
        // With 2, the last two periods (3 and 4) count: the slots at 1/4, 2/3 and 2/4 give 3.
        QCOMPARE(idx.tLastCount("t", 2), 3);
        // With 99 the range reaches below period 0 and so covers the whole day: all five slots.
        QCOMPARE(idx.tLastCount("t", 99), 5);  // periods before 0 are skipped
        // Day 2 holds periods 3 and 4, the last two, so 2; day 0's only slot is at period 0, so
        // none falls in its last period.
        QCOMPARE(idx.tLastOnDay("t", 2, 2), 2);
        QCOMPARE(idx.tLastOnDay("t", 0, 1), 0);
        QCOMPARE(idx.tTotal("nobody"), 0);
        QVERIFY(!idx.tBusy("T", 0, 0));  // keys are the slot's ids unchanged

        // The grid holds one lesson per cell: removing one of two slots frees the cell.
        idx.add(slot("X", "t", {}, 0, 0), std::nullopt);
        idx.rem(first, std::optional<QString>());
        QVERIFY(!idx.tBusy("t", 0, 0));
        // Only the grid cell is freed; X still counts at period 0 of day 0, so the first-period
        // total stays 2.
        QCOMPARE(idx.tFirstPeriodTotal("t"), 2);
    }

    void roomCounts()
    {
        Idx idx = emptyIndex(1, 2);
        idx.add(slot("A", "", {}, 0, 1, QStringLiteral("r")), std::nullopt);
        idx.add(slot("B", "", {}, 0, 1, QStringLiteral("r")), std::nullopt);
        // A slot with an empty room name registers no room, so the room ids hold r only.
        idx.add(slot("C", "", {}, 0, 1, QStringLiteral("")), std::nullopt);
        // Both slots in room r share day 0, period 1, so the concurrency there is 2.
        QCOMPARE(idx.rConc("r", 0, 1), 2);
        QCOMPARE(idx.rConc("r", 0, 0), 0);
        QCOMPARE(idx.ids().rooms.size(), 1);
    }

    void contiguousRun_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("expected");
        QTest::addRow("free day") << "......." << false;
        // A run needs two neighbouring cells with the same lesson id; different lessons side by
        // side, as in "AB", do not count.
        QTest::addRow("double of one lesson") << ".AA...." << true;
        QTest::addRow("double at the end") << ".....AA" << true;
        QTest::addRow("two lessons side by side") << "AB....." << false;
        QTest::addRow("one lesson split by a gap") << "A.A.A.." << false;
        QTest::addRow("triple") << "BAAA..." << true;
    }
    void contiguousRun()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, expected);
        Idx idx = emptyIndex(2, pattern.size());
        fillDay(idx, pattern, true);
        // The query " C " still finds class c from fillDay, so this class lookup ignores
        // surrounding spaces and case.
        QCOMPARE(idx.classDayHasContiguousRunLen2Plus(QStringLiteral(" C "), 0), expected);
        // Day 1 and the empty class name have no slots, so both give false.
        QCOMPARE(idx.classDayHasContiguousRunLen2Plus(QStringLiteral("c"), 1), false);
        QCOMPARE(idx.classDayHasContiguousRunLen2Plus(QStringLiteral(""), 0), false);
    }

    void streakPenalty_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("expected");
        QTest::addRow("free") << "......." << 0;
        // The penalty sums the squares of run lengths: runs of 2 and 1 give 4 + 1 = 5.
        QTest::addRow("0 1 3") << "AA.A..." << 5;
        QTest::addRow("0 1 2 5") << "AAA..A." << 10;
        QTest::addRow("0 1 2") << "AAA...." << 9;
        // Runs count busy cells whatever the lesson: seven different lessons form one run of 7, so
        // 49.
        QTest::addRow("whole day") << "ABCDEFG" << 49;
    }
    void streakPenalty()
    {
        QFETCH(QString, pattern);
        QFETCH(int, expected);
        Idx idx = emptyIndex(1, pattern.size());
        fillDay(idx, pattern, false);
        // " T" matches teacher t here, while `tBusy` above uses keys unchanged.
        QCOMPARE(idx.teacherDayStreakPenalty(QStringLiteral(" T"), 0), expected);
    }

    void flattenAndLessonSlotsKeepCellOrder()
    {
        Idx idx = emptyIndex(2, 2);
        const Idx::SlotRef a = idx.add(slot("A", "", {}, 1, 0), std::nullopt);
        idx.add(slot("B", "", {}, 0, 1), std::nullopt);
        idx.add(slot("C", "", {}, 1, 0), std::nullopt);
        idx.add(slot("A", "", {}, 0, 1), std::nullopt);
        const Idx::SlotRef a3 = idx.add(slot("A", "", {}, 1, 0), std::nullopt);
        auto ids = [](const QList<ScheduleSlot>& list) {
            QStringList out;
            for (const ScheduleSlot& s : list)
                out.append(QStringLiteral("%1@%2/%3").arg(s.lessonId).arg(s.dayIndex).arg(s.periodIndex));
            return out;
        };
        // Flatten goes by day, then period, and within one cell by order of adding: in cell 1/0
        // that is a, C, a3.
        QCOMPARE(ids(idx.flatten()), (QStringList{"B@0/1", "A@0/1", "A@1/0", "C@1/0", "A@1/0"}));

        const int lessonA = idx.ids().lessons.find("A");
        QCOMPARE(idx.collectLessonSlots(lessonA).size(), size_t(3));
        // A's slots follow the same cell order: the one at 0/1 first, then a, then a3.
        QCOMPARE(idx.collectLessonSlots(lessonA)[1], a);
        QCOMPARE(idx.collectLessonSlots(lessonA)[2], a3);

        // A slot added back goes to the end of its cell.
        idx.rem(a, -1);
        idx.add(a, -1);
        // After rem and add, a sits behind C and a3 in cell 1/0, so in A's list it now comes after
        // a3.
        QCOMPARE(ids(idx.flatten()), (QStringList{"B@0/1", "A@0/1", "C@1/0", "A@1/0", "A@1/0"}));
        QCOMPARE(idx.collectLessonSlots(lessonA)[1], a3);
        QCOMPARE(idx.collectLessonSlots(lessonA)[2], a);
    }
};

TAVRO_TEST_APPLESS_MAIN(TestOccupancyIndex)
#include "test_occupancy_index.moc"
