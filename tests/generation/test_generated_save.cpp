// The save of a generated timetable against tavro-backend: what it deletes and keeps, how engine slots
// are skipped, its counters, its single transaction, its refusals, and the per-lesson count read.
#include "backend_test_session.h"
#include "stored_cells.h"
#include "data/services/save_schedule_stats.h"
#include "data/services/timetable_repository.h"
#include "logic/engine/engine_models.h"

#include <QHash>
#include <QSet>

#include <climits>
#include <initializer_list>
#include <utility>
#include "test_main.h"

namespace {

ScheduleSlot slot(const QString& lessonId, int day, int period, std::optional<QString> room = std::nullopt) {
    ScheduleSlot s;
    s.lessonId = lessonId;
    s.dayIndex = day;
    s.periodIndex = period;
    s.assignedRoomId = room;
    return s;
}

using Counters = std::initializer_list<std::pair<const char*, int>>;

// The counters named in `expected` as "name=value, …", with the save's values, or the expected ones
// without a save: one comparison that shows every counter that differs.
QString counters(Counters expected, const SaveScheduleStats* stats = nullptr) {
    QHash<QString, int> saved;
    if (stats)
        saved = {{"scheduleVersion", stats->scheduleVersion},
                 {"engine", stats->engine},
                 {"deletedNotInPlan", stats->deletedNotInPlan},
                 {"deletedUnlocked", stats->deletedUnlocked},
                 {"requestedLocks", stats->requestedLocks},
                 {"lockedInDbAfterDelete", stats->lockedInDbAfterDelete},
                 {"skippedEmpty", stats->skippedEmpty},
                 {"skippedOccupied", stats->skippedOccupied},
                 {"skippedDup", stats->skippedDup},
                 {"toInsert", stats->toInsert},
                 {"dbAfter", stats->dbAfter},
                 {"gap", stats->gap()}};
    QStringList parts;
    for (const auto& [name, value] : expected)
        parts << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(stats ? saved.value(name, INT_MIN) : value);
    return parts.join(QStringLiteral(", "));
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QString cell(const QString& lesson, int day, int period, bool locked = false) {
    return QStringLiteral("%1@%2.%3%4").arg(lesson).arg(day).arg(period).arg(locked ? "*" : "");
}

// The same UUID spelt in upper case inside braces.
QString oddSpelling(const QString& id) {
    return QLatin1Char('{') + id.toUpper() + QLatin1Char('}');
}

// Lessons of ten periods a week, room for every row these tests store.
const Json roomy{{"periods_count", 10}};

}  // namespace

class TestGeneratedSave : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Without locked ids the whole version is replaced and deletedUnlocked stays 0; other versions
    // stay as they were.
    void withoutLocksReplacesTheVersion() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString a = o.lesson(subject, 1, roomy);
        const QString b = o.lesson(subject, 1, roomy);
        o.addSlots(a, 1, 5);
        o.addSlots(a, 2, 2);
        const QStringList version2 = storedCellsOf(o, 2);
        const QString room = o.classroom();
        const TimetableRepository timetable(o.client());

        const SaveScheduleStats stats = runTask(timetable.saveGeneratedSchedule(
            o.schoolId(), {slot(a, 3, 0, "  " + room + " "), slot(b, 3, 1, QStringLiteral(" ")), slot(a, 4, 2)},
            std::nullopt, 1));
        const Counters expected{{"scheduleVersion", 1}, {"engine", 3},  {"deletedUnlocked", 0},
                                {"requestedLocks", 0},  {"lockedInDbAfterDelete", 0},
                                {"toInsert", 3},        {"dbAfter", 3}, {"gap", 0}};
        QCOMPARE(counters(expected, &stats), counters(expected));
        QCOMPARE(storedCellsOf(o, 1), sorted({cell(a, 3, 0), cell(a, 4, 2), cell(b, 3, 1)}));
        QCOMPARE(storedCellsOf(o, 2), version2);
        const Json rows = o.select("schedule_slots", "schedule_version=eq.1&order=period_index");
        QCOMPARE(rows[0]["assigned_room_id"], Json(room.toStdString()));
        QCOMPARE(rows[1]["assigned_room_id"], Json(nullptr));
        QCOMPARE(stats.toString(),
                 QStringLiteral("SaveStats(ver=1, engine=3, deletedUnlocked=0, requestedLocks=0, lockedInDbAfterDelete=0, "
                                "skippedEmpty=0, skippedOccupied=0, skippedDup=0, toInsert=3, dbAfter=3, expected=3, gap=0)"));
    }

    // Locked rows of plan lessons stay where they are stored; every other row goes. Engine slots are
    // compared with them by normalised lesson id; repeats and slots without a lesson are skipped.
    void locksKeepTheirRowsAndSkipTheirCells() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString a = o.lesson(subject, 1, roomy);
        const QString b = o.lesson(subject, 1, roomy);
        const QString other = o.lesson(subject, 2);  // not in version 1's plan
        const QStringList lockedA = o.addSlots(a, 1, 2, Json{{"is_locked", true}});  // a@0.0*, a@0.1*
        const QStringList unlockedB = o.addSlots(b, 1, 3);                           // b@0.0 … b@0.2
        const QStringList foreign = o.addSlots(other, 1, 1, Json{{"is_locked", true}});
        const TimetableRepository timetable(o.client());

        const QSet<QString> locked{lockedA[0], lockedA[1], foreign[0], QUuid::createUuid().toString(QUuid::WithoutBraces)};
        const QList<ScheduleSlot> engine{
            slot(oddSpelling(a), 0, 0),  // the locked row's cell: occupied
            slot(a, 2, 5),               // a's other locked cell moved by the engine: a further row
            slot(b, 1, 1),
            slot(b.toUpper(), 1, 1),     // the same cell again: a repeat
            slot(QStringLiteral("  "), 1, 2),
        };
        const SaveScheduleStats stats = runTask(timetable.saveGeneratedSchedule(o.schoolId(), engine, locked, 1));
        const Counters expected{{"engine", 5},          {"requestedLocks", 4},          {"deletedNotInPlan", 1},
                                {"deletedUnlocked", 3}, {"lockedInDbAfterDelete", 2},   {"skippedEmpty", 1},
                                {"skippedOccupied", 1}, {"skippedDup", 1},              {"toInsert", 2},
                                {"dbAfter", 4},         {"gap", 0}};
        QCOMPARE(counters(expected, &stats), counters(expected));
        QCOMPARE(storedCellsOf(o, 1),
                 sorted({cell(a, 0, 0, true), cell(a, 0, 1, true), cell(a, 2, 5), cell(b, 1, 1)}));
        QCOMPARE(stats.describePreInsert(),
                 QStringLiteral("SaveStats(ver=1, engine=5, deletedUnlocked=3, requestedLocks=4, lockedInDbAfterDelete=2, "
                                "skippedEmpty=1, skippedOccupied=1, skippedDup=1, toInsert=2, expectedInDb=4)"));
    }

    // A failure inside the save leaves the previous timetable whole; an empty result over a non-empty
    // timetable is refused unless asked for; another owner's school is refused.
    void refusalsAndFailuresKeepTheTimetable() {
        const OwnerSession o(m_backend);
        const QString a = o.lesson(o.subject(), 1, roomy);
        o.addSlots(a, 1, 3);
        const QStringList before = storedCellsOf(o, 1);
        const TimetableRepository timetable(o.client());

        // A room the school does not hold is refused by the slot's key, after the version's rows were replaced.
        const QString unknownRoom = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(timetable.saveGeneratedSchedule(
                                                   o.schoolId(), {slot(a, 4, 4), slot(a, 4, 5, unknownRoom)},
                                                   std::nullopt, 1)));
        QCOMPARE(storedCellsOf(o, 1), before);

        QVERIFY_THROWS_EXCEPTION(BackendError,
                                 runTask(timetable.saveGeneratedSchedule(o.schoolId(), {}, std::nullopt, 1)));
        QCOMPARE(storedCellsOf(o, 1), before);

        const OwnerSession stranger(m_backend);
        const TimetableRepository strangerTimetable(stranger.client());
        try {
            runTask(strangerTimetable.saveGeneratedSchedule(o.schoolId(), {slot(a, 0, 0)}, std::nullopt, 1));
            QFAIL("another owner's school was written");
        } catch (const BackendError& e) {
            QCOMPARE(e.code(), QStringLiteral("42501"));
        }
        QCOMPARE(storedCellsOf(o, 1), before);

        const SaveScheduleStats emptied =
            runTask(timetable.saveGeneratedSchedule(o.schoolId(), {}, std::nullopt, 1, /*allowEmpty*/ true));
        QCOMPARE(emptied.dbAfter, 0);
        QVERIFY(storedCellsOf(o, 1).isEmpty());
        // An empty version may be saved empty without asking.
        runTask(timetable.saveGeneratedSchedule(o.schoolId(), {}, std::nullopt, 1));

        // A lesson deleted while the engine ran is left out and counted; the rest is stored.
        const QString unknownLesson = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const SaveScheduleStats withoutIt = runTask(timetable.saveGeneratedSchedule(
            o.schoolId(), {slot(a, 4, 4), slot(unknownLesson, 4, 5)}, std::nullopt, 1));
        QCOMPARE(withoutIt.skippedMissingLesson, 1);
        QCOMPARE(storedCellsOf(o, 1), QStringList{cell(a, 4, 4)});
    }

    // A lesson lowered while the engine ran keeps no more periods than its weekly count: the locked slots
    // it keeps count first, then the engine's rows in their order; the rest are left out and counted.
    void rowsPastALessonsWeeklyCountAreLeftOut() {
        const OwnerSession o(m_backend);
        const QString a = o.lesson(o.subject(), 1, Json{{"periods_count", 2}});
        const QString b = o.lesson(o.subject(), 1, Json{{"periods_count", 1}});
        const QStringList locked = o.addSlots(a, 1, 1, Json{{"is_locked", true}});  // a@0.0*
        const TimetableRepository timetable(o.client());
        const SaveScheduleStats stats = runTask(timetable.saveGeneratedSchedule(
            o.schoolId(), {slot(a, 1, 0), slot(a, 1, 1), slot(a, 1, 2), slot(b, 2, 0), slot(b, 2, 1)},
            QSet<QString>{locked.at(0)}, 1));
        QCOMPARE(stats.skippedOverCount, 3);
        QCOMPARE(stats.toInsert, 2);
        QCOMPARE(stats.dbAfter, stats.expected());
        QCOMPARE(storedCellsOf(o, 1), sorted({cell(a, 0, 0, true), cell(a, 1, 0), cell(b, 2, 0)}));
    }

    // Cells per normalised lesson id in one version; several rows in one cell count once.
    void rawSlotCountsByLesson() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString a = o.lesson(subject, 2);
        const QString b = o.lesson(subject, 2);
        o.addSlots(a, 2, 3);
        o.addSlots(a, 2, 1);  // again at day 0, period 0
        o.addSlots(b, 2, 9);
        o.addSlots(b, 1, 4);  // another version
        const TimetableRepository timetable(o.client());
        const QHash<QString, int> counts = runTask(timetable.fetchRawSlotCountsByLesson(o.schoolId(), 2));
        QCOMPARE(counts, (QHash<QString, int>{{a, 3}, {b, 9}}));
        QVERIFY(runTask(timetable.fetchRawSlotCountsByLesson(o.schoolId(), 3)).isEmpty());
    }
};

TAVRO_TEST_GUILESS_MAIN(TestGeneratedSave)
#include "test_generated_save.moc"
