#pragma once

#include "data/services/save_schedule_stats.h"
#include "data/services/table_access.h"
#include "data/models/lesson.h"

#include <QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct SaveScheduleStats;  // save_schedule_stats.h
struct ScheduleSlot;       // data/models/schedule_slot.h

// A `schedule_slots` row map; read with the embedded selection it also holds `lesson` (the whole
// `lessons` row) and, inside that, `subject` (the whole `subjects` row).
using ScheduleSlotRow = Json;
using ScheduleSlotRows = QList<Json>;

// A version's slots as one save left them, and the revision of the timetable they are (every save that
// changes a version's slots moves its revision on; an editor saves with the revision it loaded).
struct ScheduleSlotsRead {
    ScheduleSlotRows rows;
    qint64 revision = 0;
};

// What a manual save stored: the version's revision after it, and the rows it left out because their lesson
// is no longer the school's (another machine deleted it since the rows were read), with those lessons.
// It also leaves out a lesson's rows past its weekly periods (the periods another machine lowered it by):
// those rows, one each, in the order they were sent.
struct ManualSaveResult {
    qint64 revision = 0;
    int rowsDropped = 0;
    QSet<QString> droppedLessonIds;
    using Row = LeftOutRow;
    QList<Row> overCount;

    bool leftOutAny() const { return rowsDropped > 0 || !overCount.isEmpty(); }
};

// What an insert of rows beside the stored timetable (an import's cards, an undo's rows) stored, and the
// rows the backend left out, each once: those in a cell where a stored row of another holds their teacher, a
// class or their room at its limit, then those past their lesson's weekly periods, each in the order sent.
struct SlotRowsInserted {
    struct LeftOut {
        enum class Reason { OverCount, Teacher, Class, Room };
        QString id;  // as sent, lower case; empty when the row had none
        QString lessonId;
        int dayIndex = 0;
        int periodIndex = 0;
        Reason reason = Reason::OverCount;
        QString heldBy;  // the lesson of the stored row that holds the cell (not for OverCount)
    };
    int inserted = 0;
    qint64 revision = 0;
    QList<LeftOut> leftOut;
};

// The rows a save's answer names as past their lesson's weekly periods (over_count_rows), in its order.
QList<LeftOutRow> overCountRowsOf(const Json& answer);

// What a copy between versions wrote.
struct CopyScheduleResult {
    int lessons = 0;
    int slotCount = 0;
    int slotsLeftOut = 0;  // on days the target version does not work
    int slotsOverCount = 0;  // past their lesson's weekly periods
    int teachers = 0;
};

// What a copy between versions would replace, counted against the database without writing: what the
// target holds now, what the copy would put there, and whether the target is the version the teachers see.
struct CopyScheduleCount {
    int targetPeriods = 0;  // slots
    int targetLessons = 0;
    CopyScheduleResult copied;  // what the copy would write and leave out
    bool targetActive = false;
};

// A lesson as a message names it: its subject, teachers and classes as stored now.
struct LessonNames {
    QString subject;
    QString teacher;
    QString partner;
    QStringList classes;
};

// A copied period a restore leaves out because a locked period the version keeps, of another lesson, holds
// its teacher or one of its classes in that cell, or fills its room there; or (in SnapshotLeftOut::inTakenCells)
// because another copied period, of another lesson, keeps its teacher or a class there.
struct SnapshotPeriodBesideLocked {
    enum class Why { Teacher, Class, Room };
    LessonNames lesson;
    QString dayName;  // the version's work day, empty when unknown
    int dayIndex = 0;
    int periodIndex = 0;
    LessonNames holder;  // the lesson that keeps the cell
    Why why = Why::Teacher;
};

// The copied periods a restore leaves out, by reason: their lesson is gone from the plan, their place is
// outside the version's week now, their lesson holds fewer periods a week now than the copy has of it, a
// kept locked period stands in their cell, or another copied period keeps their teacher or class there.
struct SnapshotLeftOut {
    int lessonGone = 0;
    int outsideWeek = 0;
    int overCount = 0;
    QList<SnapshotPeriodBesideLocked> besideLocked;
    QList<SnapshotPeriodBesideLocked> inTakenCells;

    int total() const {
        return lessonGone + outsideWeek + overCount + int(besideLocked.size()) + int(inTakenCells.size());
    }
};

// The timetable's slots: the editors' reads and saves, the generated timetable, the copy between
// versions and the snapshots.
// A snapshot's restore as stored: the version it went into and that timetable's revision after it, and what
// of the copy came back: its periods put in place (those already there as locked periods among them), and
// those left out; periods whose room is gone came back without one.
struct SnapshotRestore {
    int scheduleVersion = 0;
    qint64 revision = 0;
    int restored = 0;
    int keptLocked = 0;
    SnapshotLeftOut left;
    int roomsCleared = 0;

    int leftOut() const { return left.total(); }
};

// What restoring a snapshot would replace of the timetable stored now, counted as the save's question
// counts: periods (slot rows) deleted, added, or kept with another room or lock, and their lessons; and what
// of the copy it would leave out.
struct SnapshotRestoreScope {
    int scheduleVersion = 0;
    qint64 revision = 0;  // the stored timetable's revision the count was made at
    int storedPeriods = 0;
    int removed = 0;
    int added = 0;
    int changed = 0;
    int lessons = 0;
    SnapshotLeftOut left;

    int differing() const { return removed + added + changed; }
};

class TimetableRepository {
public:
    explicit TimetableRepository(BackendClient& client) : m_tables(client) {}

    // --- Timetable slots

    // All slots of one school and version with `selectColumns` (embedding allowed; `id` is added when
    // missing), page by page after the last id read, so that a row deleted or added between pages moves no
    // other row in or out of a page. The pages are one save's timetable: the version's revision is read
    // before and after them, and when a save came in between they are read again (a few times, then the
    // read fails). Failures reach the caller.
    QCoro::Task<ScheduleSlotsRead> _readScheduleSlots(QString schoolId, int version, QString selectColumns,
                                                      int pageSize = 1000) const;
    // The same, the rows alone.
    QCoro::Task<ScheduleSlotRows> _pagedSelectScheduleSlots(QString schoolId, int version, QString selectColumns,
                                                            int pageSize = 1000) const;
    static constexpr int consistentReadAttempts = 5;
    static const QString unsettledReadFailure;
    // The revision of the version's timetable (0 before its first save). Throws.
    QCoro::Task<qint64> fetchScheduleRevision(QString schoolId, int version) const;
    // The id of the last manual save stored in the version (saveManualChanges' `saveId`), none when the last
    // one named none or there was none: tells an editor whose save got no answer that it was stored. Throws.
    QCoro::Task<std::optional<QString>> fetchLastSaveId(QString schoolId, int version) const;
    // The ids of the school's classrooms: the rooms a slot may keep (a save clears any other). Throws.
    QCoro::Task<QSet<QString>> fetchRoomIds(QString schoolId) const;
    // Inserts the rows (lesson_id, day_index, period_index, assigned_room_id, is_locked, each with its
    // school_id and schedule_version, and the id to store it under when the caller made one) in requests of at most 400 rows of one school and version, in order,
    // each awaited before the next. Each request stores its rows and moves their version's revision on in
    // one transaction, leaving out (and answering) those that would book a stored row's teacher, class or
    // room twice or take a lesson past its weekly periods; stored rows whose ids are in `ownIds` (an
    // export's own cards) do not count against them. A failing request ends the operation; earlier
    // requests stay. Throws.
    QCoro::Task<SlotRowsInserted> insertScheduleSlots(ScheduleSlotRows rows, QStringList ownIds = {}) const;
    // Puts back rows an open editor's own delete took out (its undo), ids kept, in one transaction, against
    // the revision the editor holds: another write since refuses it (isTimetableChangedElsewhere), nothing
    // written. Rows are left out as insertScheduleSlots leaves them (a lesson lowered elsewhere since, a cell
    // taken). Yields the revision after it and what was left out. Throws.
    QCoro::Task<SlotRowsInserted> insertDeletedRows(QString schoolId, int scheduleVersion, ScheduleSlotRows rows,
                                                    std::optional<qint64> basedOnRevision) const;
    static constexpr int slotInsertBatchSize = 400;
    static constexpr int embeddedSlotPageSize = 400;
    // The selection of a slot with its lesson and the lesson's subject.
    static const QString embeddedSlotSelection;

    // The version's slots with lesson and subject embedded, without those whose lesson is missing or
    // belongs to another version. Without a version: the school's active one. Empty on failure.
    QCoro::Task<ScheduleSlotRows> fetchMasterSchedule(QString schoolId,
                                                      std::optional<int> scheduleVersion = std::nullopt) const;
    QCoro::Task<ScheduleSlotRows> fetchMasterScheduleStrict(QString schoolId,
                                                            std::optional<int> scheduleVersion = std::nullopt) const;
    // The same with the revision the rows are at, for an editor whose save names it. Throws.
    QCoro::Task<ScheduleSlotsRead> fetchMasterScheduleRead(QString schoolId, int scheduleVersion) const;

    // Replaces the whole timetable of a version with `rows` (slot rows: lesson_id, day_index,
    // period_index, assigned_room_id, is_locked; other keys are ignored) in one transaction: a failure
    // leaves the previous slots in place. A stored slot whose lesson, day and period stay keeps its row and
    // id (cover and swap records point at it); only what changed is written. An empty list is refused
    // unless `allowEmpty`. Without a version it writes the school's active one, read strictly.
    // `basedOnRevision`: the revision the rows were loaded at; when another save has changed the version
    // since, nothing is written and a BackendError with isTimetableChangedElsewhere() is thrown. Without it
    // the save goes over whatever is stored. Yields the version's revision after the save. Failures are
    // logged and rethrown.
    // `saveId` names this save: sent again with the same id after it was stored (its answer lost), it is no
    // conflict with itself and yields the revision it left.
    // Rows whose lesson the school no longer holds are left out of the save, not refused (the result names
    // them), and a room it no longer holds is cleared from its row. So are a lesson's rows past its weekly
    // periods (its locked rows stay first, then those the stored timetable holds, then the rows' order),
    // each named in the result.
    QCoro::Task<ManualSaveResult> saveManualChanges(QString schoolId, ScheduleSlotRows rows, bool allowEmpty,
                                          std::optional<int> scheduleVersion = std::nullopt,
                                          std::optional<qint64> basedOnRevision = std::nullopt,
                                          std::optional<QString> saveId = std::nullopt) const;
    static const QString emptySaveRefusal;

    QCoro::Task<> insertSingleSlot(QString schoolId, QString lessonId, int dayIndex, int periodIndex,
                                   std::optional<QString> roomId, int scheduleVersion) const;
    // Deletes the lesson's slots at one cell, or all of them, in the given version (else the active
    // one, read strictly: nothing is deleted when it cannot be read). Failures are logged only.
    QCoro::Task<> deleteSlotAt(QString schoolId, QString lessonId, int dayIndex, int periodIndex,
                               std::optional<int> scheduleVersion = std::nullopt) const;
    QCoro::Task<> deleteSlot(QString schoolId, QString lessonId,
                             std::optional<int> scheduleVersion = std::nullopt) const;
    // An open editor's writes made at once (a delete, a lock) go against the revision it holds: another
    // write since refuses them with isTimetableChangedElsewhere(), nothing written; without a revision they
    // go over whatever is stored. They yield what they wrote and the revision after it.
    struct SlotCell {
        QString lessonId;
        int dayIndex = 0;
        int periodIndex = 0;
    };
    struct SlotWrite {
        int rowCount = 0;
        QList<Json> rows;  // the rows written, where the write answers them
        qint64 revision = 0;
    };
    // Deletes the version's rows of each (lesson, day, period) cell in one transaction. Nothing is sent for
    // no cells (the revision then is the one given, or 0). Failures are logged and rethrown.
    QCoro::Task<SlotWrite> deleteSlotCells(QString schoolId, QList<SlotCell> cells, int scheduleVersion,
                                           std::optional<qint64> basedOnRevision = std::nullopt) const;
    // Stores the teacher's unavailable periods of the version (the unavailable-slots document) and deletes
    // the version's rows of the cells, the lessons that stood on them, in one transaction: both or neither.
    // Against the revision the editor holds, as deleteSlotCells, with or without cells. Failures are logged
    // and rethrown.
    // `expectedUnavailable`, when given, is the teacher's unavailable periods as the change was made on:
    // another write stored since refuses it (BackendError::rowChangedCode), nothing written.
    QCoro::Task<SlotWrite> setTeacherUnavailableSlots(QString schoolId, int scheduleVersion, QString teacherId,
                                                      Json unavailableSlots, QList<SlotCell> cells,
                                                      std::optional<qint64> basedOnRevision,
                                                      Json expectedUnavailable = nullptr) const;
    // Sets is_locked on the version's rows of one (lesson, day, period) cell; the rows written are none
    // when the cell has no row. Failures are logged and rethrown.
    QCoro::Task<SlotWrite> setSlotLocked(QString schoolId, int scheduleVersion, QString lessonId, int dayIndex,
                                         int periodIndex, bool locked,
                                         std::optional<qint64> basedOnRevision = std::nullopt) const;

    // --- Generated timetables

    // Replaces the version's timetable with the engine's slots in one transaction, keeping the rows
    // named in `lockedIds` when their lesson is still in the plan (none given: nothing is kept). A replaced
    // slot that the engine puts back at its lesson, day and period keeps its row and id. Refuses to leave a
    // non-empty version without slots unless `allowEmpty`. `basedOnRevision` as in saveManualChanges (the
    // revision the generation read the timetable at); the stats carry the revision after the save.
    // Failures are logged and rethrown.
    QCoro::Task<SaveScheduleStats> saveGeneratedSchedule(QString schoolId, QList<ScheduleSlot> engineSlots,
                                                         std::optional<QSet<QString>> lockedIds, int scheduleVersion,
                                                         bool allowEmpty = false,
                                                         std::optional<qint64> basedOnRevision = std::nullopt) const;
    // Normalised lesson id to the number of distinct cells its rows hold in the version. Throws.
    QCoro::Task<QHash<QString, int>> fetchRawSlotCountsByLesson(QString schoolId, int scheduleVersion) const;

    // --- Copying a version

    // Replaces the target version's lessons, slots and teachers' availability with copies of the
    // source's, in one transaction (a failure leaves the target as it was). Slots keep their day by name;
    // those on a day the target does not work are left out. Throws; versions outside 1..3 or equal ones
    // are refused before anything is sent.
    QCoro::Task<CopyScheduleResult> copySchedule(QString schoolId, int sourceVersion, int targetVersion) const;
    // What that copy would do, read without writing anything or waiting for the school's saves. Throws.
    QCoro::Task<CopyScheduleCount> countScheduleCopy(QString schoolId, int sourceVersion, int targetVersion) const;

    // --- Timetable snapshots. Never throw.

    // The school's snapshot rows without their slot data (never shown in a list), newest first; empty on
    // failure.
    QCoro::Task<QList<Json>> fetchScheduleSnapshots(QString schoolId) const;
    // The same, throwing when the read fails.
    QCoro::Task<QList<Json>> fetchScheduleSnapshotsStrict(QString schoolId) const;
    // Copies the version's slot rows into a new snapshot; its id, or null on failure. `tooLarge`, when given,
    // tells whether the backend refused the copy for its size (schedule_snapshots_data_size).
    QCoro::Task<std::optional<QString>> saveScheduleSnapshot(QString schoolId, int scheduleVersion, QString name,
                                                             std::optional<QString> description,
                                                             bool* tooLarge = nullptr) const;
    // Puts the snapshot's slots back into the version it was taken from, in one transaction; false on
    // failure (the timetable is then unchanged). A slot the copy puts back unchanged keeps its row and id.
    QCoro::Task<bool> restoreScheduleSnapshot(QString snapshotId, QString schoolId) const;
    // The same against the revision of the copy's version when the copies were listed (as a save: another
    // write since refuses it with isTimetableChangedElsewhere(), nothing written; without one it restores
    // over whatever is stored). Answers the version and its revision after the restore. Throws.
    QCoro::Task<SnapshotRestore> restoreScheduleSnapshotStrict(QString snapshotId, QString schoolId,
                                                               std::optional<qint64> basedOnRevision) const;
    // What restoring the snapshot now would replace, at the revision stored now, and what of it would be left
    // out; nothing written. Throws.
    QCoro::Task<SnapshotRestoreScope> countSnapshotRestore(QString snapshotId, QString schoolId) const;
    // True when the request succeeded, also when no row matched.
    QCoro::Task<bool> deleteScheduleSnapshot(QString snapshotId, QString schoolId) const;

private:
    // The answer of insert_schedule_rows. Throws when it does not tell what was stored.
    static SlotRowsInserted _slotRowsInserted(const Json& answer);

    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
