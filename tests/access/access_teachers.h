#pragma once
// A teacher as the access tests need one: named by its id, with or without a subject, phone and PIN.
#include "data/models/teacher.h"

#include <optional>

inline Teacher teacher(const QString& name, std::optional<QString> subject, std::optional<QString> phone,
                       std::optional<QString> pin) {
    Teacher t;
    t.id = name;
    t.name = name;
    t.subjectsId = std::move(subject);
    t.phone = std::move(phone);
    t.loginPin = std::move(pin);
    return t;
}
