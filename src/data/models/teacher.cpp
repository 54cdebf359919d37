/*
 * Converts teacher rows to and from Teacher values, and answers whether a teacher is free at a day
 * and period. unavailable_slots accepts an older list form of periods counted from 1 and an object
 * form mapping period indexes to reasons. unavailableSlotsToJson always writes the object form, so
 * a save converts the old form. unavailableDayKey finds a day's entry, falling back to trimmed
 * names, and unavailablePeriodsOn and isAvailable build on it. copyWith and copyWithUnavailability
 * return changed copies.
 */
#include "data/models/teacher.h"

#include "data/models/row_fields.h"

using namespace rowfields;

namespace {

// A decimal integer with optional sign and surrounding white space; nothing else.
std::optional<int> parseDecimal(const QString& text)
{
    // For example, " -2 " gives -2, while "3a", "+" and "" give none. Digits too large for an int
    // make toInt fail, which also gives none.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (t.at(0) == QLatin1Char('+') || t.at(0) == QLatin1Char('-'))
        ++i;
    if (i == t.size())
        return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j)
        if (t.at(j) < QLatin1Char('0') || t.at(j) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int n = t.toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

UnavailableSlots Teacher::parseUnavailableSlots(const Json& value)
{
    UnavailableSlots out;
    // Null means no unavailability; any other non-object throws.
    if (value.is_null())
        return out;
    if (!value.is_object())
        refuse("unavailable_slots", "an object");
    for (auto day = value.begin(); day != value.end(); ++day) {
        DayUnavailability periods;
        const Json& v = day.value();
        if (v.is_array()) {
            // Older form: period numbers counted from 1.
            for (const Json& e : v) {
                const int p = toInt(e, "unavailable_slots");
                periods.insert(p >= 1 ? p - 1 : p, std::nullopt);
            }
        } else if (v.is_object()) {
            // Keys that are not decimal integers are skipped. For example, {"2": "meeting", "x":
            // "y", "4": ""} gives period 2 with its reason and period 4 with none.
            for (auto it = v.begin(); it != v.end(); ++it) {
                const auto index = parseDecimal(QString::fromStdString(it.key()));
                if (!index)
                    continue;
                const Json& r = it.value();
                std::optional<QString> reason;
                if (r.is_string()) {
                    // Empty text means no reason.
                    if (!r.get_ref<const std::string&>().empty())
                        reason = QString::fromStdString(r.get_ref<const std::string&>());
                } else {
                    // Other values take textOf's text form, or none when it gives none.
                    reason = json::textOf(r);
                }
                periods.insert(*index, reason);
            }
        }
        // A day whose value is neither a list nor an object still gets an entry, with no periods.
        out.insert(QString::fromStdString(day.key()), periods);
    }
    return out;
}

Json Teacher::unavailableSlotsToJson(const UnavailableSlots& unavailable)
{
    Json out = Json::object();
    for (const auto& [day, periods] : unavailable) {
        Json d = Json::object();
        for (const auto& [index, reason] : periods)
            d[std::to_string(index)] = textOrNull(reason);
        out[day.toStdString()] = std::move(d);
    }
    return out;
}

QStringList Teacher::_parseDepartmentHeadSubjectIds(const Json& value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json& e : value) {
        // A null element is no subject id.
        const auto text = json::textOf(e);
        // Blank or whitespace-only items are skipped; kept items stay untrimmed.
        if (text && !text->trimmed().isEmpty())
            out.append(*text);
    }
    return out;
}

Teacher Teacher::fromJson(const Json& row)
{
    requireObject(row, "teacher");
    Teacher t;
    // Any value's text form is taken; a missing id gives "".
    t.id = textForm(row, "id").value_or(QString());
    t.name = textOr(row, "name", QString());
    t.color = textOr(row, "color", t.color);
    t.targetPeriods = intOr(row, "target_periods_per_week", t.targetPeriods);
    t.maxPeriodsPerDay = intOr(row, "max_periods_per_day", t.maxPeriodsPerDay);
    t.displayOrder = optionalInt(row, "display_order");
    t.unavailableSlots = parseUnavailableSlots(json::member(row, "unavailable_slots"));
    t.subjectIds = textListOr(row, "subject_ids");
    t.subjectsId = textForm(row, "subjects_id");
    t.isTimetableLocked = boolOr(row, "is_timetable_locked", false);
    t.notes = optionalText(row, "notes");
    t.phone = textForm(row, "phone");
    t.loginPin = textForm(row, "login_pin");
    t.isDepartmentHead = boolOr(row, "is_department_head", false);
    t.departmentHeadSubjectIds =
        _parseDepartmentHeadSubjectIds(json::member(row, "department_head_subject_ids"));
    return t;
}

Json Teacher::toJson() const
{
    Json out = Json::object();
    // An empty id is left out, so the row for a new teacher has no `id`. display_order and
    // subject_ids are read but not written here.
    if (!id.isEmpty())
        out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["color"] = color.toStdString();
    out["target_periods_per_week"] = targetPeriods;
    out["max_periods_per_day"] = maxPeriodsPerDay;
    out["unavailable_slots"] = unavailableSlotsToJson(unavailableSlots);
    out["is_timetable_locked"] = isTimetableLocked;
    out["notes"] = textOrNull(notes);
    out["subjects_id"] = textOrNull(subjectsId);
    out["phone"] = textOrNull(phone);
    // Left out when there is none, unlike phone, which is written as null.
    if (loginPin)
        out["login_pin"] = loginPin->toStdString();
    out["is_department_head"] = isDepartmentHead;
    out["department_head_subject_ids"] = textList(departmentHeadSubjectIds);
    return out;
}

Teacher Teacher::copyWith(std::optional<bool> locked) const
{
    Teacher t = *this;
    if (locked)
        t.isTimetableLocked = *locked;
    return t;
}

Teacher Teacher::copyWithUnavailability(const UnavailableSlots& unavailable,
                                        std::optional<bool> locked) const
{
    Teacher t = *this;
    t.unavailableSlots = unavailable;
    if (locked)
        t.isTimetableLocked = *locked;
    return t;
}

std::optional<QString> unavailableDayKey(const UnavailableSlots& unavailable, const QString& dayName) {
    // An exact key match comes first. Otherwise the first stored key whose trimmed form equals the
    // trimmed name is used. The stored key is returned, so callers can look up or replace the real
    // entry.
    if (unavailable.contains(dayName))
        return dayName;
    const QString trimmed = dayName.trimmed();
    for (const auto& entry : unavailable)
        if (entry.first.trimmed() == trimmed)
            return entry.first;
    return std::nullopt;
}

const DayUnavailability* unavailablePeriodsOn(const UnavailableSlots& unavailable, const QString& dayName) {
    const std::optional<QString> key = unavailableDayKey(unavailable, dayName);
    // Once the key is found, it is present in the map.
    return key ? unavailable.find(*key) : nullptr;
}

bool Teacher::isAvailable(const QString& dayName, int periodIndex) const
{
    const DayUnavailability* periods = unavailablePeriodsOn(unavailableSlots, dayName);
    // A day with no entry, or an entry without this period, counts as available.
    return !periods || !periods->contains(periodIndex);
}
