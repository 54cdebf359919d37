#pragma once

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

#include <optional>

// A placed period that a save of the study plan takes off the timetable, or would.
struct PlanSlotRemoval {
    QString slotId;
    QString lessonId;
    int scheduleVersion = 1;
    int dayIndex = 0;
    int periodIndex = 0;
    QString dayName;           // the day by the version's work days
    bool clash = false;        // a class or teacher the lesson newly books has another lesson there; else a surplus period
    QString className;         // a clash of a class: that class, at the clashing period itself
    QString teacherName;       // a clash of a teacher (the new teacher or partner): that teacher, likewise
    QString otherSubjectName;  // a clash: the other lesson's subject
    QString subjectName;       // the lesson's subject and classes
    QString classNames;
    bool locked = false;       // a slot lock: the user fixed this period there

    static PlanSlotRemoval fromJson(const Json& row);
};

// A column of a lesson that another machine changed since the screen loaded it.
struct LessonFieldConflict {
    QString lessonId;
    QString field;  // the column: periods_count, teacher_id, class_ids, …
    Json loaded;    // as the screen loaded it
    Json stored;    // as stored now
    Json wanted;    // what the save writes
    QString subjectName;  // the bulk edit's: which lesson
    QString classNames;
};

// What a save of the study plan did, or why it wrote nothing.
struct PlanSaveAnswer {
    enum class Status { Saved, Stale, Confirm };
    Status status = Status::Saved;
    QList<Lesson> lessons;                  // Saved: the stored rows, the kept lesson first
    QList<LessonFieldConflict> conflicts;   // Stale
    QList<PlanSlotRemoval> removals;        // Confirm: what it would take off; Saved: what it took off
};

// The edit of a stored lesson: the columns that differ from the lesson as loaded, with their loaded values.
struct LessonChange {
    QString id;
    Json changes = Json::object();
    Json loaded = Json::object();  // null: written over whatever is stored
    bool isEmpty() const { return changes.empty(); }
};

// One lesson's new weekly blocks in a bulk edit, with the blocks the screen showed.
struct PeriodsChange {
    QString lessonId;
    int periodsCount = 1;
    std::optional<int> loadedPeriodsCount;
};

// The lessons of the study plan.
class LessonsRepository {
public:
    explicit LessonsRepository(BackendClient& client) : m_tables(client) {}

    // --- Lessons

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
    // version's highest display_order, and yields the stored row; null (logged) on failure. A lesson with
    // an id is stored under that id (a second insert of it is refused with 23505 on the key).
    QCoro::Task<Json> addLesson(Lesson lesson, QString schoolId,
                                std::optional<int> scheduleVersion = std::nullopt) const;
    // The same; throws the failure, or when the backend gives no row back.
    QCoro::Task<Json> addLessonStrict(Lesson lesson, QString schoolId,
                                      std::optional<int> scheduleVersion = std::nullopt) const;
    // Writes the lesson row by id; false (logged) on failure.
    QCoro::Task<bool> updateLesson(Lesson lesson) const;
    // The same, throwing the failure (RowNotChangedError when the school has no such lesson).
    QCoro::Task<> updateLessonStrict(Lesson lesson) const;
    // Deletes the lesson with its slots in one transaction under the school's lock. False (logged) on
    // failure.
    QCoro::Task<bool> deleteLesson(QString lessonId, QString schoolId) const;
    // The same, throwing the failure (RowNotChangedError when the school has no such lesson).
    QCoro::Task<> deleteLessonStrict(QString lessonId, QString schoolId) const;
    // The plan's order, (lesson id, display_order) pairs of the school's lessons, in one transaction; every
    // lesson must be the school's, else nothing changes. Throws.
    QCoro::Task<> setLessonDisplayOrders(QString schoolId, QList<QPair<QString, int>> orders) const;

    // The row lessons are written with. partner_lesson_indices is always written, null included, so
    // that an edit can return a lesson to "the partner teaches every block".
    static Json _lessonRowForWrite(const Lesson& lesson);
    // The columns an edit from `loaded` to `edited` writes (of those _lessonRowForWrite holds, less the
    // display order, version and required room type, which an edit keeps as stored; less the partner
    // blocks with `keepStoredPartnerIndices`), against their loaded values.
    static LessonChange changeOf(const Lesson& loaded, const Lesson& edited, bool keepStoredPartnerIndices = false);
    // Every column of `lesson` an edit may write, written over whatever is stored.
    static LessonChange overwriteOf(const Lesson& lesson, bool keepStoredPartnerIndices = false);

    // --- Study plan

    // The lesson's slots in the given version (else the school's active one, read strictly), as
    // (day_index, period_index) pairs sorted by day then period. Throws when the read fails.
    QCoro::Task<QList<QPair<int, int>>> fetchSlotsForLesson(QString schoolId, QString lessonId,
                                                           std::optional<int> scheduleVersion = std::nullopt) const;
    // One save of the lesson dialog, quick assignment or bulk edit, in one transaction (save_plan_lessons):
    // updates `kept` (by id) with the columns it changes against the lesson as the screen loaded it, and
    // inserts `added` into the active version after its highest display order, in list order. Nothing is
    // written when another machine changed one of those columns since (Stale), or when the save would take
    // placed periods off the timetable other than `agreedRemovals` (Confirm: the removals, for the screen to
    // ask and send again with them); none agrees to nothing, so that a save that would take periods off is
    // always Confirm first. Throws; nothing is written then.
    QCoro::Task<PlanSaveAnswer> savePlanLessons(QString schoolId, std::optional<LessonChange> kept, QList<Lesson> added,
                                                std::optional<QStringList> agreedRemovals = std::nullopt) const;

    // The version's timetable slots and lessons, in one transaction. Throws, also for a version outside 1–3.
    QCoro::Task<> deleteAllLessonsAndSlotsForScheduleVersion(QString schoolId, int scheduleVersion) const;

    // Bulk edit: new periods_count of the school's lessons, each against the count the screen showed, in one
    // transaction (update_lessons_periods); nothing else of the lessons changes. Stale and Confirm as for
    // savePlanLessons: a lowered count takes the lesson's surplus placed periods off. Throws; nothing is
    // written then.
    QCoro::Task<PlanSaveAnswer> updateLessonsPeriods(QString schoolId, QList<PeriodsChange> periods,
                                                     std::optional<QStringList> agreedRemovals = std::nullopt) const;

private:
    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
