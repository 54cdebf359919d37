#pragma once

#include <QStringList>

// Sunday to Saturday in Arabic, the fixed week that day names and day indexes fall back to.
const QStringList& arabicWeekDays();

// Sunday to Thursday: the work days of a school that has chosen none.
const QStringList& defaultWorkDays();

// The work days as the timetable uses them (slot day_index is a place in this list): each of the seven
// Arabic weekday names once, in the given order, compared exactly; Sunday to Thursday when none is left.
QStringList normalizeWorkDays(const QStringList& workDays);
