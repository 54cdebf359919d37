#pragma once

#include <QString>

#include <optional>

// The canonical form of a teacher's login number, for uniqueness checks and the PIN hash: ASCII
// digits only, a local number starting with 0 rewritten with the 966 country code. Null when
// there are no digits. Callers treat a result of at least 9 digits as usable for the teacher app.
std::optional<QString> normalizePhoneForTeacherPin(const std::optional<QString>& phone);
std::optional<QString> normalizePhoneForTeacherPin(const QString& phone);
std::optional<QString> normalizePhoneForTeacherPin(const char* phone);

// SHA-256 of the UTF-8 text "<normalizedPhone>|<pin>" as 64 lower-case hexadecimal digits. The
// phone is taken as given: pass the result of normalizePhoneForTeacherPin.
QString computeTeacherPinHash(const QString& normalizedPhone, const QString& pin);
