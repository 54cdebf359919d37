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

    // --- Study plan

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

    // The version's timetable slots and lessons, in one transaction. Throws, also for a version outside 1–3.
    QCoro::Task<> deleteAllLessonsAndSlotsForScheduleVersion(QString schoolId, int scheduleVersion) const;

    // Bulk edit: (lesson id, periods_count) pairs of the school's lessons in one transaction
    // (update_lessons_periods); nothing else of the lessons changes. Throws; nothing is written then.
    QCoro::Task<> updateLessonsPeriods(QString schoolId, QList<QPair<QString, int>> periods) const;

private:
    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
