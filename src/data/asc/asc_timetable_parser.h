#pragma once

#include "data/asc/asc_timetable_models.h"

#include <QString>

// Reads the text of an aSc Timetables XML export (as decodeAscTimetableXmlBytes gives it) into its
// records. Elements that lack what a record needs are skipped silently; throws
// AscTimetableParseException when the text is not XML or its root is not `timetable`.
AscTimetableData parseAscTimetableXmlString(const QString& text);
