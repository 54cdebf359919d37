#include "platform/auth_callback_router.h"

#include "platform/auth_client.h"
#include "platform/backend_error.h"
#include "utils/log_categories.h"

#include <QUrlQuery>

namespace {

const QString kScheme = QStringLiteral("io.supabase.tavrotimetable");
const QString kHost = QStringLiteral("login-callback");
const QString kPath = QStringLiteral("/");

QPointer<AuthCallbackRouter> gInstance;

QString codeOf(const QUrl& url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
}

}  // namespace

AuthCallbackRouter::AuthCallbackRouter(AuthClient* auth, QObject* parent) : QObject(parent), m_auth(auth) {}

AuthCallbackRouter::~AuthCallbackRouter()
{
    if (gInstance == this)
        gInstance = nullptr;
}

QString AuthCallbackRouter::redirectAddress()
{
    return kScheme + QStringLiteral("://") + kHost + kPath;
}

AuthCallbackRouter* AuthCallbackRouter::instance()
{
    return gInstance.data();
}

void AuthCallbackRouter::setInstance(AuthCallbackRouter* router)
{
    gInstance = router;
}

bool AuthCallbackRouter::isCallbackAddress(const QUrl& url)
{
    return url.isValid() && url.scheme() == kScheme && url.host() == kHost && url.path() == kPath
           && url.port() == -1 && url.userInfo().isEmpty() && !codeOf(url).isEmpty();
}

QString AuthCallbackRouter::callbackArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(kScheme + QLatin1Char(':'), Qt::CaseInsensitive))
            return arguments[i];
    }
    return {};
}

bool AuthCallbackRouter::handOffToRunningInstance(const QStringList& arguments, const QString& serverName)
{
    const QString address = callbackArgument(arguments);
    if (address.isEmpty())
        return false;
    return SingleInstance::sendToRunning(address, serverName);
}

void AuthCallbackRouter::beginFlow()
{
    m_pending = true;
}

bool AuthCallbackRouter::listen(const QString& serverName)
{
    if (!m_instance) {
        m_instance = new SingleInstance(serverName, this);
        connect(m_instance, &SingleInstance::messageReceived, this,
                [this](const QString& message) { handle(QUrl(message, QUrl::StrictMode)); });
    }
    return m_instance->listen();
}

bool AuthCallbackRouter::handle(const QUrl& url)
{
    bool accepted = false;
    if (!isCallbackAddress(url)) {
        qCWarning(lcAuth) << "ignored an address that is not a sign-in callback";
    } else if (!m_pending) {
        qCWarning(lcAuth) << "ignored a sign-in callback: no sign-in was started here";
    } else if (!m_auth) {
        qCWarning(lcAuth) << "ignored a sign-in callback: no authentication client";
    } else {
        // One callback per flow: a second delivery of the same address is not exchanged again.
        m_pending = false;
        accepted = true;
        _exchange(codeOf(url));
    }
    emit callbackReceived(url, accepted);
    return accepted;
}

QCoro::Task<void> AuthCallbackRouter::_exchange(QString code)
{
    QPointer<AuthCallbackRouter> self(this);
    QString failure;
    try {
        co_await m_auth->exchangeCodeForSession(code);
    } catch (const AuthError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        emit signedIn();
    } else {
        qCWarning(lcAuth).noquote() << "sign-in callback refused:" << failure;
        emit failed(failure);
    }
}
