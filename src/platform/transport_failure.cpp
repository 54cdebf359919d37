#include "platform/transport_failure.h"

#include "platform/backend_error.h"

QString transportfailure::text(QNetworkReply::NetworkError error, bool timedOut) {
    if (timedOut || error == QNetworkReply::TimeoutError || error == QNetworkReply::ProxyTimeoutError)
        return QStringLiteral("انتهت مهلة الاتصال بالخادم دون رد. تحقق من اتصالك بالإنترنت وحاول مرة أخرى.");
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("رفض الخادم الاتصال. تأكد من أن الخادم يعمل وحاول مرة أخرى.");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:  // a write whose connection closed before its answer
        return QStringLiteral("أغلق الخادم الاتصال قبل أن يكتمل الرد. حاول مرة أخرى.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("تعذّر العثور على الخادم. تحقق من اتصالك بالإنترنت ومن عنوان الخادم.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("تعذّر إنشاء اتصال آمن بالخادم: لم تنجح مصافحة التشفير أو التحقق من شهادته.");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        // Qt reports an unreachable network or host (no route) here.
        return QStringLiteral("تعذّر الوصول إلى الخادم: لا يوجد مسار إليه عبر الشبكة. تحقق من اتصالك بالإنترنت.");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("تعذّر الاتصال عبر الخادم الوسيط (البروكسي). تحقق من إعدادات الشبكة.");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("أُلغي الاتصال بالخادم قبل أن يكتمل.");
    default:
        break;
    }
    return QStringLiteral("تعذّر الاتصال بالخادم. تحقق من اتصالك بالإنترنت وحاول مرة أخرى.");
}

bool transportfailure::isTransportFailure(const std::exception& error) {
    if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        return backend->status() == 0;
    if (const auto* auth = dynamic_cast<const AuthError*>(&error))
        return auth->status() == 0;
    return false;
}

QString transportfailure::unreadableAnswerText() {
    return QStringLiteral("وصل رد الخادم ناقصاً أو تعذّرت قراءته، فلا يُعرف إن تمّت العملية. حاول مرة أخرى.");
}

bool transportfailure::isUnanswered(const std::exception& error) {
    // An answer that could not be decoded tells nothing of what the server did.
    if (dynamic_cast<const FormatError*>(&error))
        return true;
    if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        return backend->status() == 0 || (backend->status() >= 502 && backend->status() <= 504);
    if (const auto* auth = dynamic_cast<const AuthError*>(&error))
        return auth->status() == 0 || (auth->status() >= 502 && auth->status() <= 504);
    return false;
}
