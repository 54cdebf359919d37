/*
 * Holds the fixed Arabic week and derives the school's work days from it. normalizeWorkDays turns
 * a stored day list into the list whose places slot day indexes refer to.
 */
#include "utils/week_days.h"

const QStringList& arabicWeekDays()
{
    static const QStringList days{
        QStringLiteral("الأحد"),    QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
        QStringLiteral("الأربعاء"), QStringLiteral("الخميس"),  QStringLiteral("الجمعة"),
        QStringLiteral("السبت"),
    };
    return days;
}

const QStringList& defaultWorkDays()
{
    // The first five days of the Sunday-first week.
    static const QStringList days = arabicWeekDays().mid(0, 5);
    return days;
}

QStringList normalizeWorkDays(const QStringList& workDays)
{
    QStringList days;
    // The input's order is kept, not the week's. Example: [Monday, Monday, Friday, unknown] gives
    // [Monday, Friday].
    for (const QString& day : workDays)
        if (arabicWeekDays().contains(day) && !days.contains(day))
            days.append(day);
    if (days.isEmpty())
        days = defaultWorkDays();
    return days;
}
