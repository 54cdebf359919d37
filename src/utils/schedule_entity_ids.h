#pragma once

#include <QString>

#include <optional>

// Ids of teachers, classes, subjects, rooms and lessons arrive from rows, maps and engine slots in
// different spellings; these give the one form in which they are compared. A null QString reads as
// null.

// Trimmed and lower case; null or blank gives "".
QString normalizeScheduleEntityId(const QString& value);
QString normalizeScheduleEntityId(const std::optional<QString>& value);
QString normalizeScheduleEntityId(const char* value);

// As above, and a UUID written with braces, without hyphens or in upper case takes its hyphenated
// lower-case form; other ids are only trimmed and lower-cased.
QString normalizeLessonIdForSchedule(const QString& value);
QString normalizeLessonIdForSchedule(const std::optional<QString>& value);
QString normalizeLessonIdForSchedule(const char* value);
