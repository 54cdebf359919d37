#include "platform/functions_client.h"

#include "platform/backend_client.h"
#include "platform/http_transport.h"
#include "platform/transport_failure.h"

QCoro::Task<Json> FunctionsClient::invoke(QString name, Json body) {
    QList<QPair<QByteArray, QByteArray>> none;
    auto result = co_await invoke(std::move(name), std::move(body), std::move(none));
    co_return result;
}

QCoro::Task<Json> FunctionsClient::invoke(QString name, Json body, QList<QPair<QByteArray, QByteArray>> extra) {
    bool ownAuthorization = false;
    for (const auto& h : extra)
        ownAuthorization = ownAuthorization || h.first.compare("Authorization", Qt::CaseInsensitive) == 0;
    QString token;
    if (!ownAuthorization)
        token = co_await m_client->auth().accessTokenForRequest();
    const QUrl url = m_client->serviceUrl(QStringLiteral("/functions/v1/") +
                                         QString::fromLatin1(QUrl::toPercentEncoding(name)));
    HttpTransport::Headers headers{
        {"apikey", m_client->anonKey().toUtf8()},
        {"Authorization", "Bearer " + token.toUtf8()},
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
    };
    for (const auto& h : extra) {
        headers.removeIf([&](const auto& d) { return d.first.compare(h.first, Qt::CaseInsensitive) == 0; });
        headers.append(h);
    }
    const HttpResponse response = co_await m_client->transport().send("POST", url, headers, json::dump(body));
    if (!response.answered())
        throw BackendError(0, QString(), response.networkError);
    if (!response.ok())
        throw BackendError::fromResponse(response);
    if (response.body.trimmed().isEmpty())
        co_return Json(nullptr);
    if (response.contentType.contains("json")) {
        try {
            co_return json::parse(response.body);
        } catch (const FormatError& e) {
            // As the REST client's: an answer that cannot be read is no answer.
            throw BackendError(0, QString(), transportfailure::unreadableAnswerText(),
                               QStringLiteral("the answer (%1) could not be read: %2").arg(response.status).arg(e.what()));
        }
    }
    co_return Json(json::toStd(QString::fromUtf8(response.body)));
}
