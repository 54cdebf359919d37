#pragma once
// The account a backend benchmark signs in with (--url, --anon-key, --email, --password), a client of it,
// and the school the account owns.
#include "bench_support.h"
#include "platform/auth_client.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"

#include <QTemporaryDir>

#include <cstdio>

namespace bench {

struct Account {
    explicit Account(const QStringList& args)
        : url(option(args, "--url")), key(option(args, "--anon-key")), email(option(args, "--email")),
          password(option(args, "--password")) {}
    bool complete() const { return !url.isEmpty() && !key.isEmpty() && !email.isEmpty() && !password.isEmpty(); }

    QString url, key, email, password;
};

// Says on stderr how the tool is called and answers the exit code of a wrong call.
inline int usage(const char* tool, const char* more) {
    std::fprintf(stderr, "usage: %s --url URL --anon-key KEY --email E --password P %s\n", tool, more);
    return 2;
}

// A client of the account's backend, with preferences of its own that go with it.
struct AccountClient {
    explicit AccountClient(const Account& account)
        : prefs(dir.filePath("prefs.json")), client(account.url, account.key, prefs) {}

    // Signs in and answers the id of the school the account owns; throws when it owns none or more.
    QString signInToSchool(const Account& account) {
        const Json session = runTask(client.auth().signInWithPassword(account.email, account.password));
        const QString userId = QString::fromStdString(session["user"]["id"].get<std::string>());
        const Json school = runTask(client.from("schools").select("id").eq("owner_id", userId).single().exec());
        return QString::fromStdString(school["id"].get<std::string>());
    }

    QTemporaryDir dir;
    Preferences prefs;
    BackendClient client;
};

}  // namespace bench
