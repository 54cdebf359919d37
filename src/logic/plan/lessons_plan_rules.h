#pragma once

#include "data/models/class_model.h"
#include "data/models/lesson.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The study plan's rules without widgets: the summary banner, the search, the drop reorder, the
// reorder by teacher order and the typed confirmation of deleting the whole plan.
namespace plan {

// The number of distinct Arabic weekday names among the work days; 5 when there is none.
int countArabicWorkDays(const QStringList& workDays);

struct Summary {
    int planLines = 0;
    int linesWithoutClasses = 0;
    int linesOfDeletedClasses = 0;  // every class the line names is gone: the generation leaves it out
    long long enginePeriods = 0;  // sum of weekly periods
    long long classPeriods = 0;   // sum of weekly periods × class count
    long long capacity = 0;       // classes × days × periods
    bool amber = false;           // something to check: the banner is amber, else green
    QStringList lines;            // the banner's lines, top to bottom
    std::optional<QString> missingClassesLine;  // red
    std::optional<QString> capacityLine;        // orange
    std::optional<QString> deletedClassesLine;  // the lines of deleted classes
};
// With `knownClassIds` (the school's classes), a line whose classes are all gone is counted apart and
// left out of the periods, as the generation leaves it out; a class id that is gone counts for nothing.
Summary summarize(const QList<Lesson>& lessons, int classCount, int workDaysCount, int periodsPerDay, int version,
                  const QSet<QString>* knownClassIds = nullptr);

// The lesson names classes and every one of them is gone (deleted since it was planned).
bool namesOnlyDeletedClasses(const Lesson& lesson, const QSet<QString>& knownClassIds);

// The lessons sorted by display order; ties by id so that every refresh shows the same order.
QList<Lesson> sortedByDisplayOrder(QList<Lesson> lessons);

// The teacher's name, failing that the partner's, contains the trimmed, lower-cased query.
bool matchesSearch(const Lesson& lesson, const QString& query, const QList<Teacher>& teachers);

// The whole plan's new order after dropping `payload` on `targetId`: `planIds` is the last list in
// display order less the deleted ids; only payload ids among `displayedIds` move (in payload order),
// right before the target; every other lesson keeps its place relative to the others. Empty when
// nothing moves.
QStringList reorderedPlan(const QStringList& planIds, const QStringList& displayedIds, const QStringList& payload,
                          const QString& targetId);

// The lessons sorted by teacher display order (vacant, unknown or unordered teachers last), then subject
// name, then first class name.
QList<Lesson> sortedByTeacherOrder(const QList<Lesson>& lessons, const QList<Teacher>& teachers,
                                   const QList<SubjectModel>& subjects, const QList<ClassModel>& classes);

// The typed confirmation of deleting the whole plan: "DELETE", white space around it allowed.
bool isDeleteConfirmation(const QString& typed);

}  // namespace plan
