#pragma once

#include "data/models/ordered_map.h"
#include "data/models/teacher.h"
#include "data/services/lessons_repository.h"
#include "data/services/school_repository.h"
#include "data/services/teachers_repository.h"
#include "logic/providers/provider.h"
#include "logic/access/teacher_credentials.h"

#include <QHash>
#include <QList>

#include <stdexcept>

// The teachers of one school for every screen: the list in display order, each teacher's unavailable
// slots and timetable lock as they apply to the school's active schedule version, and each teacher's
// planned weekly load. The one place where teachers are added, edited, deleted and reordered, and
// where phone numbers are kept unique. It reads the active version through `school` and the planned
// loads through `lessons`.
class TeachersProvider : public SchoolProvider {
    Q_OBJECT
public:
    TeachersProvider(const TeachersRepository& teachers, const SchoolRepository& school,
                     const LessonsRepository& lessons, QObject* parent = nullptr);

    // Screens may reorder the list in place before saveOrder().
    QList<Teacher>& teachers() { return m_teachers; }
    const QList<Teacher>& teachers() const { return m_teachers; }
    const QHash<QString, int>& quotas() const { return m_quotas; }
    // The planned weekly periods of the teacher from the last load; 0 for a teacher without lessons.
    int getTeacherQuota(const QString& teacherId) const { return m_quotas.value(teacherId, 0); }

    // Loads the school's teachers; a load already running for the school is awaited instead. Never
    // fails: failures are logged and the list keeps what it held.
    QCoro::Task<> fetchTeachers(QString schoolId);
    // The same, but throws when a step failed (the overrides of version 2 or 3 included), for callers
    // that write what they read.
    QCoro::Task<> fetchTeachersStrict(QString schoolId);

    QCoro::Task<> addTeacher(Teacher teacher, QString schoolId);
    QCoro::Task<> updateTeacher(Teacher teacher, QString schoolId);
    // A teacher as stored now, with the availability of the school's active schedule version: the record,
    // the row it was read from (what checked writes expect) and that version. Throws, RowNotChangedError
    // when the school no longer holds the teacher.
    struct StoredTeacher {
        Teacher teacher;
        Json row;
        int version = 1;
    };
    QCoro::Task<StoredTeacher> fetchStoredTeacher(QString schoolId, QString teacherId);
    // Writes the teacher's fields of `values` while those of `expected` are still stored as read, under
    // `version` (none: the active one, read strictly). Written: the list takes the stored record and
    // notifies. Changed elsewhere: nothing is written, the answer says which fields. Throws the failure (a
    // number another teacher holds as the duplicate's text), RowNotChangedError for a teacher gone.
    QCoro::Task<CheckedRowWrite> updateTeacherFields(QString schoolId, QString teacherId, Json expected, Json values,
                                                     std::optional<int> version = std::nullopt);
    // The record as another write has just stored it (a timetable editor's lock, which stores the
    // teacher's unavailable periods with the slots it deletes): the list takes it and notifies.
    void takeStoredTeacher(Teacher teacher) { _mirrorUpdate(std::move(teacher)); }
    QCoro::Task<> deleteTeacher(QString teacherId, QString schoolId);
    // Stores each teacher's position as its display_order in one transaction; throws when it cannot.
    QCoro::Task<> saveOrder();
    // Writes the given orders in one transaction, sorts the list by display order; true when written.
    QCoro::Task<bool> updateDisplayOrders(OrderedMap<QString, int> orders);

    // The phone checks, shared with the login-number operations.
    // Throws when another loaded teacher (not `skipTeacherId`) has the same normalised phone; phones
    // that normalise to fewer than 9 digits are never compared.
    void _assertPhoneUniqueInMemory(const std::optional<QString>& phone,
                                    const std::optional<QString>& skipTeacherId) const;
    static bool _isUniqueViolation(const std::exception& error);
    static bool _isUniqueViolation(std::exception_ptr error);
    static std::runtime_error _phoneDuplicateException();

    // --- Teacher-app credentials (teacher_credentials.cpp). Each works on the loaded teachers of the
    // school, writes one row at a time, fails with the Arabic text the screen shows and notifies.
    // A new six-digit PIN for one teacher with a valid login number; yields it.
    QCoro::Task<QString> generateRandomLoginPinForTeacher(QString schoolId, QString teacherId);
    // A new PIN for every teacher with a valid login number; the others are skipped by name.
    QCoro::Task<BulkPinGenerationResult> bulkGenerateRandomPins(QString schoolId);
    // Random 12-digit login numbers no teacher of the school holds: for every teacher, or only for those
    // without a valid number. A six-digit PIN's hash follows the new number.
    QCoro::Task<BulkPhoneGenerationResult> bulkAssignRandom12DigitPhones(QString schoolId, bool replaceAll);
    // Sets the number as typed (digits kept; nothing clears it and the PIN with it).
    QCoro::Task<> updateTeacherPhone(QString schoolId, QString teacherId, QString typed);
    // The digits' source; the secure system source unless a test gives its own.
    void setCredentialDigitSource(CredentialDigitSource source);

    // Teacher id to planned periods from lesson rows (teacher_id, periods_count, duration,
    // partner_teacher_id, partner_lesson_indices).
    static QHash<QString, int> computeQuotas(const QList<Json>& lessonRows);

protected:
    void _clearLists() override;
    LoadPolicy _loadPolicy() const override { return {.failureLine = "Error fetching teachers: "}; }
    QCoro::Task<ListsRead> _readLists(QString schoolId, bool strict, std::shared_ptr<LoadRun> run) override;

private:
    void _mirrorUpdate(Teacher teacher);

    Teacher* _loadedTeacher(const QString& teacherId);
    // Updates the teacher's row of the school; a duplicate number and a row no longer there fail.
    QCoro::Task<> _writeCredentials(QString schoolId, QString teacherId, Json values);

    TeachersRepository m_teacherRows;
    SchoolRepository m_school;
    LessonsRepository m_lessons;
    QList<Teacher> m_teachers;
    QHash<QString, int> m_quotas;
    CredentialDigitSource m_digits = systemCredentialDigitSource();
};
