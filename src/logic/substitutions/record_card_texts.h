#pragma once

#include "data/models/class_model.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"
#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QString>

// Small texts and look-ups the cards and reports of the dated record tabs share.
namespace recordtexts {

// How ids are compared and cached: trimmed, lower case.
QString idKey(const QString& id);

// The teacher with that id; null when there is none.
const Teacher* teacherById(const QList<Teacher>& teachers, const QString& id);
// A teacher's specialization: the main subject, else the first legacy one, by name; "" when none. A
// subject that no longer exists is logged with `missingLogText` before its id.
QString specializationOf(const Teacher& teacher, const QList<SubjectModel>& subjects, const QString& missingLogText);

// The teacher's name; "غير معروف" when there is no teacher with that id.
QString teacherName(const QList<Teacher>& teachers, const QString& id);
// The specialization of the substitute with that id; "" when there is none.
QString substituteSpecialization(const QList<Teacher>& teachers, const QList<SubjectModel>& subjects, const QString& id);

// A slot row's teacher by name; `fallback` when the slot, its lesson's teacher_id or the teacher is missing.
QString slotTeacherName(const Json& slot, const QList<Teacher>& teachers, const QString& fallback);
// A slot row's subject name; "غير محدد" when it has none.
QString slotSubjectName(const Json& slot);
// A slot row's day and period: "<day> - الحصة <n>".
QString slotTimeText(const Json& slot, const QStringList& workDays);

}  // namespace recordtexts
