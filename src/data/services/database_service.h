#pragma once

#include "data/models/class_model.h"
#include "data/models/classroom_model.h"
#include "data/models/lesson.h"
#include "data/models/school.h"
#include "data/models/subject_model.h"
#include "data/models/substitution_records.h"
#include "data/models/teacher.h"
#include "platform/backend_error.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>
#include <stdexcept>

class BackendClient;
struct SaveScheduleStats;  // database_service_generation.h
struct ScheduleSlot;       // data/models/schedule_slot.h

// A `schedule_slots` row map; read with the embedded selection it also holds `lesson` (the whole
// `lessons` row) and, inside that, `subject` (the whole `subjects` row).
using ScheduleSlotRow = Json;
using ScheduleSlotRows = QList<Json>;

// What a copy between versions wrote.
struct CopyScheduleResult {
    int lessons = 0;
    int slotCount = 0;
    int slotsLeftOut = 0;  // on days the target version does not work
    int teachers = 0;
};

// What a settings write did to the timetable.
struct SchoolSettingsSaveResult {
    struct DayChange {
        int scheduleVersion = 1;
        QList<int> removedPositions;  // old places of the days no longer worked
        int removed = 0;              // slots removed (days no longer worked, places outside the days)
        int moved = 0;                // slots moved to their day's new place
    };
    int activeScheduleVersion = 1;
    int periodsCount = 7;
    int periodsRemoved = 0;  // slots at period_index >= periodsCount (cleaned saves only)
    QList<DayChange> days;   // the versions whose slots were looked at, in version order
};

// A teacher's availability for schedule version 2 or 3.
struct TeacherScheduleOverride {
    Json unavailableSlots = nullptr;  // as stored: the unavailable-slots document, possibly null
    bool isTimetableLocked = false;

    bool operator==(const TeacherScheduleOverride&) const = default;
};
// Teacher id to that teacher's override.
using TeacherScheduleOverrides = QMap<QString, TeacherScheduleOverride>;

// The stateless access layer over the backend's REST tables. Make one wherever it is needed and drop
// it afterwards; it only holds the backend client.
//
// Reads that screens only display are neutral: they log "Error …: " + the failure to the debug log
// and yield an empty list, a default record or null. Whoever writes after reading uses the `…Strict`
// form instead, which throws, so that a failed read is never taken for an empty timetable or for
// schedule version 1. Writes log and rethrow unless stated otherwise.
//
// The operations live in one source file per concern (database_service_<concern>.cpp); other
// features add their operations to this class in files of their own.
class DatabaseService {
public:
    explicit DatabaseService(BackendClient& client);

    BackendClient& client() const { return *m_client; }

    // --- School (database_service_school.cpp)

    // The school row, or the default school record for that id when it cannot be read.
    QCoro::Task<School> fetchSchoolData(QString schoolId) const;
    // The school row; throws when it cannot be read (no row, a refused row, no connection).
    QCoro::Task<School> fetchSchoolDataStrict(QString schoolId) const;
    // The school's `active_schedule_version` (1 to 3); throws when the row cannot be read or holds another
    // value.
    QCoro::Task<int> fetchActiveScheduleVersion(QString schoolId) const;
    // The school's `active_schedule_version` as stored, whatever it holds (the print page maps it itself);
    // throws when the row cannot be read.
    QCoro::Task<Json> fetchActiveScheduleVersionValue(QString schoolId) const;
    // The school's `work_days` as stored; null when there is no such row. Throws when it cannot be read.
    QCoro::Task<Json> fetchWorkDaysValue(QString schoolId) const;
    // Writes the columns of `values` into the school row; false when no row was written (a row-level
    // rule filtered it out). Throws the failure.
    QCoro::Task<bool> updateSchoolRow(QString schoolId, Json values) const;
    // The school's stored report-style document; null when the row holds none or cannot be seen. Throws.
    QCoro::Task<Json> fetchReportStyle(QString schoolId) const;
    // The school's name; "" when the row cannot be seen. Throws.
    QCoro::Task<QString> fetchSchoolName(QString schoolId) const;
    // Uploads the bytes to the public bucket and yields the object's public address. Throws.
    QCoro::Task<QString> uploadPublicFile(QString bucket, QString objectPath, QByteArray bytes,
                                          QString contentType) const;

    // --- The owner's school (database_service_school.cpp)

    // The school a new owner starts with. An empty prefix leaves student_access_prefix out of the row, so
    // that the column keeps its default (none) rather than an empty text its check refuses.
    static Json defaultSchoolRow(const QString& ownerId, const QString& prefix = {});
    // The id of the school the account owns; "" when it owns none. Throws: a failed look-up is not "none".
    QCoro::Task<QString> findOwnerSchoolId(QString ownerId) const;
    // Inserts defaultSchoolRow(ownerId, prefix) and yields the new school's id. Throws the failure as it
    // is (a taken prefix or an owner who already has a school are conflicts the callers tell apart).
    QCoro::Task<QString> insertDefaultSchool(QString ownerId, QString prefix = {}) const;

    // --- The school's announcement (database_service_school.cpp)

    // The name of a class that has an active class account, "" when there is none. Throws.
    QCoro::Task<QString> fetchClassNameWithActiveAccount(QString schoolId) const;
    // The school's teacher rows (id only) in creation order. Throws.
    QCoro::Task<QList<Json>> fetchTeacherIdRows(QString schoolId) const;
    // The school's active student accounts (id, scope, class_id) in creation order. Throws.
    QCoro::Task<QList<Json>> fetchActiveStudentAccounts(QString schoolId) const;
    // The id and name rows of `table` ("teachers", "classes") of the school among `ids`; ids that cannot
    // name a row (not a UUID) are left out, as one would make the backend refuse the whole list. No
    // request when none is left. Throws.
    QCoro::Task<QList<Json>> fetchIdNameRows(QString table, QString schoolId, QStringList ids) const;
    // Calls the push-notification function with the request and yields its answer. Throws.
    QCoro::Task<Json> notifySubstitutionFcm(Json request) const;
    // Inserts one row into schedule_notification_logs. Throws.
    QCoro::Task<> insertScheduleNotificationLog(Json row) const;

    // --- Contact messages (database_service_contact.cpp). All throw their failures.

    // Newest first; with `unreadOnly` only those not yet read (the operator's inbox).
    QCoro::Task<QList<Json>> fetchContactMessages(bool unreadOnly) const;
    // The messages written from the address, newest first (the owner's own messages and their replies).
    QCoro::Task<QList<Json>> fetchContactMessagesFrom(QString userEmail) const;
    QCoro::Task<> insertContactMessage(QString userEmail, QString subject, QString message) const;
    QCoro::Task<> setContactMessageRead(QString messageId, bool isRead) const;
    // Writes `values` into the message and yields the stored row.
    QCoro::Task<Json> updateContactMessage(QString messageId, Json values) const;

    // --- Timetable slots (database_service_slots.cpp)

    // All slots of one school and version with `selectColumns` (embedding allowed), page by page
    // ordered by id so that no row is skipped or read twice between pages. Failures reach the caller.
    QCoro::Task<ScheduleSlotRows> _pagedSelectScheduleSlots(QString schoolId, int version, QString selectColumns,
                                                            int pageSize = 1000) const;
    // Inserts the rows into `schedule_slots` in requests of at most 400 rows, in order, each awaited
    // before the next. A failing request ends the operation; earlier batches stay.
    static QCoro::Task<> _insertScheduleSlotsBatch(BackendClient& client, ScheduleSlotRows rows);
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

    // Replaces the whole timetable of a version with `rows` (slot rows: lesson_id, day_index,
    // period_index, assigned_room_id, is_locked; other keys are ignored) in one transaction: a failure
    // leaves the previous slots in place. A stored slot whose lesson, day and period stay keeps its row and
    // id (cover and swap records point at it); only what changed is written. An empty list is refused
    // unless `allowEmpty`. Without a version it writes the school's active one, read strictly. Failures
    // are logged and rethrown.
    QCoro::Task<> saveManualChanges(QString schoolId, ScheduleSlotRows rows, bool allowEmpty,
                                    std::optional<int> scheduleVersion = std::nullopt) const;
    static const QString emptySaveRefusal;

    QCoro::Task<> insertSingleSlot(QString schoolId, QString lessonId, int dayIndex, int periodIndex,
                                   std::optional<QString> roomId, int scheduleVersion) const;
    // Deletes the lesson's slots at one cell, or all of them, in the given version (else the active
    // one, read strictly: nothing is deleted when it cannot be read). Failures are logged only.
    QCoro::Task<> deleteSlotAt(QString schoolId, QString lessonId, int dayIndex, int periodIndex,
                               std::optional<int> scheduleVersion = std::nullopt) const;
    QCoro::Task<> deleteSlot(QString schoolId, QString lessonId,
                             std::optional<int> scheduleVersion = std::nullopt) const;
    // Deletes the version's rows of each (lesson, day, period) cell in one transaction and answers how
    // many rows went. Nothing is sent for no cells. Failures are logged and rethrown.
    struct SlotCell {
        QString lessonId;
        int dayIndex = 0;
        int periodIndex = 0;
    };
    QCoro::Task<int> deleteSlotCells(QString schoolId, QList<SlotCell> cells, int scheduleVersion) const;
    // Sets is_locked on the version's rows of one (lesson, day, period) cell and yields the rows
    // written (none when the cell has no row). Failures are logged and rethrown.
    QCoro::Task<QList<Json>> setSlotLocked(QString schoolId, int scheduleVersion, QString lessonId, int dayIndex,
                                           int periodIndex, bool locked) const;

    // --- Lessons (database_service_lessons.cpp)

    // The version's lessons (else the active version's) in the backend's order. Empty on failure.
    QCoro::Task<QList<Lesson>> fetchAllLessons(QString schoolId,
                                               std::optional<int> scheduleVersion = std::nullopt) const;
    QCoro::Task<QList<Lesson>> fetchAllLessonsStrict(QString schoolId,
                                                     std::optional<int> scheduleVersion = std::nullopt) const;
    // The version's lessons ordered by display_order (rows without one last), or by created_at when
    // that read fails. Throws.
    QCoro::Task<QList<Lesson>> fetchLessonsInDisplayOrder(QString schoolId, int scheduleVersion) const;
    // teacher_id, periods_count, duration, partner_teacher_id and partner_lesson_indices of every
    // lesson of the school, all versions (the teachers' planned loads). Throws.
    QCoro::Task<QList<Json>> fetchLessonLoadRows(QString schoolId) const;

    // Inserts the lesson into the given version (else the active one, read strictly) one above the
    // version's highest display_order, and yields the stored row; null (logged) on failure.
    QCoro::Task<Json> addLesson(Lesson lesson, QString schoolId,
                                std::optional<int> scheduleVersion = std::nullopt) const;
    // The same; throws the failure, or when the backend gives no row back.
    QCoro::Task<Json> addLessonStrict(Lesson lesson, QString schoolId,
                                      std::optional<int> scheduleVersion = std::nullopt) const;
    // Writes the lesson row by id; false (logged) on failure.
    QCoro::Task<bool> updateLesson(Lesson lesson) const;
    // Deletes the lesson; its slots in every version go with it (cascading key). False (logged) on failure.
    QCoro::Task<bool> deleteLesson(QString lessonId, QString schoolId) const;

    // The row lessons are written with. partner_lesson_indices is always written, null included, so
    // that an edit can return a lesson to "the partner teaches every block".
    static Json _lessonRowForWrite(const Lesson& lesson);

    // --- Teachers (database_service_teachers.cpp)

    // The school's teachers ordered by display_order (rows without one last), or by created_at when
    // that read fails. Throws.
    QCoro::Task<QList<Teacher>> fetchTeacherRows(QString schoolId) const;
    // Inserts the row and yields the stored teacher. Throws.
    QCoro::Task<Teacher> insertTeacher(Json row) const;
    // Stores the school's new teacher and, under schedule version 2 or 3, the active version's override
    // holding its unavailable periods, in one transaction (insert_teacher); yields the stored teacher.
    // Throws (nothing stored).
    QCoro::Task<Teacher> insertTeacherWithOverride(QString schoolId, Json row) const;
    QCoro::Task<> updateTeacherRow(QString teacherId, Json values) const;
    // Writes `values` (the login columns: phone, login_pin, pin_hash) to the school's teacher. Throws,
    // RowNotChangedError when the school has no such teacher (deleted meanwhile).
    QCoro::Task<> updateTeacherCredentials(QString schoolId, QString teacherId, Json values) const;
    // The stored phone of each of the school's teachers that has one, as stored. Throws.
    QCoro::Task<QStringList> fetchTeacherPhones(QString schoolId) const;
    // Deletes the teacher, its lessons (all versions) with their slots and its availability rows, and
    // clears it from the lessons in which it is the partner teacher, in one transaction. Throws (nothing
    // changed), RowNotChangedError when the school has no such teacher.
    QCoro::Task<> deleteTeacherCascade(QString teacherId, QString schoolId) const;

    // Upserts the (school, teacher, version) override. Failures reach the caller.
    QCoro::Task<> upsertTeacherScheduleOverride(QString schoolId, QString teacherId, int version,
                                                Json unavailableSlots, bool isTimetableLocked) const;
    // Empty on failure.
    QCoro::Task<TeacherScheduleOverrides> fetchTeacherScheduleOverrides(QString schoolId, int version) const;
    QCoro::Task<TeacherScheduleOverrides> fetchTeacherScheduleOverridesStrict(QString schoolId, int version) const;

    // --- Subjects (database_service_subjects.cpp). `table` is "subjects" or "subjects_fixed".

    // Ordered by display_order, rows without one last; a school's when schoolId is given, else all.
    QCoro::Task<QList<SubjectModel>> fetchSubjectRows(QString table, std::optional<QString> schoolId) const;
    QCoro::Task<SubjectModel> insertSubject(QString table, Json row) const;
    // Clears the subject from teachers' main subject, deletes its lessons (every version) with their
    // slots, then the subject row, in one transaction of the school's (a catalogue subject, which nothing
    // can name, is one row). Throws (nothing changed), RowNotChangedError when there is no such subject.
    QCoro::Task<> deleteSubjectCascade(QString table, QString subjectId,
                                       std::optional<QString> schoolId = std::nullopt) const;

    // --- Classes and classrooms (database_service_classes.cpp)

    QCoro::Task<QList<ClassModel>> fetchClassRows(QString schoolId) const;
    QCoro::Task<ClassModel> insertClass(Json row) const;
    QCoro::Task<QList<ClassroomModel>> fetchClassroomRows(QString schoolId) const;
    QCoro::Task<ClassroomModel> insertClassroom(Json row) const;
    // Clears the classroom from the school's slots and lessons, then deletes it, in one transaction.
    // Throws (nothing changed), RowNotChangedError when the school has no such classroom.
    QCoro::Task<> deleteClassroomCascade(QString classroomId, QString schoolId) const;

    // --- Generated timetables (database_service_generation.cpp)

    // Replaces the version's timetable with the engine's slots in one transaction, keeping the rows
    // named in `lockedIds` when their lesson is still in the plan (none given: nothing is kept). A replaced
    // slot that the engine puts back at its lesson, day and period keeps its row and id. Refuses to leave a
    // non-empty version without slots unless `allowEmpty`. Failures are logged and rethrown.
    QCoro::Task<SaveScheduleStats> saveGeneratedSchedule(QString schoolId, QList<ScheduleSlot> engineSlots,
                                                         std::optional<QSet<QString>> lockedIds, int scheduleVersion,
                                                         bool allowEmpty = false) const;
    // Normalised lesson id to the number of distinct cells its rows hold in the version. Throws.
    QCoro::Task<QHash<QString, int>> fetchRawSlotCountsByLesson(QString schoolId, int scheduleVersion) const;

    // --- Study plan (database_service_plan.cpp)

    // The lesson's slots in the given version (else the school's active one, read strictly), as
    // (day_index, period_index) pairs sorted by day then period. Throws when the read fails.
    QCoro::Task<QList<QPair<int, int>>> fetchSlotsForLesson(QString schoolId, QString lessonId,
                                                           std::optional<int> scheduleVersion = std::nullopt) const;
    // One save of the lesson dialog in one transaction (save_plan_lessons): updates `kept` (by id; its
    // display order, version and required room type stay; its partner_lesson_indices stay as stored
    // when `keepStoredPartnerIndices`) and inserts `added` into the active version after its highest
    // display order, in list order. Yields the stored rows, the kept lesson first. Throws; nothing is
    // written then.
    QCoro::Task<QList<Lesson>> savePlanLessons(QString schoolId, std::optional<Lesson> kept, QList<Lesson> added,
                                               bool keepStoredPartnerIndices = false) const;

    // --- Substitutions (database_service_substitutions.cpp). None of these throws, except the `…Strict`
    // forms: a failure writes its diagnostic line and gives the neutral value (an empty list, set or map,
    // none or false).
    // Look-ups by many ids send them `in.(…)` in requests of at most substitutionIdsPerRequest ids.

    static constexpr int substitutionIdsPerRequest = 150;

    // Newest absence_date first; with a start and/or end day, only those days (both ends included).
    QCoro::Task<QList<TeacherAbsence>> fetchTeacherAbsences(QString schoolId, std::optional<QDate> startDate = std::nullopt,
                                                            std::optional<QDate> endDate = std::nullopt) const;
    // The new row's id; none when nothing was stored.
    QCoro::Task<std::optional<QString>> addTeacherAbsence(TeacherAbsence absence) const;
    QCoro::Task<bool> updateTeacherAbsence(TeacherAbsence absence) const;
    // Deletes the absence and, in the same transaction, cancels the assignments recorded for it.
    QCoro::Task<bool> deleteTeacherAbsence(QString absenceId) const;
    QCoro::Task<std::optional<TeacherAbsence>> fetchAbsenceById(QString absenceId) const;
    // Absence id (lower case) to absence, for the ids that exist.
    QCoro::Task<QHash<QString, TeacherAbsence>> fetchAbsencesByIds(QStringList absenceIds) const;

    // Newest created_at first.
    QCoro::Task<QList<SubstituteAssignment>> fetchSubstituteAssignments(QString schoolId) const;
    QCoro::Task<std::optional<QString>> addSubstituteAssignment(SubstituteAssignment assignment) const;
    QCoro::Task<bool> updateSubstituteAssignment(SubstituteAssignment assignment) const;
    QCoro::Task<bool> deleteSubstituteAssignment(QString assignmentId) const;

    // An assignment covers its slot on one date: its absence's date when it names one, else the local
    // day of its created_at. Only assignments that are not cancelled count.
    // Cell key "day_period" to the substitutes already taken in that cell on that date.
    QCoro::Task<QHash<QString, QSet<QString>>> fetchBusySubstitutesByCell(QString schoolId, QDate date) const;
    // The same, throwing when a read fails: the cover flow must not take a failed read for "nobody busy".
    QCoro::Task<QHash<QString, QSet<QString>>> fetchBusySubstitutesByCellStrict(QString schoolId, QDate date) const;
    QCoro::Task<QSet<QString>> fetchBusySubstituteTeachers(QString schoolId, int dayIndex, int periodIndex,
                                                           QDate date) const;
    static QString cellKey(int dayIndex, int periodIndex);

    // Newest swap_date first.
    QCoro::Task<QList<LessonSwap>> fetchLessonSwaps(QString schoolId) const;
    QCoro::Task<std::optional<QString>> addLessonSwap(LessonSwap swap) const;
    QCoro::Task<bool> updateLessonSwap(LessonSwap swap) const;
    QCoro::Task<bool> deleteLessonSwap(QString swapId) const;

    // One slot with its lesson and subject; none when it does not exist.
    QCoro::Task<std::optional<ScheduleSlotRow>> fetchSlotDetails(QString slotId) const;
    // Slot id (lower case) to slot with lesson and subject, for the ids that exist.
    QCoro::Task<QHash<QString, ScheduleSlotRow>> fetchSlotDetailsMany(QStringList slotIds) const;

    // The slot look-ups below search the school's active version, read strictly: when it cannot be read
    // they give their empty result rather than another version's slots.
    // Every slot of the active version, by day then period.
    QCoro::Task<ScheduleSlotRows> fetchAllScheduleSlots(QString schoolId) const;
    QCoro::Task<ScheduleSlotRows> fetchScheduleSlots(QString schoolId, int dayIndex, int periodIndex) const;
    // The slots of one day in any of the given periods (each cell's slots in one request).
    QCoro::Task<ScheduleSlotRows> fetchScheduleSlotsOfPeriods(QString schoolId, int dayIndex, QList<int> periods) const;
    // The same, throwing when a read fails (the active version's included).
    QCoro::Task<ScheduleSlotRows> fetchScheduleSlotsOfPeriodsStrict(QString schoolId, int dayIndex,
                                                                    QList<int> periods) const;

    // A slot of an absent teacher that still needs a substitute on a date, with the absence that frees it.
    struct SlotNeedingSubstitute {
        ScheduleSlotRow slot;
        TeacherAbsence absence;
    };
    // The date's confirmed absences, their teachers' slots of that weekday in the active version that
    // no assignment of that date covers; by absence, then lesson, then (period, id); each slot once, with
    // the first absence that frees it. The day is the place of the weekday among the work days.
    QCoro::Task<QList<SlotNeedingSubstitute>> fetchSlotsNeedingSubstituteWithAbsences(QString schoolId,
                                                                                     QDate date) const;
    // The same, throwing when a read fails (the school's row included) instead of answering "none".
    QCoro::Task<QList<SlotNeedingSubstitute>> fetchSlotsNeedingSubstituteStrict(QString schoolId, QDate date) const;
    QCoro::Task<ScheduleSlotRows> fetchSlotsNeedingSubstitute(QString schoolId, QDate date) const;
    // The ids of the school's department heads. Throws.
    QCoro::Task<QStringList> fetchDepartmentHeadIds(QString schoolId) const;
    // One teacher_notifications row per element of `rows`, in one insert. Throws.
    QCoro::Task<> insertTeacherNotifications(Json rows) const;
    // Card-grid orders in one transaction (set_display_orders): (id, display_order) pairs of one table of
    // the list screens; every row must be the school's (the fixed subjects: the operator's), else nothing
    // changes. Throws.
    QCoro::Task<> setDisplayOrders(QString table, QString schoolId, QList<QPair<QString, int>> orders) const;
    // The version's timetable slots and lessons, in one transaction. Throws, also for a version outside 1–3.
    QCoro::Task<> deleteAllLessonsAndSlotsForScheduleVersion(QString schoolId, int scheduleVersion) const;

    // --- School settings (database_service_school_settings.cpp)

    // Writes the settings keys of `settings` into the school row (anything else in it is ignored) and,
    // in the same transaction, keeps the timetable in step: the slots of every version whose work days
    // change follow their day by name (removed when it is no longer worked, moved to its new place
    // otherwise); with `cleanActiveVersion` the active version's slots beyond its days and periods go too.
    // Writes the removals' debug lines; failures are logged and rethrown.
    QCoro::Task<SchoolSettingsSaveResult> saveSchoolSettings(QString schoolId, Json settings,
                                                             bool cleanActiveVersion) const;

    // --- Copying a version (database_service_copy.cpp)

    // Replaces the target version's lessons, slots and teachers' availability with copies of the
    // source's, in one transaction (a failure leaves the target as it was). Slots keep their day by name;
    // those on a day the target does not work are left out. Throws; versions outside 1..3 or equal ones
    // are refused before anything is sent.
    QCoro::Task<CopyScheduleResult> copySchedule(QString schoolId, int sourceVersion, int targetVersion) const;

    // --- Timetable statistics (database_service_statistics.cpp). Never throw: failures are logged and
    // give null.

    // The newest stored statistics row of the version, or null (none, or a failure).
    QCoro::Task<Json> fetchLatestStatistics(QString schoolId, int scheduleVersion) const;
    // Reads the version's slots, the school's teachers and classes and the version's lessons afresh,
    // stores one statistics row and yields its id; null when anything fails (nothing is stored).
    QCoro::Task<std::optional<QString>> calculateAndSaveStatistics(QString schoolId, int scheduleVersion) const;
    // The fifteen computed columns, total_lessons to days_distribution, from the rows as read.
    static Json _calculateStatistics(const QList<Json>& classes, const QList<Json>& lessons,
                                     const QList<Json>& slotRows, const QList<Json>& teachers);

    // --- Timetable snapshots (database_service_snapshots.cpp). Never throw.

    // The school's snapshot rows, newest first; empty on failure.
    QCoro::Task<QList<Json>> fetchScheduleSnapshots(QString schoolId) const;
    // Copies the version's slot rows into a new snapshot; its id, or null on failure.
    QCoro::Task<std::optional<QString>> saveScheduleSnapshot(QString schoolId, int scheduleVersion, QString name,
                                                             std::optional<QString> description) const;
    // Puts the snapshot's slots back into the version it was taken from, in one transaction; false on
    // failure (the timetable is then unchanged). A slot the copy puts back unchanged keeps its row and id.
    QCoro::Task<bool> restoreScheduleSnapshot(QString snapshotId, QString schoolId) const;
    // True when the request succeeded, also when no row matched.
    QCoro::Task<bool> deleteScheduleSnapshot(QString snapshotId, QString schoolId) const;

    // Bulk edit: (lesson id, periods_count) pairs of the school's lessons in one transaction
    // (update_lessons_periods); nothing else of the lessons changes. Throws; nothing is written then.
    QCoro::Task<> updateLessonsPeriods(QString schoolId, QList<QPair<QString, int>> periods) const;

    // --- Rows by id, shared by the concerns above (database_service.cpp)

    // Both ask for the changed row back and throw RowNotChangedError when none comes: the backend answers
    // success when a row-level rule or a concurrent delete leaves nothing to change.
    QCoro::Task<> updateRowById(QString table, QString id, Json values) const;
    QCoro::Task<> deleteRowById(QString table, QString id) const;

    // null for null; otherwise the text form trimmed, and null when that is empty.
    static Json _dbUuidOrNull(const Json& value);
    static Json _dbUuidOrNull(const std::optional<QString>& value);

private:
    // The given version, or the school's active one read neutrally (version 1 when it cannot be read):
    // for reads that only display.
    QCoro::Task<int> _versionForRead(const QString& schoolId, std::optional<int> version) const;
    // The given version, or the school's active one read strictly: for writes and strict reads.
    QCoro::Task<int> _versionForWrite(const QString& schoolId, std::optional<int> version) const;
    // A read of `table` filtered by school, ordered by `orderColumn` ascending with nulls last.
    QCoro::Task<QList<Json>> _selectOrdered(const QString& table, const std::optional<QString>& schoolId,
                                            const QString& orderColumn,
                                            const QList<QPair<QString, int>>& extraEq = {}) const;
    QCoro::Task<Json> _insertReturningRow(const QString& table, const Json& row) const;

    BackendClient* m_client;
};

// A write by id that found no row it may change (gone, or another school's).
class RowNotChangedError : public std::runtime_error {
public:
    RowNotChangedError() : std::runtime_error("لم يُحفظ أي تغيير: السجل غير موجود أو لا تملك صلاحية تعديله") {}
};

// {key: value}, for the one- and two-column writes. Brace-initialised JSON objects inside coroutines
// miscompile with GCC 12 ("array used as initializer"), so coroutines build their rows with this.
Json rowOf(const char* key, Json value);
Json rowOf(const char* key1, Json value1, const char* key2, Json value2);

// Writes one diagnostic line ("Error …: " + the failure) to the debug log.
void logDiagnostic(const QString& line);
