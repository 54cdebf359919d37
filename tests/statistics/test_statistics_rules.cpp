// The statistics calculation over rows as read, the two records' refusals, and what the statistics
// screen derives from the stored documents.
#include "data/models/schedule_snapshot.h"
#include "data/models/schedule_statistics.h"
#include "data/services/statistics_repository.h"
#include "logic/statistics/statistics_rules.h"

#include "test_main.h"

using namespace statistics_rules;

namespace {

// Builds a lesson row with every key the calculation reads; a null teacher pointer becomes JSON
// null, and periods and duration default to null, so weekly_lessons decides unless it is null (as
// L2 and L3 show).
Json lesson(const char* id, const char* teacher, Json weekly, Json classIds = Json::array({"c1"}), Json periods = nullptr,
            Json duration = nullptr)
{
    Json l = Json::object();
    l["id"] = id;
    l["teacher_id"] = teacher ? Json(teacher) : Json(nullptr);
    l["weekly_lessons"] = weekly;
    l["periods_count"] = periods;
    l["duration"] = duration;
    l["class_ids"] = classIds;
    return l;
}

// The "lesson" member is added only for a non-null embedded lesson, so rows such as the "GONE" one
// carry no teacher or classes at all.
Json slot(Json lessonId, Json day, Json period, Json room = nullptr, const Json& embedded = nullptr)
{
    Json s = Json::object();
    s["lesson_id"] = lessonId;
    s["day_index"] = day;
    s["period_index"] = period;
    s["assigned_room_id"] = room;
    if (!embedded.is_null())
        s["lesson"] = embedded;
    return s;
}

// A null target leaves target_periods_per_week out of the row, which tests the missing key: T2
// then reads as 24.
Json row(const char* id, const char* name, Json target = nullptr)
{
    Json r = Json::object();
    r["id"] = id;
    r["name"] = name;
    if (!target.is_null())
        r["target_periods_per_week"] = target;
    return r;
}

// Lists the keys in iteration order; every key-order comparison relies on the Json type keeping
// insertion order.
QStringList keys(const Json& doc)
{
    QStringList out;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

// subjectsId is set only for a non-null string, so the default argument and QString() both leave
// it unset while the legacy list is always copied.
Teacher teacher(const QString& id, std::optional<int> order, const QString& subjectsId = {}, QStringList legacy = {})
{
    Teacher t;
    t.id = id;
    t.displayOrder = order;
    if (!subjectsId.isNull())
        t.subjectsId = subjectsId;
    t.subjectIds = legacy;
    return t;
}

}  // namespace

// Checks the statistics rules over in-memory rows: the calculation, the two records' parsers, and
// the rate, tone, order and label helpers the screen uses.
class TestStatisticsRules : public QObject {
    Q_OBJECT
private slots:
    // One school exercising every rule of the calculation at once: weekly_lessons 0 against null,
    // percentages rounded half away from zero, target 0 and null, a vacant slot, a slot whose lesson is
    // not in the version, a merged lesson, a partner who gets nothing, null indexes under "0", and the
    // keys in the order of first occurrence.
    void calculation()
    {
        const Json l1 = lesson("L1", "T1", 18);
        const Json l2 = lesson("L2", "T2", nullptr, Json::array({"c1", "c2"}), 2, 3);  // 6, merged
        const Json l3 = lesson("L3", "T3", 0, Json::array({"c2"}));                     // 0 counts as 0
        const Json l4 = lesson("L4", nullptr, nullptr, nullptr);                        // 1 × 1, no class
        const QList<Json> lessons{l1, l2, l3, l4};

        QList<Json> slotRows;
        // Day i % 5 spreads L1's 18 slots over days 0–4; every third one (i = 0, 3, …, 15, six in
        // all) goes to period 2 and the rest to 0; only i = 0 and 1 get room R1.
        for (int i = 0; i < 18; ++i)
            slotRows << slot("L1", i % 5, i % 3 == 0 ? 2 : 0, i < 2 ? Json("R1") : Json(nullptr), l1);
        Json partnered = l2;
        partnered["partner_teacher_id"] = "T3";
        // L2's seven slots have a null day and a null period for the first, 6 for the rest; each
        // embeds the lesson with partner T3.
        for (int i = 0; i < 7; ++i)
            slotRows << slot("L2", nullptr, i == 0 ? Json(nullptr) : Json(6), "R2", partnered);
        slotRows << slot(nullptr, 1, 1, "R9");        // vacant: not placed, its room not counted
        slotRows << slot("GONE", 5, 10, "R1", nullptr);  // placed, but no teacher and no class

        const QList<Json> teachers{row("T1", "أحمد", 24), row("T2", "سارة"), row("T3", "خالد", 0), row("T4", "منى", 8)};
        const QList<Json> classes{row("c1", "الأول"), row("c2", "الثاني"), row("c3", "الثالث")};

        const Json out = StatisticsRepository::_calculateStatistics(classes, lessons, slotRows, teachers);
        QCOMPARE(keys(out), (QStringList{"total_lessons", "assigned_lessons", "unassigned_lessons", "total_conflicts",
                                         "teacher_conflicts", "class_conflicts", "room_conflicts", "total_teachers",
                                         "teachers_stats", "total_classes", "classes_stats", "total_rooms",
                                         "rooms_utilization", "periods_distribution", "days_distribution"}));
        QCOMPARE(out["total_lessons"], Json(25));  // 18 + 6 + 0 + 1
        // 18 from L1, 7 from L2 and the GONE slot give 26; the vacant row has no lesson_id and is
        // not counted.
        QCOMPARE(out["assigned_lessons"], Json(26));
        QCOMPARE(out["unassigned_lessons"], Json(0));  // clamped
        QCOMPARE(out["total_teachers"], Json(4));
        QCOMPARE(out["total_classes"], Json(3));

        const Json& t = out["teachers_stats"];
        QCOMPARE(keys(t), (QStringList{"T1", "T2", "T3", "T4"}));
        QCOMPARE(keys(t["T1"]), (QStringList{"name", "actual_periods", "target_periods", "difference",
                                             "utilization_percentage", "periods_distribution"}));
        QCOMPARE(t["T1"]["actual_periods"], Json(18));
        QCOMPARE(t["T1"]["utilization_percentage"], Json(75));  // 18/24
        // Slot i = 0 is in period 2, so "2" is met first and leads the map.
        QCOMPARE(t["T1"]["periods_distribution"].dump(), std::string(R"({"2":6,"0":12})"));
        QCOMPARE(t["T2"]["target_periods"], Json(24));
        QCOMPARE(t["T2"]["utilization_percentage"], Json(29));  // 7/24 = 29.17
        QCOMPARE(t["T2"]["difference"], Json(-17));
        // The null period of L2's first slot is counted under "0".
        QCOMPARE(t["T2"]["periods_distribution"].dump(), std::string(R"({"0":1,"6":6})"));
        QCOMPARE(t["T3"]["actual_periods"], Json(0));  // the partner gets nothing
        QCOMPARE(t["T3"]["utilization_percentage"], Json(0));  // target 0
        QCOMPARE(t["T4"].dump(), std::string(R"({"name":"منى","actual_periods":0,"target_periods":8,"difference":-8,"utilization_percentage":0,"periods_distribution":{}})"));

        const Json& c = out["classes_stats"];
        // c1 holds L1 and the merged L2: 18 + 6 planned, 18 + 7 placed; L4's null class_ids count
        // for no class, and c2 gets L2 plus L3's 0.
        QCOMPARE(c["c1"].dump(), std::string(R"({"name":"الأول","total_lessons":24,"assigned_lessons":25})"));
        QCOMPARE(c["c2"].dump(), std::string(R"({"name":"الثاني","total_lessons":6,"assigned_lessons":7})"));
        QCOMPARE(c["c3"]["total_lessons"], Json(0));

        // R1 is two L1 slots plus the GONE slot; R9 sits on the vacant row and is dropped.
        QCOMPARE(out["rooms_utilization"].dump(), std::string(R"({"R1":3,"R2":7})"));
        QCOMPARE(out["total_rooms"], Json(2));
        // "0" is L1's 12 plus L2's one null period; "10" is the GONE slot.
        QCOMPARE(out["periods_distribution"].dump(), std::string(R"({"2":6,"0":13,"6":6,"10":1})"));
        // By i % 5, L1 gives days 0–4 counts of 4, 4, 4, 3, 3; L2's seven null days lift "0" to
        // 11, and the GONE slot is day 5.
        QCOMPARE(out["days_distribution"].dump(), std::string(R"({"0":11,"1":4,"2":4,"3":3,"4":3,"5":1})"));
    }

    void percentages_data()
    {
        QTest::addColumn<int>("actual");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("percentage");
        QTest::addRow("18 of 24") << 18 << 24 << 75;
        QTest::addRow("7 of 24") << 7 << 24 << 29;
        // 1/8 = 12.5, rounded away from zero to 13.
        QTest::addRow("1 of 8, half away from zero") << 1 << 8 << 13;
        // A negative target yields 0, as a target of 0 does.
        QTest::addRow("target negative") << 3 << -2 << 0;
        // The percentage is not capped at 100.
        QTest::addRow("above target") << 30 << 24 << 125;
    }
    void percentages()
    {
        QFETCH(int, actual);
        QFETCH(int, target);
        QFETCH(int, percentage);
        QList<Json> slotRows;
        // One slot per period on day 0, all of the single lesson whose weekly_lessons equals
        // actual, so actual and planned agree.
        for (int i = 0; i < actual; ++i)
            slotRows << slot("L", 0, i);
        const Json out = StatisticsRepository::_calculateStatistics({}, {lesson("L", "T", actual)}, slotRows,
                                                                   {row("T", "x", target)});
        QCOMPARE(out["teachers_stats"]["T"]["utilization_percentage"], Json(percentage));
    }

    void recordsRefuseWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("statistics");  // a change to a good row
        QTest::addRow("version as text") << QByteArray(R"({"schedule_version":"1"})");
        QTest::addRow("document not an object") << QByteArray(R"({"teachers_stats":[1]})");
        QTest::addRow("school id missing") << QByteArray(R"({"school_id":null})");
        QTest::addRow("calculated_at not a time") << QByteArray(R"({"calculated_at":"yesterday"})");
        QTest::addRow("snapshot id a number") << QByteArray(R"({"snapshot_id":4})");
        QTest::addRow("room conflicts text") << QByteArray(R"({"room_conflicts":"0"})");
    }
    void recordsRefuseWrongTypes()
    {
        QFETCH(QByteArray, statistics);
        // Null counts and stats in the good row read as 0; each data row then overwrites one field
        // with a wrong type, and that single field must make fromJson throw FormatError.
        Json good = json::parse(R"({"id":"s1","school_id":"x","schedule_version":2,"calculated_at":"2026-12-14T10:00:00.123456+00:00",
            "snapshot_id":null,"total_lessons":null,"teacher_conflicts":null,"teachers_stats":null})");
        const ScheduleStatistics ok = ScheduleStatistics::fromJson(good);
        QCOMPARE(ok.scheduleVersion, 2);
        QCOMPARE(ok.totalLessons, 0);
        QCOMPARE(ok.totalTeachers(), 0);
        good.update(json::parse(statistics));
        QVERIFY_THROWS_EXCEPTION(FormatError, ScheduleStatistics::fromJson(good));
    }

    void snapshotRecord()
    {
        const Json row = json::parse(R"({"id":"a","school_id":"x","name":"نسخة","description":null,"schedule_version":2,
            "snapshot_data":[],"created_by":null,"is_backup":null,"metadata":{"total_slots":0},"created_at":"2026-12-14T10:05:00+00:00"})");
        const ScheduleSnapshot s = ScheduleSnapshot::fromJson(row);
        QCOMPARE(s.name, QStringLiteral("نسخة"));
        // A null description reads as no description, and a null is_backup as not a backup.
        QVERIFY(!s.description);
        QVERIFY(!s.isBackup);
        QCOMPARE(s.createdAt.toUTC(), QDateTime(QDate(2026, 12, 14), QTime(10, 5), Qt::UTC));
        // Each patch breaks one field of the otherwise readable row: a wrong type, or null where a
        // value is required.
        for (const char* bad : {R"({"schedule_version":"2"})", R"({"metadata":[]})", R"({"created_by":7})",
                                R"({"created_at":null})", R"({"name":null})", R"({"is_backup":"yes"})"}) {
            Json changed = row;
            changed.update(json::parse(bad));
            QVERIFY_THROWS_EXCEPTION(FormatError, ScheduleSnapshot::fromJson(changed));
        }
    }

    void placementRates_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("assigned");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("good");
        // With nothing planned the rate is 0.0% even though five are placed.
        QTest::addRow("nothing planned") << 0 << 5 << "0.0%" << false;
        QTest::addRow("7 of 8") << 8 << 7 << "87.5%" << false;
        QTest::addRow("45 of 50") << 50 << 45 << "90.0%" << true;
        // 90.0% counts as good and 88.0% does not.
        QTest::addRow("44 of 50") << 50 << 44 << "88.0%" << false;
        // A rate above 100% still counts as good.
        QTest::addRow("over the plan") << 10 << 12 << "120.0%" << true;
    }
    void placementRates()
    {
        QFETCH(int, total);
        QFETCH(int, assigned);
        QFETCH(QString, text);
        QFETCH(bool, good);
        const double rate = placementRate(total, assigned);
        QCOMPARE(rateText(rate), text);
        QCOMPARE(isGoodRate(rate), good);
    }

    void loadTones()
    {
        // The tone compares actual periods with the target: equal, one below, one above.
        QCOMPARE(loadTone(24, 24), LoadTone::Equal);
        QCOMPARE(loadTone(23, 24), LoadTone::Below);
        QCOMPARE(loadTone(25, 24), LoadTone::Above);
    }

    // Display order first (none as 999999, unknown ids after everyone), then the stored name by code.
    void teacherOrder()
    {
        const Json stats = json::parse(R"({"gone":{"name":"أ"},"t3":{"name":"ب"},"t2":{"name":"ج"},"t1":{"name":"د"},
            "t4":{"name":null},"t5":{"name":"ا"}})");
        const QList<Teacher> teachers{teacher("t1", 2), teacher("t2", 1), teacher("t3", 1), teacher("t4", std::nullopt),
                                      teacher("t5", std::nullopt)};
        QStringList order;
        for (const Entry& e : sortTeacherStatsEntries(stats, teachers))
            order << e.first;
        // t3 and t2 share order 1 and are split by name code, ب before ج; t4 and t5 have no order
        // and follow t1, t4's null name ahead of t5's; "gone" has no teacher and comes last.
        QCOMPARE(order, (QStringList{"t3", "t2", "t1", "t4", "t5", "gone"}));
    }

    void subjectLabels()
    {
        const QList<SubjectModel> subjects{{.id = "s1", .name = "رياضيات"}, {.id = "s2", .name = "علوم"}, {.id = "s3", .name = ""}};
        const QList<Teacher> teachers{teacher("t1", 1, " s2 ", {"s1", " s2", "", "s3", "missing", "s1"}),
                                      teacher("t2", 2, QString(), {}), teacher("t3", 3, "s3")};
        // The trimmed subjectsId " s2 " comes first, then legacy s1; the repeats, the blank id,
        // the unnamed s3 and the unknown id add nothing, and the names are joined with the Arabic
        // comma.
        QCOMPARE(subjectsLabelForTeacher("t1", teachers, subjects), QStringLiteral("علوم، رياضيات"));
        QCOMPARE(subjectsLabelForTeacher("t2", teachers, subjects), QStringLiteral("—"));
        // s3's empty name counts as no subject, so the dash is shown.
        QCOMPARE(subjectsLabelForTeacher("t3", teachers, subjects), QStringLiteral("—"));
        QCOMPARE(subjectsLabelForTeacher("nobody", teachers, subjects), QStringLiteral("—"));
    }

    void labels()
    {
        // Indexes 0 to 9 get ordinal words.
        QCOMPARE(periodLabel("0"), QStringLiteral("الحصة الأولى"));
        QCOMPARE(periodLabel("9"), QStringLiteral("الحصة العاشرة"));
        // From index 10 the label shows the number index + 1.
        QCOMPARE(periodLabel("10"), QStringLiteral("الحصة 11"));
        // Text that is not a number reads as index 0.
        QCOMPARE(periodLabel("x"), QStringLiteral("الحصة الأولى"));
        QCOMPARE(dayLabel("4"), QStringLiteral("الخميس"));
        // Index 5 has no day name and falls back to the number 6.
        QCOMPARE(dayLabel("5"), QStringLiteral("يوم 6"));
        const QList<ClassroomModel> rooms{{.id = "r1", .name = "المختبر"}};
        QCOMPARE(roomName("r1", rooms), QStringLiteral("المختبر"));
        // An id missing from the rooms gets the fallback text, as a null name does below.
        QCOMPARE(roomName("r2", rooms), QStringLiteral("قاعة غير معروفة"));
        QCOMPARE(nameMember(json::parse(R"({"name":null})")), QStringLiteral("غير معروف"));
        // A missing member gives the default passed in.
        QCOMPARE(intMember(json::parse(R"({})"), "target_periods", 24), 24);
    }

    void classOrder()
    {
        const Json stats = json::parse(R"({"gone":{},"c2":{},"c1":{}})");
        QList<ClassModel> classes;
        ClassModel c1;
        c1.id = "c1";
        c1.displayOrder = 5;
        ClassModel c2;
        c2.id = "c2";
        c2.displayOrder = 1;
        classes << c1 << c2;
        QStringList order;
        for (const Entry& e : sortClassEntries(stats, classes))
            order << e.first;
        // c2 (order 1) comes before c1 (order 5); "gone" matches no class and goes last.
        QCOMPARE(order, (QStringList{"c2", "c1", "gone"}));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestStatisticsRules)
#include "test_statistics_rules.moc"
