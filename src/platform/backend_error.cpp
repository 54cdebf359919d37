#include "platform/backend_error.h"

#include "platform/http_transport.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// SQLSTATE 55P03 (lock_not_available): the backend gave up waiting for the school's lock, which its saves
// take one after the other. What the user can do about it is wait for the other save and try again.
const QLatin1String kSchoolLockTimeout("55P03");

// A size for the user: kilobytes below a megabyte, else megabytes with one decimal at most.
QString sizeText(double bytes) {
    if (bytes < 1024.0 * 1024.0)
        return QStringLiteral("%1 كيلوبايت").arg(std::ceil(bytes / 1024.0));
    return QStringLiteral("%1 ميغابايت").arg(std::round(bytes / (1024.0 * 1024.0) * 10.0) / 10.0);
}

// What a 413 refused: the file past the school's storage quota (the room left and the quota when the
// answer names them), the answer a read asked for, or else what was sent.
QString tooLargeText(const QString& code, const Json& body) {
    if (code == QLatin1String("storage_quota_exceeded")) {
        const QString text = QStringLiteral("الملف أكبر من المساحة المتبقية لملفات المدرسة");
        const Json& quota = json::member(body, "quota");
        const Json& room = json::member(body, "room");
        if (!quota.is_number() || !room.is_number())
            return text;
        return text + QStringLiteral(" (المتبقي %1 من %2)").arg(sizeText(room.get<double>()), sizeText(quota.get<double>()));
    }
    if (code == QLatin1String("PGRST128"))
        return QStringLiteral("البيانات المطلوبة أكبر مما يرسله الخادم في جواب واحد");
    return QStringLiteral("البيانات المرسلة أكبر مما يقبله الخادم");
}

std::string describe(int status, const QString& code, const QString& message, const QString& details,
                     const QString& hint, const Json& body, int retryAfter) {
    if (code == kSchoolLockTimeout)
        return QStringLiteral("عملية حفظ أخرى لهذه المدرسة جارية، حاول مرة أخرى").toStdString();
    if (code == BackendError::timetableChangedCode)
        return QStringLiteral("تغيّر الجدول من جهاز آخر منذ فتحه، فلم يُحفظ فوق ما حُفظ هناك").toStdString();
    if (code == BackendError::rowChangedCode)
        return QStringLiteral("غيّر جهاز آخر هذه البيانات منذ قراءتها، فلم يُحفظ فوق ما حُفظ هناك").toStdString();
    if (status == 429 || status == 503)
        return serverBusyText(retryAfter).toStdString();
    if (status == 413)
        return tooLargeText(code, body).toStdString();
    QString text = message.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : message;
    QStringList extra;
    if (!code.isEmpty())
        extra << QStringLiteral("code: %1").arg(code);
    if (!details.isEmpty())
        extra << QStringLiteral("details: %1").arg(details);
    if (!hint.isEmpty())
        extra << QStringLiteral("hint: %1").arg(hint);
    if (status != 0)
        extra << QStringLiteral("status: %1").arg(status);
    if (!extra.isEmpty())
        text += QStringLiteral(" (") + extra.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text.toStdString();
}

QString textMember(const Json& obj, const char* key) {
    const Json& v = json::member(obj, key);
    if (v.is_null())
        return {};
    return json::textOf(v).value_or(QString());
}

Json tryParse(const QByteArray& body) {
    if (body.trimmed().isEmpty())
        return nullptr;
    try {
        return json::parse(body);
    } catch (const FormatError&) {
        return nullptr;
    }
}

}  // namespace

BackendError::BackendError(int status, QString code, QString message, QString details, QString hint, Json body,
                           int retryAfterSeconds)
    : std::runtime_error(describe(status, code, message, details, hint, body, retryAfterSeconds)),
      m_status(status),
      m_code(std::move(code)),
      m_message(std::move(message)),
      m_details(std::move(details)),
      m_hint(std::move(hint)),
      m_body(std::move(body)),
      m_retryAfter(retryAfterSeconds) {}

bool BackendError::isTimetableChangedElsewhere(const std::exception& error) {
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    return backend && backend->isTimetableChangedElsewhere();
}

bool BackendError::isRowChangedElsewhere(const std::exception& error) {
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    return backend && backend->code() == rowChangedCode;
}

BackendError BackendError::fromResponse(const HttpResponse& response) {
    return fromResponse(response.status, response.body, response.reasonPhrase, response.retryAfter);
}

BackendError BackendError::fromResponse(int status, const QByteArray& body, const QString& reasonPhrase,
                                        const QByteArray& retryAfter) {
    const int wait = ::retryAfterSeconds(retryAfter);
    Json parsed = tryParse(body);
    if (parsed.is_object()) {
        QString message = textMember(parsed, "message");
        if (message.isEmpty())
            message = textMember(parsed, "error");
        if (message.isEmpty())
            message = textMember(parsed, "msg");
        if (message.isEmpty())
            message = reasonPhrase;
        // Storage answers {statusCode, error, message}: its `error` is the kind of refusal ("Duplicate").
        QString code = textMember(parsed, "code");
        if (code.isEmpty() && parsed.contains("message") && message != textMember(parsed, "error"))
            code = textMember(parsed, "error");
        return BackendError(status, code, message, textMember(parsed, "details"), textMember(parsed, "hint"), parsed,
                            wait);
    }
    QString text = QString::fromUtf8(body).trimmed();
    if (text.isEmpty())
        text = reasonPhrase;
    return BackendError(status, {}, text, {}, {}, parsed.is_null() && !text.isEmpty() ? Json(text.toStdString()) : parsed,
                        wait);
}

AuthError::AuthError(int status, QString errorCode, QString message, int retryAfterSeconds)
    : std::runtime_error(message.toStdString()),
      m_status(status),
      m_errorCode(std::move(errorCode)),
      m_message(std::move(message)),
      m_retryAfter(retryAfterSeconds) {}

AuthError AuthError::fromResponse(const HttpResponse& response) {
    return fromResponse(response.status, response.body, response.reasonPhrase, response.retryAfter);
}

AuthError AuthError::fromResponse(int status, const QByteArray& body, const QString& reasonPhrase,
                                  const QByteArray& retryAfter) {
    // The service answers either {code, error_code, msg} or the OAuth shape {error, error_description}.
    Json parsed = tryParse(body);
    QString message;
    QString errorCode;
    if (parsed.is_object()) {
        for (const char* key : {"msg", "message", "error_description"}) {
            message = textMember(parsed, key);
            if (!message.isEmpty())
                break;
        }
        errorCode = textMember(parsed, "error_code");
        const QString error = textMember(parsed, "error");
        if (message.isEmpty())
            message = error;
        else if (errorCode.isEmpty())
            errorCode = error;
    } else {
        message = QString::fromUtf8(body).trimmed();
    }
    if (message.isEmpty())
        message = reasonPhrase.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : reasonPhrase;
    return AuthError(status, errorCode, message, ::retryAfterSeconds(retryAfter));
}

QString serverBusyText(int retryAfterSeconds) {
    if (retryAfterSeconds < 0)
        return QStringLiteral("الخادم مشغول، أعد المحاولة بعد قليل");
    return QStringLiteral("الخادم مشغول، أعد المحاولة بعد %1 ثانية").arg(std::max(1, retryAfterSeconds));
}

QString errorText(const std::exception& error) {
    // what() of both error types is their shown text (BackendError::text(), AuthError::message()).
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("خطأ غير معروف");
    }
}
