#pragma once

#include "data/services/table_access.h"
#include "data/models/school.h"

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
    // The slots the write removes (days no longer worked and periods beyond the day), over all versions.
    int slotsRemoved() const {
        int n = periodsRemoved;
        for (const DayChange& d : days)
            n += d.removed;
        return n;
    }
};

// The school row and its settings, the owner's school, the announcement to the teacher app and the
// school's public files.
class SchoolRepository {
public:
    explicit SchoolRepository(BackendClient& client) : m_tables(client) {}

    // --- School

    // The school row, or the default school record for that id when it cannot be read.
    QCoro::Task<School> fetchSchoolData(QString schoolId) const;
    // The school row; throws when it cannot be read (no row, a refused row, no connection).
    QCoro::Task<School> fetchSchoolDataStrict(QString schoolId) const;
    // The school row as stored, every column as the backend gives it; throws when it cannot be read.
    QCoro::Task<Json> fetchSchoolRowStrict(QString schoolId) const;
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
    // Writes the report-style document `document` while the stored one is still `loaded` (what the screen
    // read; null for none) or already `document`: otherwise nothing is written and the answer holds the row as
    // stored (update_school_row). Throws the failure.
    QCoro::Task<CheckedRowWrite> updateReportStyleChecked(QString schoolId, Json loaded, Json document) const;
    // The school's name; "" when the row cannot be seen. Throws.
    QCoro::Task<QString> fetchSchoolName(QString schoolId) const;
    // Uploads the bytes to the public bucket and yields the object's public address. Throws.
    QCoro::Task<QString> uploadPublicFile(QString bucket, QString objectPath, QByteArray bytes,
                                          QString contentType) const;

    // --- The owner's school

    // The school a new owner starts with. An empty prefix leaves student_access_prefix out of the row, so
    // that the column keeps its default (none) rather than an empty text its check refuses.
    static Json defaultSchoolRow(const QString& ownerId, const QString& prefix = {});
    // The id of the school the account owns; "" when it owns none. Throws: a failed look-up is not "none".
    QCoro::Task<QString> findOwnerSchoolId(QString ownerId) const;
    // Inserts defaultSchoolRow(ownerId, prefix) and yields the new school's id; an owner who already has a
    // school keeps it, and its id is yielded. Throws the failure as it is (a taken prefix is a conflict the
    // callers draw again for).
    QCoro::Task<QString> insertDefaultSchool(QString ownerId, QString prefix = {}) const;

    // --- The school's announcement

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
    // Inserts one row into schedule_notification_logs, once however often it is sent. Throws.
    QCoro::Task<> insertScheduleNotificationLog(Json row) const;

    // --- School settings

    // Writes the settings keys of `settings` into the school row (anything else in it is ignored) and,
    // in the same transaction, keeps the timetable in step: the slots of every version whose work days
    // change follow their day by name (removed when it is no longer worked, moved to its new place
    // otherwise); with `cleanActiveVersion` the active version's slots beyond its days and periods go too.
    // Writes the removals' debug lines; failures are logged and rethrown.
    // `expected`: the row's columns as the writer loaded them; when another write changed one since,
    // nothing is written and BackendError::rowChangedCode is thrown, its details naming the columns (null:
    // no check, a write over what is stored chosen knowingly). `keepTimetable` (a version switch): no slot
    // is removed or moved, work days that would are refused (schoolWeekMovesSlotsCode, details "version,
    // count"). `dryRun`: nothing is written, the result says what the write would do.
    QCoro::Task<SchoolSettingsSaveResult> saveSchoolSettings(QString schoolId, Json settings, bool cleanActiveVersion,
                                                             Json expected = nullptr, bool keepTimetable = false,
                                                             bool dryRun = false) const;
    static inline const QString schoolWeekMovesSlotsCode = QStringLiteral("PT422");

private:
    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
