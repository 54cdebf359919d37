#pragma once

#include "platform/single_instance.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class AuthClient;

// The end of a sign-in through the browser (Google). The browser returns to the redirect address, the
// desktop starts the application with it, and that start hands it to the running application
// (SingleInstance). The router takes a callback only while a flow that this application started is
// pending, and only with the exact redirect scheme, host and path and a code; it then exchanges the
// code (PKCE) for the session, which the authentication state announces to whoever routes sessions.
//
//   // main(), before anything else needs the backend:
//   if (AuthCallbackRouter::handOffToRunningInstance(app.arguments())) return 0;
//   AuthCallbackRouter router(&client->auth());
//   AuthCallbackRouter::setInstance(&router);
//   router.listen();
class AuthCallbackRouter : public QObject {
    Q_OBJECT
public:
    explicit AuthCallbackRouter(AuthClient* auth, QObject* parent = nullptr);
    ~AuthCallbackRouter() override;

    // "io.supabase.tavrotimetable://login-callback/": where the provider sends the browser back.
    static QString redirectAddress();

    // The process-wide router that the sign-in screens tell when they start a flow (null when none).
    static AuthCallbackRouter* instance();
    static void setInstance(AuthCallbackRouter* router);

    // The redirect's scheme, host and path exactly (no port, no user), with a non-empty `code`.
    static bool isCallbackAddress(const QUrl& url);
    // The first program argument that uses the redirect scheme (the desktop passes the address as
    // an argument), or an empty text.
    static QString callbackArgument(const QStringList& arguments);
    // For a start that the desktop made to deliver a callback: hands it to the running application.
    // True when it was taken (this start then ends); false when there is no callback argument or no
    // running application to take it.
    static bool handOffToRunningInstance(const QStringList& arguments,
                                         const QString& serverName = SingleInstance::defaultServerName());

    // A browser flow was started by this application: the next valid callback is taken.
    void beginFlow();
    bool isPending() const { return m_pending; }

    // Takes the callback addresses that later starts hand over.
    bool listen(const QString& serverName = SingleInstance::defaultServerName());

    // Takes a callback address: true when it was accepted and its code is being exchanged.
    bool handle(const QUrl& url);

signals:
    // Every address offered, and whether it was taken.
    void callbackReceived(const QUrl& url, bool accepted);
    // The code was exchanged: the session is there (the authentication state announces it too).
    void signedIn();
    // The exchange was refused or failed; the flow is over.
    void failed(const QString& message);

private:
    QCoro::Task<void> _exchange(QString code);

    QPointer<AuthClient> m_auth;
    SingleInstance* m_instance = nullptr;
    bool m_pending = false;
};
