/*
 * Runs a small HTTP server on a free loopback port in its own thread, recording every request and
 * answering it from scripts keyed by "METHOD path". One handler serves all verbs: it records the
 * request, then picks the script's next answer. The test thread writes scripts and reads the
 * record while the server thread writes both, so every access goes through m_mutex. The
 * constructor waits until the server loop is running, and the destructor stops the server and
 * joins its thread.
 */
#include "scripted_backend.h"

#include <httplib.h>

#include <QDateTime>
#include <QUrlQuery>

ScriptedBackend::ScriptedBackend() : m_server(std::make_unique<httplib::Server>())
{
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        ScriptedRequest recorded;
        recorded.method = QString::fromStdString(req.method);
        recorded.path = QString::fromStdString(req.path);
        QUrlQuery query;
        for (const auto& [k, v] : req.params)
            query.addQueryItem(QString::fromStdString(k), QString::fromStdString(v));
        recorded.query = query.toString(QUrl::FullyDecoded);
        // Parsing without exceptions marks invalid input as discarded instead of throwing. An
        // empty body is invalid too, so both cases end up stored as null.
        recorded.body = Json::parse(req.body, nullptr, false);
        if (recorded.body.is_discarded())
            recorded.body = nullptr;

        std::lock_guard lock(m_mutex);
        m_requests.push_back(recorded);
        auto it = m_scripts.find(req.method + " " + req.path);
        // A request with no script, or with an empty answer list, gets a 404 in the service's JSON
        // shape.
        if (it == m_scripts.end() || it->second.answers.empty()) {
            res.status = 404;
            res.set_content(R"({"code":404,"msg":"not scripted"})", "application/json");
            return;
        }
        Script& script = it->second;
        // The index is clamped to the last answer, so that answer repeats. For example, with three
        // answers the fourth and later requests get answers[2], while next keeps counting.
        const auto& [status, body] = script.answers[std::min(script.next, script.answers.size() - 1)];
        ++script.next;
        res.status = status;
        res.set_content(body, "application/json");
        if (!script.retryAfter.empty())
            res.set_header("Retry-After", script.retryAfter);
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    // Binding to any port lets the system choose a free one, and the chosen number is kept for
    // url().
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() before the loop has started would be lost and leave the thread waiting for ever.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedBackend::~ScriptedBackend()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString ScriptedBackend::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void ScriptedBackend::answer(const QString& method, const QString& path, int status, const Json& body,
                             const QByteArray& retryAfter)
{
    // answerSequence replaces the whole script, resetting next to 0 and clearing retryAfter. The
    // header value is therefore set only afterwards, under a second lock.
    answerSequence(method, path, {{status, body}});
    std::lock_guard lock(m_mutex);
    m_scripts[method.toStdString() + " " + path.toStdString()].retryAfter = retryAfter.toStdString();
}

void ScriptedBackend::answerSequence(const QString& method, const QString& path, const QList<std::pair<int, Json>>& answers)
{
    Script script;
    for (const auto& [status, body] : answers)
        script.answers.emplace_back(status, body.is_null() ? std::string() : body.dump());
    std::lock_guard lock(m_mutex);
    m_scripts[method.toStdString() + " " + path.toStdString()] = std::move(script);
}

QList<ScriptedRequest> ScriptedBackend::requests() const
{
    std::lock_guard lock(m_mutex);
    // The record is copied under the lock, so requestsTo filters a snapshot without holding the
    // mutex.
    return QList<ScriptedRequest>(m_requests.begin(), m_requests.end());
}

QList<ScriptedRequest> ScriptedBackend::requestsTo(const QString& method, const QString& path) const
{
    QList<ScriptedRequest> out;
    for (const ScriptedRequest& r : requests())
        if (r.method == method && r.path == path)
            out.append(r);
    return out;
}

void ScriptedBackend::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

Json ScriptedBackend::session(const QString& userId, const QString& email, const Json& metadata)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    Json user = Json::object();
    user["id"] = userId.toStdString();
    user["aud"] = "authenticated";
    user["role"] = "authenticated";
    user["email"] = email.toStdString();
    user["app_metadata"] = Json{{"provider", "email"}};
    user["user_metadata"] = metadata;
    user["identities"] = Json::array({Json{{"provider", "email"}}});
    Json s = Json::object();
    s["access_token"] = "scripted-access-token";
    s["token_type"] = "bearer";
    s["expires_in"] = 3600;
    // expires_at is computed as now plus expires_in, so the session is valid for one hour from the
    // moment it is built.
    s["expires_at"] = now + 3600;
    s["refresh_token"] = "scripted-refresh-token";
    s["user"] = user;
    return s;
}

Json ScriptedBackend::refusal(int status, const QString& errorCode, const QString& message)
{
    Json body = Json::object();
    body["code"] = status;
    // error_code is left out entirely when it is empty.
    if (!errorCode.isEmpty())
        body["error_code"] = errorCode.toStdString();
    body["msg"] = message.toStdString();
    return body;
}
