// A cover recorded this morning keeps pointing at its slot through the three writes that replace a
// version's timetable as a whole: the manual save, the generated save and a snapshot restore keep the row
// (and id) of every slot whose lesson, day and period stay, so the covered period does not ask for cover
// again and its card still names it.
#include "backend_test_session.h"
#include "data/models/schedule_slot.h"
#include "data/services/substitutions_repository.h"
#include "data/services/timetable_repository.h"
#include "data/services/save_schedule_stats.h"

#include "test_main.h"

namespace test_cover_keeps_its_slot {

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

const QDate sunday(2026, 3, 8);

// Three teachers' lessons on a small week of version 1, the first teacher absent on Sunday and covered in
// Sunday's first period by a fourth teacher.
struct CoveredTimetable {
    explicit CoveredTimetable(const TestBackend& backend) : o(backend) {
        const QString subject = o.subject();
        absent = o.teacher("أحمد");
        const QString other = o.teacher("باسم");
        const QString third = o.teacher("جمال");
        substitute = o.teacher("دانة");
        lessonA = o.lesson(subject, 1, Json{{"teacher_id", s(absent)}, {"periods_count", 3}});
        lessonB = o.lesson(subject, 1, Json{{"teacher_id", s(other)}, {"periods_count", 2}});
        lessonC = o.lesson(subject, 1, Json{{"teacher_id", s(third)}, {"periods_count", 2}});
        room = o.classroom();
        const QList<std::tuple<QString, int, int>> cells{{lessonA, 0, 0}, {lessonA, 0, 3}, {lessonA, 2, 1},
                                                         {lessonB, 0, 1}, {lessonB, 1, 4}, {lessonC, 0, 2},
                                                         {lessonC, 3, 0}};
        for (const auto& [lesson, day, period] : cells)
            o.insertOne("schedule_slots", Json{{"lesson_id", s(lesson)}, {"schedule_version", 1},
                                               {"day_index", day}, {"period_index", period}});
        covered = idAt(lessonA, 0, 0);
        const QString absence = OwnerSession::idOf(o.insertOne(
            "teacher_absences", Json{{"teacher_id", s(absent)}, {"absence_date", "2026-03-08"},
                                     {"absence_type", "full"}, {"status", "confirmed"}}));
        cover = OwnerSession::idOf(o.insertOne(
            "substitute_assignments", Json{{"absence_id", s(absence)}, {"slot_id", s(covered)},
                                           {"original_teacher_id", s(absent)},
                                           {"substitute_teacher_id", s(substitute)}, {"status", "confirmed"}}));
    }

    static QString key(const QString& lesson, int day, int period) {
        return lesson + QStringLiteral("@%1_%2").arg(day).arg(period);
    }
    // "lesson@day_period" to the slot rows of version 1.
    QMap<QString, Json> slotsByKey() const {
        QMap<QString, Json> out;
        for (const Json& row : o.select("schedule_slots", "schedule_version=eq.1"))
            out.insert(key(QString::fromStdString(row["lesson_id"]), row["day_index"].get<int>(),
                           row["period_index"].get<int>()),
                       row);
        return out;
    }
    QString idAt(const QString& lesson, int day, int period) const {
        const Json row = slotsByKey().value(key(lesson, day, period));
        return row.is_object() ? OwnerSession::idOf(row) : QString();
    }
    // The save rows of the version as it stands, with one lesson moved from one cell to another.
    ScheduleSlotRows rowsWithMove(const QString& from, const QString& to) const {
        ScheduleSlotRows rows;
        const QMap<QString, Json> stored = slotsByKey();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            Json row = it.value();
            if (it.key() == from) {
                const QStringList cell = to.section('@', 1).split('_');
                row["day_index"] = cell.at(0).toInt();
                row["period_index"] = cell.at(1).toInt();
            }
            rows.append(row);
        }
        return rows;
    }

    // The cover's slot still exists at its lesson, day and period, and does not ask for cover again.
    void checkCoverHolds(const char* step) const {
        const SubstitutionsRepository db(o.client());
        const std::optional<ScheduleSlotRow> slot = runTask(db.fetchSlotDetails(covered));
        QVERIFY2(slot, step);
        QCOMPARE(QString::fromStdString((*slot)["lesson_id"]), lessonA);
        QCOMPARE((*slot)["day_index"], Json(0));
        QCOMPARE((*slot)["period_index"], Json(0));
        QStringList needing;
        for (const Json& row : runTask(db.fetchSlotsNeedingSubstitute(o.schoolId(), sunday)))
            needing << OwnerSession::idOf(row);
        QVERIFY2(!needing.contains(covered), step);
        QCOMPARE(needing, (QStringList{idAt(lessonA, 0, 3)}));
        QCOMPARE(runTask(db.fetchBusySubstituteTeachers(o.schoolId(), 0, 0, sunday)), (QSet<QString>{substitute}));
    }

    // The ids of every row whose lesson, day and period are in both maps, and not in `except`, are equal.
    static void checkIdsKept(const QMap<QString, Json>& before, const QMap<QString, Json>& after,
                             const QStringList& except = {}) {
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (after.contains(it.key()) && !except.contains(it.key()))
                QVERIFY2(after.value(it.key())["id"] == it.value()["id"], qPrintable(it.key()));
    }

    OwnerSession o;
    QString absent, substitute, lessonA, lessonB, lessonC, room, covered, cover;
};

}  // namespace

class TestCoverKeepsItsSlot : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // One lesson moved and a room set: the moved slot is the only row deleted and inserted, the room is
    // written in place, and saving the same timetable again writes nothing.
    void manualSave() {
        const CoveredTimetable t(m_backend);
        const TimetableRepository db(t.o.client());
        const QMap<QString, Json> before = t.slotsByKey();
        const QString moved = CoveredTimetable::key(t.lessonB, 1, 4);
        const QString target = CoveredTimetable::key(t.lessonB, 4, 4);
        ScheduleSlotRows rows = t.rowsWithMove(moved, target);
        for (Json& row : rows)
            if (row["id"] == before.value(CoveredTimetable::key(t.lessonC, 3, 0))["id"])
                row["assigned_room_id"] = s(t.room);
        runTask(db.saveManualChanges(t.o.schoolId(), rows, false, 1));

        const QMap<QString, Json> after = t.slotsByKey();
        QCOMPARE(after.size(), before.size());
        QVERIFY(!after.contains(moved));
        QVERIFY(after.contains(target));
        CoveredTimetable::checkIdsKept(before, after);
        QCOMPARE(after.value(CoveredTimetable::key(t.lessonC, 3, 0))["assigned_room_id"], Json(s(t.room)));
        t.checkCoverHolds("manual save");

        Json again = Json::array();
        for (const Json& row : after)
            again.push_back(row);
        const Json written = runTask(t.o.client().rpc("replace_schedule_slots",
                                                      Json{{"p_school_id", s(t.o.schoolId())},
                                                           {"p_schedule_version", 1},
                                                           {"p_rows", again}}).exec());
        QCOMPARE(written, Json(0));
        CoveredTimetable::checkIdsKept(after, t.slotsByKey());
    }

    // A generation that puts the covered lesson back where it was: with a lock kept and without locks,
    // the unchanged slots keep their rows and the counters still add up.
    void generatedSave() {
        const CoveredTimetable t(m_backend);
        const TimetableRepository db(t.o.client());
        const QMap<QString, Json> before = t.slotsByKey();
        const QString lockedKey = CoveredTimetable::key(t.lessonC, 0, 2);
        const QString lockedId = t.idAt(t.lessonC, 0, 2);
        t.o.patch("schedule_slots", "id=eq." + lockedId, Json{{"is_locked", true}});
        QList<ScheduleSlot> engine;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            ScheduleSlot slot;
            slot.lessonId = QString::fromStdString(it.value()["lesson_id"]);
            slot.dayIndex = it.value()["day_index"].get<int>();
            slot.periodIndex = it.value()["period_index"].get<int>();
            if (it.key() == CoveredTimetable::key(t.lessonB, 1, 4))
                slot.dayIndex = 4;  // the one lesson the engine moves
            if (it.key() == CoveredTimetable::key(t.lessonA, 2, 1))
                slot.assignedRoomId = t.room;
            engine << slot;
        }
        const SaveScheduleStats stats =
            runTask(db.saveGeneratedSchedule(t.o.schoolId(), engine, QSet<QString>{lockedId}, 1));
        QCOMPARE(stats.skippedOccupied, 1);
        QCOMPARE(stats.deletedUnlocked, int(before.size()) - 1);
        QCOMPARE(stats.toInsert, int(before.size()) - 1);
        QCOMPARE(stats.dbAfter, int(before.size()));
        QCOMPARE(stats.gap(), 0);
        QMap<QString, Json> after = t.slotsByKey();
        QVERIFY(after.contains(CoveredTimetable::key(t.lessonB, 4, 4)));
        CoveredTimetable::checkIdsKept(before, after);
        QCOMPARE(after.value(CoveredTimetable::key(t.lessonA, 2, 1))["assigned_room_id"], Json(s(t.room)));
        QCOMPARE(after.value(lockedKey)["is_locked"], Json(true));
        t.checkCoverHolds("generated save with a lock");

        // Without locked ids every row is replaced: a stored lock that the engine repeats stays as a row,
        // unlocked.
        const SaveScheduleStats unlocked = runTask(db.saveGeneratedSchedule(t.o.schoolId(), engine, std::nullopt, 1));
        QCOMPARE(unlocked.dbAfter, int(before.size()));
        QCOMPARE(unlocked.gap(), 0);
        const QMap<QString, Json> last = t.slotsByKey();
        CoveredTimetable::checkIdsKept(after, last);
        QCOMPARE(last.value(lockedKey)["is_locked"], Json(false));
        t.checkCoverHolds("generated save without locks");
    }

    // A copy saved before a lesson moved puts the lesson back; every other slot keeps its row.
    void snapshotRestore() {
        const CoveredTimetable t(m_backend);
        const TimetableRepository db(t.o.client());
        const std::optional<QString> snapshot = runTask(db.saveScheduleSnapshot(t.o.schoolId(), 1, "قبل", std::nullopt));
        QVERIFY(snapshot);
        const QString moved = CoveredTimetable::key(t.lessonC, 3, 0);
        runTask(db.saveManualChanges(t.o.schoolId(), t.rowsWithMove(moved, CoveredTimetable::key(t.lessonC, 3, 5)),
                                     false, 1));
        const QMap<QString, Json> before = t.slotsByKey();
        QVERIFY(runTask(db.restoreScheduleSnapshot(*snapshot, t.o.schoolId())));
        const QMap<QString, Json> after = t.slotsByKey();
        QVERIFY(after.contains(moved));
        QVERIFY(!after.contains(CoveredTimetable::key(t.lessonC, 3, 5)));
        QCOMPARE(after.size(), before.size());
        CoveredTimetable::checkIdsKept(before, after);
        t.checkCoverHolds("snapshot restore");
    }
};

}  // namespace test_cover_keeps_its_slot

TAVRO_TEST_MAIN(test_cover_keeps_its_slot::TestCoverKeepsItsSlot)
#include "test_cover_keeps_its_slot.moc"
