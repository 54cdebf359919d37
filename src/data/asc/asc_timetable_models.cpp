#include "data/asc/asc_timetable_models.h"

#include <utility>

AscTimetableParseException::AscTimetableParseException(QString lead, QString detail)
    : m_lead(std::move(lead))
    , m_detail(std::move(detail))
    , m_message(m_lead + m_detail)
    , m_what(toString().toStdString())
{
}

QString AscTimetableParseException::toString() const
{
    return QStringLiteral("AscTimetableParseException: ") + m_message;
}
