// The settings write against tavro-backend: what it stores, and how the timetable's slots follow their
// day by name when a version's work days change; refusals change nothing.
#include "backend_test_session.h"
#include "data/services/school_repository.h"
#include "logic/settings/school_settings_rules.h"
#include "utils/week_days.h"

#include "test_main.h"

namespace {

using DayMap = QMap<int, int>;  // old day index → expected new index (-1: removed)

QStringList days(std::initializer_list<int> indexes) {
    QStringList out;
    for (int i : indexes)
        out << arabicWeekDays().at(i);
    return out;
}

Json daysJson(const QStringList& list) {
    Json out = Json::array();
    for (const QString& d : list)
        out.push_back(d.toStdString());
    return out;
}

// One slot per old day index, marked by its period index (= the old day index).
void seedOneSlotPerDay(const OwnerSession& s, const QString& lesson, int version, const QList<int>& dayIndexes) {
    Json rows = Json::array();
    for (int d : dayIndexes) {
        Json row = Json::object();
        row["lesson_id"] = lesson.toStdString();
        row["schedule_version"] = version;
        row["day_index"] = d;
        row["period_index"] = d;
        rows.push_back(row);
    }
    s.insert(QStringLiteral("schedule_slots"), rows);
}

// Marker (old day) → day index now, for the version's slots.
DayMap slotDays(const OwnerSession& s, int version) {
    DayMap out;
    for (const Json& r : s.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.%1").arg(version)))
        out.insert(r.at("period_index").get<int>(), r.at("day_index").get<int>());
    return out;
}

DayMap expectedAfter(const DayMap& moves) {
    DayMap out;
    for (auto it = moves.cbegin(); it != moves.cend(); ++it)
        if (it.value() >= 0)
            out.insert(it.key(), it.value());
    return out;
}

Json schoolRow(const OwnerSession& s) {
    const TestResponse r =
        s.backend.request("GET", QStringLiteral("/rest/v1/schools?id=eq.") + s.schoolId(), nullptr, s.owner.accessToken);
    if (r.status != 200 || !r.body.is_array() || r.body.empty())
        throw std::runtime_error("the school row cannot be read: " + r.raw.toStdString());
    return r.body.at(0);
}

}  // namespace

class TestSchoolSettingsSave : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // A save writes the 16 keys; the document comes back in its key order, the lists in theirs.
    void saveStoresSettingsAndDocument() {
        const OwnerSession s(m_backend);
        VersionConfigs versions;
        for (int v = 1; v <= 3; ++v)
            versions[v] = VersionConfig::defaults();
        versions[1].workDays = days({4, 0, 2});
        versions[1].periodsCount = 6;
        versions[1].periodsTimings.insert(QStringLiteral("2"), QStringLiteral("b"));
        versions[1].periodsTimings.insert(QStringLiteral("1"), QStringLiteral("a"));
        versions[1].breaksCount = 1;
        versions[1].breaksTimings.insert(QStringLiteral("1"), QStringLiteral("10:00"));
        versions[1].breaksAfterPeriods = {3};
        versions[3].periodsCount = 4;
        SchoolBasicData basic;
        basic.name = QStringLiteral("مدرسة الأمل");
        basic.districtName = QStringLiteral("جدة");
        basic.educationalStage = QStringLiteral("متوسط");
        basic.principalName = QStringLiteral("   ");
        basic.viceName = QStringLiteral("خالد");
        basic.stateLogoUrl = QStringLiteral("https://example.org/state.png");
        basic.showTeacherScheduleInApp = false;
        Json settings = schoolSettingsSaveRow(basic, 1, versions);
        settings["owner_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();  // never taken
        settings["branding_color"] = "#000000";

        const SchoolRepository db(s.client());
        runTask(db.saveSchoolSettings(s.schoolId(), settings, true));

        const Json row = schoolRow(s);
        for (const char* key : {"name", "district_name", "educational_stage", "principal_name", "vice_principal_name",
                                "work_days", "periods_count", "breaks_count", "breaks_after_periods",
                                "active_schedule_version", "logo_url", "state_logo_url", "show_teacher_schedule_in_app"})
            QVERIFY2(row.at(key) == settings.at(key), key);
        QCOMPARE(row.at("periods_timings").dump(), settings.at("periods_timings").dump());
        QCOMPARE(row.at("schedule_versions_config").dump(), settings.at("schedule_versions_config").dump());
        QCOMPARE(row.at("owner_id").get<std::string>(), s.owner.userId.toStdString());
        QCOMPARE(row.at("branding_color"), Json("#0056b3"));
    }

    // Lowering the periods from 7 to 5 removes the active version's periods 5 and 6 only.
    void fewerPeriodsRemoveTheirSlots() {
        const OwnerSession s(m_backend);
        const QString lesson = s.lesson(s.subject(), 1);
        const QString lesson2 = s.lesson(s.subject(QStringLiteral("علوم")), 2);
        s.addSlots(lesson, 1, 7);  // day 0, periods 0..6
        s.addSlots(lesson2, 2, 7);
        const SchoolRepository db(s.client());
        const SchoolSettingsSaveResult r = runTask(db.saveSchoolSettings(s.schoolId(), rowOf("periods_count", 5), true));
        QCOMPARE(r.periodsRemoved, 2);
        QCOMPARE(s.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.1&period_index=gte.5")).size(),
                 size_t(0));
        QCOMPARE(s.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.1")).size(), size_t(5));
        QCOMPARE(s.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.2")).size(), size_t(7));

        // Raising the count removes nothing.
        runTask(db.saveSchoolSettings(s.schoolId(), rowOf("periods_count", 8), true));
        QCOMPARE(s.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.1")).size(), size_t(5));
    }

    // Slots follow their day by name through a save of the active version's days.
    void slotsFollowTheirDay_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QList<int>>("seeded");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<DayMap>("moves");
        QTest::addRow("Monday removed") << days({0, 1, 2, 3, 4}) << QList<int>{0, 1, 2, 3, 4} << days({0, 2, 3, 4})
                                        << DayMap{{0, 0}, {1, -1}, {2, 1}, {3, 2}, {4, 3}};
        QTest::addRow("Monday re-ticked") << days({0, 1, 2, 3, 4}) << QList<int>{0, 1, 2, 3, 4}
                                          << days({0, 2, 3, 4, 1}) << DayMap{{0, 0}, {1, 4}, {2, 1}, {3, 2}, {4, 3}};
        QTest::addRow("Saturday to Wednesday, Sunday removed")
            << days({6, 0, 1, 2, 3}) << QList<int>{0, 1, 2, 3, 4} << days({6, 1, 2, 3})
            << DayMap{{0, 0}, {1, -1}, {2, 1}, {3, 2}, {4, 3}};
        QTest::addRow("a day added") << days({0, 1, 2, 3, 4}) << QList<int>{0, 1, 2, 3, 4} << days({0, 1, 2, 3, 4, 6})
                                     << DayMap{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
        QTest::addRow("a slot beyond the days") << days({0, 1, 2}) << QList<int>{0, 2, 5} << days({0, 1, 2})
                                                << DayMap{{0, 0}, {2, 2}, {5, -1}};
    }
    void slotsFollowTheirDay() {
        QFETCH(QStringList, before);
        QFETCH(QList<int>, seeded);
        QFETCH(QStringList, after);
        QFETCH(DayMap, moves);
        const OwnerSession s(m_backend);
        // The slots are stored in a full week first: a slot beyond the days is one stored before they shrank.
        Json doc = Json::object();
        doc["2"] = rowOf("work_days", daysJson(days({0, 1, 2, 3, 4, 5, 6})));
        s.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + s.schoolId(),
                rowOf("work_days", daysJson(days({0, 1, 2, 3, 4, 5, 6})), "schedule_versions_config", doc));
        const QString lesson = s.lesson(s.subject(), 1);
        seedOneSlotPerDay(s, lesson, 1, seeded);
        seedOneSlotPerDay(s, lesson, 2, seeded);  // another version keeps its slots
        // Version 2 has settings of its own; without them it would follow the top-level days too.
        doc["2"] = rowOf("work_days", daysJson(before));
        s.storeWeek(rowOf("work_days", daysJson(before), "schedule_versions_config", doc));

        const SchoolRepository db(s.client());
        runTask(db.saveSchoolSettings(s.schoolId(), rowOf("work_days", daysJson(after)), true));
        QCOMPARE(slotDays(s, 1), expectedAfter(moves));
        DayMap untouched;
        for (int d : seeded)
            untouched.insert(d, d);
        QCOMPARE(slotDays(s, 2), untouched);
    }

    // A switch stores the left version's new days: its slots follow them, and the new version's stay.
    void switchAfterRemovingADay() {
        const OwnerSession s(m_backend);
        const QString lesson = s.lesson(s.subject(), 1);
        seedOneSlotPerDay(s, lesson, 1, {0, 1, 2, 3, 4});
        seedOneSlotPerDay(s, lesson, 2, {0, 1, 2, 3, 4});
        VersionConfigs versions;
        for (int v = 1; v <= 3; ++v)
            versions[v] = VersionConfig::defaults();
        versions[1].workDays = days({0, 1, 3, 4});  // Tuesday removed from version 1 before switching
        versions[1].periodsCount = 2;               // periods are left to a save

        const SchoolRepository db(s.client());
        const SchoolSettingsSaveResult r = runTask(db.saveSchoolSettings(s.schoolId(), versionSwitchRow(2, versions), false));
        QCOMPARE(r.activeScheduleVersion, 2);
        QCOMPARE(r.periodsRemoved, 0);
        QCOMPARE(slotDays(s, 1), (DayMap{{0, 0}, {1, 1}, {3, 2}, {4, 3}}));
        QCOMPARE(slotDays(s, 2), (DayMap{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));

        // Back to 1 with nothing changed: every slot stays.
        runTask(db.saveSchoolSettings(s.schoolId(), versionSwitchRow(1, versions), false));
        QCOMPARE(slotDays(s, 1), (DayMap{{0, 0}, {1, 1}, {3, 2}, {4, 3}}));
        QCOMPARE(slotDays(s, 2).size(), 5);
    }

    // Refused writes change neither the row nor the slots: bad values, no work day, another owner's school.
    void refusalsChangeNothing_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<QString>("code");
        QTest::addRow("count as text") << R"({"work_days":["الأحد"],"periods_count":"5"})" << false << "22023";
        QTest::addRow("no work day") << R"({"work_days":[],"periods_count":3})" << false << "22023";
        QTest::addRow("version out of range") << R"({"work_days":["الأحد"],"active_schedule_version":4})" << false
                                              << "23514";
        QTest::addRow("another owner's school") << R"({"work_days":["الأحد"],"periods_count":3})" << true << "42501";
        // Out of the screens' ranges the clean-up would empty the version.
        QTest::addRow("no period") << R"({"periods_count":0})" << false << "22023";
        QTest::addRow("negative periods") << R"({"periods_count":-2})" << false << "22023";
        QTest::addRow("eleven periods") << R"({"periods_count":11})" << false << "22023";
        QTest::addRow("negative breaks") << R"({"breaks_count":-1})" << false << "22023";
        QTest::addRow("seven breaks") << R"({"breaks_count":7})" << false << "22023";
        QTest::addRow("a version without work days")
            << R"({"schedule_versions_config":{"1":{"work_days":["الأحد"],"periods_count":7},"2":{"work_days":[]}}})"
            << false << "22023";
        QTest::addRow("a version without periods")
            << R"({"schedule_versions_config":{"1":{"work_days":["الأحد"],"periods_count":0}}})" << false << "22023";
    }
    void refusalsChangeNothing() {
        QFETCH(QString, settings);
        QFETCH(bool, otherOwner);
        QFETCH(QString, code);
        const OwnerSession s(m_backend);
        const QString lesson = s.lesson(s.subject(), 1);
        seedOneSlotPerDay(s, lesson, 1, {0, 1, 2, 3, 4});
        const Json before = schoolRow(s);

        const OwnerSession other(m_backend);
        const SchoolRepository db(otherOwner ? other.client() : s.client());
        try {
            runTask(db.saveSchoolSettings(s.schoolId(), Json::parse(settings.toStdString()), true));
            QFAIL("the write was accepted");
        } catch (const BackendError& e) {
            QCOMPARE(e.code(), code);
        }
        QCOMPARE(schoolRow(s).dump(), before.dump());
        QCOMPARE(slotDays(s, 1).size(), 5);
    }

    // The table holds the same ranges for a write that does not go through the settings function.
    void tableRefusesOutOfRangeSettings() {
        const OwnerSession s(m_backend);
        const Json before = schoolRow(s);
        for (const char* settings : {R"({"periods_count":0})", R"({"breaks_count":7})", R"({"work_days":[]})",
                                     R"({"schedule_versions_config":{"3":{"work_days":[]}}})",
                                     R"({"schedule_versions_config":{"2":{"periods_count":11}}})"}) {
            const TestResponse r = m_backend.request("PATCH", "/rest/v1/schools?id=eq." + s.schoolId(),
                                                    Json::parse(settings), s.owner.accessToken);
            QVERIFY2(r.status == 400, settings);
            QCOMPARE(r.body.value("code", ""), "23514");
        }
        QCOMPARE(schoolRow(s).dump(), before.dump());
        const TestResponse fine = m_backend.request(
            "PATCH", "/rest/v1/schools?id=eq." + s.schoolId(),
            Json{{"periods_count", 10}, {"breaks_count", 6},
                 {"schedule_versions_config", {{"2", {{"work_days", {"الأحد"}}, {"periods_count", 1}}}}}},
            s.owner.accessToken);
        QCOMPARE(fine.status, 204);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestSchoolSettingsSave)
#include "test_school_settings_save.moc"
