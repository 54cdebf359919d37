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

// The subjects (the school's and the operator's catalogue), classes and classrooms.
class ResourcesRepository : public TableAccess {
public:
    using TableAccess::TableAccess;

    // --- Subjects. `table` is "subjects" or "subjects_fixed".

    // Ordered by display_order, rows without one last; a school's when schoolId is given, else all.
    QCoro::Task<QList<SubjectModel>> fetchSubjectRows(QString table, std::optional<QString> schoolId) const;
    QCoro::Task<SubjectModel> insertSubject(QString table, Json row) const;
    // Clears the subject from teachers' main subject, deletes its lessons (every version) with their
    // slots, then the subject row, in one transaction of the school's (a catalogue subject, which nothing
    // can name, is one row). Throws (nothing changed), RowNotChangedError when there is no such subject.
    QCoro::Task<> deleteSubjectCascade(QString table, QString subjectId,
                                       std::optional<QString> schoolId = std::nullopt) const;

    // --- Classes and classrooms

    QCoro::Task<QList<ClassModel>> fetchClassRows(QString schoolId) const;
    QCoro::Task<ClassModel> insertClass(Json row) const;
    QCoro::Task<QList<ClassroomModel>> fetchClassroomRows(QString schoolId) const;
    QCoro::Task<ClassroomModel> insertClassroom(Json row) const;
    // Clears the classroom from the school's slots and lessons, then deletes it, in one transaction.
    // Throws (nothing changed), RowNotChangedError when the school has no such classroom.
    QCoro::Task<> deleteClassroomCascade(QString classroomId, QString schoolId) const;
};
