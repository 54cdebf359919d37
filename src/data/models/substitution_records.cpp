#include "data/models/substitution_records.h"

#include "data/models/row_fields.h"

#include <QRegularExpression>

using namespace rowfields;

namespace recorddates {

namespace {

QDateTime parseIso(QString text) {
    text = text.trimmed();
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        return day.isValid() ? QDateTime(day, QTime(0, 0)) : QDateTime();
    }
    // PostgreSQL's forms: a blank instead of "T", and offsets as "+03" without minutes.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    static const QRegularExpression shortOffset(QStringLiteral("([+-]\\d\\d)$"));
    text.replace(shortOffset, QStringLiteral("\\1:00"));
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return moment;
    // With an offset or "Z" the moment is shown in local time; without one it already is local.
    return moment.timeSpec() == Qt::LocalTime ? moment : moment.toLocalTime();
}

}  // namespace

QDateTime readDateTime(const Json& row, const char* key) {
    const Json& value = json::member(row, key);
    if (value.is_null())
        return QDateTime::currentDateTime();
    const std::optional<QString> text = json::textOf(value);
    const QDateTime moment = text ? parseIso(*text) : QDateTime();
    if (!moment.isValid())
        refuse(key, "an ISO-8601 date");
    return moment;
}

QString dayText(const QDate& day) {
    // Qt::ISODate always writes Western digits, whatever the locale.
    return day.toString(Qt::ISODate);
}

QString dayText(const QDateTime& moment) {
    return dayText(moment.toLocalTime().date());
}

}  // namespace recorddates

namespace {

QString idText(const Json& row, const char* key) {
    return textForm(row, key).value_or(QString());
}

QList<AffectedPeriod> readAffectedPeriods(const Json& row) {
    const Json& value = json::member(row, "affected_periods");
    QList<AffectedPeriod> periods;
    if (value.is_null())
        return periods;
    if (!value.is_array())
        refuse("affected_periods", "a list of periods");
    for (const Json& element : value) {
        if (!element.is_object())
            refuse("affected_periods", "a list of periods");
        AffectedPeriod period;
        for (auto it = element.begin(); it != element.end(); ++it)
            period.insert(QString::fromStdString(it.key()), toInt(it.value(), "affected_periods"));
        periods.append(period);
    }
    return periods;
}

Json affectedPeriodsJson(const QList<AffectedPeriod>& periods) {
    Json list = Json::array();
    for (const AffectedPeriod& period : periods) {
        Json element = Json::object();
        // day_index before period_index, as the rows are written elsewhere; other keys after them.
        for (const char* key : {"day_index", "period_index"})
            if (period.contains(QLatin1String(key)))
                element[key] = period.value(QLatin1String(key));
        for (auto it = period.begin(); it != period.end(); ++it)
            if (!element.contains(it.key().toStdString()))
                element[it.key().toStdString()] = it.value();
        list.push_back(std::move(element));
    }
    return list;
}

void putId(Json& row, const QString& id) {
    if (!id.isEmpty())
        row["id"] = id.toStdString();
}

template <class Record>
Record copied(const Record& record, std::optional<QString> newId, std::optional<QString> newStatus) {
    Record copy = record;
    if (newId)
        copy.id = std::move(*newId);
    if (newStatus)
        copy.status = std::move(*newStatus);
    return copy;
}

}  // namespace

// --- TeacherAbsence

TeacherAbsence TeacherAbsence::fromJson(const Json& row) {
    requireObject(row, "teacher absence");
    TeacherAbsence a;
    a.id = idText(row, "id");
    a.schoolId = idText(row, "school_id");
    a.teacherId = idText(row, "teacher_id");
    a.absenceDate = recorddates::readDateTime(row, "absence_date");
    a.absenceType = textOr(row, "absence_type", QStringLiteral("full"));
    a.affectedPeriods = readAffectedPeriods(row);
    a.reason = optionalText(row, "reason");
    a.status = textOr(row, "status", recordstatus::planned);
    a.createdAt = recorddates::readDateTime(row, "created_at");
    a.updatedAt = recorddates::readDateTime(row, "updated_at");
    return a;
}

Json TeacherAbsence::toJson() const {
    Json row = Json::object();
    putId(row, id);
    row["school_id"] = schoolId.toStdString();
    row["teacher_id"] = teacherId.toStdString();
    row["absence_date"] = recorddates::dayText(absenceDate).toStdString();
    row["absence_type"] = absenceType.toStdString();
    row["affected_periods"] = affectedPeriodsJson(affectedPeriods);
    row["reason"] = textOrNull(reason);
    row["status"] = status.toStdString();
    return row;
}

TeacherAbsence TeacherAbsence::copyWith(std::optional<QString> newId, std::optional<QString> newStatus) const {
    return copied(*this, std::move(newId), std::move(newStatus));
}

// --- SubstituteAssignment

SubstituteAssignment SubstituteAssignment::fromJson(const Json& row) {
    requireObject(row, "substitute assignment");
    SubstituteAssignment s;
    s.id = idText(row, "id");
    s.schoolId = idText(row, "school_id");
    s.absenceId = textForm(row, "absence_id");
    s.originalTeacherId = idText(row, "original_teacher_id");
    s.substituteTeacherId = idText(row, "substitute_teacher_id");
    s.slotId = idText(row, "slot_id");
    s.status = textOr(row, "status", recordstatus::planned);
    s.notes = optionalText(row, "notes");
    s.createdAt = recorddates::readDateTime(row, "created_at");
    s.updatedAt = recorddates::readDateTime(row, "updated_at");
    return s;
}

Json SubstituteAssignment::toJson() const {
    Json row = Json::object();
    putId(row, id);
    row["school_id"] = schoolId.toStdString();
    if (absenceId)
        row["absence_id"] = absenceId->toStdString();
    row["original_teacher_id"] = originalTeacherId.toStdString();
    row["substitute_teacher_id"] = substituteTeacherId.toStdString();
    row["slot_id"] = slotId.toStdString();
    row["status"] = status.toStdString();
    row["notes"] = textOrNull(notes);
    return row;
}

SubstituteAssignment SubstituteAssignment::copyWith(std::optional<QString> newId,
                                                    std::optional<QString> newStatus) const {
    return copied(*this, std::move(newId), std::move(newStatus));
}

// --- LessonSwap

LessonSwap LessonSwap::fromJson(const Json& row) {
    requireObject(row, "lesson swap");
    LessonSwap s;
    s.id = idText(row, "id");
    s.schoolId = idText(row, "school_id");
    s.firstSlotId = idText(row, "first_slot_id");
    s.secondSlotId = idText(row, "second_slot_id");
    s.swapDate = recorddates::readDateTime(row, "swap_date");
    s.reason = optionalText(row, "reason");
    s.status = textOr(row, "status", recordstatus::planned);
    s.createdAt = recorddates::readDateTime(row, "created_at");
    s.updatedAt = recorddates::readDateTime(row, "updated_at");
    return s;
}

Json LessonSwap::toJson() const {
    Json row = Json::object();
    putId(row, id);
    row["school_id"] = schoolId.toStdString();
    row["first_slot_id"] = firstSlotId.toStdString();
    row["second_slot_id"] = secondSlotId.toStdString();
    row["swap_date"] = recorddates::dayText(swapDate).toStdString();
    row["reason"] = textOrNull(reason);
    row["status"] = status.toStdString();
    return row;
}

LessonSwap LessonSwap::copyWith(std::optional<QString> newId, std::optional<QString> newStatus) const {
    return copied(*this, std::move(newId), std::move(newStatus));
}
