/*
 * Builds the Arabic texts that the substitution screens share: weekday names, day and period
 * captions, lines of class names, and status and absence words. Slot rows are read through the
 * json helpers. A missing or non-numeric index reads as 0 and a missing class list as none, so a
 * label is still produced. Day indexes are places in normalizeWorkDays' list, so a slot's
 * day_index and dayIndexOfDate count days the same way.
 */
#include "utils/substitution_labels.h"

#include "utils/week_days.h"

namespace substitutionlabels {

namespace {

// An integer is taken first. A non-integer number such as 2.7 is read as a double and truncated to
// 2. Anything that is not a number gives 0.
int indexOf(const Json& slot, const char* key) {
    const Json& value = json::member(slot, key);
    if (const auto whole = json::intOf(value))
        return static_cast<int>(*whole);
    if (value.is_number())
        return static_cast<int>(value.get<double>());  // truncated, as the rows are read elsewhere
    return 0;
}

}  // namespace

QString weekdayName(const QDate& date) {
    // The list starts on Monday to match QDate::dayOfWeek, unlike arabicWeekDays, which starts on
    // Sunday. The names must be spelled exactly as in that list, because dayIndexOfDate compares
    // them as text.
    static const QStringList names{QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"), QStringLiteral("الأربعاء"),
                                   QStringLiteral("الخميس"),  QStringLiteral("الجمعة"),  QStringLiteral("السبت"),
                                   QStringLiteral("الأحد")};
    const int day = date.dayOfWeek();  // 1 = Monday … 7 = Sunday
    // An invalid date has dayOfWeek 0 and so gets the empty name, which matches no work day.
    return day >= 1 && day <= 7 ? names.at(day - 1) : QString();
}

std::optional<int> dayIndexOfDate(const QDate& date, const QStringList& workDays) {
    // Slots number their days over the normalised list, whatever repeats or stray names the stored one has.
    const qsizetype place = normalizeWorkDays(workDays).indexOf(weekdayName(date));
    if (place < 0)
        return std::nullopt;
    return static_cast<int>(place);
}

int slotDayIndex(const Json& slot) {
    return indexOf(slot, "day_index");
}

int slotPeriodIndex(const Json& slot) {
    return indexOf(slot, "period_index");
}

QString dayLabel(int dayIndex, const QStringList& workDays) {
    if (dayIndex >= 0 && dayIndex < workDays.size())
        return workDays.at(dayIndex);
    // Widened before adding 1 so that INT_MAX cannot overflow. Index 6 with five work days gives
    // "يوم 7", and -1 gives "يوم 0".
    return QStringLiteral("يوم ") + QString::number(static_cast<long long>(dayIndex) + 1);
}

QString periodLabel(int periodIndex) {
    // Widened for the same reason; period index 3 gives "الحصة 4".
    return QStringLiteral("الحصة ") + QString::number(static_cast<long long>(periodIndex) + 1);
}

QStringList slotClassIds(const Json& slot) {
    QStringList ids;
    const Json& list = json::member(json::member(slot, "lesson"), "class_ids");
    if (!list.is_array())
        return ids;
    for (const Json& id : list)
        ids << json::textOf(id).value_or(QString());
    return ids;
}

QStringList knownClassNames(const QStringList& classIds, const QHash<QString, QString>& namesById) {
    QStringList names;
    for (const QString& id : classIds)
        if (const QString name = namesById.value(id); !name.isEmpty())
            names << name;
    return names;
}

QString classNamesLine(const QStringList& classIds, const QHash<QString, QString>& namesById, ClassLine form) {
    if (form == ClassLine::Card) {
        const QStringList names = knownClassNames(classIds, namesById);
        return names.isEmpty() ? QStringLiteral("غير محدد") : names.join(QStringLiteral(", "));
    }
    QStringList names;
    // Empty ids, such as the non-text entries from slotClassIds, are skipped, and a known id shows
    // its name.
    for (const QString& id : classIds)
        if (!id.isEmpty())
            names << namesById.value(id, id);
    return names.isEmpty() ? QStringLiteral("—") : names.join(QStringLiteral("، "));
}

QString notificationSlotLabel(const Json& slot, const QHash<QString, QString>& classNames, const QStringList& workDays) {
    // A null or non-object slot gives the unavailable text instead of a label built from defaults.
    if (!slot.is_object())
        return QStringLiteral("غير متاح");
    const Json& subject = json::member(json::member(slot, "lesson"), "subject");
    const QString subjectName = json::textOf(json::member(subject, "name")).value_or(QStringLiteral("—"));
    // Example: day_index 1 and period_index 3, with work days starting on Sunday, give Monday -
    // الحصة 4 - subject - classes.
    return dayLabel(slotDayIndex(slot), workDays) + QStringLiteral(" - الحصة ") +
           QString::number(static_cast<long long>(slotPeriodIndex(slot)) + 1) + QStringLiteral(" - ") + subjectName +
           QStringLiteral(" - ") + classNamesLine(slotClassIds(slot), classNames, ClassLine::Notification);
}

QString statusText(const QString& status) {
    if (status == QLatin1String("planned"))
        return QStringLiteral("مخطط");
    if (status == QLatin1String("confirmed"))
        return QStringLiteral("مؤكد");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("ملغي");
    // Unknown statuses are shown raw here, whereas statusReportText turns them into the planned
    // word.
    return status;
}

QString statusReportText(const QString& status) {
    if (status == QLatin1String("confirmed"))
        return QStringLiteral("مؤكد");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("ملغي");
    return QStringLiteral("مخطط");
}

QString absenceTypeText(const QString& absenceType) {
    return absenceType == QLatin1String("full") ? QStringLiteral("كامل") : QStringLiteral("جزئي");
}

}  // namespace substitutionlabels
