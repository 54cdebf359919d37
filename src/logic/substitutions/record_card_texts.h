#pragma once

#include "data/models/class_model.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"

#include <QHash>
#include <QList>
#include <QString>

// Small texts and look-ups the cards and reports of the dated record tabs share.
namespace recordtexts {

// How ids are compared and cached: trimmed, lower case.
QString idKey(const QString& id);

// The class names by id (the first of a repeated id).
QHash<QString, QString> classNamesById(const QList<ClassModel>& classes);
// The teacher with that id; null when there is none.
const Teacher* teacherById(const QList<Teacher>& teachers, const QString& id);
// A teacher's specialization: the main subject, else the first legacy one, by name; "" when none. A
// subject that no longer exists is logged with `missingLogText` before its id.
QString specializationOf(const Teacher& teacher, const QList<SubjectModel>& subjects, const QString& missingLogText);

}  // namespace recordtexts
