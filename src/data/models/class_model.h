#pragma once

#include "utils/json.h"

#include <QString>

// A class of students: a row of `classes`. A placeholder for a class that was not found has an
// empty id.
struct ClassModel {
    QString id{};
    QString name{};
    int displayOrder = 0;

    static ClassModel fromJson(const Json& row);
    // Only name: the providers add school_id and display_order themselves.
    Json toJson() const;

    bool operator==(const ClassModel&) const = default;
};
