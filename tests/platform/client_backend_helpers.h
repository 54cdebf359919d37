#pragma once

#include "client_test_helpers.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"
#include "test_backend.h"

#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A client of the test backend with its own preferences file, as one run of the application.
struct ClientRun {
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<BackendClient> client;

    ClientRun(const TestBackend& backend, const QString& prefsPath)
        : prefs(std::make_unique<Preferences>(prefsPath)),
          client(std::make_unique<BackendClient>(backend.url(), backend.anonKey(), *prefs)) {}

    BackendClient* operator->() const { return client.get(); }
    BackendClient& operator*() const { return *client; }
};

inline long long jwtExpiry(const QString& token) {
    const QByteArray payload = QByteArray::fromBase64(token.section('.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding);
    return json::intOf(json::member(json::parse(payload), "exp")).value_or(0);
}

// A client already holding the owner's session (as if it had signed in earlier), for tests of
// the table interface that need no sign-in of their own.
inline std::unique_ptr<ClientRun> signedInClient(const TestBackend& backend, const TestOwner& owner,
                                                 const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    {
        Preferences prefs(path);
        const QString key = "sb-" + QUrl(backend.url()).host().section('.', 0, 0) + "-auth-token";
        const Json session{{"access_token", owner.accessToken.toStdString()},
                           {"token_type", "bearer"},
                           {"expires_in", 3600},
                           {"expires_at", jwtExpiry(owner.accessToken)},
                           {"refresh_token", "not-used-here"},
                           {"user", {{"id", owner.userId.toStdString()}, {"email", owner.email.toStdString()}}}};
        prefs.setString(key, QString::fromUtf8(json::dump(session)));
    }
    return std::make_unique<ClientRun>(backend, path);
}
