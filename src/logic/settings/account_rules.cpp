#include "logic/settings/account_rules.h"

#include <QDateTime>

namespace account {

bool isCodeAccepted(const QString& code) {
    return code.trimmed().size() == 6;
}

std::optional<QString> passwordChangeCheck(const QString& code, const QString& password,
                                           const QString& confirmation) {
    if (!isCodeAccepted(code))
        return QStringLiteral("رمز التحقق يجب أن يكون 6 أرقام");
    if (password.trimmed().size() < 6)
        return QStringLiteral("كلمة المرور يجب أن تكون 6 أحرف على الأقل");
    if (password.trimmed() != confirmation.trimmed())
        return QStringLiteral("كلمات المرور غير متطابقة");
    return std::nullopt;
}

std::optional<QString> emailChangeCheck(const QString& code, const QString& newAddress) {
    if (!isCodeAccepted(code))
        return QStringLiteral("رمز التحقق يجب أن يكون 6 أرقام");
    if (newAddress.trimmed().isEmpty())
        return QStringLiteral("الرجاء إدخال البريد الإلكتروني الجديد");
    return std::nullopt;
}

QString emailVerifyFailureText(const QString& serviceMessage, const QString& shownRefusal, bool presentAddress) {
    const QString lower = serviceMessage.toLower();
    if (lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("verification")))
        return QStringList{QStringLiteral("رمز التحقق غير صحيح أو منتهي الصلاحية."), QStringLiteral("تأكد من:"),
                           presentAddress ? QStringLiteral("• أنك أدخلت الرمز الصحيح من بريدك الإلكتروني الحالي")
                                          : QStringLiteral("• أنك أدخلت الرمز الصحيح من البريد الجديد"),
                           QStringLiteral("• أن الرمز لم ينتهِ صلاحيته (صالح لمدة ساعة)")}
            .join(QLatin1Char('\n'));
    return QStringLiteral("فشل التحقق: ") + (shownRefusal.isEmpty() ? serviceMessage : shownRefusal);
}

bool isAnswered(const Json& messageRow) {
    const std::optional<QString> reply = json::textOf(json::member(messageRow, "reply"));
    return reply && !reply->isEmpty();
}

QString timestampText(const Json& value) {
    const std::optional<QString> text = json::textOf(value);
    if (!text)
        return QStringLiteral("غير محدد");
    QDateTime at = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(*text, Qt::ISODate);
    if (!at.isValid())
        return *text;
    // A time with an offset is converted; one without is taken as local time already.
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace account
