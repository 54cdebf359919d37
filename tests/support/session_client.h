/*
 * Seeds a preferences file in a temporary folder with a stored session for the owner, then opens a
 * new Preferences and a BackendClient on that same file, so the client starts out signed in. The
 * seeding Preferences lives only in its own inner scope and is gone before the second Preferences
 * reads the file.
 */
#pragma once

// A backend client holding an owner's session as if it had signed in earlier, on any address (the
// backend itself, or a FailingProxy in front of it).

#include "platform/backend_client.h"
#include "platform/preferences.h"
#include "test_backend.h"

#include <QTemporaryDir>
#include <QUrl>

#include <memory>

struct SessionClient {
    SessionClient(const QString& url, const TestBackend& backend, const TestOwner& owner) {
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        {
            Preferences seed(path);
            // The token's second dot-separated part is decoded as base64url JSON to read its "exp"
            // claim; a token without one stores 0 as expires_at.
            const QByteArray payload = QByteArray::fromBase64(owner.accessToken.section('.', 1, 1).toLatin1(),
                                                              QByteArray::Base64UrlEncoding);
            const long long expiresAt = json::intOf(json::member(json::parse(payload), "exp")).value_or(0);
            Json session = Json::object();
            session["access_token"] = owner.accessToken.toStdString();
            session["token_type"] = "bearer";
            session["expires_in"] = 3600;
            session["expires_at"] = expiresAt;
            session["refresh_token"] = "not-used-here";
            session["user"] = Json{{"id", owner.userId.toStdString()}, {"email", owner.email.toStdString()}};
            seed.setString(QStringLiteral("sb-") + QUrl(url).host().section('.', 0, 0) + QStringLiteral("-auth-token"),
                           QString::fromUtf8(json::dump(session)));
        }
        prefs = std::make_unique<Preferences>(path);
        client = std::make_unique<BackendClient>(url, backend.anonKey(), *prefs);
    }

    // Declared before prefs and client, so it exists when the constructor builds the file path,
    // and it is destroyed only after both are gone.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<BackendClient> client;
};
