/*
 * Reads and writes the three substitution records. readRecord and writeRecord handle the shared
 * columns and call a lambda for each record's own columns. readDateTime turns ISO-8601 text,
 * including PostgreSQL's forms, into local date-times, and dayText writes date columns as local
 * days. copied backs each copyWith, and newRecordId gives a fresh id.
 */
#include "data/models/substitution_records.h"

#include <QUuid>

#include "data/models/row_fields.h"

#include <QRegularExpression>

using namespace rowfields;

namespace recorddates {

namespace {

// Exactly ten characters is read as a bare date at local midnight. Anything unparsable gives an
// invalid QDateTime, which readDateTime refuses.
QDateTime parseIso(QString text) {
    text = text.trimmed();
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        return day.isValid() ? QDateTime(day, QTime(0, 0)) : QDateTime();
    }
    // PostgreSQL's forms: a blank instead of "T", and offsets as "+03" without minutes.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    // Anchored at the end, so only a final two-digit offset such as "+03" widens to "+03:00". A
    // full "+03:00" ends in ":00" and is left alone.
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
    // A null or missing timestamp reads as the moment of reading, not as an error.
    if (value.is_null())
        return QDateTime::currentDateTime();
    const std::optional<QString> text = json::textOf(value);
    // A non-text value gives an invalid moment and so throws like unparsable text.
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
    // Made local first, so in a zone three hours ahead of UTC, a moment at 22:00 UTC is written as
    // the next local day.
    return dayText(moment.toLocalTime().date());
}

}  // namespace recorddates

namespace {

QString idText(const Json& row, const char* key) {
    return textForm(row, key).value_or(QString());
}

// Null gives no periods. A non-list, a non-object element, or a value toInt rejects throws. For
// example, {"day_index": 2, "period_index": 4} becomes a two-entry map.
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
        // QMap keeps its keys sorted, so the two index keys are put first explicitly and the
        // remaining keys follow in the map's order.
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
    // An empty id leaves the column out, so the row of a record without an id carries no `id`.
    if (!id.isEmpty())
        row["id"] = id.toStdString();
}

// Reads the columns every record has (id, school_id, status and the two timestamps) around those of its
// own, which `readOwn` reads, in that order; `what` names the record in the error of a row that is no object.
template <class Record, class ReadOwn>
Record readRecord(const Json& row, const char* what, ReadOwn readOwn) {
    // Columns are read in a fixed order, and refuse throws at the first bad one, so the order
    // decides which column an error names.
    requireObject(row, what);
    Record record;
    record.id = idText(row, "id");
    record.schoolId = idText(row, "school_id");
    readOwn(record);
    // A row without a status reads as planned.
    record.status = textOr(row, "status", recordstatus::planned);
    record.createdAt = recorddates::readDateTime(row, "created_at");
    record.updatedAt = recorddates::readDateTime(row, "updated_at");
    return record;
}

// A record's row starts with its id (when set) and school_id; `writeOwn` writes the rest.
template <class Record, class WriteOwn>
Json writeRecord(const Record& record, WriteOwn writeOwn) {
    Json row = Json::object();
    putId(row, record.id);
    row["school_id"] = record.schoolId.toStdString();
    // `status` is not written here; each writeOwn writes it itself.
    writeOwn(row);
    return row;
}

template <class Record>
Record copied(const Record& record, std::optional<QString> newId, std::optional<QString> newStatus) {
    // A none argument leaves that field as it was; only given values replace it.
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
    return readRecord<TeacherAbsence>(row, "teacher absence", [&row](TeacherAbsence& a) {
        a.teacherId = idText(row, "teacher_id");
        a.absenceDate = recorddates::readDateTime(row, "absence_date");
        a.absenceType = textOr(row, "absence_type", QStringLiteral("full"));
        a.affectedPeriods = readAffectedPeriods(row);
        a.reason = optionalText(row, "reason");
    });
}

Json TeacherAbsence::toJson() const {
    return writeRecord(*this, [this](Json& row) {
        row["teacher_id"] = teacherId.toStdString();
        // Only the local day is written, so the time of day is lost, and the record reads back at
        // local midnight.
        row["absence_date"] = recorddates::dayText(absenceDate).toStdString();
        row["absence_type"] = absenceType.toStdString();
        row["affected_periods"] = affectedPeriodsJson(affectedPeriods);
        row["reason"] = textOrNull(reason);
        row["status"] = status.toStdString();
    });
}

TeacherAbsence TeacherAbsence::copyWith(std::optional<QString> newId, std::optional<QString> newStatus) const {
    return copied(*this, std::move(newId), std::move(newStatus));
}

bool TeacherAbsence::holdsPeriod(int dayIndex, int periodIndex) const {
    // A partial absence matches only when both keys equal the arguments. A missing key reads as
    // -1. For example, [{day_index: 1, period_index: 3}] holds (1, 3) but not (1, 4).
    if (absenceType == QLatin1String("full"))
        return true;
    if (absenceType != QLatin1String("partial"))
        return false;
    for (const AffectedPeriod& p : affectedPeriods)
        if (p.value(QStringLiteral("day_index"), -1) == dayIndex && p.value(QStringLiteral("period_index"), -1) == periodIndex)
            return true;
    return false;
}

// --- SubstituteAssignment

SubstituteAssignment SubstituteAssignment::fromJson(const Json& row) {
    return readRecord<SubstituteAssignment>(row, "substitute assignment", [&row](SubstituteAssignment& s) {
        s.absenceId = textForm(row, "absence_id");
        s.originalTeacherId = idText(row, "original_teacher_id");
        s.substituteTeacherId = idText(row, "substitute_teacher_id");
        s.slotId = idText(row, "slot_id");
        s.notes = optionalText(row, "notes");
        s.coveredLessonId = textForm(row, "slot_lesson_id");
        // A missing or null index leaves none; any other value toInt rejects throws.
        if (!json::member(row, "slot_day_index").is_null())
            s.coveredDayIndex = toInt(json::member(row, "slot_day_index"), "slot_day_index");
        if (!json::member(row, "slot_period_index").is_null())
            s.coveredPeriodIndex = toInt(json::member(row, "slot_period_index"), "slot_period_index");
    });
}

Json SubstituteAssignment::toJson() const {
    return writeRecord(*this, [this](Json& row) {
        // Left out when there is none, rather than written as null. The covered slot fields are
        // never written.
        if (absenceId)
            row["absence_id"] = absenceId->toStdString();
        row["original_teacher_id"] = originalTeacherId.toStdString();
        row["substitute_teacher_id"] = substituteTeacherId.toStdString();
        row["slot_id"] = slotId.toStdString();
        row["status"] = status.toStdString();
        row["notes"] = textOrNull(notes);
    });
}

SubstituteAssignment SubstituteAssignment::copyWith(std::optional<QString> newId,
                                                    std::optional<QString> newStatus) const {
    return copied(*this, std::move(newId), std::move(newStatus));
}

// --- LessonSwap

namespace {

// The `<prefix>lesson_id`, `<prefix>day_index` and `<prefix>period_index` of a row.
RecordedSlot recordedSlot(const Json& row, const std::string& prefix) {
    RecordedSlot slot;
    // For example, the prefix "first_slot_" gives first_slot_lesson_id, first_slot_day_index and
    // first_slot_period_index.
    const std::string lesson = prefix + "lesson_id", day = prefix + "day_index", period = prefix + "period_index";
    slot.lessonId = textForm(row, lesson.c_str());
    if (!json::member(row, day.c_str()).is_null())
        slot.dayIndex = toInt(json::member(row, day.c_str()), day.c_str());
    if (!json::member(row, period.c_str()).is_null())
        slot.periodIndex = toInt(json::member(row, period.c_str()), period.c_str());
    return slot;
}

}  // namespace

QString newRecordId() {
    // A random UUID as text without braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

LessonSwap LessonSwap::fromJson(const Json& row) {
    return readRecord<LessonSwap>(row, "lesson swap", [&row](LessonSwap& s) {
        s.firstSlotId = idText(row, "first_slot_id");
        s.secondSlotId = idText(row, "second_slot_id");
        s.swapDate = recorddates::readDateTime(row, "swap_date");
        s.reason = optionalText(row, "reason");
        s.firstRecorded = recordedSlot(row, "first_slot_");
        s.secondRecorded = recordedSlot(row, "second_slot_");
    });
}

Json LessonSwap::toJson() const {
    return writeRecord(*this, [this](Json& row) {
        row["first_slot_id"] = firstSlotId.toStdString();
        row["second_slot_id"] = secondSlotId.toStdString();
        // Written as its local day only, like the absence date. The recorded slots are never
        // written.
        row["swap_date"] = recorddates::dayText(swapDate).toStdString();
        row["reason"] = textOrNull(reason);
        row["status"] = status.toStdString();
    });
}

LessonSwap LessonSwap::copyWith(std::optional<QString> newId, std::optional<QString> newStatus) const {
    return copied(*this, std::move(newId), std::move(newStatus));
}
