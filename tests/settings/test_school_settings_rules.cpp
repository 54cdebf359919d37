// The settings screen's rules without widgets or backend: reading a version's settings, resolving the
// three versions of a row, the day timeline and its conversions, the form's counts and day chips, and
// the rows a save and a version switch write.
#include "logic/settings/school_settings_rules.h"
#include "utils/week_days.h"

#include "test_main.h"

namespace {

// These five day names are the ones the tests compare against. The dumped document and the chip
// test show the default week running sun, mon, tue, wed, thu.
const QString sun = QStringLiteral("الأحد");
const QString mon = QStringLiteral("الاثنين");
const QString tue = QStringLiteral("الثلاثاء");
const QString wed = QStringLiteral("الأربعاء");
const QString thu = QStringLiteral("الخميس");

// Renders each timeline item as P or B followed by its number, joined by single spaces. Two
// periods with one break after the first read "P1 B1 P2", which is the form every expected string
// uses.
QString timelineText(const Timeline& t) {
    QStringList parts;
    for (const TimelineItem& i : t)
        parts << (i.kind == TimelineItem::Period ? QStringLiteral("P") : QStringLiteral("B")) + QString::number(i.number);
    return parts.join(QLatin1Char(' '));
}

// Parses the given settings columns and adds a fixed id and name before School::fromJson. Each
// test can then write only the settings it exercises.
School schoolRow(const char* row) {
    Json r = Json::parse(row);
    r["id"] = "s1";
    r["name"] = "مدرسة";
    return School::fromJson(r);
}

}  // namespace

// Each private slot is a QtTest case. A slot with a _data twin runs once per row added there,
// reading that row's columns through QFETCH and QTEST.
class TestSchoolSettingsRules : public QObject {
    Q_OBJECT

private slots:
    void fromMap_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<int>("periods");
        QTest::addColumn<int>("breaks");
        // An object with no settings falls back to the default days, 7 periods and 0 breaks.
        QTest::addRow("empty object: defaults") << "{}" << defaultWorkDays() << 7 << 0;
        // Names missing from the given week list, here "x" and "Monday", are dropped. When none
        // remain, the default days are used.
        QTest::addRow("no known day") << R"({"work_days":["x","Monday"]})" << defaultWorkDays() << 7 << 0;
        QTest::addRow("empty days") << R"({"work_days":[]})" << defaultWorkDays() << 7 << 0;
        // Only "x" is removed from mon, x, mon, tue, giving mon, mon, tue. fromMap itself keeps
        // repeats; the de-duplication appears only in resolveVersionConfigs.
        QTest::addRow("repeats stay")
            << QStringLiteral(R"({"work_days":["%1","x","%1","%2"]})").arg(mon, tue) << QStringList{mon, mon, tue} << 7 << 0;
        // A count given as text or as a fraction does not throw. Each falls back to its default,
        // so the result is 7 and 0 rather than 5 and 2.
        QTest::addRow("counts as text or fraction") << R"({"periods_count":"5","breaks_count":2.0})" << defaultWorkDays()
                                                    << 7 << 0;
        // fromMap applies no range check: 12 and 9 survive, although the form refuses to go past
        // 10 periods and 6 breaks.
        QTest::addRow("counts kept out of range") << R"({"periods_count":12,"breaks_count":9})" << defaultWorkDays()
                                                  << 12 << 9;
    }
    void fromMap() {
        QFETCH(QString, object);
        // The second argument is the week list that stored day names are matched against.
        const VersionConfig c = VersionConfig::fromMap(Json::parse(object.toStdString()), arabicWeekDays());
        QTEST(c.workDays, "days");
        QTEST(c.periodsCount, "periods");
        QTEST(c.breaksCount, "breaks");
    }

    // These shapes throw FormatError instead of falling back to defaults the way unknown days or
    // text counts do.
    void fromMapRefusesWrongTypes_data() {
        QTest::addColumn<QString>("object");
        QTest::addRow("days not a list") << R"({"work_days":"الأحد"})";
        QTest::addRow("timings not an object") << R"({"periods_timings":[]})";
        QTest::addRow("a null timing") << R"({"breaks_timings":{"1":null}})";
        QTest::addRow("a number timing") << R"({"periods_timings":{"1":800}})";
        QTest::addRow("positions not a list") << R"({"breaks_after_periods":3})";
        // A fractional break position throws, while a fractional count only falls back to its
        // default.
        QTest::addRow("a fractional position") << R"({"breaks_after_periods":[2.0]})";
    }
    void fromMapRefusesWrongTypes() {
        QFETCH(QString, object);
        QVERIFY_THROWS_EXCEPTION(FormatError, VersionConfig::fromMap(Json::parse(object.toStdString()), arabicWeekDays()));
    }

    void resolveVersions() {
        // Without a document: every version takes the top-level columns, days normalised.
        const School plain = schoolRow(
            R"({"work_days":["الاثنين","الاثنين","x","الأحد"],"periods_count":6,"periods_timings":{"1":"8"},"breaks_count":1,"breaks_after_periods":[3]})");
        // The result holds versions 1, 2 and 3, read with at(v).
        const VersionConfigs all = resolveVersionConfigs(plain);
        QCOMPARE(all.size(), size_t(3));
        for (int v = 1; v <= 3; ++v) {
            // From mon, mon, x, sun, the repeat and the unknown name are removed and first-seen
            // order is kept, giving mon, sun.
            QCOMPARE(all.at(v).workDays, (QStringList{mon, sun}));
            QCOMPARE(all.at(v).periodsCount, 6);
            QCOMPARE(all.at(v).breaksAfterPeriods, QList<int>{3});
        }

        // Only "2" stored, "1" null and "3" a number: those two come from the top level.
        const School partial = schoolRow(
            R"({"periods_count":7,"schedule_versions_config":{"1":null,"2":{"work_days":["الأحد"],"periods_count":4},"3":5}})");
        const VersionConfigs some = resolveVersionConfigs(partial);
        QCOMPARE(some.at(2).periodsCount, 4);
        QCOMPARE(some.at(2).workDays, QStringList{sun});
        // Version 1 is null, so it takes the top-level periods_count of 7.
        QCOMPARE(some.at(1).periodsCount, 7);
        // Version 3 is a plain number, so it also comes from the top level. The top level has no
        // work_days here, so the default week appears.
        QCOMPARE(some.at(3).workDays, defaultWorkDays());

        // A null or non-object version entry falls back quietly, but an object entry with a
        // mistyped field throws.
        const School broken = schoolRow(R"({"schedule_versions_config":{"1":{"work_days":"الأحد"}}})");
        QVERIFY_THROWS_EXCEPTION(FormatError, resolveVersionConfigs(broken));
    }

    void documentKeepsKeyOrder() {
        VersionConfigs configs;
        VersionConfig c = VersionConfig::defaults();
        c.periodsTimings.insert(QStringLiteral("2"), QStringLiteral("b"));
        c.periodsTimings.insert(QStringLiteral("1"), QStringLiteral("a"));
        // Version 3 is assigned before version 1, yet the dump lists "1" first and leaves out "2",
        // which was never set. Only present versions are written, in key order.
        configs[3] = c;
        configs[1] = VersionConfig::defaults();
        const Json doc = versionsDocument(configs);
        // Each entry's fields come out in one fixed order. The timings keep insertion order: "2"
        // before "1", exactly as inserted.
        QCOMPARE(QString::fromStdString(doc.dump()),
                 QStringLiteral(R"({"1":{"work_days":["الأحد","الاثنين","الثلاثاء","الأربعاء","الخميس"],"periods_count":7,)"
                                R"("periods_timings":{},"breaks_count":0,"breaks_timings":{},"breaks_after_periods":[]},)"
                                R"("3":{"work_days":["الأحد","الاثنين","الثلاثاء","الأربعاء","الخميس"],"periods_count":7,)"
                                R"("periods_timings":{"2":"b","1":"a"},"breaks_count":0,"breaks_timings":{},"breaks_after_periods":[]}})"));
    }

    void timeline_data() {
        QTest::addColumn<int>("periods");
        QTest::addColumn<int>("breaks");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QString>("expected");
        // A position counts the periods before its break. Position 0 puts B1 ahead of P1, and
        // position 3 puts B2 after P3.
        QTest::addRow("before and between") << 5 << 2 << QList<int>{0, 3} << "B1 P1 P2 P3 B2 P4 P5";
        // Only B1 has a position (after P2). B2 and B3 have none and go after the last period, in
        // number order.
        QTest::addRow("fewer positions than breaks") << 5 << 3 << QList<int>{2} << "P1 P2 B1 P3 P4 P5 B2 B3";
        // A position past the period count, 7 of 5, places the break after the last period.
        QTest::addRow("beyond the last period") << 5 << 1 << QList<int>{7} << "P1 P2 P3 P4 P5 B1";
        // A negative position also goes to the end, not the start.
        QTest::addRow("below zero") << 5 << 1 << QList<int>{-1} << "P1 P2 P3 P4 P5 B1";
        // Breaks sharing a position keep their number order.
        QTest::addRow("two after one period") << 5 << 2 << QList<int>{3, 3} << "P1 P2 P3 B1 B2 P4 P5";
        // Positions beyond the break count are ignored. Only the first, 1, is used.
        QTest::addRow("more positions than breaks") << 2 << 1 << QList<int>{1, 1, 2} << "P1 B1 P2";
    }
    void timeline() {
        QFETCH(int, periods);
        QFETCH(int, breaks);
        QFETCH(QList<int>, positions);
        QTEST(timelineText(buildTimeline(periods, breaks, positions)), "expected");
    }

    void positionsFromTimeline() {
        const Timeline t{{TimelineItem::Break, 1}, {TimelineItem::Period, 1}, {TimelineItem::Period, 2},
                         {TimelineItem::Break, 2}, {TimelineItem::Break, 3}, {TimelineItem::Period, 3}};
        // Each break's position is the number of periods before it, listed in timeline order. B1
        // has 0 periods before it; B2 and B3 each have 2.
        QCOMPARE(breakPositions(t), (QList<int>{0, 2, 2}));
        // A row moved down lands before the place it was dropped at.
        QCOMPARE(timelineText(movedTimelineRow(t, 0, 3)), QStringLiteral("P1 P2 B1 B2 B3 P3"));
        // Moving row 4 up to 0 inserts B3 at the top. Breaks keep their numbers, so the list is no
        // longer sorted by number.
        QCOMPARE(timelineText(movedTimelineRow(t, 4, 0)), QStringLiteral("B3 B1 P1 P2 B2 P3"));
    }

    // Counts stop at their limits; a lowered period count keeps the timing, a lowered break count drops it;
    // a count change puts every break after the last period.
    void formCounts() {
        SchoolSettingsForm form;
        VersionConfig c = VersionConfig::defaults();
        c.periodsCount = 10;
        c.breaksCount = 6;
        // Ten periods and six breaks are the upper limits, so both additions return false.
        form.apply(c);
        QVERIFY(!form.addPeriod());
        QVERIFY(!form.addBreak());
        c.periodsCount = 1;
        c.breaksCount = 0;
        // One period and zero breaks are the lower limits, so both removals fail.
        form.apply(c);
        QVERIFY(!form.removePeriod());
        QVERIFY(!form.removeBreak());
        // A refused removal leaves the count unchanged.
        QCOMPARE(form.periodsCount(), 1);

        c.periodsCount = 7;
        c.breaksCount = 2;
        c.periodsTimings.insert(QStringLiteral("7"), QStringLiteral("13:00 - 13:45"));
        c.breaksTimings.insert(QStringLiteral("2"), QStringLiteral("11:00 - 11:15"));
        c.breaksAfterPeriods = {3, 5};
        form.apply(c);
        // The positions {3, 5} place B1 after P3 and B2 after P5.
        QCOMPARE(timelineText(form.timeline()), QStringLiteral("P1 P2 P3 B1 P4 P5 B2 P6 P7"));
        // Row 3 holds B1. Moving it up to index 1 gives P1 B1 P2 ... P7.
        QVERIFY(form.moveTimelineRow(3, 1));  // break 1 between periods 1 and 2
        QVERIFY(!form.moveTimelineRow(0, 3)); // periods do not move
        // With seven periods, the removal succeeds. The count change then resets both breaks to
        // follow the new last period, P6.
        QVERIFY(form.removePeriod());
        QCOMPARE(timelineText(form.timeline()), QStringLiteral("P1 P2 P3 P4 P5 P6 B1 B2"));
        // The captured record leaves out timing 7 while only six periods exist. The form still
        // holds it, since adding the period back restores 13:00 - 13:45.
        QVERIFY(!form.capture().periodsTimings.contains(QStringLiteral("7")));
        QVERIFY(form.addPeriod());
        QCOMPARE(form.capture().periodsTimings.value(QStringLiteral("7")), QStringLiteral("13:00 - 13:45"));
        // Removing break 2 discards its timing, so re-adding it yields an empty string rather than
        // 11:00 - 11:15.
        QVERIFY(form.removeBreak());
        QVERIFY(form.addBreak());
        QCOMPARE(form.capture().breaksTimings.value(QStringLiteral("2")), QString());
        // After the count change, both breaks sit at position 7, after the last of the seven
        // periods.
        QCOMPARE(form.capture().breaksAfterPeriods, (QList<int>{7, 7}));
    }

    // Timings are checked over the day's rows, breaks included, in the timeline's order; rows that touch,
    // free texts and 12-hour ranges that seem to run backwards pass.
    void timingOverlaps_data() {
        QTest::addColumn<QStringList>("periods");  // periods 1..n, "" for none
        QTest::addColumn<QString>("breakOne");      // the one break, after period 2
        QTest::addColumn<QString>("found");         // "P3 P4" or "" for none
        const QString none;
        // P3 ends at 12:10 after P4 starts at 11:55. The pair is reported in timeline order with
        // both timing texts.
        QTest::newRow("next period starts early")
            << QStringList{"10:00 - 10:45", "10:45 - 11:25", "11:25 - 12:10", "11:55 - 12:40"} << none << "P3 P4";
        QTest::newRow("touching") << QStringList{"08:00 - 08:45", "08:45 - 09:30", "09:30 - 10:15"} << none << "";
        // The timeline is P1 P2 B1 P3. B1 overlaps both P2 and P3, but P2 B1 comes first in
        // timeline order, so it is the one reported.
        QTest::newRow("break inside a period")
            << QStringList{"08:00 - 08:45", "08:45 - 09:30", "09:30 - 10:15"} << "09:15 - 09:35" << "P2 B1";
        // P3 sits inside P1 while P2 sits between them. Rows are compared across the whole day,
        // not only with their neighbours.
        QTest::newRow("far apart rows") << QStringList{"08:00 - 09:00", "09:00 - 09:30", "08:30 - 08:45"} << none
                                        << "P1 P3";
        // The free-text period and break are left out of the check. The ranges from 12:55 onward
        // do not count as overlapping.
        QTest::newRow("free text and 12-hour")
            << QStringList{"الطابور", "12:10 - 12:55", "12:55 - 01:40", "01:40 - 02:25"} << "بعد الثانية" << "";
        // Period 1, written in Arabic-Indic digits with an en dash, is parsed like the ASCII form.
        // It therefore overlaps period 2, which starts at 08:00.
        QTest::newRow("Arabic-Indic digits, en dash")
            << QStringList{QStringLiteral("٠٧:٣٠ – ٠٨:١٥"), "08:00 - 08:45"} << none << "P1 P2";
    }

    void timingOverlaps() {
        QFETCH(QStringList, periods);
        QFETCH(QString, breakOne);
        QFETCH(QString, found);
        VersionConfig c = VersionConfig::defaults();
        // Each row has one break placed after period 2. With only two periods, that places it
        // after the last one.
        c.periodsCount = int(periods.size());
        c.breaksCount = 1;
        c.breaksAfterPeriods = {2};
        for (int p = 0; p < periods.size(); ++p)
            c.periodsTimings.insert(QString::number(p + 1), periods[p]);
        c.breaksTimings.insert(QStringLiteral("1"), breakOne);
        SchoolSettingsForm form;
        form.apply(c);
        // The check reads the form's current timeline and timings. It yields nothing when no pair
        // overlaps.
        const std::optional<TimingOverlap> overlap = firstTimingOverlap(form);
        const auto name = [](const TimelineItem& i) {
            return (i.kind == TimelineItem::Period ? QStringLiteral("P") : QStringLiteral("B")) + QString::number(i.number);
        };
        // No overlap maps to the empty string that the "none" rows expect.
        QCOMPARE(overlap ? name(overlap->first) + QLatin1Char(' ') + name(overlap->second) : QString(), found);
        // Only this row also checks the timing texts carried in the result.
        if (overlap && found == QStringLiteral("P3 P4")) {
            QCOMPARE(overlap->firstTiming, QStringLiteral("11:25 - 12:10"));
            QCOMPARE(overlap->secondTiming, QStringLiteral("11:55 - 12:40"));
        }
    }

    void dayChipsKeepTickOrder() {
        SchoolSettingsForm form;
        form.apply(VersionConfig::defaults());
        // Unticking returns true and removes the day.
        QVERIFY(form.setDaySelected(mon, false));
        // Re-ticking appends the day at the end, not in its place in the week.
        QVERIFY(form.setDaySelected(mon, true));
        // Ticking a day that is already ticked returns false and adds no duplicate.
        QVERIFY(!form.setDaySelected(mon, true));
        QCOMPARE(form.workDays(), (QStringList{sun, tue, wed, thu, mon}));
    }

    // Editing version 1, switching to 2 and back: the edits come back from the captured record.
    void captureAndApply() {
        VersionConfigs versions;
        for (int v = 1; v <= 3; ++v)
            versions[v] = VersionConfig::defaults();
        SchoolSettingsForm form;
        form.apply(versions[1]);
        // Two removals take the default seven periods down to five.
        form.removePeriod();
        form.removePeriod();
        form.setDaySelected(thu, false);
        form.setPeriodTiming(1, QStringLiteral("07:30"));
        // The edits survive a switch only through this captured record. The form keeps nothing
        // once another version is applied.
        versions[1] = form.capture();
        // Applying version 2 replaces every field, so none of version 1's edits leak into it.
        form.apply(versions[2]);
        QCOMPARE(form.periodsCount(), 7);
        QCOMPARE(form.periodTiming(1), QString());
        form.apply(versions[1]);
        QCOMPARE(form.periodsCount(), 5);
        QCOMPARE(form.workDays(), (QStringList{sun, mon, tue, wed}));
        QCOMPARE(form.periodTiming(1), QStringLiteral("07:30"));

        // The switch row sets the active version, takes the top-level columns from version 2 and
        // carries the whole document, including version 1's five periods. It does not carry basic
        // data such as the name.
        const Json row = versionSwitchRow(2, versions);
        QCOMPARE(row.at("active_schedule_version"), Json(2));
        QCOMPARE(row.at("periods_count"), Json(7));
        QCOMPARE(row.at("schedule_versions_config").at("1").at("periods_count"), Json(5));
        QVERIFY(!row.contains("name"));
    }

    void saveRow() {
        VersionConfigs versions;
        for (int v = 1; v <= 3; ++v)
            versions[v] = VersionConfig::defaults();
        versions[2].periodsCount = 6;
        SchoolBasicData basic;
        basic.name = QStringLiteral("مدرسة النور");
        basic.districtName = QStringLiteral("الرياض");
        basic.educationalStage = QStringLiteral("تمهيدي");  // not one of the four: written as it is
        basic.principalName = QStringLiteral("   ");
        basic.viceName = QStringLiteral("سعد");
        basic.logoUrl = QStringLiteral("  ");
        basic.stateLogoUrl = QStringLiteral(" https://x/logo.png ");
        // Version 2 is active, so its six periods become the top-level periods_count.
        const Json row = schoolSettingsSaveRow(basic, 2, versions);
        QStringList keys;
        // Iterating the row yields keys in the order they were written, which is what the
        // key-order check below relies on.
        for (auto it = row.begin(); it != row.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"name", "district_name", "educational_stage", "principal_name",
                                    "vice_principal_name", "work_days", "periods_count", "periods_timings",
                                    "breaks_count", "breaks_timings", "breaks_after_periods", "active_schedule_version",
                                    "schedule_versions_config", "logo_url", "state_logo_url",
                                    "show_teacher_schedule_in_app"}));
        // A whitespace-only principal name is written unchanged.
        QCOMPARE(row.at("principal_name"), Json("   "));
        QCOMPARE(row.at("educational_stage"), Json("تمهيدي"));
        // A whitespace-only logo URL becomes null, while the state logo URL below is trimmed.
        QVERIFY(row.at("logo_url").is_null());
        QCOMPARE(row.at("state_logo_url"), Json("https://x/logo.png"));
        QCOMPARE(row.at("periods_count"), Json(6));
    }

    // A save over another machine's change writes what changed here onto what is stored: a field of the
    // basic data, a timing beside another timing changed there, a version's count with the top-level
    // columns following the active version, whichever machine made it active.
    void saveOverWritesWhatChangedHere_data() {
        QTest::addColumn<QString>("loaded");     // the row as the screen loaded it
        QTest::addColumn<QString>("elsewhere");  // the same row as another machine stored it since
        QTest::addColumn<QString>("here");       // the changes made on this screen
        QTest::addColumn<QString>("written");    // what the save over writes
        // Version 1 is active, with three periods and a timing only for period 1.
        const char* base = R"({"name": "مدرسة", "district_name": "الدمام", "principal_name": "أحمد",
            "vice_principal_name": "محمد", "active_schedule_version": 1, "work_days": ["الأحد","الاثنين"],
            "periods_count": 3, "periods_timings": {"1": "08:00 - 08:45"}})";
        // Elsewhere changed the week, and here only the vice principal changed. The save writes
        // only that name, so the stored week stays.
        QTest::newRow("a name here, the week there")
            << base << R"({"work_days": ["الأحد"]})" << R"({"vice_principal_name": "سعيد"})"
            << R"({"vice_principal_name": "سعيد"})";
        // Timings merge key by key. Timing 1 changed here and is written; timing 3 changed only
        // elsewhere and keeps the stored value. The version 1 entry is rewritten with the same
        // merged timings.
        QTest::newRow("a timing each")
            << base << R"({"periods_timings": {"1": "08:00 - 08:45", "3": "10:00 - 10:45"}})"
            << R"({"periods_timings": {"1": "07:30 - 08:15", "2": "", "3": ""}})"
            << R"({"periods_timings": {"1": "07:30 - 08:15", "2": "", "3": "10:00 - 10:45"},
                   "schedule_versions_config": {"1": {"work_days": ["الأحد","الاثنين"], "periods_count": 3,
                     "periods_timings": {"1": "07:30 - 08:15", "2": "", "3": "10:00 - 10:45"}, "breaks_count": 0,
                     "breaks_timings": {}, "breaks_after_periods": []}}})";
        // The count goes into version 1's entry with empty timings padded up to four. No top-level
        // column is written, because elsewhere made version 2 active.
        QTest::newRow("the count here, version 2 made active there")
            << base << R"({"active_schedule_version": 2})" << R"({"periods_count": 4})"
            << R"({"schedule_versions_config": {"1": {"work_days": ["الأحد","الاثنين"], "periods_count": 4,
                     "periods_timings": {"1": "08:00 - 08:45", "2": "", "3": "", "4": ""}, "breaks_count": 0,
                     "breaks_timings": {}, "breaks_after_periods": []}}})";
    }
    void saveOverWritesWhatChangedHere() {
        QFETCH(QString, loaded);
        QFETCH(QString, elsewhere);
        QFETCH(QString, here);
        QFETCH(QString, written);
        // The loaded row and the stored row go through the same School round trip. The baseline
        // and the stored side are therefore shaped alike before comparison.
        const auto saveRowOf = [](Json row) {
            row["id"] = "s1";
            return storedSettingsSaveRow(School::fromJson(row));
        };
        const Json loadedRow = Json::parse(loaded.toStdString());
        Json storedRow = loadedRow;
        // Elsewhere's keys replace the loaded row's top-level keys. Keys it does not name stay as
        // loaded.
        storedRow.update(Json::parse(elsewhere.toStdString()));
        const Json baseline = saveRowOf(loadedRow);
        // The screen's edits as the form makes them: a day or period column of the active version goes into
        // its entry of the document too.
        Json edited = baseline;
        // The active version as a document key, "1" for the base row.
        const std::string active = std::to_string(baseline.at("active_schedule_version").get<int>());
        const Json changes = Json::parse(here.toStdString());
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            edited[it.key()] = it.value();
            // Only fields that the version entry holds, such as periods_count, are mirrored into
            // it. vice_principal_name goes only to the top level.
            if (edited["schedule_versions_config"][active].contains(it.key()))
                edited["schedule_versions_config"][active][it.key()] = it.value();
        }
        // The function takes the baseline, this screen's edit and the stored row, and returns only
        // the fields to write.
        const Json over = settingsSaveOverRow(baseline, edited, saveRowOf(storedRow));
        // Converting to plain nlohmann::json lets the comparisons ignore key order.
        const auto plain = [](const Json& j) { return nlohmann::json::parse(j.dump()); };
        Json want = Json::parse(written.toStdString());
        // The document is compared for the entries the case names.
        QCOMPARE(over.contains("schedule_versions_config"), want.contains("schedule_versions_config"));
        if (want.contains("schedule_versions_config")) {
            QVERIFY(over.contains("schedule_versions_config"));
            // Only the version entries the case names are checked. Any other entries the save
            // writes are left unchecked.
            for (auto it = want["schedule_versions_config"].begin(); it != want["schedule_versions_config"].end(); ++it)
                QCOMPARE(plain(over["schedule_versions_config"][it.key()]), plain(it.value()));
            want.erase("schedule_versions_config");
        }
        Json rest = over;
        // Every other written field must match exactly. In the third case, this means nothing
        // besides the document is written.
        rest.erase("schedule_versions_config");
        QCOMPARE(plain(rest), plain(want));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestSchoolSettingsRules)
#include "test_school_settings_rules.moc"
