#pragma once

#include "data/models/ordered_map.h"
#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// Period index (from 0) to lock reason; a null reason means unavailable without a reason.
using DayUnavailability = OrderedMap<int, std::optional<QString>>;
// Day name, exactly as stored, to that day's unavailable periods, in stored order.
using UnavailableSlots = OrderedMap<QString, DayUnavailability>;

// The key under which the slots hold the day: the key equal to dayName, else the first whose trimmed
// text equals the trimmed dayName; none when absent. Every reader of a day's unavailable periods goes
// through it (Teacher::isAvailable too).
std::optional<QString> unavailableDayKey(const UnavailableSlots& unavailable, const QString& dayName);
// That day's unavailable periods by the same rule, or null.
const DayUnavailability* unavailablePeriodsOn(const UnavailableSlots& unavailable, const QString& dayName);

// One teacher of a school: one row of `teachers`. Build it with designated initialisers;
// `id` and `name` are the required fields, the others keep the defaults below.
struct Teacher {
    QString id{};
    QString name{};
    QString color = QStringLiteral("#FFFFFF");
    int targetPeriods = 24;    // weekly target
    int maxPeriodsPerDay = 6;  // the engine's daily maximum
    std::optional<int> displayOrder{};
    UnavailableSlots unavailableSlots{};
    QStringList subjectIds{};  // older subject list: read, never written; a fallback for subjectsId
    std::optional<QString> subjectsId{};  // main subject
    bool isTimetableLocked = false;
    std::optional<QString> notes{};
    std::optional<QString> phone{};     // login number of the teacher app
    std::optional<QString> loginPin{};  // 6-digit login PIN of the teacher app
    bool isDepartmentHead = false;
    QStringList departmentHeadSubjectIds{};

    // Throws FormatError when a column has a type the record cannot take.
    static Teacher fromJson(const Json& row);

    // Reads both stored forms: day → {"period index": reason or null} and the older
    // day → [period numbers from 1]. Null gives an empty map; a value that is not an object,
    // or an older-form element that is not an integer, throws FormatError.
    static UnavailableSlots parseUnavailableSlots(const Json& value);
    // Always the object form, with period indexes as decimal text.
    static Json unavailableSlotsToJson(const UnavailableSlots& unavailable);

    // `id` only when not empty and `login_pin` only when set, so that an update never clears a
    // stored PIN; no display_order, subject_ids, pin_hash or school_id.
    Json toJson() const;

    Teacher copyWith(std::optional<bool> isTimetableLocked = std::nullopt) const;
    Teacher copyWithUnavailability(const UnavailableSlots& unavailableSlots,
                                   std::optional<bool> isTimetableLocked = std::nullopt) const;

    // False exactly when the day's entry holds the period. The day's entry is the one stored under
    // dayName exactly, else the first whose trimmed key equals the trimmed dayName.
    bool isAvailable(const QString& dayName, int periodIndex) const;

    bool operator==(const Teacher&) const = default;

private:
    static QStringList _parseDepartmentHeadSubjectIds(const Json& value);
};
