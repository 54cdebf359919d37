#include "data/asc/asc_timetable_models.h"

#include <utility>

AscTimetableParseException::AscTimetableParseException(QString message)
    : m_message(std::move(message))
    , m_what(toString().toStdString())
{
}

QString AscTimetableParseException::toString() const
{
    return QStringLiteral("AscTimetableParseException: ") + m_message;
}
