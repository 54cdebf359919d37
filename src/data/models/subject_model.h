#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

// A subject: a row of `subjects` (one school's) or of `subjects_fixed` (the common catalogue).
// A placeholder for a subject that was not found has an empty id.
struct SubjectModel {
    QString id{};
    QString name{};
    QString defaultColor = QStringLiteral("#FF5733");
    int displayOrder = 0;
    std::optional<QString> imageUrl{};  // public address of the subject's picture

    static SubjectModel fromJson(const Json& row);
    // name, default_color, and image_url only when set.
    Json toJson() const;

    bool operator==(const SubjectModel&) const = default;
};
