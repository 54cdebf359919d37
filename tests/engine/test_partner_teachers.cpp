#include "engine_test_support.h"
#include "logic/engine/conflict_checker.h"

#include "test_main.h"

namespace test_partner_teachers {

using namespace enginetest;

namespace {
const QString kTeacher = QStringLiteral("تعارض معلم");
const QString kSunday = QStringLiteral("الأحد");

Lesson partnered(const QString& id, const QString& teacherId, const QString& partner, const QStringList& classes,
                 int periodsCount = 1, int duration = 1, std::optional<QList<int>> indices = std::nullopt)
{
    Lesson l = lesson(id, "s-" + id, teacherId, classes, periodsCount, duration);
    l.partnerTeacherId = partner;
    l.partnerLessonIndices = indices;
    return l;
}

Teacher unavailableAt(const QString& id, int period)
{
    Teacher t = teacher(id);
    DayUnavailability d;
    d.insert(period, std::nullopt);
    t.unavailableSlots.insert(kSunday, d);
    return t;
}

QStringList reasons(const QList<Conflict>& conflicts)
{
    QStringList out;
    for (const Conflict& c : conflicts)
        out.append(c.reason);
    return out;
}
}  // namespace

class TestPartnerTeachers : public QObject {
    Q_OBJECT
private slots:
    // The checker counts a partner where the partner teaches: every block when no blocks are
    // named, else the named blocks in the order of the lesson's slots in the week.
    void checkerCountsPartners_data()
    {
        QTest::addColumn<QList<Lesson>>("lessons");
        QTest::addColumn<QList<ScheduleSlot>>("schedule");
        QTest::addColumn<QStringList>("expected");
        const ScheduleSlot a00 = slot("A", "t", {"c1"}, 0, 0);
        const ScheduleSlot b00 = slot("B", "p", {"c2"}, 0, 0);
        const ScheduleSlot a01 = slot("A", "t", {"c1"}, 0, 1);
        const ScheduleSlot c00 = slot("C", "q", {"c3"}, 0, 0);
        QTest::addRow("partner of every block meets its own lesson")
            << QList<Lesson>{partnered("A", "t", "P", {"c1"})} << QList<ScheduleSlot>{a00, b00}
            << QStringList{kTeacher};
        QTest::addRow("two lessons of one partner")
            << QList<Lesson>{partnered("A", "t", "p", {"c1"}), partnered("C", "q", " P ", {"c3"})}
            << QList<ScheduleSlot>{a00, c00} << QStringList{kTeacher};
        QTest::addRow("no partner: no clash") << QList<Lesson>{lesson("A", "s", "t", {"c1"})}
                                              << QList<ScheduleSlot>{a00, b00} << QStringList{};
        QTest::addRow("empty list of blocks: no partner")
            << QList<Lesson>{partnered("A", "t", "p", {"c1"}, 1, 1, QList<int>{})} << QList<ScheduleSlot>{a00, b00}
            << QStringList{};
        // A's slots in the week's order are (0,0) then (0,1): block 1 is the second one.
        QTest::addRow("partner of block 1 only: free at block 0")
            << QList<Lesson>{partnered("A", "t", "p", {"c1"}, 2, 1, QList<int>{1})}
            << QList<ScheduleSlot>{a01, a00, b00} << QStringList{};
        QTest::addRow("partner of block 0: busy at block 0")
            << QList<Lesson>{partnered("A", "t", "p", {"c1"}, 2, 1, QList<int>{0})}
            << QList<ScheduleSlot>{a01, a00, b00} << QStringList{kTeacher};
        QTest::addRow("partner unavailable")
            << QList<Lesson>{partnered("A", "t", "u", {"c1"})} << QList<ScheduleSlot>{a00}
            << QStringList{QStringLiteral("المعلم \"u\" غير متاح في الأحد - الحصة 1")};
    }

    void checkerCountsPartners()
    {
        QFETCH(QList<Lesson>, lessons);
        QFETCH(QList<ScheduleSlot>, schedule);
        QFETCH(QStringList, expected);
        const QList<Teacher> teachers{teacher("t"), teacher("p"), teacher("q"), unavailableAt("u", 0)};
        QCOMPARE(reasons(ConflictChecker::check(schedule, teachers, std::nullopt, lessons, {kSunday})), expected);
    }

    // The index keeps the partner busy: another lesson of the partner's cannot go there, the
    // partnered lesson cannot go where its partner teaches or is unavailable, and taking the slot
    // out frees the partner.
    void placementKeepsPartnerApart()
    {
        const QList<Lesson> lessons{partnered("A", "t", "p", {"c1"}), lesson("B", "sB", "p", {"c2"}),
                                    lesson("C", "s", "q", {"c3"})};
        Fixture f(lessons, {teacher("t"), teacher("p"), teacher("q"), unavailableAt("p", 2)}, 1, 3);
        const auto ok = [&f](const QString& id, int period) {
            return f.solver._blockOK(f.L(id), 0, period, 1, f.idx(), defaultEngineConstraints);
        };
        QVERIFY(!ok("A", 2));  // the partner is unavailable there
        f.place("A", 0, 0);
        QVERIFY(!ok("B", 0));  // B's teacher is A's partner
        QVERIFY(ok("C", 0));
        QVERIFY(!f.solver._minimalHard(slot("B", "p", {"c2"}, 0, 0), f.idx()));
        f.place("B", 0, 1);
        QVERIFY(!ok("A", 1));  // A's partner teaches B there
        const Idx::SlotRef a = f.idx().cell(0, 0).front();
        f.idx().rem(a, f.L("A").subject);
        QVERIFY(!f.idx().tBusy(f.L("B").teacher, 0, 0));
    }

    // Displacement sees the partner's lesson as a blocker, and moves it away rather than leave a
    // clash behind.
    void displacementKeepsPartnerApart()
    {
        const QList<Lesson> lessons{partnered("A", "t", "p", {"c1"}), lesson("B", "sB", "p", {"c2"}),
                                    lesson("E", "sE", "t", {"c3"}), lesson("F", "sF", "q", {"c2"})};
        const QList<Teacher> teachers{teacher("t"), teacher("p"), teacher("q")};
        for (const bool blocked : {true, false}) {
            Fixture f(lessons, teachers, 1, 2);
            f.solver.setCurrentLessons(lessons);
            f.solver.rebuildTeacherWeeklyDemand(lessons);
            f.place("A", 0, 0);
            f.place("F", 0, 1);  // kept: B's class is taken at the other period
            f.idx().lock(f.idx().cell(0, 1).front());
            if (blocked) {
                f.place("E", 0, 1);  // kept: A's teacher is busy at the only other period
                f.idx().lock(f.idx().cell(0, 1).back());
            }
            const std::optional<EngineKeys> blockers = f.solver._findBlockers(f.L("B"), 0, 0, 1, f.idx());
            QVERIFY(blockers && blockers->size() == 1 && blockers->front() == f.L("A").key);
            const QString before = snapshot(f.idx());
            EngineRandom random(3);
            const bool placed = f.solver._displace(f.L("B"), 1, f.idx(), defaultEngineConstraints, random, true);
            QCOMPARE(placed, !blocked);
            if (blocked)
                QCOMPARE(snapshot(f.idx()), before);
            QVERIFY(ConflictChecker::check(f.idx().flatten(), teachers, std::nullopt, lessons, {kSunday}).isEmpty());
        }
    }

    // A whole run with partners: the checker, told of the partners, finds nothing.
    void generationKeepsPartnersApart()
    {
        QList<Lesson> lessons;
        QList<Teacher> teachers;
        for (int t = 0; t < 6; ++t)
            teachers.append(teacher(QStringLiteral("t%1").arg(t)));
        // Three classes of 10 periods in a 2 × 5 week; every lesson of t0 and t1 has the other
        // one as partner, so they can never teach at once.
        for (int c = 0; c < 3; ++c) {
            const QString cls = QStringLiteral("c%1").arg(c);
            const QString a = QStringLiteral("t%1").arg(2 * c % 6);
            const QString b = QStringLiteral("t%1").arg((2 * c + 1) % 6);
            lessons.append(partnered(cls + "a", a, b, {cls}, 2));
            lessons.append(lesson(cls + "b", "x", a, {cls}, 4));
            lessons.append(lesson(cls + "c", "y", b, {cls}, 4));
        }
        for (int seed = 1; seed <= 3; ++seed) {
            TimetableSolver solver;
            const GenerationResult r = solver.generateTimetable(lessons, teachers, 2, 5, {}, {}, {}, true, {}, {},
                                                                {}, {}, quint64(seed));
            QVERIFY2(ConflictChecker::check(r.slotList, teachers, std::nullopt, lessons, {}).isEmpty(),
                     qPrintable(QString::number(seed)));
        }
    }
};

}  // namespace test_partner_teachers

TAVRO_TEST_GUILESS_MAIN(test_partner_teachers::TestPartnerTeachers)
#include "test_partner_teachers.moc"
