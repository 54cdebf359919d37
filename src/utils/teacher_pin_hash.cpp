/*
 * Turns a teacher's phone into the digits-only form used for login and hashes it together with the
 * PIN. Every phone overload ends in the QString one. The hash takes the phone exactly as it is
 * given, so a stored hash matches only when both sides normalised the phone first.
 */
#include "utils/teacher_pin_hash.h"

#include <QCryptographicHash>

std::optional<QString> normalizePhoneForTeacherPin(const QString& phone)
{
    // A blank phone gives nullopt before any digits are gathered.
    if (phone.trimmed().isEmpty())
        return std::nullopt;
    QString digits;
    for (QChar c : phone)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    // A number already carrying 966 is kept only with at least 10 digits. A shorter one falls
    // through and, unless it starts with 0, comes back unchanged.
    if (digits.startsWith(QLatin1String("966")) && digits.size() >= 10)
        return digits;
    // Example: "050 123 4567" gives 0501234567, which becomes 966501234567.
    if (digits.startsWith(QLatin1Char('0')) && digits.size() >= 9)
        return QLatin1String("966") + digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    return digits;
}

std::optional<QString> normalizePhoneForTeacherPin(const std::optional<QString>& phone)
{
    return phone ? normalizePhoneForTeacherPin(*phone) : std::nullopt;
}

std::optional<QString> normalizePhoneForTeacherPin(const char* phone)
{
    return phone ? normalizePhoneForTeacherPin(QString::fromUtf8(phone)) : std::nullopt;
}

QString computeTeacherPinHash(const QString& normalizedPhone, const QString& pin)
{
    const QByteArray bytes = (normalizedPhone + QLatin1Char('|') + pin).toUtf8();
    // toHex gives lower-case ASCII, so reading it as Latin-1 keeps every character.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
