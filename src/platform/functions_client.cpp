#include "platform/functions_client.h"

#include "platform/backend_client.h"
#include "platform/http_transport.h"

QCoro::Task<Json> FunctionsClient::invoke(QString name, Json body) {
    const QString token = co_await _client->auth().accessTokenForRequest();
    const QUrl url = _client->serviceUrl(QStringLiteral("/functions/v1/") +
                                         QString::fromLatin1(QUrl::toPercentEncoding(name)));
    HttpTransport::Headers headers{
        {"apikey", _client->anonKey().toUtf8()},
        {"Authorization", "Bearer " + token.toUtf8()},
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
    };
    const HttpResponse response = co_await _client->transport().send("POST", url, headers, json::dump(body));
    if (!response.answered())
        throw BackendError(0, QString(), response.networkError);
    if (!response.ok())
        throw BackendError::fromResponse(response.status, response.body, response.reasonPhrase);
    if (response.body.trimmed().isEmpty())
        co_return Json(nullptr);
    if (response.contentType.contains("json")) {
        try {
            co_return json::parse(response.body);
        } catch (const FormatError& e) {
            throw BackendError(response.status, QString(), QStringLiteral("Unreadable answer: %1").arg(e.what()));
        }
    }
    co_return Json(json::toStd(QString::fromUtf8(response.body)));
}
