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

// A client signed in as the owner, with its own preferences file.
inline std::unique_ptr<ClientRun> signedInClient(const TestBackend& backend, const TestOwner& owner,
                                                 const QTemporaryDir& dir, const QString& name) {
    auto run = std::make_unique<ClientRun>(backend, dir.filePath(name));
    runTask((*run)->auth().signInWithPassword(owner.email, owner.password));
    return run;
}
