#pragma once

#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One class as a placed lesson names it.
struct SlotClassRef {
    QString id;
    QString name;
};

// A stored `partner_lesson_indices`: not a list → none (every block); otherwise each item as an
// integer, or parsed from its text (unparsable → −1), negatives dropped.
std::optional<QList<int>> readPartnerLessonIndices(const Json& value);

// The lesson a stored slot row embeds, with its subject, read leniently as the timetable editors read
// it: a value of another type reads as missing.
struct SlotRowLesson {
    Json row;  // the embedded lesson as stored (what the editors show and rebuild lessons from)
    QString id;
    QString subjectId;
    std::optional<QString> teacherId;         // none when null; as stored otherwise (may be empty)
    std::optional<QString> partnerTeacherId;  // none, or non-empty
    std::optional<QList<int>> partnerLessonIndices;
    QStringList classIds;                      // the text items of `class_ids`
    std::optional<QList<SlotClassRef>> classes;  // `classes` ({id, name}) when the lesson carries the list
    int duration = 1;                          // positive (1 when missing or not positive)
    QString subjectName;                       // the embedded subject's `name`
    QString subjectColor;                      // its `default_color`

    // Vacant: no teacher (null or empty).
    bool isVacant() const { return !teacherId || teacherId->isEmpty(); }

    static SlotRowLesson fromJson(Json lesson);
};

// A stored `schedule_slots` row with its lesson embedded (`lesson`, the lesson's `subject` inside it).
// The columns written back unchanged by a save stay as stored.
struct SlotRow {
    QString lessonId;                // `lesson_id` as text
    std::optional<long long> day;    // `day_index`, none when missing or not an integer
    std::optional<long long> period; // `period_index`, likewise
    std::optional<SlotRowLesson> lesson;  // none when the row embeds no lesson object
    Json id = nullptr;
    Json schoolId = nullptr;
    Json assignedRoomId = nullptr;
    Json scheduleVersion = nullptr;
    Json isLocked = nullptr;

    static SlotRow fromJson(const Json& row);
};

QList<SlotRow> decodeSlotRows(const QList<Json>& rows);
