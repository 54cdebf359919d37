/*
 * Builds the data behind the class-by-subject matrix and its bulk-edit list: an index from class
 * and subject to a lesson's position, with weekly totals per class, the teachers a picker offers,
 * the rounding of weekly periods into blocks, and the filtered, sorted bulk rows. LessonIndex is
 * filled once from a lesson list and is only read afterwards.
 */
#include "logic/plan/plan_matrix_rules.h"

#include "data/models/names_by_id.h"

#include <algorithm>
#include <cmath>

namespace matrix {

// A class listed twice in one lesson counts once. The first lesson for a class and subject keeps
// the cell, and later ones only add to the class total. Example: lessons 0 and 2, with 3 and 2
// weekly periods, give a total of 5 and cell 0.
LessonIndex::LessonIndex(const QList<Lesson>& lessons) {
    for (int i = 0; i < lessons.size(); ++i) {
        const Lesson& l = lessons.at(i);
        QSet<QString> counted;
        for (const QString& c : l.classIds) {
            if (counted.contains(c))
                continue;
            counted.insert(c);
            m_totals[c] += l.weeklyLessons;
            QHash<QString, int>& row = m_cells[c];
            if (!row.contains(l.subjectId))
                row.insert(l.subjectId, i);
        }
    }
}

// -1 when the class or the subject has no lesson.
int LessonIndex::lessonAt(const QString& classId, const QString& subjectId) const {
    const auto row = m_cells.constFind(classId);
    if (row == m_cells.cend())
        return -1;
    return row->value(subjectId, -1);
}

// The chosen main teacher is kept even when it does not teach the subject. A teacher matches
// through either its single subject id or its list.
QList<Teacher> eligibleTeachers(const QList<Teacher>& teachers, const QString& subjectId, bool showAll,
                                const std::optional<QString>& chosenMain) {
    QList<Teacher> out;
    for (const Teacher& t : teachers)
        if (showAll || (chosenMain && t.id == *chosenMain) || t.subjectsId == subjectId ||
            t.subjectIds.contains(subjectId))
            out.append(t);
    return out;
}

// Example: weekly 5 at duration 2 gives 2.5, rounded to 3. A duration of zero or below acts as 1,
// and the clamp turns weekly 0 into 1 block.
int blocksForWeekly(int weekly, int duration) {
    const double blocks = std::round(double(weekly) / std::max(1, duration));  // std::round: halves away from zero
    return std::clamp(static_cast<int>(blocks), 1, 99);
}

// Lessons without a teacher give no row. Each non-empty class id gives one row, and a lesson with
// no classes gives a single row with an empty class. The search tests the subject, teacher and
// class names.
QList<BulkRow> bulkRows(const QList<Lesson>& lessons, const QList<Teacher>& teachers,
                        const QList<SubjectModel>& subjects, const QList<ClassModel>& classes, const QString& search) {
    QHash<QString, const Teacher*> teacherById;
    for (const Teacher& t : teachers)
        if (!teacherById.contains(t.id))
            teacherById.insert(t.id, &t);
    const QHash<QString, QString> subjectName = namesById(subjects);
    const QHash<QString, QString> className = namesById(classes);
    const QString q = search.trimmed().toLower();
    struct Keyed {
        int order;
        BulkRow row;
    };
    QList<Keyed> keyed;
    for (int i = 0; i < lessons.size(); ++i) {
        const Lesson& l = lessons.at(i);
        if (!l.teacherId)
            continue;
        const Teacher* teacher = teacherById.value(*l.teacherId, nullptr);
        QStringList classIds;
        for (const QString& c : l.classIds)
            if (!c.isEmpty())
                classIds << c;
        if (l.classIds.isEmpty())
            classIds << QString();
        for (const QString& c : classIds) {
            // The row keeps the lesson's index into `lessons`. Unknown subjects and classes get
            // empty names, not their ids.
            BulkRow row{i, c, subjectName.value(l.subjectId), teacher ? teacher->name : QString(), className.value(c)};
            if (!q.isEmpty() && !row.subjectName.toLower().contains(q) && !row.teacherName.toLower().contains(q) &&
                !row.className.toLower().contains(q))
                continue;
            keyed.append({teacher && teacher->displayOrder ? *teacher->displayOrder : 999999, row});
        }
    }
    // The sort is stable, and names compare case-sensitively.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.order != b.order)
            return a.order < b.order;
        if (const int c = QString::compare(a.row.subjectName, b.row.subjectName); c != 0)
            return c < 0;
        return QString::compare(a.row.className, b.row.className) < 0;
    });
    QList<BulkRow> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed)
        out.append(k.row);
    return out;
}

}  // namespace matrix
