#pragma once

#include "platform/auth_client.h"
#include "platform/backend_error.h"
#include "platform/filter_builder.h"
#include "platform/functions_client.h"
#include "platform/query_builder.h"
#include "platform/storage_client.h"
#include "utils/json.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class HttpTransport;
class Preferences;
class QNetworkAccessManager;
class Settings;

// The client of the backend: REST tables (from, rpc), authentication (auth()), file storage
// (storage()) and server-side functions (functions()). Every request carries the anonymous key and the
// session's token (or the key without a session) and has a timeout. The application makes one at
// start-up (fromSettings) and hands it to what makes requests.
//
//   std::unique_ptr<BackendClient> db = BackendClient::fromSettings(settings, prefs);
//   Json row = co_await db->from("schools").select("id").eq("owner_id", uid).maybeSingle();
class BackendClient : public QObject {
    Q_OBJECT
public:
    // `url` is the endpoint (e.g. http://127.0.0.1:54321); the session is kept in `prefs`.
    BackendClient(const QString& url, const QString& anonKey, Preferences& prefs, QObject* parent = nullptr);
    ~BackendClient() override;

    // A client of the settings' endpoint and anonymous key, its session kept in `prefs`; it starts
    // restoring the stored session in the background. Throws std::runtime_error when the endpoint or key
    // is not set.
    static std::unique_ptr<BackendClient> fromSettings(const Settings& settings, Preferences& prefs);

    QueryBuilder from(const QString& table);
    // POST /rest/v1/rpc/<function> with `args`; filters and transforms apply to a set result.
    FilterBuilder rpc(const QString& function, const Json& args = Json::object());
    // A write that is not an upsert by id (a restore, an undo's rows, a copy, a generated timetable), run once
    // however often it is sent: `function` with `args` under an id made now (the user's press), through the
    // function's overload (p_write_id, p_args), which answers an id's first answer again. Sent again once, under that id,
    // when no answer came (transportfailure::isUnanswered); a refusal, or a second send unanswered, throws.
    QCoro::Task<Json> writeOnce(QString function, Json args);
    // `function` with `args` that carry an id the function answers again (a save id, a write id): sent again
    // once, under that same id, when no answer came; a refusal, or a second send unanswered, throws.
    QCoro::Task<Json> rpcSentAgainWhenUnanswered(QString function, Json args);

    AuthClient& auth() { return *m_auth; }
    StorageClient& storage() { return *m_storage; }
    FunctionsClient& functions() { return *m_functions; }

    QUrl endpoint() const { return m_endpoint; }
    QString anonKey() const { return m_anonKey; }
    // "sb-" + the first label of the endpoint's host name + "-auth-token".
    QString sessionStorageKey() const;

    void setRequestTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds requestTimeout() const;

    // Sends a REST request (what awaiting a builder does).
    QCoro::Task<Json> execute(rest::RestRequest request);

    // Internals shared by the sub-clients.
    HttpTransport& transport() { return *m_transport; }
    QUrl serviceUrl(const QString& pathUnderEndpoint) const;

private:
    QUrl m_endpoint;
    QString m_anonKey;
    QNetworkAccessManager* m_manager;
    std::unique_ptr<HttpTransport> m_transport;
    AuthClient* m_auth;
    std::unique_ptr<StorageClient> m_storage;
    std::unique_ptr<FunctionsClient> m_functions;
};
