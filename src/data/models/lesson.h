#pragma once

#include "utils/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Constructor arguments of Lesson, by name: Lesson({.id = …, .subjectId = …, .classIds = …,
// .periodsCount = 2, .duration = 1}). id, subjectId, classIds, periodsCount and duration are the
// required ones.
struct LessonArgs {
    QString id{};
    QString subjectId{};
    std::optional<QString> teacherId{};
    QStringList classIds{};
    bool isMergedClasses = false;
    int periodsCount = 1;
    int duration = 1;
    std::optional<int> weeklyLessons{};  // periodsCount × duration when not given
    QString requiredRoomType = QStringLiteral("normal");
    std::optional<QString> specificRoomId{};
    int displayOrder = 0;
    std::optional<QString> partnerTeacherId{};
    std::optional<QList<int>> partnerLessonIndices{};
    int scheduleVersion = 1;
};

// One line of the study plan: one row of `lessons`.
class Lesson {
public:
    QString id{};
    QString subjectId{};
    std::optional<QString> teacherId{};  // null: a vacant lesson
    QStringList classIds{};              // classes taught together, without repeats
    bool isMergedClasses = false;
    int periodsCount = 1;   // blocks per week
    int duration = 1;       // consecutive periods of one block
    int weeklyLessons = 1;  // periods needed per week
    QString requiredRoomType = QStringLiteral("normal");  // normal, lab, computer, gym or art
    std::optional<QString> specificRoomId{};
    int displayOrder = 0;
    std::optional<QString> partnerTeacherId{};
    std::optional<QList<int>> partnerLessonIndices{};  // blocks (from 0) the partner teaches; null: all
    int scheduleVersion = 1;

    Lesson() = default;
    explicit Lesson(const LessonArgs& args);

    // Throws FormatError when `id` or `subject_id` is missing or not text, or another column has a
    // wrong type. weeklyLessons is always periodsCount × duration; a stored weekly_lessons is ignored.
    static Lesson fromJson(const Json& row);
    // The lesson as a slot embeds it: no id, display_order, weekly_lessons or school_id.
    Json toJson() const;

    // `classIds` name classes and every one of them is gone (deleted since the lesson was planned): such a
    // lesson is taught to nobody, so nothing generates, offers or counts it.
    static bool namesOnlyDeletedClasses(const QStringList& classIds, const QSet<QString>& knownClassIds);

    bool operator==(const Lesson&) const = default;
};
