/*
 * Tests Teacher: reading unavailable slots and writing them back, refusing mistyped columns,
 * reading ids and other columns leniently, the keys toJson writes, how isAvailable matches day
 * keys, and the copy helpers. Slots come in two stored forms. The older form maps a day to a list
 * of 1-based period numbers. The object form maps a day to period indices, each with an optional
 * reason. parseUnavailableSlots reads both forms into one per-day map from index to optional
 * reason, and unavailableSlotsToJson always writes the object form. The slot tests check that this
 * written form reads back to the same map.
 */
#include "data/models/teacher.h"

#include "test_main.h"

namespace test_models_teacher {

namespace {
// Rows are written with ' for " to keep them readable.
Json J(QByteArray text) { return json::parse(text.replace('\'', '"')); }
// Values are compared as dumped text, so number forms, key order and null against a missing key
// all count.
QString dumped(const Json& v) { return QString::fromStdString(v.dump()); }
QString dumped(const QByteArray& text) { return dumped(J(text)); }
}  // namespace

class TestTeacher : public QObject {
    Q_OBJECT
private slots:
    // Both stored forms, read and written back in the object form.
    void unavailableSlots_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("written");
        // A null slots value reads as an empty map and is written as an empty object.
        QTest::addRow("null") << QByteArray("null") << QByteArray("{}");
        // Older-form numbers count from one, so [1,3] become indices 0 and 2, each with no reason.
        QTest::addRow("older form counts from one")
            << QByteArray("{'الأحد':[1,3]}") << QByteArray("{'الأحد':{'0':null,'2':null}}");
        // Zero is not shifted down. Only numbers above zero lose one, as the negative case below
        // also shows.
        QTest::addRow("older form zero stays") << QByteArray("{'الأحد':[0]}") << QByteArray("{'الأحد':{'0':null}}");
        QTest::addRow("older form negative stays")
            << QByteArray("{'الأحد':[-1]}") << QByteArray("{'الأحد':{'-1':null}}");
        // Repeats collapse and the first-seen order is kept: [3,1,3] becomes index 2 and then
        // index 0, and the second 3 is dropped.
        QTest::addRow("older form repeats collapse")
            << QByteArray("{'الأحد':[3,1,3]}") << QByteArray("{'الأحد':{'2':null,'0':null}}");
        // An empty reason becomes null, and non-text reasons become text (7 becomes '7', true
        // becomes 'true'). Key 'x' is not a decimal index and is skipped.
        QTest::addRow("object form reasons")
            << QByteArray("{'الاثنين':{'2':'','x':'اجتماع','4':7,'5':'اجتماع','6':null,'7':true}}")
            << QByteArray("{'الاثنين':{'2':null,'4':'7','5':'اجتماع','6':null,'7':'true'}}");
        // ' 1' and '+1' both read as index 1. Each later value overwrites the earlier one, but the
        // entry keeps its first position, so the result is '1':'d' ahead of '2'.
        QTest::addRow("same index later wins in place")
            << QByteArray("{'الأحد':{'1':'a','2':'b',' 1':'c','+1':'d'}}")
            << QByteArray("{'الأحد':{'1':'d','2':'b'}}");
        // Hex, fractional, empty and bare-sign keys are not decimal indices and are dropped
        // without error.
        QTest::addRow("non-decimal keys skipped")
            << QByteArray("{'الأحد':{'0x1':'a','1.0':'b','':'c','-':'d','3':'e'}}")
            << QByteArray("{'الأحد':{'3':'e'}}");
        // A day whose value is neither a list nor an object keeps its key with an empty map,
        // instead of being dropped or refused.
        QTest::addRow("day of another type keeps an empty entry")
            << QByteArray("{'الأحد':5,'الاثنين':'x','الثلاثاء':null}")
            << QByteArray("{'الأحد':{},'الاثنين':{},'الثلاثاء':{}}");
        // Day keys are neither trimmed nor checked against weekday names, and their stored order
        // is kept.
        QTest::addRow("day keys stay as stored, in order")
            << QByteArray("{'الخميس ':[1],'Sunday':{'0':null}}")
            << QByteArray("{'الخميس ':{'0':null},'Sunday':{'0':null}}");
    }
    void unavailableSlots()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, written);
        const UnavailableSlots parsed = Teacher::parseUnavailableSlots(J(stored));
        // The parsed map is written and compared as text with the expected object form.
        QCOMPARE(dumped(Teacher::unavailableSlotsToJson(parsed)), dumped(written));
        // The written form reads back to the same map.
        QCOMPARE(Teacher::parseUnavailableSlots(J(written)), parsed);
    }

    void reasonsAreKeptApartFromNull()
    {
        const UnavailableSlots s = Teacher::parseUnavailableSlots(J("{'الأحد':{'0':'اجتماع','1':null}}"));
        // value() returns the stored reason for index 0.
        QCOMPARE(s.find(QStringLiteral("الأحد"))->value(0), std::optional<QString>(QStringLiteral("اجتماع")));
        QVERIFY(s.find(QStringLiteral("الأحد"))->contains(1));
        // Index 1 is present but has no reason, so only contains() tells it apart from a missing
        // index.
        QCOMPARE(s.find(QStringLiteral("الأحد"))->value(1), std::optional<QString>());
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addRow("not an object") << QByteArray("'t'");
        QTest::addRow("display order as text") << QByteArray("{'id':'t','name':'n','display_order':'3'}");
        QTest::addRow("name as number") << QByteArray("{'id':'t','name':5}");
        QTest::addRow("colour as number") << QByteArray("{'id':'t','name':'n','color':1}");
        QTest::addRow("target as text") << QByteArray("{'id':'t','name':'n','target_periods_per_week':'24'}");
        QTest::addRow("daily max as fraction") << QByteArray("{'id':'t','name':'n','max_periods_per_day':6.5}");
        QTest::addRow("lock as text") << QByteArray("{'id':'t','name':'n','is_timetable_locked':'true'}");
        QTest::addRow("head as number") << QByteArray("{'id':'t','name':'n','is_department_head':1}");
        QTest::addRow("notes as number") << QByteArray("{'id':'t','name':'n','notes':5}");
        QTest::addRow("subject ids with a number") << QByteArray("{'id':'t','name':'n','subject_ids':['a',1]}");
        QTest::addRow("subject ids as text") << QByteArray("{'id':'t','name':'n','subject_ids':'a'}");
        QTest::addRow("slots as a list") << QByteArray("{'id':'t','name':'n','unavailable_slots':[1]}");
        QTest::addRow("slots as text") << QByteArray("{'id':'t','name':'n','unavailable_slots':'{}'}");
        // In the older form each element must be a whole number. Text '1' is refused here, whereas
        // reasons in the object form are turned into text.
        QTest::addRow("older form text element") << QByteArray("{'id':'t','name':'n','unavailable_slots':{'الأحد':['1']}}");
        QTest::addRow("older form fraction") << QByteArray("{'id':'t','name':'n','unavailable_slots':{'الأحد':[1.5]}}");
    }
    void refusals()
    {
        QFETCH(QByteArray, row);
        // The whole row goes through Teacher::fromJson, so the slot shapes are refused from inside
        // a full row read.
        QVERIFY_THROWS_EXCEPTION(FormatError, Teacher::fromJson(J(row)));
    }

    void fromJsonDefaultsAndTextForms()
    {
        // Unlike School, an empty object is accepted. A missing or null id or name reads as empty
        // text, and a null colour or display order reads as the default.
        QCOMPARE(Teacher::fromJson(J("{}")), (Teacher{.id = "", .name = ""}));
        QCOMPARE(Teacher::fromJson(J("{'id':null,'name':null,'color':null,'display_order':null}")),
                 (Teacher{.id = "", .name = ""}));

        // Numeric id, phone, pin and subjects_id are turned into text; 12345.0 becomes "12345".
        // Columns such as school_id and created_at are accepted without being checked.
        const Teacher t = Teacher::fromJson(J("{'id':42,'name':'أحمد','phone':966501234567,"
                "'login_pin':12345.0,'subjects_id':7,'display_order':3,'subject_ids':['s1'],"
                "'pin_hash':'h','school_id':'x','created_at':'2024-01-01',"
                "'department_head_subject_ids':['a',' ','',5,' b ',null]}"));
        QCOMPARE(t.id, QStringLiteral("42"));
        QCOMPARE(t.phone, std::optional<QString>(QStringLiteral("966501234567")));
        QCOMPARE(t.loginPin, std::optional<QString>(QStringLiteral("12345")));
        QCOMPARE(t.subjectsId, std::optional<QString>(QStringLiteral("7")));
        QCOMPARE(t.displayOrder, std::optional<int>(3));
        QCOMPARE(t.subjectIds, QStringList{"s1"});
        // Department-head ids drop null and elements that are empty or only spaces. 5 becomes '5',
        // and ' b ' is kept untrimmed.
        QCOMPARE(t.departmentHeadSubjectIds, (QStringList{"a", "5", " b "}));

        // A department-head value that is not a list gives an empty list rather than a refusal,
        // unlike subject_ids given as text.
        QCOMPARE(Teacher::fromJson(J("{'department_head_subject_ids':'a'}")).departmentHeadSubjectIds, QStringList());
        QCOMPARE(Teacher::fromJson(J("{'department_head_subject_ids':{'a':1}}")).departmentHeadSubjectIds, QStringList());
    }

    void toJsonKeys_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QByteArray>("written");
        // Older-form slots are written in the object form. display_order, subject_ids and pin_hash
        // are not written back, and subjects_id is placed after notes.
        QTest::addRow("full, older slots rewritten")
            << QByteArray("{'id':'t1','name':'n','color':'#000000','target_periods_per_week':20,"
                "'max_periods_per_day':5,'display_order':2,'unavailable_slots':{'الأحد':[1,3]},"
                "'subject_ids':['x'],'subjects_id':'s','is_timetable_locked':true,'notes':'ملاحظة',"
                "'phone':'0501234567','login_pin':'123456','pin_hash':'h','is_department_head':true,"
                "'department_head_subject_ids':['s']}")
            << QByteArray("{'id':'t1','name':'n','color':'#000000','target_periods_per_week':20,"
                "'max_periods_per_day':5,'unavailable_slots':{'الأحد':{'0':null,'2':null}},"
                "'is_timetable_locked':true,'notes':'ملاحظة','subjects_id':'s','phone':'0501234567',"
                "'login_pin':'123456','is_department_head':true,'department_head_subject_ids':['s']}");
        // A missing id or login pin is left out entirely, while notes, subjects_id and phone are
        // written as null. Colour, target and daily maximum take the defaults '#FFFFFF', 24 and 6.
        QTest::addRow("no id and no pin are left out, null phone is written")
            << QByteArray("{'name':'n'}")
            << QByteArray("{'name':'n','color':'#FFFFFF','target_periods_per_week':24,'max_periods_per_day':6,"
                "'unavailable_slots':{},'is_timetable_locked':false,'notes':null,'subjects_id':null,"
                "'phone':null,'is_department_head':false,'department_head_subject_ids':[]}");
    }
    void toJsonKeys()
    {
        QFETCH(QByteArray, row);
        QFETCH(QByteArray, written);
        // Exact text comparison, so both which keys appear and their order are checked.
        QCOMPARE(dumped(Teacher::fromJson(J(row)).toJson()), dumped(written));
    }

    void isAvailable_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("available");
        QTest::addRow("stored period") << "الأحد" << 2 << false;
        QTest::addRow("other period") << "الأحد" << 3 << true;
        // A trailing space on the asked day still matches the stored day key.
        QTest::addRow("day with trailing space") << "الأحد " << 2 << false;
        // The stored key has spaces on both sides, and its older-form [2] becomes index 1, so
        // period 1 is blocked.
        QTest::addRow("stored key with spaces") << "الاثنين" << 1 << false;
        QTest::addRow("day not present") << "الخميس" << 0 << true;
        // An exact key match is used first. That entry's map is empty, so the period is free,
        // although a padded key for the same day blocks it.
        QTest::addRow("exact key before trimmed one") << "الثلاثاء" << 4 << true;
        // No key matches exactly, so keys are compared after trimming, and the first match in
        // stored order, the padded key, blocks period 4.
        QTest::addRow("first trimmed match wins") << " الثلاثاء" << 4 << false;
    }
    void isAvailable()
    {
        QFETCH(QString, day);
        QFETCH(int, period);
        QFETCH(bool, available);
        // Slot keys covering each lookup case: object form, a key padded on both sides in the
        // older form, and a padded key stored before the exact key of the same day.
        const Teacher t = Teacher::fromJson(J("{'id':'t','name':'n','unavailable_slots':{"
                "'الأحد':{'2':'اجتماع'},' الاثنين ':[2],'الثلاثاء  ':{'4':null},'الثلاثاء':{}}}"));
        QCOMPARE(t.isAvailable(day, period), available);
    }

    void copies()
    {
        const Teacher t = Teacher::fromJson(J("{'id':'t','name':'n','is_timetable_locked':true,"
                "'unavailable_slots':{'الأحد':[1]},'notes':'x'}"));
        // copyWith with a flag changes only the lock; called with no argument it returns an equal
        // copy.
        const Teacher unlocked = t.copyWith(false);
        QVERIFY(!unlocked.isTimetableLocked);
        QCOMPARE(unlocked.copyWith(true), t);
        QCOMPARE(t.copyWith(), t);

        const UnavailableSlots other{{QStringLiteral("الخميس"), DayUnavailability{{5, std::nullopt}}}};
        // The whole slot map is replaced rather than merged, so the first day becomes free. The
        // lock stays as it was when no flag is given.
        const Teacher moved = t.copyWithUnavailability(other);
        QVERIFY(moved.isTimetableLocked);
        QVERIFY(moved.isAvailable(QStringLiteral("الأحد"), 0));
        QVERIFY(!moved.isAvailable(QStringLiteral("الخميس"), 5));
        QCOMPARE(moved.notes, t.notes);
        // The optional second argument sets the lock of the copy.
        QVERIFY(!t.copyWithUnavailability(other, false).isTimetableLocked);
        // The source keeps its own slots.
        QVERIFY(!t.isAvailable(QStringLiteral("الأحد"), 0));
    }
};

}  // namespace test_models_teacher

TAVRO_TEST_GUILESS_MAIN(test_models_teacher::TestTeacher)
#include "test_models_teacher.moc"
