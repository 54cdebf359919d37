#include "platform/auth_client.h"

#include "platform/backend_client.h"
#include "platform/backend_error.h"
#include "platform/http_transport.h"
#include "platform/preferences.h"
#include "utils/log_categories.h"

#include <QCoroSignal>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QMap>
#include <QUrlQuery>

#include <algorithm>

namespace {

using Query = QList<QPair<QString, QString>>;

constexpr qint64 kMaxRefreshMarginSecs = 60;
constexpr int kRetryAfterNetworkFailureMs = 10000;

qint64 nowSecs() {
    return QDateTime::currentSecsSinceEpoch();
}

bool isSession(const Json& v) {
    return v.is_object() && json::member(v, "access_token").is_string() &&
           json::member(v, "refresh_token").is_string();
}

QString str(const Json& obj, const char* key) {
    const Json& v = json::member(obj, key);
    return v.is_string() ? json::toQString(v.get<std::string>()) : QString();
}

QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

Query grantType(const QString& grant) {
    Query q;
    q.append(qMakePair(QStringLiteral("grant_type"), grant));
    return q;
}

Query redirectQuery(const QString& redirectTo) {
    Query q;
    if (!redirectTo.isEmpty())
        q.append(qMakePair(QStringLiteral("redirect_to"), redirectTo));
    return q;
}

AuthError sessionMissing() {
    return AuthError(400, QStringLiteral("session_not_found"), QStringLiteral("Auth session missing!"));
}

// Runs `f` when the scope ends, whatever way it ends.
template <class F>
struct Finally {
    F f;
    ~Finally() { f(); }
};
template <class F>
Finally(F) -> Finally<F>;

}  // namespace

AuthClient::AuthClient(BackendClient* client, HttpTransport* transport, Preferences* prefs, QObject* parent)
    : QObject(parent), m_client(client), m_transport(transport), m_prefs(prefs), m_storageKey(client->sessionStorageKey()) {
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { _autoRefresh(); });
}

AuthClient::~AuthClient() = default;

void AuthClient::start() {
    Json stored = nullptr;
    if (auto text = m_prefs->getString(m_storageKey)) {
        try {
            stored = json::parse(text->toUtf8());
        } catch (const FormatError&) {
            stored = nullptr;
        }
    }
    if (!isSession(stored)) {
        if (!stored.is_null())
            m_prefs->remove(m_storageKey);
        m_initialized = true;
        return;
    }
    m_session = stored;
    if (!_expiresSoon()) {
        m_initialized = true;
        _scheduleRefresh();
        return;
    }
    _recover(stored);
}

QCoro::Task<void> AuthClient::_recover(Json stored) {
    try {
        co_await _refreshNow();
    } catch (const AuthError& e) {
        // A refused refresh has already dropped the session; without an answer the stored
        // session is kept and tried again later.
        if (e.status() == 0 && m_session.is_null())
            m_session = stored;
        if (!m_session.is_null())
            m_refreshTimer.start(kRetryAfterNetworkFailureMs);
    } catch (const std::exception& e) {
        qCWarning(lcAuth) << "Session restore failed:" << e.what();
    }
    _notify(Event::InitialSession);
}

Json AuthClient::currentUser() const {
    return m_session.is_null() ? Json(nullptr) : json::member(m_session, "user");
}

bool AuthClient::_expiresSoon() const {
    if (m_session.is_null())
        return false;
    const auto expiresAt = json::intOf(json::member(m_session, "expires_at"), true);
    if (!expiresAt)
        return true;
    const auto expiresIn = json::intOf(json::member(m_session, "expires_in"), true).value_or(3600);
    const qint64 margin = std::min<qint64>(kMaxRefreshMarginSecs, std::max<qint64>(expiresIn / 2, 1));
    return nowSecs() >= *expiresAt - margin;
}

void AuthClient::_scheduleRefresh() {
    m_refreshTimer.stop();
    if (m_session.is_null())
        return;
    const auto expiresAt = json::intOf(json::member(m_session, "expires_at"), true).value_or(0);
    const auto expiresIn = json::intOf(json::member(m_session, "expires_in"), true).value_or(3600);
    const qint64 margin = std::min<qint64>(kMaxRefreshMarginSecs, std::max<qint64>(expiresIn / 2, 1));
    const qint64 delaySecs = std::max<qint64>(0, expiresAt - margin - nowSecs());
    m_refreshTimer.start(static_cast<int>(std::min<qint64>(delaySecs * 1000, 24LL * 3600 * 1000)));
}

QCoro::Task<void> AuthClient::_autoRefresh() {
    if (m_session.is_null())
        co_return;
    try {
        co_await _refreshNow();
    } catch (const AuthError& e) {
        if (e.status() == 0 && !m_session.is_null())
            m_refreshTimer.start(kRetryAfterNetworkFailureMs);
    } catch (const std::exception& e) {
        qCWarning(lcAuth) << "Token refresh failed:" << e.what();
    }
}

QCoro::Task<void> AuthClient::_refreshNow() {
    if (m_refreshing) {
        // One refresh at a time: a refresh token is good for one use only.
        co_await qCoro(this, &AuthClient::refreshFinished);
        co_return;
    }
    if (m_session.is_null())
        throw sessionMissing();
    m_refreshing = true;
    Finally done{[this] {
        m_refreshing = false;
        emit refreshFinished();
    }};
    const QString refreshToken = str(m_session, "refresh_token");
    try {
        Json body = Json::object();
        body["refresh_token"] = json::toStd(refreshToken);
        const Json answer = co_await _post(QStringLiteral("token"), body, grantType(QStringLiteral("refresh_token")));
        // While the stored session is being restored, the restore announces the outcome itself.
        _acceptSession(answer, Event::TokenRefreshed, m_initialized);
    } catch (const AuthError& e) {
        if (e.status() != 0) {
            // The service no longer knows this session: it has ended.
            qCInfo(lcAuth) << "Session ended by the service on refresh:" << e.status() << e.errorCode();
            _removeSession();
            if (m_initialized)
                _notify(Event::SignedOut);
        }
        throw;
    }
}

QCoro::Task<QString> AuthClient::accessTokenForRequest() {
    if (m_refreshing)
        co_await qCoro(this, &AuthClient::refreshFinished);
    if (!m_session.is_null() && _expiresSoon()) {
        try {
            co_await _refreshNow();
        } catch (const std::exception&) {
            // The request goes out with what there is; the service answers for an expired token.
        }
    }
    if (m_session.is_null())
        co_return m_client->anonKey();
    co_return str(m_session, "access_token");
}

int AuthClient::addListener(QObject* context, Listener listener) {
    const int id = m_nextListenerId++;
    m_listeners.push_back({id, QPointer<QObject>(context), listener});
    if (m_initialized) {
        QMetaObject::invokeMethod(
            context, [listener, session = m_session] { listener(Event::InitialSession, session); },
            Qt::QueuedConnection);
    }
    return id;
}

void AuthClient::removeListener(int id) {
    std::erase_if(m_listeners, [id](const ListenerEntry& e) { return e.id == id; });
}

void AuthClient::_notify(Event event) {
    m_initialized = true;
    qCDebug(lcAuth) << "auth state:" << event;
    std::erase_if(m_listeners, [](const ListenerEntry& e) { return e.context.isNull(); });
    // Queued on every listener so that the order of events is kept even for a listener added
    // while its first (current-state) call is still waiting.
    for (const ListenerEntry& e : m_listeners) {
        QMetaObject::invokeMethod(
            e.context.data(), [listener = e.listener, event, session = m_session] { listener(event, session); },
            Qt::QueuedConnection);
    }
    emit authStateChanged(event);
}

Json AuthClient::_acceptSession(const Json& answer, Event event, bool announce) {
    if (!isSession(answer))
        throw AuthError(500, QString(), QStringLiteral("The authentication service answered without a session"));
    Json session = answer;
    if (!json::intOf(json::member(session, "expires_at"), true)) {
        const auto expiresIn = json::intOf(json::member(session, "expires_in"), true).value_or(3600);
        session["expires_at"] = nowSecs() + expiresIn;
    }
    _setSession(session);
    if (announce)
        _notify(event);
    return Json{{"session", m_session}, {"user", json::member(m_session, "user")}};
}

Json AuthClient::_userOnly(const Json& answer) const {
    const Json& user = json::member(answer, "user");
    return Json{{"session", nullptr}, {"user", user.is_object() ? user : (answer.is_object() ? answer : Json())}};
}

void AuthClient::_setSession(Json session) {
    m_session = std::move(session);
    m_prefs->setString(m_storageKey, QString::fromUtf8(json::dump(m_session)));
    _scheduleRefresh();
}

void AuthClient::_removeSession() {
    m_session = nullptr;
    m_refreshTimer.stop();
    m_prefs->remove(m_storageKey);
}

QString AuthClient::_newCodeChallenge() {
    QByteArray random(64, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QByteArray verifier = base64Url(random);
    m_prefs->setString(m_storageKey + QStringLiteral("-code-verifier"), QString::fromLatin1(verifier));
    return QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)));
}

QString AuthClient::_takeCodeVerifier() {
    const QString key = m_storageKey + QStringLiteral("-code-verifier");
    const QString verifier = m_prefs->getString(key).value_or(QString());
    m_prefs->remove(key);
    return verifier;
}

QCoro::Task<Json> AuthClient::_post(QString path, Json body, Query query, QString bearer) {
    auto result = co_await _send("POST", path, query, bearer, json::dump(body));
    co_return result;
}

QCoro::Task<Json> AuthClient::_send(QByteArray method, QString path, Query query, QString bearer, QByteArray body) {
    QUrl url = m_client->serviceUrl(QStringLiteral("/auth/v1/") + path);
    if (!query.isEmpty()) {
        QByteArray q;
        for (const auto& [k, v] : query) {
            if (!q.isEmpty())
                q += '&';
            q += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
        }
        url.setQuery(QString::fromLatin1(q), QUrl::StrictMode);
    }
    HttpTransport::Headers headers{
        {"apikey", m_client->anonKey().toUtf8()},
        {"Authorization", "Bearer " + (bearer.isEmpty() ? m_client->anonKey() : bearer).toUtf8()},
        {"Accept", "application/json"},
    };
    if (!body.isEmpty())
        headers.emplaceBack("Content-Type", "application/json;charset=UTF-8");
    const HttpResponse response = co_await m_transport->send(method, url, headers, body);
    if (!response.answered())
        throw AuthError(0, QString(), response.networkError);
    if (!response.ok())
        throw AuthError::fromResponse(response);
    if (response.body.trimmed().isEmpty())
        co_return Json(nullptr);
    try {
        co_return json::parse(response.body);
    } catch (const FormatError&) {
        throw AuthError(response.status, QString(), QStringLiteral("Unreadable answer from the authentication service"));
    }
}

QCoro::Task<Json> AuthClient::signInWithPassword(QString email, QString password) {
    Json body = Json::object();
    body["email"] = json::toStd(email);
    body["password"] = json::toStd(password);
    const Json answer = co_await _post(QStringLiteral("token"), body, grantType(QStringLiteral("password")));
    co_return _acceptSession(answer, Event::SignedIn);
}

QCoro::Task<Json> AuthClient::signUp(QString email, QString password, QString redirectTo, Json data) {
    const QString challenge = _newCodeChallenge();
    Json body = Json::object();
    body["email"] = json::toStd(email);
    body["password"] = json::toStd(password);
    body["data"] = data.is_object() ? data : Json::object();
    body["code_challenge"] = json::toStd(challenge);
    body["code_challenge_method"] = "s256";
    const Json answer = co_await _post(QStringLiteral("signup"), body, redirectQuery(redirectTo));
    if (isSession(answer))
        co_return _acceptSession(answer, Event::SignedIn);
    co_return _userOnly(answer);
}

QCoro::Task<Json> AuthClient::verifyOtp(QString email, QString token, QString type) {
    Json body = Json::object();
    body["email"] = json::toStd(email);
    body["token"] = json::toStd(token);
    body["type"] = json::toStd(type);
    const Json answer = co_await _post(QStringLiteral("verify"), body);
    if (isSession(answer))
        co_return _acceptSession(answer, type == QLatin1String("recovery") ? Event::PasswordRecovery : Event::SignedIn);
    co_return _userOnly(answer);
}

QCoro::Task<Json> AuthClient::resend(QString email, QString type, QString redirectTo) {
    Json body = Json::object();
    body["email"] = json::toStd(email);
    body["type"] = json::toStd(type);
    co_await _post(QStringLiteral("resend"), body, redirectQuery(redirectTo));
    co_return Json(nullptr);
}

QCoro::Task<Json> AuthClient::resetPasswordForEmail(QString email, QString redirectTo) {
    Json body = Json::object();
    body["email"] = json::toStd(email);
    body["code_challenge"] = json::toStd(_newCodeChallenge());
    body["code_challenge_method"] = "s256";
    co_await _post(QStringLiteral("recover"), body, redirectQuery(redirectTo));
    co_return Json(nullptr);
}

QCoro::Task<Json> AuthClient::signInWithOtp(QString email, bool shouldCreateUser, QString redirectTo) {
    Json body = Json::object();
    body["email"] = json::toStd(email);
    body["data"] = Json::object();
    body["create_user"] = shouldCreateUser;
    body["code_challenge"] = json::toStd(_newCodeChallenge());
    body["code_challenge_method"] = "s256";
    co_await _post(QStringLiteral("otp"), body, redirectQuery(redirectTo));
    co_return Json(nullptr);
}

QCoro::Task<Json> AuthClient::updateUser(Json attributes) {
    if (m_session.is_null())
        throw sessionMissing();
    const QString token = co_await accessTokenForRequest();
    if (m_session.is_null())
        throw sessionMissing();
    Json body = attributes.is_object() ? attributes : Json::object();
    if (body.contains("email")) {
        body["code_challenge"] = json::toStd(_newCodeChallenge());
        body["code_challenge_method"] = "s256";
    }
    const Json user = co_await _send("PUT", QStringLiteral("user"), Query(), token, json::dump(body));
    if (m_session.is_null())
        throw sessionMissing();
    Json session = m_session;
    session["user"] = json::member(user, "user").is_object() ? json::member(user, "user") : user;
    _setSession(session);
    _notify(Event::UserUpdated);
    co_return Json{{"session", m_session}, {"user", json::member(m_session, "user")}};
}

QCoro::Task<Json> AuthClient::getUser() {
    if (m_session.is_null())
        throw sessionMissing();
    const QString token = co_await accessTokenForRequest();
    const Json user = co_await _send("GET", QStringLiteral("user"), Query(), token, QByteArray());
    co_return Json{{"session", m_session}, {"user", user}};
}

QCoro::Task<Json> AuthClient::signOut() {
    if (!m_session.is_null()) {
        const QString token = str(m_session, "access_token");
        try {
            Query scope;
            scope.append(qMakePair(QStringLiteral("scope"), QStringLiteral("global")));
            co_await _send("POST", QStringLiteral("logout"), scope, token, QByteArray());
        } catch (const AuthError& e) {
            // A session the service no longer knows is as good as ended; anything else (no
            // answer, a server failure) keeps the session so that the user can try again.
            if (e.status() != 401 && e.status() != 403 && e.status() != 404)
                throw;
        }
    }
    _removeSession();
    _notify(Event::SignedOut);
    co_return Json(nullptr);
}

QCoro::Task<Json> AuthClient::refreshSession() {
    if (m_session.is_null())
        throw sessionMissing();
    co_await _refreshNow();
    if (m_session.is_null())
        throw sessionMissing();
    co_return Json{{"session", m_session}, {"user", json::member(m_session, "user")}};
}

QCoro::Task<Json> AuthClient::getOAuthSignInUrl(QString provider, QString redirectTo) {
    const QString challenge = _newCodeChallenge();
    QUrl url = m_client->serviceUrl(QStringLiteral("/auth/v1/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), QString::fromLatin1(QUrl::toPercentEncoding(provider)));
    if (!redirectTo.isEmpty())
        query.addQueryItem(QStringLiteral("redirect_to"), QString::fromLatin1(QUrl::toPercentEncoding(redirectTo)));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    url.setQuery(query);
    co_return Json{{"provider", json::toStd(provider)}, {"url", json::toStd(url.toString(QUrl::FullyEncoded))}};
}

QCoro::Task<Json> AuthClient::exchangeCodeForSession(QString authCode) {
    const QString verifier = _takeCodeVerifier();
    if (verifier.isEmpty())
        throw AuthError(400, QStringLiteral("bad_code_verifier"),
                        QStringLiteral("Code verifier could not be found in local storage."));
    Json body = Json::object();
    body["auth_code"] = json::toStd(authCode);
    body["code_verifier"] = json::toStd(verifier);
    const Json answer = co_await _post(QStringLiteral("token"), body, grantType(QStringLiteral("pkce")));
    co_return _acceptSession(answer, Event::SignedIn);
}

QCoro::Task<Json> AuthClient::sessionFromRedirect(QUrl redirect) {
    // The service writes these parameters form-encoded ("+" for a space), in the query or the fragment.
    QMap<QString, QString> params;
    for (const QString& part : {redirect.query(QUrl::FullyEncoded), redirect.fragment(QUrl::FullyEncoded)}) {
        for (const QString& pair : part.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const auto decode = [](QString text) {
                return QUrl::fromPercentEncoding(text.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
            };
            const QString key = decode(pair.section(QLatin1Char('='), 0, 0));
            if (!params.contains(key))
                params.insert(key, decode(pair.section(QLatin1Char('='), 1)));
        }
    }
    const QString error = params.value(QStringLiteral("error_description"));
    if (!error.isEmpty() || params.contains(QStringLiteral("error")))
        throw AuthError(400, params.value(QStringLiteral("error_code")),
                        error.isEmpty() ? params.value(QStringLiteral("error")) : error);
    const QString code = params.value(QStringLiteral("code"));
    if (code.isEmpty())
        throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("No code in the redirect address"));
    auto result = co_await exchangeCodeForSession(code);
    co_return result;
}
