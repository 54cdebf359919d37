#pragma once

#include "data/models/class_model.h"
#include "data/models/lesson.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The matrix, quick assignment and bulk edit rules without widgets.
namespace matrix {

// The (class, subject) → first lesson lookup and the class totals, built once per load.
class LessonIndex {
public:
    LessonIndex() = default;
    explicit LessonIndex(const QList<Lesson>& lessons);

    // The first lesson in the loaded order that teaches the subject to the class; -1 when none.
    int lessonAt(const QString& classId, const QString& subjectId) const;
    // Weekly periods of every lesson taught to the class, whatever its subject.
    long long classTotal(const QString& classId) const { return m_totals.value(classId, 0); }

private:
    QHash<QString, QHash<QString, int>> m_cells;  // class id → subject id → lesson index
    QHash<QString, long long> m_totals;
};

// The teachers quick assignment offers: every one with the switch on; else the chosen main teacher and
// those whose main subject or legacy list is the subject. In the given order.
QList<Teacher> eligibleTeachers(const QList<Teacher>& teachers, const QString& subjectId, bool showAll,
                                const std::optional<QString>& chosenMain);

// Blocks per week for a new weekly count at a duration: rounded half away from zero, 1 to 99; a stored
// duration below 1 counts as 1.
int blocksForWeekly(int weekly, int duration);

struct BulkRow {
    int lesson;  // index into the given lessons
    QString classId;
    QString subjectName, teacherName, className;  // as found ("" when not found)
};
// One row per lesson and class (a lesson without classes: one row with no class), vacant lessons left
// out, filtered by the trimmed lower-case search over subject, teacher and class names, ordered by
// teacher display order (999999 unknown or unordered), subject name, class name.
QList<BulkRow> bulkRows(const QList<Lesson>& lessons, const QList<Teacher>& teachers,
                        const QList<SubjectModel>& subjects, const QList<ClassModel>& classes, const QString& search);

}  // namespace matrix
