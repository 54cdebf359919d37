#pragma once

#include "utils/json.h"

#include <QString>

// A room: a row of `classrooms`. A placeholder for a room that was not found has an empty id.
struct ClassroomModel {
    // The stored capacity that stands for "no limit"; still compared as the number it is.
    static constexpr int unlimitedConcurrentLessons = 999;

    QString id{};
    QString name{};
    QString roomType = QStringLiteral("normal");
    int maxConcurrentLessons = unlimitedConcurrentLessons;  // most lessons the room holds in one period

    // display_order is checked (an integer when present) but not kept.
    static ClassroomModel fromJson(const Json& row);
    Json toJson() const;

    bool operator==(const ClassroomModel&) const = default;
};
