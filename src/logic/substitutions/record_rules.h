#pragma once

#include "data/models/class_model.h"
#include "data/models/subject_model.h"
#include "data/models/substitution_records.h"
#include "data/models/teacher.h"
#include "utils/json.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Which records the dated record tabs (absences, cover, swaps) list, who may cover a slot, and the rows of
// their daily reports.
namespace recordrules {

// --- Absences

// The absences listed for the range: both ends inclusive, by calendar day; unset ends are open.
QList<TeacherAbsence> listedAbsences(const QList<TeacherAbsence>& absences, std::optional<QDate> start,
                                     std::optional<QDate> end);
// Teachers with a confirmed absence held for that day.
QSet<QString> unavailableTeacherIds(const QList<TeacherAbsence>& absences, std::optional<QDate> day);
// An absent teacher's specialization: the main subject, else the first legacy one, by name; "" when none.
QString absentTeacherSubject(const Teacher& teacher, const QList<SubjectModel>& subjects);
// One row of the absences report.
Json absenceReportRow(const TeacherAbsence& absence, const QList<Teacher>& teachers,
                      const QList<SubjectModel>& subjects, const QDate& reportDate);
// The absences report of `reportDate`: a row for each absence of that day, in the held order.
Json absenceReportRows(const QList<TeacherAbsence>& absences, const QList<Teacher>& teachers,
                       const QList<SubjectModel>& subjects, const QDate& reportDate);

// --- Cover

// The absence's date when the assignment names one that exists (`absences` keyed by lower-case id),
// else the local day of created_at.
QDate coverDisplayDate(const SubstituteAssignment& assignment, const QHash<QString, TeacherAbsence>& absences);
// One row of the cover report (slot null when it no longer exists).
Json coverReportRow(const SubstituteAssignment& assignment, const Json& slot, const QList<Teacher>& teachers,
                    const QList<SubjectModel>& subjects, const QList<ClassModel>& classes, const QStringList& workDays,
                    const QDate& displayDate);

// Teachers with a confirmed absence on `day` that holds them from that period (a full day, or a partial
// absence naming it).
QSet<QString> absentInPeriod(const QList<TeacherAbsence>& absences, const QDate& day, int dayIndex, int periodIndex);

// The teachers who may cover `slot` (a slot row with its lesson), in the given order: not the slot's own
// teacher, no teacher or partner of a lesson in its cell (`cellSlots`, each with its lesson), no substitute
// already taken in that cell (`busySubstitutes`), no teacher absent in that period (`absent`,
// absentInPeriod). Nothing else counts. An id that is not text offers every given teacher but the absent,
// and writes its diagnostic line.
QList<Teacher> teachersWhoMayCover(const Json& slot, const QList<Teacher>& teachers, const QList<Json>& cellSlots,
                                   const QSet<QString>& busySubstitutes, const QSet<QString>& absent);

// --- Swaps

// The swaps of that day, all of them without one.
QList<LessonSwap> listedSwaps(const QList<LessonSwap>& swaps, std::optional<QDate> day);
// The swaps a report of `day` holds: those whose date, as the local day written in the rows, is that day.
QList<LessonSwap> reportedSwaps(const QList<LessonSwap>& swaps, const QDate& day);
// One row of the swaps report (a slot null when it no longer exists).
Json swapReportRow(const LessonSwap& swap, const Json& firstSlot, const Json& secondSlot, const QList<Teacher>& teachers,
                   const QList<ClassModel>& classes, const QStringList& workDays);

}  // namespace recordrules
