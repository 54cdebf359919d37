/*
 * Tests SlotRow::fromJson on a timetable slot row joined with its lesson and the lesson's subject.
 * The columns id, is_locked and assigned_room_id are kept as raw Json exactly as stored, while day
 * and period become optional integers. The joined lesson becomes an optional SlotRowLesson. The
 * full stored row checks every field the lesson exposes. The data-driven rows check how missing,
 * null and odd values fall back: whether a lesson or a day is present, whether the lesson is
 * vacant, its duration, and its partner fields.
 */
#include "data/models/slot_row.h"

#include "test_main.h"

namespace test_slot_row {

namespace {
// Rows are written with ' for " to keep them readable.
Json J(QByteArray text) { return json::parse(text.replace('\'', '"')); }
}  // namespace

class TestSlotRow : public QObject {
    Q_OBJECT
private slots:
    // A stored row with its lesson and subject: every field the editors read, the columns written back as
    // stored.
    void storedRow()
    {
        // is_locked is stored as the text 'true', and the test expects it kept as text rather than
        // turned into a boolean.
        const SlotRow r = SlotRow::fromJson(J(
            "{'id': 7, 'school_id': 's', 'lesson_id': 'L', 'day_index': 2, 'period_index': 0, 'schedule_version': 3,"
            " 'assigned_room_id': null, 'is_locked': 'true',"
            " 'lesson': {'id': 'L', 'subject_id': 'm', 'teacher_id': 't1', 'partner_teacher_id': 'p',"
            "            'partner_lesson_indices': [0, '2', 'x', -1], 'class_ids': ['c1', 'c2'], 'duration': 2,"
            "            'subject': {'name': 'رياضيات', 'default_color': '#1E88E5'}}}"));
        QCOMPARE(r.lessonId, QStringLiteral("L"));
        // Day and period are optional integers, and a period of 0 still counts as present.
        QCOMPARE(r.day, std::optional<long long>(2));
        QCOMPARE(r.period, std::optional<long long>(0));
        QCOMPARE(r.id, Json(7));
        QCOMPARE(r.isLocked, Json("true"));
        QCOMPARE(r.assignedRoomId, Json(nullptr));
        QVERIFY(r.lesson);
        const SlotRowLesson& l = *r.lesson;
        QCOMPARE(l.id, QStringLiteral("L"));
        QCOMPARE(l.subjectId, QStringLiteral("m"));
        QCOMPARE(l.teacherId, std::optional<QString>("t1"));
        QVERIFY(!l.isVacant());
        QCOMPARE(l.partnerTeacherId, std::optional<QString>("p"));
        // Partner indices keep 0, turn the text '2' into 2, and drop 'x' and -1.
        QCOMPARE(l.partnerLessonIndices, std::optional<QList<int>>(QList<int>{0, 2}));
        QCOMPARE(l.classIds, (QStringList{"c1", "c2"}));
        // There is no classes key, so classes stays unset while classIds is filled from class_ids.
        QVERIFY(!l.classes);
        QCOMPARE(l.duration, 2);
        // Name and colour come from the nested subject object's name and default_color.
        QCOMPARE(l.subjectName, QStringLiteral("رياضيات"));
        QCOMPARE(l.subjectColor, QStringLiteral("#1E88E5"));
        // row keeps the raw lesson object, so columns without a field can still be read.
        QCOMPARE(l.row["subject_id"], Json("m"));
    }

    // What a lenient read makes of missing, null and odd values.
    void lenientReads_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("hasLesson");
        QTest::addColumn<bool>("hasDay");
        QTest::addColumn<bool>("vacant");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("hasPartner");
        QTest::addColumn<bool>("hasIndices");
        // Without a lesson key there is no lesson, but the day is still read from day_index.
        QTest::addRow("no lesson") << QByteArray("{'lesson_id': 'L', 'day_index': 0, 'period_index': 0}") << false
                                   << true << false << 0 << false << false;
        // A lesson value that is not an object gives no lesson rather than a refusal.
        QTest::addRow("lesson not an object") << QByteArray("{'lesson': 'L', 'day_index': 0}") << false << true << false
                                              << 0 << false << false;
        // A null teacher makes the lesson vacant, and a missing duration reads as 1.
        QTest::addRow("teacher null") << QByteArray("{'lesson': {'teacher_id': null}}") << true << false << true << 1
                                      << false << false;
        // An empty teacher id is vacant just like null, and an empty partner id counts as no
        // partner.
        QTest::addRow("teacher empty, partner empty")
            << QByteArray("{'lesson': {'teacher_id': '', 'partner_teacher_id': ''}}") << true << false << true << 1
            << false << false;
        // A duration of 0 or less reads as 1.
        QTest::addRow("duration zero") << QByteArray("{'lesson': {'teacher_id': 't', 'duration': 0}}") << true << false
                                       << false << 1 << false << false;
        // Text '2' is not read as a day index, although text '2' is accepted among partner
        // indices.
        QTest::addRow("duration negative, day text")
            << QByteArray("{'day_index': '2', 'lesson': {'teacher_id': 't', 'duration': -2}}") << true << false << false
            << 1 << false << false;
        // 2.0 reads as duration 2. An empty indices list is still present, which differs from a
        // missing list.
        QTest::addRow("duration with a zero fraction")
            << QByteArray("{'lesson': {'teacher_id': 't', 'duration': 2.0, 'partner_lesson_indices': []}}") << true
            << false << false << 2 << false << true;
        // Indices that are not a list are absent while the partner id is kept. With no teacher_id
        // the lesson is vacant.
        QTest::addRow("indices not a list")
            << QByteArray("{'lesson': {'partner_teacher_id': 'p', 'partner_lesson_indices': '1'}}") << true << false
            << true << 1 << true << false;
    }
    void lenientReads()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, hasLesson);
        QFETCH(bool, hasDay);
        QFETCH(bool, vacant);
        QFETCH(int, duration);
        QFETCH(bool, hasPartner);
        QFETCH(bool, hasIndices);
        const SlotRow r = SlotRow::fromJson(J(row));
        QCOMPARE(r.lesson.has_value(), hasLesson);
        QCOMPARE(r.day.has_value(), hasDay);
        // The lesson fields are checked only when a lesson was read.
        if (!r.lesson)
            return;
        QCOMPARE(r.lesson->isVacant(), vacant);
        QCOMPARE(r.lesson->duration, duration);
        QCOMPARE(r.lesson->partnerTeacherId.has_value(), hasPartner);
        QCOMPARE(r.lesson->partnerLessonIndices.has_value(), hasIndices);
    }
};

}  // namespace test_slot_row

TAVRO_TEST_APPLESS_MAIN(test_slot_row::TestSlotRow)
#include "test_slot_row.moc"
