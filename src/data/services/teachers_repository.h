#pragma once

#include "data/services/table_access.h"
#include "data/models/teacher.h"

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

// A teacher's availability for schedule version 2 or 3.
struct TeacherScheduleOverride {
    Json unavailableSlots = nullptr;  // as stored: the unavailable-slots document, possibly null
    bool isTimetableLocked = false;

    bool operator==(const TeacherScheduleOverride&) const = default;
};
// Teacher id to that teacher's override.
using TeacherScheduleOverrides = QMap<QString, TeacherScheduleOverride>;
// Teacher id to that teacher's override.

// The teachers and their availability per schedule version.
class TeachersRepository {
public:
    explicit TeachersRepository(BackendClient& client) : m_tables(client) {}

    // --- Teachers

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
    // The school's teacher row as stored, its unavailable_slots and is_timetable_locked those of `version`
    // (under 2 and 3 the override's: none is no periods, unlocked); null when the school holds no such
    // teacher. Throws.
    QCoro::Task<Json> fetchTeacherRowStrict(QString schoolId, QString teacherId, int version) const;
    // Writes the teacher's fields of `values` under `version` while those of `expected` are still stored as
    // read (update_teacher_fields; see TableAccess::updateRowChecked). Throws the failure.
    QCoro::Task<CheckedRowWrite> updateTeacherFields(QString schoolId, QString teacherId, int version, Json expected,
                                                     Json values) const;
    // The teachers' order, (teacher id, display_order) pairs of the school's teachers, in one transaction;
    // every teacher must be the school's, else nothing changes. Throws.
    QCoro::Task<> setTeacherDisplayOrders(QString schoolId, QList<QPair<QString, int>> orders) const;
    // Writes `values` (the login columns: phone, login_pin; the server makes pin_hash from what the row
    // then holds) to the school's teacher. Throws,
    // RowNotChangedError when the school has no such teacher (deleted meanwhile).
    QCoro::Task<> updateTeacherCredentials(QString schoolId, QString teacherId, Json values) const;
    // The same write while each column of `loaded` still holds what the screen read (or already the value
    // written): throws StaleRowError naming the columns another machine changed (nothing written then),
    // RowNotChangedError when the teacher is gone.
    QCoro::Task<> updateTeacherCredentialsChecked(QString teacherId, Json values, Json loaded) const;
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

private:
    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
