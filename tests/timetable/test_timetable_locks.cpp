// What a lock, an unlock and the takhfeef removal make of a teacher's unavailable periods.
#include "logic/timetable/timetable_lock_actions.h"

#include "test_main.h"

namespace test_timetable_locks {

namespace {

// The position of each name here is the day index that applyLockChange reports in change.days:
// Sunday 0, Monday 1, Tuesday 2.
const QStringList kDays{QStringLiteral("الأحد"), QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء")};

// "day:period=reason" (reason "-" for none), days and periods in stored order.
QString describe(const UnavailableSlots& unavailable) {
    QStringList parts;
    // Days and periods come out in the container's own iteration order, so each expected "after"
    // string also fixes that order.
    for (const auto& [day, periods] : unavailable)
        for (const auto& [period, reason] : periods)
            parts << QStringLiteral("%1:%2=%3").arg(day).arg(period).arg(reason.value_or(QStringLiteral("-")));
    return parts.join(QLatin1Char(' '));
}

// Each tuple adds one period under its day; operator[] creates the day's entry the first time that
// day appears.
UnavailableSlots slotsOf(std::initializer_list<std::tuple<QString, int, std::optional<QString>>> cells) {
    UnavailableSlots unavailable;
    for (const auto& [day, period, reason] : cells)
        unavailable[day].insert(period, reason);
    return unavailable;
}

}  // namespace

class TestTimetableLocks : public QObject {
    Q_OBJECT

private slots:
    // count is how many consecutive periods one lock covers (2 is the "double" chip), and allDays
    // repeats the lock on every day in kDays.
    void lockChanges_data() {
        QTest::addColumn<UnavailableSlots>("before");
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("unlock");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("allDays");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("closed");  // "days/periods" of the cells to clear
        QTest::addColumn<bool>("nextMissing");

        const std::optional<QString> none;
        const std::optional<QString> meeting = QStringLiteral("اجتماع");
        QTest::newRow("lock without reason") << UnavailableSlots{} << kDays[1] << 2 << false << none << 1 << false
                                             << QStringLiteral("الاثنين:2=-") << QStringLiteral("1/2") << false;
        // Worked case: with 7 periods (0 to 6), a double at period 6 would need period 7, so only
        // period 6 is locked and nextPeriodMissing turns true.
        QTest::newRow("double at the last period keeps one")
            << UnavailableSlots{} << kDays[0] << 6 << false << meeting << 2 << false
            << QStringLiteral("الأحد:6=اجتماع") << QStringLiteral("0/6") << true;
        // Every day gets periods 3 and 4 with the new reason, and Tuesday's earlier "إشراف" is
        // overwritten; the cells to clear are days 0,1,2 and periods 3,4.
        QTest::newRow("double on all days replaces reasons")
            << slotsOf({{kDays[2], 3, QStringLiteral("إشراف")}}) << kDays[0] << 3 << false << meeting << 2 << true
            << QStringLiteral("الثلاثاء:3=اجتماع الثلاثاء:4=اجتماع الأحد:3=اجتماع الأحد:4=اجتماع الاثنين:3=اجتماع "
                              "الاثنين:4=اجتماع")
            << QStringLiteral("0,1,2/3,4") << false;
        // Re-locking an already locked period with count 2 replaces its reason and adds the next
        // period.
        QTest::newRow("edit with the double chip")
            << slotsOf({{kDays[0], 1, QStringLiteral("تكليف")}}) << kDays[0] << 1 << false << meeting << 2 << false
            << QStringLiteral("الأحد:1=اجتماع الأحد:2=اجتماع") << QStringLiteral("0/1,2") << false;
        // An unlock touches only the named cell even with count 2 and allDays set, so Monday's
        // period 4 stays. It reports no cells to clear, and a day left empty loses its key.
        QTest::newRow("freeing the day's last period drops the day")
            << slotsOf({{kDays[0], 1, none}, {kDays[1], 4, meeting}}) << kDays[0] << 1 << true << none << 2 << true
            << QStringLiteral("الاثنين:4=اجتماع") << QStringLiteral("/") << false;
        QTest::newRow("unlock keeps the day's other periods")
            << slotsOf({{kDays[0], 1, none}, {kDays[0], 2, meeting}}) << kDays[0] << 2 << true << none << 1 << false
            << QStringLiteral("الأحد:1=-") << QStringLiteral("/") << false;
        // A stored day name with stray spaces is the same day (as availability reads it): one key stays.
        QTest::newRow("stored day with spaces")
            << slotsOf({{QStringLiteral(" الأحد "), 0, none}}) << kDays[0] << 0 << true << none << 1 << false
            << QString() << QStringLiteral("/") << false;
        // The new period joins the existing spaced key rather than opening a second "الأحد" key,
        // so both entries print under " الأحد ". The join's separator then gives the double space.
        QTest::newRow("lock into a stored day with spaces")
            << slotsOf({{QStringLiteral(" الأحد "), 0, none}}) << kDays[0] << 1 << false << none << 1 << false
            << QStringLiteral(" الأحد :0=-  الأحد :1=-") << QStringLiteral("0/1") << false;
    }
    void lockChanges() {
        QFETCH(UnavailableSlots, before);
        QFETCH(QString, day);
        QFETCH(int, period);
        QFETCH(bool, unlock);
        QFETCH(std::optional<QString>, reason);
        QFETCH(int, count);
        QFETCH(bool, allDays);
        QFETCH(QString, after);
        QFETCH(QString, closed);
        QFETCH(bool, nextMissing);

        // A copy is kept so that the last check can prove applyLockChange works on its own result
        // and leaves the input alone.
        const UnavailableSlots original = before;
        // The 7 is the number of periods in a day; the last-period case depends on it.
        const LockChange change = applyLockChange(before, kDays, 7, day, period, unlock, reason, count, allDays);
        QCOMPARE(describe(change.unavailable), after);
        QStringList days, periods;
        for (int d : change.days)
            days << QString::number(d);
        for (int p : change.periods)
            periods << QString::number(p);
        // The cells to clear are compared as one "days/periods" string; an unlock yields "/".
        QCOMPARE(days.join(QLatin1Char(',')) + QLatin1Char('/') + periods.join(QLatin1Char(',')), closed);
        QCOMPARE(change.nextPeriodMissing, nextMissing);
        QCOMPARE(before, original);  // the teacher's record is never changed in place
    }

    // Teacher A: "تخفيف بداية" and "إشراف" on Sunday; B: only "تخفيف" on Monday; C: a period without
    // a reason. A keeps Sunday period 1, B's Monday goes, C has nothing to remove.
    void takhfeefRemoval() {
        // Starting at -1 shows that withoutTakhfeef really writes the count it removed.
        int removed = -1;
        const UnavailableSlots a = withoutTakhfeef(
            slotsOf({{kDays[0], 0, QStringLiteral("تخفيف بداية")}, {kDays[0], 1, QStringLiteral("إشراف")}}), &removed);
        QCOMPARE(describe(a), QStringLiteral("الأحد:1=إشراف"));
        QCOMPARE(removed, 1);
        const UnavailableSlots b = withoutTakhfeef(slotsOf({{kDays[1], 2, QStringLiteral("تخفيف")}}), &removed);
        QVERIFY(b.isEmpty());
        QCOMPARE(removed, 1);
        // A reason that only contains "تخفيف", as in "رحلة (تخفيف مؤقت)", is removed too. A period
        // with no reason stays, which gives a count of 1.
        const UnavailableSlots c = withoutTakhfeef(
            slotsOf({{kDays[2], 0, std::nullopt}, {kDays[2], 1, QStringLiteral("رحلة (تخفيف مؤقت)")}}), &removed);
        QCOMPARE(describe(c), QStringLiteral("الثلاثاء:0=-"));
        QCOMPARE(removed, 1);

        // Ten preset reasons, three of which isTakhfeefReason accepts.
        QCOMPARE(presetLockReasons().size(), 10);
        int takhfeefPresets = 0;
        for (const QString& r : presetLockReasons())
            takhfeefPresets += isTakhfeefReason(r) ? 1 : 0;
        QCOMPARE(takhfeefPresets, 3);
        // countUnavailable counts periods whatever their reason: three across two days here.
        QCOMPARE(countUnavailable(slotsOf({{kDays[0], 0, std::nullopt}, {kDays[1], 3, QStringLiteral("x")},
                                           {kDays[1], 4, std::nullopt}})),
                 3);
    }
};

}  // namespace test_timetable_locks

// These checks paint nothing, so the test main needs no GUI application.
TAVRO_TEST_GUILESS_MAIN(test_timetable_locks::TestTimetableLocks)
#include "test_timetable_locks.moc"
