#pragma once

#include "utils/json.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The texts that every substitution tab, report and notification shares.
namespace substitutionlabels {

// The Arabic weekday name of a date ("الأحد" … "السبت").
QString weekdayName(const QDate& date);
// The place of the date's weekday among the school's work days as the timetable numbers them (the stored
// list normalised: repeats and unknown names dropped, the default week when none is left); none when it is
// no work day.
std::optional<int> dayIndexOfDate(const QDate& date, const QStringList& workDays);

// A slot row's day_index and period_index as integers (a missing or unreadable value: 0).
int slotDayIndex(const Json& slot);
int slotPeriodIndex(const Json& slot);

// The work day at that place, else "يوم " and the index + 1 (also for a negative index).
QString dayLabel(int dayIndex, const QStringList& workDays);
// "الحصة " and the index + 1.
QString periodLabel(int periodIndex);

// A slot row's lesson class_ids as texts (a missing list: none).
QStringList slotClassIds(const Json& slot);

enum class ClassLine {
    Notification,  // an unknown id stays as it is; joined by "، "; "—" when none
    Card,          // unknown ids and empty names are left out; joined by ", "; "غير محدد" when none
};
QString classNamesLine(const QStringList& classIds, const QHash<QString, QString>& namesById, ClassLine form);
// The names of the classes that have one, in the ids' order (unknown ids and empty names left out).
QStringList knownClassNames(const QStringList& classIds, const QHash<QString, QString>& namesById);

// One line for a teacher's notification: day - الحصة n - subject - classes; "غير متاح" without a slot.
QString notificationSlotLabel(const Json& slot, const QHash<QString, QString>& classNames, const QStringList& workDays);

// Record status as a card shows it: "مخطط", "مؤكد", "ملغي", any other value as stored.
QString statusText(const QString& status);
// Record status as a daily report writes it: "مؤكد", "ملغي", and "مخطط" for any other value.
QString statusReportText(const QString& status);

// "كامل" for "full", "جزئي" for anything else.
QString absenceTypeText(const QString& absenceType);

}  // namespace substitutionlabels
