#pragma once

#include "utils/json.h"

#include <QString>

// The schedule version whose print page opens, from the school's `active_schedule_version`: an integer
// 1 to 3 as it is (any other integer 1); a real number truncated toward zero and kept within 1..3;
// anything else 1.
int printScheduleVersionFrom(const Json& value);

// "<base>/PrintTimetableApp.aspx?schoolId=<id>&scheduleVersion=<version>", the id percent-encoded as a
// URI component (letters, digits and - _ . ! ~ * ' ( ) kept). Empty when no base address is set.
QString printTimetableUrl(const QString& baseUrl, const QString& schoolId, int version);
