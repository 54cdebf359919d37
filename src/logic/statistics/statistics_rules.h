#pragma once

#include "data/models/class_model.h"
#include "data/models/classroom_model.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"
#include "utils/json.h"

#include <QList>
#include <QPair>
#include <QString>

// What the statistics screen shows, from the stored documents and the current school lists; no widgets.
namespace statistics_rules {

// assigned ÷ total × 100, 0 when nothing is planned.
double placementRate(int totalLessons, int assignedLessons);
// Green from 90 % up, orange below.
bool isGoodRate(double rate);
// "87.5%".
QString rateText(double rate);

enum class LoadTone { Equal, Below, Above };
LoadTone loadTone(long long actual, long long target);

using Entry = QPair<QString, Json>;  // a document's key and its value

// The teachers' entries by display order (none: 999999; an id not in the list: 2000000), equal keys by
// the stored name (character codes).
QList<Entry> sortTeacherStatsEntries(const Json& teachersStats, const QList<Teacher>& teachers);
// The names of the teacher's subjects (its main subject first), none for an unknown teacher.
QStringList subjectNamesForTeacher(const QString& teacherId, const QList<Teacher>& teachers,
                                   const QList<SubjectModel>& subjects);
// The teacher's subject names joined with "، ", or "—".
QString subjectsLabelForTeacher(const QString& teacherId, const QList<Teacher>& teachers,
                                const QList<SubjectModel>& subjects);
// The classes' entries by the class's display order (an id not in the list: 9999).
QList<Entry> sortClassEntries(const Json& classesStats, const QList<ClassModel>& classes);
QString roomName(const QString& roomId, const QList<ClassroomModel>& classrooms);

// The labels of the distribution chips; the key is read as an integer (0 when it is not one).
QString periodLabel(const QString& key);
QString dayLabel(const QString& key);

// An integer member of a stored entry (`fallback` when missing or not a number).
long long intMember(const Json& entry, const char* key, long long fallback);
// A text member of a stored entry, "غير معروف" when null or missing.
QString nameMember(const Json& entry);

}  // namespace statistics_rules
