#include "platform/http_transport.h"

#include "platform/transport_failure.h"
#include "utils/log_categories.h"

#include <QCoroNetworkReply>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

QCoro::Task<HttpResponse> HttpTransport::send(QByteArray method, QUrl url, Headers headers, QByteArray body) const {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Bounds both silence (no bytes for the whole period) and, with the timer below, the whole exchange.
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));

    QNetworkReply* reply = m_manager->sendCustomRequest(request, method, body);
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(m_timeout);

    co_await reply;
    deadline.stop();

    HttpResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.status = status.isValid() ? status.toInt() : 0;
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    response.retryAfter = reply->rawHeader("Retry-After");
    if (reply->isOpen())
        response.body = reply->readAll();
    // Qt reports a transfer timeout as OperationCanceledError too.
    response.timedOut = timedOut || (response.status == 0 && reply->error() == QNetworkReply::OperationCanceledError);
    QString detail;  // for the debug log only: Qt's text is English or half translated
    if (response.status == 408) {
        // The server gave up on the request while its body was still arriving (too slowly): the request
        // was not answered, as when the client's own deadline ends it.
        response.status = 0;
        response.body.clear();
        response.timedOut = true;
        response.networkError = transportfailure::text(reply->error(), true);
        detail = QStringLiteral("the server cut the request's body (408)");
    } else if (response.status == 0) {
        response.networkError = transportfailure::text(reply->error(), response.timedOut);
        detail = response.timedOut ? QStringLiteral("timed out after %1 ms").arg(m_timeout.count())
                                   : QStringLiteral("network error %1: %2").arg(int(reply->error())).arg(reply->errorString());
    }
    qCDebug(lcHttp).noquote() << QString::fromLatin1(method) << url.path() << "→"
                                     << (response.status ? QString::number(response.status) : detail);
    reply->deleteLater();
    co_return response;
}
