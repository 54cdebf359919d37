#pragma once

#include "utils/json.h"

#include <QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

class BackendClient;
class HttpTransport;
class Preferences;

// Authentication against /auth/v1 with the PKCE flow. The session (GoTrue shape: access_token,
// token_type, expires_in, expires_at, refresh_token, user) is kept in the preferences under
// "sb-<project reference>-auth-token" and the PKCE verifier under the same key + "-code-verifier".
// The access token is refreshed before it expires (a timer, and before any request that would
// carry an expiring token).
//
// Calls that bring a session yield {"session": …, "user": …} (either may be null); calls that
// only send something yield null. A refusal throws AuthError; no answer (network, timeout) throws
// AuthError with status 0 and a message naming the network failure.
class AuthClient : public QObject {
    Q_OBJECT
public:
    enum class Event { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated, PasswordRecovery };
    Q_ENUM(Event)

    using Listener = std::function<void(Event event, const Json& session)>;

    AuthClient(BackendClient* client, HttpTransport* transport, Preferences* prefs, QObject* parent = nullptr);
    ~AuthClient() override;

    // Restores the stored session: a valid one at once, an expired one by a refresh in the
    // background; InitialSession is announced when that is settled. Called by BackendClient.
    void start();

    QString storageKey() const { return m_storageKey; }

    // --- Operations
    QCoro::Task<Json> signInWithPassword(QString email, QString password);
    // Sign-up with PKCE; `redirectTo` is where the e-mail's link leads. Yields a session when the
    // service confirms at once, otherwise only the user (whose `identities` is empty when the
    // address already has an account).
    QCoro::Task<Json> signUp(QString email, QString password, QString redirectTo = {}, Json data = nullptr);
    // Verifies an e-mailed code; type is "signup", "email", "recovery", "email_change", … A service that
    // confirms an e-mail change at both addresses answers the first of the two codes without a session
    // ({"session": null}): the address has not changed yet.
    QCoro::Task<Json> verifyOtp(QString email, QString token, QString type);
    // Sends the code again; type "signup" or "email_change".
    QCoro::Task<Json> resend(QString email, QString type, QString redirectTo = {});
    // The recovery e-mail (an 8-digit code for verifyOtp with type "recovery").
    QCoro::Task<Json> resetPasswordForEmail(QString email, QString redirectTo = {});
    // A one-time sign-in code; never creates an account unless shouldCreateUser.
    QCoro::Task<Json> signInWithOtp(QString email, bool shouldCreateUser = false, QString redirectTo = {});
    // Changes the signed-in account: keys "password", "email", "data". Yields {"session", "user"}.
    QCoro::Task<Json> updateUser(Json attributes);
    // The signed-in account as the service knows it now. Yields {"session": <current>, "user": …}.
    QCoro::Task<Json> getUser();
    // Ends the session on the service and here.
    QCoro::Task<Json> signOut();
    // Refreshes the session now. Yields {"session", "user"}.
    QCoro::Task<Json> refreshSession();
    // The address to open in the browser for an outside provider ("google"), PKCE flow.
    // Yields {"provider": …, "url": …}. Nothing is sent: the browser asks the service.
    QCoro::Task<Json> getOAuthSignInUrl(QString provider, QString redirectTo);
    // Exchanges the code that the provider's redirect brought back for a session.
    QCoro::Task<Json> exchangeCodeForSession(QString authCode);
    // Takes the redirect address the browser returned to (…?code=… or …#error=…).
    QCoro::Task<Json> sessionFromRedirect(QUrl redirect);

    // --- State
    // The current session (null when none) and its user (null when none).
    Json currentSession() const { return m_session; }
    Json currentUser() const;
    bool initialized() const { return m_initialized; }

    // Calls `listener` on `context`'s event loop with the current state first (InitialSession, once
    // the stored session has been restored) and then with every change, in order. Ends when
    // `context` is destroyed or removeListener() is called with the returned id.
    int addListener(QObject* context, Listener listener);
    void removeListener(int id);

    // The token for a request: the session's access token (refreshed first when about to expire)
    // or the anonymous key without a session.
    QCoro::Task<QString> accessTokenForRequest();

signals:
    // Every change, emitted directly (listeners from addListener() also get the current state).
    void authStateChanged(AuthClient::Event event);
    // A refresh has ended (either way); callers that found one running wait for this.
    void refreshFinished();

private:
    QCoro::Task<Json> _post(QString path, Json body, QList<QPair<QString, QString>> query = {},
                            QString bearer = {});
    QCoro::Task<Json> _send(QByteArray method, QString path, QList<QPair<QString, QString>> query, QString bearer,
                            QByteArray body);
    QCoro::Task<void> _recover(Json stored);
    QCoro::Task<void> _refreshNow();
    QCoro::Task<void> _autoRefresh();
    Json _acceptSession(const Json& answer, Event event, bool announce = true);
    Json _userOnly(const Json& answer) const;
    void _setSession(Json session);
    void _removeSession();
    void _scheduleRefresh();
    bool _expiresSoon() const;
    void _notify(Event event);
    QString _newCodeChallenge();
    QString _takeCodeVerifier();

    BackendClient* m_client;
    HttpTransport* m_transport;
    Preferences* m_prefs;
    QString m_storageKey;
    Json m_session = nullptr;
    bool m_initialized = false;
    bool m_refreshing = false;
    QTimer m_refreshTimer;

    struct ListenerEntry {
        int id;
        QPointer<QObject> context;
        Listener listener;
    };
    std::vector<ListenerEntry> m_listeners;
    int m_nextListenerId = 1;
};
