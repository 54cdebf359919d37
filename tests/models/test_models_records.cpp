/*
 * Checks how the record models Lesson, SubjectModel, ClassModel and ClassroomModel read rows with
 * fromJson and write them with toJson. Rows are JSON text parsed by J. fromJson fills defaults for
 * missing or null fields and throws FormatError when a field has the wrong JSON type or an
 * out-of-range number. toJson writes only the editable columns: id, school_id, display_order and
 * created_at are left out, and for Lesson so is weekly_lessons. The round-trip test therefore puts
 * id and display_order back before reading the row again.
 */
#include "data/models/class_model.h"
#include "data/models/classroom_model.h"
#include "data/models/lesson.h"
#include "data/models/subject_model.h"

#include "test_main.h"

namespace test_models_records {

namespace {
// Rows are written with ' for " to keep them readable.
Json J(QByteArray text) { return json::parse(text.replace('\'', '"')); }
// QCOMPARE prints both QStrings when they differ, so a mismatching row shows up as readable JSON
// text.
QString dumped(const Json& v) { return QString::fromStdString(v.dump()); }
}  // namespace

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void lessonClassIds_data()
    {
        QTest::addColumn<QByteArray>("classIds");
        QTest::addColumn<QStringList>("expected");
        // class_ids keeps the first occurrence of each value in order and drops empty strings.
        // Matching is exact, so case and space variants all stay, and null gives an empty list.
        QTest::addRow("repeats and empties dropped") << QByteArray("['a','b','a','','c']") << QStringList{"a", "b", "c"};
        QTest::addRow("exact comparison") << QByteArray("['A','a',' a']") << QStringList{"A", "a", " a"};
        QTest::addRow("null") << QByteArray("null") << QStringList{};
    }
    void lessonClassIds()
    {
        QFETCH(QByteArray, classIds);
        QFETCH(QStringList, expected);
        Json row = J("{'id':'l','subject_id':'s'}");
        row["class_ids"] = J(classIds);
        QCOMPARE(Lesson::fromJson(row).classIds, expected);
    }

    void lessonCounts_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("periodsCount");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("weeklyLessons");
        // In every row the weekly count comes from periodsCount × duration (3 × 2 = 6), and the
        // stored 9 is ignored. A missing or null count reads as 1.
        QTest::addRow("product, stored weekly ignored")
            << QByteArray("{'id':'l','subject_id':'s','periods_count':3,'duration':2,'weekly_lessons':9}") << 3 << 2 << 6;
        QTest::addRow("both missing") << QByteArray("{'id':'l','subject_id':'s'}") << 1 << 1 << 1;
        QTest::addRow("both null") << QByteArray("{'id':'l','subject_id':'s','periods_count':null,'duration':null}") << 1 << 1 << 1;
        // A fractional count is truncated: 2.7 becomes 2, and 2 × 2 = 4. A fractional
        // display_order is refused instead (see lessonRefusals).
        QTest::addRow("fraction truncated") << QByteArray("{'id':'l','subject_id':'s','periods_count':2.7,'duration':2.0}") << 2 << 2 << 4;
    }
    void lessonCounts()
    {
        QFETCH(QByteArray, row);
        QFETCH(int, periodsCount);
        QFETCH(int, duration);
        QFETCH(int, weeklyLessons);
        const Lesson l = Lesson::fromJson(J(row));
        QCOMPARE(l.periodsCount, periodsCount);
        QCOMPARE(l.duration, duration);
        QCOMPARE(l.weeklyLessons, weeklyLessons);
    }

    void lessonFlagsAndPartners()
    {
        const auto merged = [](const char* v) {
            Json row = J("{'id':'l','subject_id':'s'}");
            row["is_merged_classes"] = J(v);
            return Lesson::fromJson(row).isMergedClasses;
        };
        // Only a JSON boolean true sets the flag. The string "true", the number 1 and null all
        // read as false, without throwing.
        QVERIFY(merged("true"));
        QVERIFY(!merged("'true'"));
        QVERIFY(!merged("1"));
        QVERIFY(!merged("null"));

        // null leaves partnerLessonIndices disengaged, while [] gives an engaged empty list.
        // toJson keeps the key for the empty list but omits it when the list is disengaged (see
        // bareRow).
        QVERIFY(!Lesson::fromJson(J("{'id':'l','subject_id':'s','partner_lesson_indices':null}")).partnerLessonIndices);
        const Lesson empty = Lesson::fromJson(J("{'id':'l','subject_id':'s','partner_lesson_indices':[]}"));
        QVERIFY(empty.partnerLessonIndices && empty.partnerLessonIndices->isEmpty());
        QVERIFY(empty.toJson().contains("partner_lesson_indices"));
    }

    void lessonDefaultsAndRoundTrip()
    {
        const Lesson bare = Lesson::fromJson(J("{'id':'l','subject_id':'s'}"));
        // A bare row gets no teacher, room type "normal" and schedule version 1, in addition to
        // the counts of 1.
        QCOMPARE(bare, Lesson({.id = "l", .subjectId = "s", .classIds = {}, .periodsCount = 1, .duration = 1}));
        QVERIFY(!bare.teacherId);
        QCOMPARE(bare.requiredRoomType, QStringLiteral("normal"));
        QCOMPARE(bare.scheduleVersion, 1);
        // The absent optional ids are written as explicit JSON null, while partner_lesson_indices
        // is left out entirely.
        const Json bareRow = J("{'subject_id':'s','teacher_id':null,'class_ids':[],'is_merged_classes':false,"
                "'periods_count':1,'duration':1,'required_room_type':'normal','specific_room_id':null,"
                "'partner_teacher_id':null,'schedule_version':1}");
        QCOMPARE(dumped(bare.toJson()), dumped(bareRow));

        const Json row = J("{'id':'l','school_id':'x','subject_id':'s','teacher_id':'t','class_ids':['c1','c2'],"
                "'is_merged_classes':true,'periods_count':2,'duration':2,'required_room_type':'lab',"
                "'specific_room_id':'r','display_order':4,'partner_teacher_id':'p','partner_lesson_indices':[0,1],"
                "'schedule_version':3,'created_at':'2024-01-01T00:00:00Z'}");
        const Lesson full = Lesson::fromJson(row);
        const Json fullRow = J("{'subject_id':'s','teacher_id':'t','class_ids':['c1','c2'],'is_merged_classes':true,"
                "'periods_count':2,'duration':2,'required_room_type':'lab','specific_room_id':'r',"
                "'partner_teacher_id':'p','partner_lesson_indices':[0,1],'schedule_version':3}");
        QCOMPARE(dumped(full.toJson()), dumped(fullRow));
        // toJson drops id and display_order, so they are restored here. Equality still holds
        // without school_id and created_at, so those two play no part in the comparison.
        Json back = full.toJson();
        back["id"] = "l";
        back["display_order"] = 4;
        QCOMPARE(Lesson::fromJson(back), full);
    }

    void lessonConstructor()
    {
        // Without .weeklyLessons the constructor uses 3 × 2 = 6. An explicit 5 is kept over the
        // product.
        const Lesson computed({.id = "l", .subjectId = "s", .classIds = {"c"}, .periodsCount = 3, .duration = 2});
        QCOMPARE(computed.weeklyLessons, 6);
        const Lesson given({.id = "l", .subjectId = "s", .classIds = {"c"}, .periodsCount = 3, .duration = 2,
                            .weeklyLessons = 5});
        QCOMPARE(given.weeklyLessons, 5);
    }

    void lessonRefusals_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addRow("no id") << QByteArray("{'subject_id':'s'}");
        QTest::addRow("no subject") << QByteArray("{'id':'l'}");
        // Values of the wrong JSON type are refused, not converted: a numeric id, text counts, a
        // boolean duration, or a non-string inside class_ids.
        QTest::addRow("numeric id") << QByteArray("{'id':1,'subject_id':'s'}");
        QTest::addRow("teacher as number") << QByteArray("{'id':'l','subject_id':'s','teacher_id':5}");
        QTest::addRow("room as number") << QByteArray("{'id':'l','subject_id':'s','specific_room_id':5}");
        QTest::addRow("partner as list") << QByteArray("{'id':'l','subject_id':'s','partner_teacher_id':[]}");
        QTest::addRow("count as text") << QByteArray("{'id':'l','subject_id':'s','periods_count':'3'}");
        QTest::addRow("duration as boolean") << QByteArray("{'id':'l','subject_id':'s','duration':true}");
        QTest::addRow("classes as text") << QByteArray("{'id':'l','subject_id':'s','class_ids':'c'}");
        QTest::addRow("class id as number") << QByteArray("{'id':'l','subject_id':'s','class_ids':['c',1]}");
        QTest::addRow("room type as number") << QByteArray("{'id':'l','subject_id':'s','required_room_type':1}");
        QTest::addRow("order as fraction") << QByteArray("{'id':'l','subject_id':'s','display_order':1.5}");
        QTest::addRow("version as text") << QByteArray("{'id':'l','subject_id':'s','schedule_version':'1'}");
        QTest::addRow("partner index as text") << QByteArray("{'id':'l','subject_id':'s','partner_lesson_indices':['0']}");
        // 1e12 does not fit in an int, so it is refused rather than truncated.
        QTest::addRow("count out of range") << QByteArray("{'id':'l','subject_id':'s','periods_count':1e12}");
    }
    void lessonRefusals()
    {
        QFETCH(QByteArray, row);
        // The row fails unless fromJson throws a FormatError.
        QVERIFY_THROWS_EXCEPTION(FormatError, Lesson::fromJson(J(row)));
    }

    void subject()
    {
        // A null image_url is accepted and left empty, and toJson then omits it. A missing
        // default_color becomes "#FF5733" and is always written out.
        const SubjectModel bare = SubjectModel::fromJson(J("{'id':'s','name':'رياضيات','image_url':null}"));
        QCOMPARE(bare, (SubjectModel{.id = "s", .name = "رياضيات"}));
        QCOMPARE(bare.defaultColor, QStringLiteral("#FF5733"));
        QCOMPARE(dumped(bare.toJson()), dumped(J("{'name':'رياضيات','default_color':'#FF5733'}")));

        const SubjectModel full = SubjectModel::fromJson(
            J("{'id':'s','school_id':'x','name':'n','default_color':'#123456','display_order':3,'image_url':'http://i'}"));
        QCOMPARE(full.displayOrder, 3);
        QCOMPARE(dumped(full.toJson()), dumped(J("{'name':'n','default_color':'#123456','image_url':'http://i'}")));
    }

    void classAndClassroom()
    {
        // school_id is read but plays no part in equality, and toJson writes only the name. A
        // missing display_order reads as 0, as the next line checks.
        const ClassModel c = ClassModel::fromJson(J("{'id':'c','school_id':'x','name':'1/أ','display_order':2}"));
        QCOMPARE(c, (ClassModel{.id = "c", .name = "1/أ", .displayOrder = 2}));
        QCOMPARE(ClassModel::fromJson(J("{'id':'c','name':'n'}")).displayOrder, 0);
        QCOMPARE(dumped(c.toJson()), dumped(J("{'name':'1/أ'}")));

        const ClassroomModel bare = ClassroomModel::fromJson(J("{'id':'r','name':'معمل','display_order':1}"));
        // Missing room_type and max_concurrent_lessons default to "normal" and 999, and toJson
        // writes both out even at their defaults.
        QCOMPARE(bare.maxConcurrentLessons, 999);
        QCOMPARE(bare.roomType, QStringLiteral("normal"));
        QCOMPARE(dumped(bare.toJson()), dumped(J("{'name':'معمل','room_type':'normal','max_concurrent_lessons':999}")));
        QCOMPARE(ClassroomModel::fromJson(J("{'id':'r','name':'n','room_type':'lab','max_concurrent_lessons':2}")),
                 (ClassroomModel{.id = "r", .name = "n", .roomType = "lab", .maxConcurrentLessons = 2}));
        QVERIFY(ClassroomModel{}.id.isEmpty());
    }

    void otherRefusals_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("row");
        QTest::addRow("subject without name") << "subject" << QByteArray("{'id':'s'}");
        QTest::addRow("subject colour as number") << "subject" << QByteArray("{'id':'s','name':'n','default_color':1}");
        QTest::addRow("subject order as text") << "subject" << QByteArray("{'id':'s','name':'n','display_order':'1'}");
        QTest::addRow("subject image as number") << "subject" << QByteArray("{'id':'s','name':'n','image_url':5}");
        QTest::addRow("class without id") << "class" << QByteArray("{'name':'n'}");
        QTest::addRow("class order as text") << "class" << QByteArray("{'id':'c','name':'n','display_order':'2'}");
        QTest::addRow("room without name") << "room" << QByteArray("{'id':'r'}");
        QTest::addRow("room type as number") << "room" << QByteArray("{'id':'r','name':'n','room_type':1}");
        QTest::addRow("room capacity as text") << "room" << QByteArray("{'id':'r','name':'n','max_concurrent_lessons':'999'}");
        QTest::addRow("room order as text") << "room" << QByteArray("{'id':'r','name':'n','display_order':'x'}");
    }
    void otherRefusals()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, row);
        const Json r = J(row);
        // Any record other than "subject" or "class" is read as a ClassroomModel, so new rows must
        // use these exact names.
        if (record == QLatin1String("subject"))
            QVERIFY_THROWS_EXCEPTION(FormatError, SubjectModel::fromJson(r));
        else if (record == QLatin1String("class"))
            QVERIFY_THROWS_EXCEPTION(FormatError, ClassModel::fromJson(r));
        else
            QVERIFY_THROWS_EXCEPTION(FormatError, ClassroomModel::fromJson(r));
    }
};

}  // namespace test_models_records

TAVRO_TEST_GUILESS_MAIN(test_models_records::TestRecords)
#include "test_models_records.moc"
