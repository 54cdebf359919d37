// The rows the repositories write, without a backend: id cleaning and the lesson row.
#include "data/services/lessons_repository.h"

#include "test_main.h"

// Tests the row-building helpers on in-memory values, with no backend, by comparing JSON values or
// dumped JSON text.
class TestRepositoryRows : public QObject {
    Q_OBJECT

private slots:
    // Each value is JSON text parsed before the call. Null, empty or blank strings give null,
    // other strings are trimmed (" a-1 " becomes "a-1"), and the number 12 comes back as the
    // string "12".
    void uuidOrNull_data() {
        QTest::addColumn<QByteArray>("value");  // JSON text
        QTest::addColumn<QByteArray>("expected");
        QTest::addRow("null") << QByteArray("null") << QByteArray("null");
        QTest::addRow("empty") << QByteArray(R"("")") << QByteArray("null");
        QTest::addRow("blank") << QByteArray(R"("  ")") << QByteArray("null");
        QTest::addRow("trimmed") << QByteArray(R"(" a-1 ")") << QByteArray(R"("a-1")");
        QTest::addRow("number") << QByteArray("12") << QByteArray(R"("12")");
    }
    void uuidOrNull() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        // Both sides are parsed, so spacing in the literals does not matter, only the JSON values.
        QCOMPARE(TableAccess::_dbUuidOrNull(json::parse(value)), json::parse(expected));
    }

    // Every column in its order; partner_lesson_indices present even when null.
    void lessonRowForWrite() {
        // The fields exercise cleaning: an empty teacherId, " r1 " and a blank partnerTeacherId.
        // They come out as null, "r1" and null. The id "L1" does not appear in the row.
        const Lesson lesson({.id = QStringLiteral("L1"),
                             .subjectId = QStringLiteral("S"),
                             .teacherId = QString(),
                             .classIds = {"c1", "c2"},
                             .isMergedClasses = true,
                             .periodsCount = 3,
                             .duration = 2,
                             .specificRoomId = QStringLiteral(" r1 "),
                             .displayOrder = 4,
                             .partnerTeacherId = QStringLiteral("  "),
                             .scheduleVersion = 2});
        const Json row = LessonsRepository::_lessonRowForWrite(lesson);
        // The dump is compared as text, so key order counts too. required_room_type is "normal"
        // though the lesson never sets it.
        QCOMPARE(QByteArray(json::dump(row)),
                 QByteArray(R"({"subject_id":"S","teacher_id":null,"class_ids":["c1","c2"],"is_merged_classes":true,)"
                            R"("periods_count":3,"duration":2,"required_room_type":"normal","specific_room_id":"r1",)"
                            R"("display_order":4,"partner_teacher_id":null,"partner_lesson_indices":null,)"
                            R"("schedule_version":2})"));

        // Once a partner is set, an empty index list is written as [] rather than null, and a
        // filled list keeps its values in order.
        Lesson partnered = lesson;
        partnered.partnerTeacherId = QStringLiteral("T2");
        partnered.partnerLessonIndices = QList<int>{};
        QCOMPARE(LessonsRepository::_lessonRowForWrite(partnered)["partner_lesson_indices"], Json::array());
        partnered.partnerLessonIndices = QList<int>{0, 2};
        QCOMPARE(LessonsRepository::_lessonRowForWrite(partnered)["partner_lesson_indices"], Json::array({0, 2}));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestRepositoryRows)
#include "test_repository_rows.moc"
