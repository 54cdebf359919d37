/*
 * Brings ids to one form for comparison. Entity ids are trimmed and lower-cased. Lesson ids are
 * also rebuilt into the hyphenated 8-4-4-4-12 layout when they hold exactly 32 hexadecimal digits.
 * The optional and char* overloads convert their input and forward to the QString overloads, so
 * all three spellings give the same result.
 */
#include "utils/schedule_entity_ids.h"

QString normalizeScheduleEntityId(const QString& value)
{
    return value.trimmed().toLower();
}

QString normalizeScheduleEntityId(const std::optional<QString>& value)
{
    // An absent value gives the empty text, the same result a blank one gives.
    return value ? normalizeScheduleEntityId(*value) : QString(QLatin1String(""));
}

QString normalizeScheduleEntityId(const char* value)
{
    return normalizeScheduleEntityId(QString::fromUtf8(value));
}

QString normalizeLessonIdForSchedule(const QString& value)
{
    QString s = value.trimmed();
    if (s.size() > 1 && s.startsWith(QLatin1Char('{')) && s.endsWith(QLatin1Char('}')))
        s = s.mid(1, s.size() - 2).trimmed();
    const QString t = s.toLower();

    QString hex;
    hex.reserve(32);
    // Characters outside 0-9 and a-f are skipped rather than rejected, so hyphens and braces do
    // not matter. For example, "ABCDEF01-2345-6789-ABCD-EF0123456789" lower-cases to 32 digits and
    // comes back as abcdef01-2345-6789-abcd-ef0123456789.
    for (QChar c : t) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))) {
            if (hex.size() == 32)
                return t;  // more than 32 digits: not a UUID
            hex.append(c);
        }
    }
    // Fewer than 32 digits also leaves the trimmed, lower-cased text as it is.
    if (hex.size() != 32)
        return t;
    return hex.left(8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4)
           + QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20);
}

QString normalizeLessonIdForSchedule(const std::optional<QString>& value)
{
    return value ? normalizeLessonIdForSchedule(*value) : QString(QLatin1String(""));
}

QString normalizeLessonIdForSchedule(const char* value)
{
    return normalizeLessonIdForSchedule(QString::fromUtf8(value));
}
