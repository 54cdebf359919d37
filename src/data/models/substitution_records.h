#pragma once

#include "utils/json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The three dated records of the substitutions feature: rows of `teacher_absences`,
// `substitute_assignments` and `lesson_swaps`. Plain values; changed copies come from copyWith.
//
// Reading: id columns take any value as its text form (null gives ""); timestamps are read as ISO-8601
// and turned into local date-times (a bare date is local midnight); a missing or null date is the
// moment of reading; text columns must be text or null. A wrong type or an unreadable date throws
// FormatError. Writing: date columns as the local day "yyyy-MM-dd" with Western digits; `id` only
// when set; `created_at` and `updated_at` never (the backend fills them).

namespace recordstatus {
inline const QString planned = QStringLiteral("planned");
inline const QString confirmed = QStringLiteral("confirmed");
inline const QString cancelled = QStringLiteral("cancelled");
}  // namespace recordstatus

namespace recorddates {
// ISO-8601 text as a local date-time; throws FormatError when it does not parse. Null or missing: now.
QDateTime readDateTime(const Json& row, const char* key);
// The local day of a date-time as "yyyy-MM-dd".
QString dayText(const QDateTime& moment);
QString dayText(const QDate& day);
}  // namespace recorddates

// A period of a partial absence: {"day_index": …, "period_index": …} (other integer keys are kept).
using AffectedPeriod = QMap<QString, int>;

struct TeacherAbsence {
    QString id{};
    QString schoolId{};
    QString teacherId{};
    QDateTime absenceDate = QDateTime::currentDateTime();
    QString absenceType = QStringLiteral("full");  // "full" or "partial"
    QList<AffectedPeriod> affectedPeriods{};
    std::optional<QString> reason{};
    QString status = recordstatus::planned;
    QDateTime createdAt = QDateTime::currentDateTime();
    QDateTime updatedAt = QDateTime::currentDateTime();

    static TeacherAbsence fromJson(const Json& row);
    Json toJson() const;
    TeacherAbsence copyWith(std::optional<QString> id = std::nullopt,
                            std::optional<QString> status = std::nullopt) const;
    // Whether the absence keeps its teacher from that period of its day: a full one always, a partial one
    // when it names the period, any other type never.
    bool holdsPeriod(int dayIndex, int periodIndex) const;

    bool operator==(const TeacherAbsence&) const = default;
};

struct SubstituteAssignment {
    QString id{};
    QString schoolId{};
    std::optional<QString> absenceId{};
    QString originalTeacherId{};
    QString substituteTeacherId{};
    QString slotId{};
    QString status = recordstatus::planned;
    std::optional<QString> notes{};
    QDateTime createdAt = QDateTime::currentDateTime();
    QDateTime updatedAt = QDateTime::currentDateTime();
    // What the cover covered as its slot stood when it was stored (slot_lesson_id, slot_day_index,
    // slot_period_index; the database fills them, they are never written): none on older rows.
    std::optional<QString> coveredLessonId{};
    std::optional<int> coveredDayIndex{};
    std::optional<int> coveredPeriodIndex{};

    static SubstituteAssignment fromJson(const Json& row);
    Json toJson() const;
    SubstituteAssignment copyWith(std::optional<QString> id = std::nullopt,
                                  std::optional<QString> status = std::nullopt) const;

    bool operator==(const SubstituteAssignment&) const = default;
};

// The id a new record carries from the moment its dialog opens, so that every press of its save writes the
// same record: one whose earlier send was stored without an answer is then brought to what the dialog holds
// now, not stored again.
QString newRecordId();

// A slot's lesson, day and period as a record keeps them from when it named the slot (the database fills
// them, they are never written): none on rows stored before they were kept.
struct RecordedSlot {
    std::optional<QString> lessonId{};
    std::optional<int> dayIndex{};
    std::optional<int> periodIndex{};

    bool isKept() const { return lessonId && dayIndex && periodIndex; }
    bool operator==(const RecordedSlot&) const = default;
};

struct LessonSwap {
    QString id{};
    QString schoolId{};
    QString firstSlotId{};
    QString secondSlotId{};
    QDateTime swapDate = QDateTime::currentDateTime();
    std::optional<QString> reason{};
    QString status = recordstatus::planned;
    QDateTime createdAt = QDateTime::currentDateTime();
    QDateTime updatedAt = QDateTime::currentDateTime();
    // What each slot was when the swap was recorded (first_slot_lesson_id, …, second_slot_period_index).
    RecordedSlot firstRecorded{};
    RecordedSlot secondRecorded{};

    static LessonSwap fromJson(const Json& row);
    Json toJson() const;
    LessonSwap copyWith(std::optional<QString> id = std::nullopt, std::optional<QString> status = std::nullopt) const;

    bool operator==(const LessonSwap&) const = default;
};
