#include "bench_instance.h"
#include "timetable_metrics.h"

#include "utils/schedule_entity_ids.h"

#include "test_main.h"

namespace {

// Two days of five periods. A is unavailable on Sunday's last period; L2's partner C teaches every
// block, L5's partner A only its second block; L3 and L4 need room R1, which holds one lesson.
Json instanceRows()
{
    return Json::parse(R"({
      "school": {"id": "s", "name": "S", "work_days": ["الأحد", "الاثنين"], "periods_count": 5},
      "teachers": [
        {"id": "T-A", "name": "A", "unavailable_slots": {"الأحد": {"4": null}}},
        {"id": "T-B", "name": "B"},
        {"id": "T-C", "name": "C"}
      ],
      "subjects": [{"id": "sub", "name": "Sub"}],
      "classes": [{"id": "C1", "name": "c1"}, {"id": "C2", "name": "c2"}],
      "classrooms": [{"id": "R1", "name": "r1", "max_concurrent_lessons": 1}],
      "lessons": [
        {"id": "L1", "subject_id": "sub", "teacher_id": "T-A", "class_ids": ["C1"], "periods_count": 2, "duration": 2},
        {"id": "L2", "subject_id": "sub", "teacher_id": "T-B", "partner_teacher_id": "T-C", "class_ids": ["C2"], "periods_count": 2, "duration": 1},
        {"id": "L3", "subject_id": "sub", "teacher_id": "T-C", "class_ids": ["C1"], "periods_count": 1, "duration": 1, "specific_room_id": "R1"},
        {"id": "L4", "subject_id": "sub", "teacher_id": null, "class_ids": ["C2"], "periods_count": 1, "duration": 1, "specific_room_id": "R1"},
        {"id": "L5", "subject_id": "sub", "teacher_id": "T-B", "partner_teacher_id": "T-A", "partner_lesson_indices": [1], "class_ids": ["C2"], "periods_count": 2, "duration": 1}
      ],
      "slots": []
    })");
}

// "L1@0.3 L3@1.2": slots of those lessons at day.period, built as the engine builds its own.
QList<ScheduleSlot> slotsOf(const BenchInstance& inst, const QString& spec)
{
    QList<ScheduleSlot> out;
    for (const QString& item : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString id = item.section(QLatin1Char('@'), 0, 0);
        const QString at = item.section(QLatin1Char('@'), 1);
        for (const Lesson& l : inst.lessons) {
            if (l.id != id)
                continue;
            ScheduleSlot s;
            s.lessonId = l.id;
            s.teacherId = normalizeScheduleEntityId(l.teacherId);
            for (const QString& c : l.classIds)
                s.classIds.append(normalizeScheduleEntityId(c));
            s.dayIndex = at.section(QLatin1Char('.'), 0, 0).toInt();
            s.periodIndex = at.section(QLatin1Char('.'), 1).toInt();
            if (l.specificRoomId)
                s.assignedRoomId = normalizeScheduleEntityId(l.specificRoomId);
            out.append(s);
        }
    }
    return out;
}

}  // namespace

class TestTimetableMetrics : public QObject {
    Q_OBJECT

private slots:
    void measures_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QList<int>>("expected");  // placed, unplaced lessons, teacher, class,
                                                   // unavailable, room, partner, teacher gaps,
                                                   // class gaps, same-day blocks
        QTest::addRow("empty") << "" << QList<int>{0, 5, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::addRow("class gaps") << "L1@0.0 L1@0.1 L3@0.4" << QList<int>{3, 4, 0, 0, 0, 0, 0, 0, 2, 0};
        QTest::addRow("a partner's periods count for its gaps")
            << "L2@0.0 L2@0.3" << QList<int>{2, 4, 0, 0, 0, 0, 0, 4, 2, 1};
        QTest::addRow("two doubles side by side are two blocks")
            << "L1@1.0 L1@1.1 L1@1.2 L1@1.3" << QList<int>{4, 4, 0, 0, 0, 0, 0, 0, 0, 1};
        // A partner's clash is also a teacher conflict of the checker.
        QTest::addRow("partner busy with its own lesson") << "L2@1.0 L3@1.0" << QList<int>{2, 4, 1, 0, 0, 0, 1, 0, 0, 0};
        QTest::addRow("a partner's own double booking is a teacher conflict only")
            << "L3@0.0 L3@0.0 L2@1.1" << QList<int>{2, 4, 1, 1, 0, 1, 0, 0, 0, 0};
        QTest::addRow("partner only on its listed blocks")
            << "L5@0.0 L5@1.0 L1@0.0 L1@0.1 L1@1.0 L1@1.1" << QList<int>{6, 3, 1, 0, 0, 0, 1, 0, 0, 0};
        // L1 at Sunday's last period (A unavailable), L1 and L3 share C1 at 0.3, R1 holds L3 and L4
        // twice at 1.2 (the two L4 share C2), B teaches L2 and L5 at 1.4 (which share C2); L3's
        // second cell is beyond its one weekly period.
        QTest::addRow("hard conflicts")
            << "L1@0.3 L1@0.4 L3@0.3 L4@1.2 L3@1.2 L4@1.2 L2@1.4 L5@1.4"
            << QList<int>{6, 3, 1, 3, 1, 1, 0, 1, 1, 0};
    }

    void measures()
    {
        QFETCH(QString, spec);
        QFETCH(QList<int>, expected);
        const BenchInstance inst = BenchInstance::fromJson(instanceRows());
        const TimetableMetrics m = measureTimetable(inst, slotsOf(inst, spec));
        QCOMPARE(m.periodsTotal, 10);
        const QList<int> got = {m.periodsPlaced,        m.unplacedLessons,    m.conflicts.teacher, m.conflicts.klass,
                                m.conflicts.unavailable, m.conflicts.room,    m.partnerClashes,    m.teacherGaps,
                                m.classGaps,            m.sameDayBlocks};
        QCOMPARE(got, expected);
    }

    void slotsOutsideTheGridOrOfUnknownLessonsPlaceNothing()
    {
        const BenchInstance inst = BenchInstance::fromJson(instanceRows());
        QList<ScheduleSlot> list = slotsOf(inst, QStringLiteral("L3@2.0 L3@0.5"));
        ScheduleSlot stranger = slotsOf(inst, QStringLiteral("L4@0.0")).first();
        stranger.lessonId = QStringLiteral("gone");
        list.append(stranger);
        const TimetableMetrics m = measureTimetable(inst, list);
        QCOMPARE(m.periodsPlaced, 0);
        QCOMPARE(m.unplacedLessons, 5);
    }

    void slotJsonRoundTrip()
    {
        const BenchInstance inst = BenchInstance::fromJson(instanceRows());
        const QList<ScheduleSlot> list = slotsOf(inst, QStringLiteral("L3@1.2 L2@0.4"));
        const QList<ScheduleSlot> back = slotsFromJson(slotsToJson(list));
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.at(0).assignedRoomId, std::optional<QString>(QStringLiteral("r1")));
        QCOMPARE(back.at(1).assignedRoomId, std::nullopt);
        QVERIFY(slotsToJson(back) == slotsToJson(list));
        QVERIFY(slotsToJson(list).at(0).begin().key() == "lesson_id");
    }
};

TAVRO_TEST_GUILESS_MAIN(TestTimetableMetrics)
#include "test_timetable_metrics.moc"
