#include "platform/backend_client.h"

#include "platform/http_transport.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/transport_failure.h"
#include "utils/log_categories.h"

#include <QNetworkAccessManager>
#include <QUuid>

#include <stdexcept>

namespace {

QByteArray methodName(rest::Method m) {
    switch (m) {
    case rest::Method::Get:
        return "GET";
    case rest::Method::Post:
        return "POST";
    case rest::Method::Patch:
        return "PATCH";
    case rest::Method::Delete:
        return "DELETE";
    }
    return "GET";
}

Json parseBody(const QByteArray& body) {
    if (body.trimmed().isEmpty())
        return nullptr;
    return json::parse(body);
}

}  // namespace

BackendClient::BackendClient(const QString& url, const QString& anonKey, Preferences& prefs, QObject* parent)
    : QObject(parent),
      m_endpoint(QUrl(url.endsWith(QLatin1Char('/')) ? url.chopped(1) : url)),
      m_anonKey(anonKey),
      m_manager(new QNetworkAccessManager(this)),
      m_transport(std::make_unique<HttpTransport>(m_manager)),
      m_auth(new AuthClient(this, m_transport.get(), &prefs, this)),
      m_storage(std::make_unique<StorageClient>(this)),
      m_functions(std::make_unique<FunctionsClient>(this)) {
    m_auth->start();
}

BackendClient::~BackendClient() = default;

std::unique_ptr<BackendClient> BackendClient::fromSettings(const Settings& settings, Preferences& prefs) {
    if (settings.backendUrl().isEmpty() || settings.anonKey().isEmpty())
        throw std::runtime_error("The backend endpoint and anonymous key are not set (TAVRO_BACKEND_URL, "
                                 "TAVRO_ANON_KEY or backend_url, anon_key in " +
                                 Settings::defaultFilePath().toStdString() + ")");
    return std::make_unique<BackendClient>(settings.backendUrl(), settings.anonKey(), prefs);
}

QString BackendClient::sessionStorageKey() const {
    const QString ref = m_endpoint.host().section(QLatin1Char('.'), 0, 0);
    return QStringLiteral("sb-") + ref + QStringLiteral("-auth-token");
}

void BackendClient::setRequestTimeout(std::chrono::milliseconds timeout) {
    m_transport->setTimeout(timeout);
}

std::chrono::milliseconds BackendClient::requestTimeout() const {
    return m_transport->timeout();
}

QueryBuilder BackendClient::from(const QString& table) {
    return QueryBuilder(this, table);
}

FilterBuilder BackendClient::rpc(const QString& function, const Json& args) {
    rest::RestRequest r;
    r.path = QStringLiteral("rpc/") + function;
    r.method = rest::Method::Post;
    r.body = args;
    return FilterBuilder(this, std::move(r));
}

QUrl BackendClient::serviceUrl(const QString& pathUnderEndpoint) const {
    QUrl url = m_endpoint;
    url.setPath(m_endpoint.path() + pathUnderEndpoint);
    return url;
}

QCoro::Task<Json> BackendClient::execute(rest::RestRequest request) {
    const QString token = co_await m_auth->accessTokenForRequest();

    QUrl url = serviceUrl(QStringLiteral("/rest/v1/") + request.path);
    const QByteArray query = request.encodedQuery();
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    HttpTransport::Headers headers{
        {"apikey", m_anonKey.toUtf8()},
        {"Authorization", "Bearer " + token.toUtf8()},
        {"Accept", request.accept == rest::Accept::Object ? "application/vnd.pgrst.object+json" : "application/json"},
    };
    const QByteArray prefer = request.preferHeader();
    if (!prefer.isEmpty())
        headers.emplaceBack("Prefer", prefer);
    QByteArray body;
    if (request.body) {
        headers.emplaceBack("Content-Type", "application/json");
        body = json::dump(*request.body);
    }

    const HttpResponse response = co_await m_transport->send(methodName(request.method), url, headers, body);
    if (!response.answered())
        throw BackendError(0, QString(), response.networkError);
    if (!response.ok())
        throw BackendError::fromResponse(response);

    Json result;
    try {
        result = parseBody(response.body);
    } catch (const FormatError& e) {
        // An answer that cannot be read is no answer: the request may or may not have run.
        throw BackendError(0, QString(), transportfailure::unreadableAnswerText(),
                           QStringLiteral("the answer (%1) could not be read: %2").arg(response.status).arg(e.what()));
    }

    if (request.accept == rest::Accept::MaybeObject) {
        // Asked for an array so that "no row" is not an error; more than one still is.
        if (result.is_array()) {
            if (result.empty())
                co_return Json(nullptr);
            if (result.size() > 1)
                throw BackendError(406, QStringLiteral("PGRST116"),
                                   QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                                   QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json "
                                                  "requires 1 row")
                                       .arg(result.size()));
            co_return result.front();
        }
    }
    co_return result;
}

QCoro::Task<Json> BackendClient::writeOnce(QString function, Json args) {
    Json call = Json::object();
    call["p_write_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    call["p_args"] = std::move(args);
    const Json answer = co_await rpcSentAgainWhenUnanswered(std::move(function), std::move(call));
    co_return answer;
}

QCoro::Task<Json> BackendClient::rpcSentAgainWhenUnanswered(QString function, Json args) {
    for (int send = 1;; ++send) {
        try {
            const Json answer = co_await rpc(function, args);
            co_return answer;
        } catch (const std::exception& e) {
            if (send > 1 || !transportfailure::isUnanswered(e))
                throw;
            qCInfo(lcHttp).noquote() << function << "had no whole answer; sent again under its id";
        }
    }
}
