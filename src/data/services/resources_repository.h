#pragma once

#include "data/services/table_access.h"
#include "data/models/class_model.h"
#include "data/models/classroom_model.h"
#include "data/models/subject_model.h"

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

// Which list of subjects an operation works on.
enum class SubjectList {
    School,     // the school's own subjects
    Catalogue,  // the operator's catalogue of fixed subjects, shared by every school
};

// The subjects (the school's and the operator's catalogue), classes and classrooms.
//
// The writes by id and the order writes throw their failures; a write by id that finds no row it may
// change (deleted meanwhile, another school's) throws RowNotChangedError.
class ResourcesRepository {
public:
    explicit ResourcesRepository(BackendClient& client) : m_tables(client) {}

    // --- Subjects

    // Ordered by display_order, rows without one last; a school's when schoolId is given, else all.
    QCoro::Task<QList<SubjectModel>> fetchSubjectRows(SubjectList list, std::optional<QString> schoolId) const;
    QCoro::Task<SubjectModel> insertSubject(SubjectList list, Json row) const;
    // With `loaded` (the subject as the screen loaded it) only the name or colour that differs from it is
    // written, and only while the stored one is still the loaded one (else StaleRowError, nothing written).
    QCoro::Task<> updateSubjectNameAndColor(SubjectList list, QString subjectId, QString name, QString color,
                                            std::optional<SubjectModel> loaded = std::nullopt) const;
    // Without an address the subject's picture is cleared.
    QCoro::Task<> updateSubjectImage(SubjectList list, QString subjectId, std::optional<QString> imageUrl) const;
    // (subject id, display_order) pairs of the list in one transaction: the school's subjects (the
    // catalogue's, the operator's, with an empty school id); else nothing changes.
    QCoro::Task<> setSubjectDisplayOrders(SubjectList list, QString schoolId, QList<QPair<QString, int>> orders) const;
    // Clears the subject from teachers' main subject, deletes its lessons (every version) with their
    // slots, then the subject row, in one transaction of the school's (a catalogue subject, which nothing
    // can name, is one row). Throws (nothing changed), RowNotChangedError when there is no such subject.
    QCoro::Task<> deleteSubjectCascade(SubjectList list, QString subjectId,
                                       std::optional<QString> schoolId = std::nullopt) const;

    // --- Classes and classrooms

    QCoro::Task<QList<ClassModel>> fetchClassRows(QString schoolId) const;
    QCoro::Task<ClassModel> insertClass(Json row) const;
    // With the value the screen loaded, each of these writes only while the stored one is still that value
    // (else StaleRowError, nothing written): another machine's change since is never written over unsaid.
    QCoro::Task<> updateClassName(QString classId, QString name, std::optional<QString> loadedName = std::nullopt) const;
    // Deletes the class row (the lessons keep its id in their class lists).
    QCoro::Task<> deleteClass(QString classId) const;
    // What deleting a class leaves behind, in every version: the lessons that name it, those of them that name
    // no other class of the school (taught to nobody once it goes: the generation leaves them out) and the
    // periods of those placed in the timetable.
    struct ClassUse {
        int lessons = 0;
        int lessonsLeftWithoutClass = 0;
        int placedPeriodsLeftWithoutClass = 0;
    };
    // Throws.
    QCoro::Task<ClassUse> countClassUse(QString schoolId, QString classId) const;
    QCoro::Task<> setClassDisplayOrders(QString schoolId, QList<QPair<QString, int>> orders) const;
    QCoro::Task<QList<ClassroomModel>> fetchClassroomRows(QString schoolId) const;
    QCoro::Task<ClassroomModel> insertClassroom(Json row) const;
    QCoro::Task<> updateClassroomName(QString classroomId, QString name,
                                      std::optional<QString> loadedName = std::nullopt) const;
    QCoro::Task<> updateClassroomMaxConcurrentLessons(QString classroomId, int maxConcurrentLessons,
                                                      std::optional<int> loadedMax = std::nullopt) const;
    QCoro::Task<> setClassroomDisplayOrders(QString schoolId, QList<QPair<QString, int>> orders) const;
    // Clears the classroom from the school's slots and lessons, then deletes it, in one transaction.
    // Throws (nothing changed), RowNotChangedError when the school has no such classroom.
    QCoro::Task<> deleteClassroomCascade(QString classroomId, QString schoolId) const;

private:
    TableAccess m_tables;  // the client and the table operations; table and column names stay in here
};
