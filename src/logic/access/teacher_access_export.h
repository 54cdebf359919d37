#pragma once

#include "data/models/subject_model.h"
#include "data/models/teacher.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Subject id to subject name over the loaded subjects.
QHash<QString, QString> subjectNameMap(const QList<SubjectModel>& subjects);

// The teacher's specialisation: the loaded name of its main subject; none when it has no main subject
// or the subject is not among the loaded ones.
std::optional<QString> teacherSpecialisation(const Teacher& teacher, const QHash<QString, QString>& subjectNames);

// True when the teacher's number normalises to at least 9 digits: a PIN can be issued for it.
bool hasValidLoginNumber(const Teacher& teacher);

// The access spreadsheet: one sheet "المعلمين" with the headings الاسم, رقم الهاتف, التخصص, رمز الدخول
// and one text row per teacher in order. The specialisation falls back to the subject id the teacher
// holds, then to "—". Throws std::runtime_error when the workbook cannot be written.
QByteArray buildTeachersAccessWorkbook(const QList<Teacher>& teachers, const QList<SubjectModel>& subjects);
