#pragma once

// A stand-in for the authentication service and the `schools` table that answers what each test
// scripts: for texts our tavro-backend never gives (the hosted service's rate-limit wording, a
// message without any known word) and for failures it cannot be made to have (a school lookup
// that fails, a lost race for the owner's school). Runs on a thread of its own on a free loopback
// port; requests are recorded for the test to read.

#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

struct ScriptedRequest {
    QString method;
    QString path;   // without the query
    QString query;  // decoded "k=v&…"
    Json body;      // null when none or not JSON
};

class ScriptedBackend {
public:
    ScriptedBackend();
    ~ScriptedBackend();

    QString url() const;

    // The answer to METHOD /path (without the query), used for every request until replaced. A list of
    // answers is used one after the other, the last one repeated. A non-empty `retryAfter` goes with the
    // answer as its Retry-After header.
    void answer(const QString& method, const QString& path, int status, const Json& body,
                const QByteArray& retryAfter = {});
    void answerSequence(const QString& method, const QString& path, const QList<std::pair<int, Json>>& answers);

    QList<ScriptedRequest> requests() const;
    QList<ScriptedRequest> requestsTo(const QString& method, const QString& path) const;
    void clearRequests();

    // A session as the service answers a sign-in: user `userId` with `email`, `metadata` as user_metadata.
    static Json session(const QString& userId, const QString& email, const Json& metadata = Json::object());
    // An authentication refusal in the service's shape.
    static Json refusal(int status, const QString& errorCode, const QString& message);

private:
    struct Script {
        std::vector<std::pair<int, std::string>> answers;
        size_t next = 0;
        std::string retryAfter;
    };

    mutable std::mutex m_mutex;
    std::map<std::string, Script> m_scripts;
    std::vector<ScriptedRequest> m_requests;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};
