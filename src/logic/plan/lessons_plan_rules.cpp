/*
 * Computes the plan screen's derived data from lists the caller has already read: a summary banner
 * that weighs weekly periods against the timetable's capacity, stable sorts by display order or by
 * teacher order, a teacher-name search, and the whole plan's new id order after a drag-and-drop.
 * The functions keep no state between calls. The only thing they share is the cached list of
 * weekday names, which the work-day count checks against.
 */
#include "logic/plan/lessons_plan_rules.h"

#include "data/models/names_by_id.h"
#include "utils/arabic_count.h"

#include <QHash>

#include <algorithm>
#include <tuple>

namespace plan {

namespace {

// Built once, on the first call. Only membership is checked, so the order of the names does not
// matter.
const QStringList& weekDays() {
    static const QStringList days{QStringLiteral("الأحد"),    QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                                  QStringLiteral("الأربعاء"), QStringLiteral("الخميس"),  QStringLiteral("الجمعة"),
                                  QStringLiteral("السبت")};
    return days;
}

// The first teacher carrying the id decides, and `query` must already be lower-cased. A missing
// id, or an id that no teacher carries, never matches.
bool nameMatches(const std::optional<QString>& id, const QString& query, const QList<Teacher>& teachers) {
    if (!id)
        return false;
    for (const Teacher& t : teachers)
        if (t.id == *id)
            return t.name.toLower().contains(query);
    return false;
}

}  // namespace

// The set drops duplicates and unknown names, so a list with one weekday written twice plus one
// unknown name counts 1. An empty or wholly unrecognised list falls back to 5.
int countArabicWorkDays(const QStringList& workDays) {
    QSet<QString> seen;
    for (const QString& d : workDays)
        if (weekDays().contains(d))
            seen.insert(d);
    return seen.isEmpty() ? 5 : int(seen.size());
}

bool namesOnlyDeletedClasses(const Lesson& lesson, const QSet<QString>& knownClassIds) {
    return Lesson::namesOnlyDeletedClasses(lesson.classIds, knownClassIds);
}

// Walks the lessons once. A line without classes is counted, but it stays in the sums, adding its
// periods to enginePeriods and nothing to classPeriods. With `knownClassIds`, a line whose classes
// are all gone skips both sums.
Summary summarize(const QList<Lesson>& lessons, int classCount, int workDaysCount, int periodsPerDay, int version,
                  const QSet<QString>* knownClassIds) {
    Summary s;
    s.planLines = int(lessons.size());
    for (const Lesson& l : lessons) {
        if (l.classIds.isEmpty())
            ++s.linesWithoutClasses;
        if (knownClassIds && namesOnlyDeletedClasses(l, *knownClassIds)) {
            ++s.linesOfDeletedClasses;
            continue;
        }
        // Counted once per line, however many classes the line names.
        s.enginePeriods += l.weeklyLessons;
        long long classes = l.classIds.size();
        // Without the known set, every listed id counts. With it, only ids still present count,
        // and an id listed twice counts twice. Example: a 4-period line over three classes, one of
        // them deleted, adds 8.
        if (knownClassIds)
            classes = std::count_if(l.classIds.begin(), l.classIds.end(),
                                    [&](const QString& id) { return knownClassIds->contains(id); });
        s.classPeriods += static_cast<long long>(l.weeklyLessons) * classes;
    }
    // Example: 10 classes × 5 days × 7 periods gives 350. The product is widened to long long
    // before multiplying.
    s.capacity = static_cast<long long>(classCount) * workDaysCount * periodsPerDay;
    // The banner turns amber when any line lacks classes, any line has lost all its classes, the
    // sums miss capacity, or the school has no class.
    s.amber = s.linesWithoutClasses > 0 || s.linesOfDeletedClasses > 0 || s.capacity != s.classPeriods || classCount < 1;
    if (s.linesOfDeletedClasses > 0)
        s.deletedClassesLine = QStringLiteral("⚠️ أسطر حُذفت كل فصولها: %1 — لا يوزّعها التوليد، فاحذفها أو اختر لها فصلاً.")
                                   .arg(arabiccount::count(s.linesOfDeletedClasses, arabiccount::line()));
    s.lines << QStringLiteral("ملخص الخطة — جدول ") + QString::number(version)
            << QStringLiteral("عدد سطور الخطة: %1  |  فترات يوزّعها المحرك (مجموع الحصص الأسبوعية): %2")
                   .arg(s.planLines)
                   .arg(s.enginePeriods)
            << QStringLiteral("من منظور الفصول (مجموع الحصص الأسبوعية × عدد الفصول لكل سطر): ") +
                   QString::number(s.classPeriods)
            << QStringLiteral("سعة الجدول المتوقعة: %1 (= %2 فصل × %3 يوم × %4 حصة)")
                   .arg(s.capacity)
                   .arg(classCount)
                   .arg(workDaysCount)
                   .arg(periodsPerDay);
    // At most one of these two warnings is set, and a missing-classes line wins. The capacity
    // warning also needs at least one class. The deleted-classes line above is set independently
    // of both.
    if (s.linesWithoutClasses > 0)
        s.missingClassesLine =
            QStringLiteral("⚠️ أسطر بدون فصول مربوطة: %1.").arg(arabiccount::count(s.linesWithoutClasses, arabiccount::line()));
    else if (classCount > 0 && s.capacity != s.classPeriods)
        s.capacityLine = QStringLiteral("⚠️ مجموع الفصول لا يساوي السعة — راجع الحصص الناقصة أو الزائدة في الخطة.");
    return s;
}

// Takes the list by value and sorts that copy. The id breaks ties between equal display orders.
QList<Lesson> sortedByDisplayOrder(QList<Lesson> lessons) {
    std::sort(lessons.begin(), lessons.end(), [](const Lesson& a, const Lesson& b) {
        return std::tie(a.displayOrder, a.id) < std::tie(b.displayOrder, b.id);
    });
    return lessons;
}

// A blank or all-space query matches every lesson.
bool matchesSearch(const Lesson& lesson, const QString& query, const QList<Teacher>& teachers) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    return nameMatches(lesson.teacherId, q, teachers) || nameMatches(lesson.partnerTeacherId, q, teachers);
}

// Example: planIds [a,b,c,d], payload [d,b], target a. moved is [d,b] and the rest is [a,c], so
// the result is [d,b,a,c]. Duplicate payload ids, and ids not both displayed and in the plan, are
// dropped.
QStringList reorderedPlan(const QStringList& planIds, const QStringList& displayedIds, const QStringList& payload,
                          const QString& targetId) {
    QStringList moved;
    for (const QString& id : payload)
        if (displayedIds.contains(id) && planIds.contains(id) && !moved.contains(id))
            moved << id;
    // Empty when nothing can move, when the target is itself among the moved ids, or when the
    // target is not in the plan.
    if (moved.isEmpty() || moved.contains(targetId) || !planIds.contains(targetId))
        return {};
    QStringList order = planIds;
    for (const QString& id : moved)
        order.removeAll(id);
    // The target's index is looked up after the moved ids are removed, so the block lands directly
    // before it in the shortened list.
    const qsizetype at = order.indexOf(targetId);
    for (qsizetype i = 0; i < moved.size(); ++i)
        order.insert(at + i, moved[i]);
    return order;
}

// The first teacher with a given id supplies its order. A teacher without a display order, an
// unknown teacher and a vacant line all get 999999 and sort last. Unnamed subjects and classes
// fall back to their ids as sort keys.
QList<Lesson> sortedByTeacherOrder(const QList<Lesson>& lessons, const QList<Teacher>& teachers,
                                   const QList<SubjectModel>& subjects, const QList<ClassModel>& classes) {
    QHash<QString, int> teacherOrder;
    for (const Teacher& t : teachers)
        if (t.displayOrder && !teacherOrder.contains(t.id))
            teacherOrder.insert(t.id, *t.displayOrder);
    const QHash<QString, QString> subjectName = namesById(subjects);
    const QHash<QString, QString> className = namesById(classes);
    struct Keyed {
        int teacher;
        QString subject;
        QString firstClass;
        Lesson lesson;
    };
    QList<Keyed> keyed;
    keyed.reserve(lessons.size());
    for (const Lesson& l : lessons) {
        const int order = l.teacherId ? teacherOrder.value(*l.teacherId, 999999) : 999999;
        const QString first = l.classIds.isEmpty() ? QString() : className.value(l.classIds.first(), l.classIds.first());
        keyed.append({order, subjectName.value(l.subjectId, l.subjectId), first, l});
    }
    // Text keys compare by character code, as the stored names were entered.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.teacher != b.teacher)
            return a.teacher < b.teacher;
        if (const int c = QString::compare(a.subject, b.subject, Qt::CaseSensitive); c != 0)
            return c < 0;
        return QString::compare(a.firstClass, b.firstClass, Qt::CaseSensitive) < 0;
    });
    QList<Lesson> out;
    out.reserve(keyed.size());
    for (Keyed& k : keyed)
        out.append(std::move(k.lesson));
    return out;
}

// The match is case-sensitive, so "delete" is refused.
bool isDeleteConfirmation(const QString& typed) {
    return typed.trimmed() == QLatin1String("DELETE");
}

}  // namespace plan
