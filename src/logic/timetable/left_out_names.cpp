#include "logic/timetable/left_out_names.h"

#include "logic/timetable/master_timetable_state.h"

#include <QHash>

#include <algorithm>
#include <tuple>

namespace leftoutnames {

QString lessonLabel(const QString& subject, const QString& teacher, const QStringList& classes,
                    const std::function<QString(const QString&)>& shownName) {
    const auto shown = [&](const QString& name) { return shownName ? shownName(name) : name; };
    QStringList parts{shown(subject)};
    if (!teacher.isEmpty())
        parts << shown(teacher);
    QStringList classNames;
    for (const QString& c : classes)
        classNames << shown(c);
    if (!classNames.isEmpty())
        parts << MasterTimetableState::bracketedNames(classNames);
    return parts.join(QStringLiteral(" - "));
}

QStringList periodNames(const QList<LessonCell>& cells, const QStringList& days,
                        const std::function<QString(const QString& lessonId)>& label) {
    QStringList lessons;
    QHash<QString, QStringList> places;
    QList<LessonCell> inWeekOrder = cells;
    std::stable_sort(inWeekOrder.begin(), inWeekOrder.end(), [](const LessonCell& a, const LessonCell& b) {
        return std::tie(a.day, a.period) < std::tie(b.day, b.period);
    });
    for (const LessonCell& cell : std::as_const(inWeekOrder)) {
        if (!places.contains(cell.lessonId))
            lessons << cell.lessonId;
        places[cell.lessonId] << QStringLiteral("%1 الحصة %2").arg(days.value(cell.day), QString::number(cell.period + 1));
    }
    QStringList names;
    for (const QString& lessonId : std::as_const(lessons))
        names << label(lessonId) + QStringLiteral(" (") + places.value(lessonId).join(QStringLiteral("، ")) +
                     QLatin1Char(')');
    return names;
}

}  // namespace leftoutnames
