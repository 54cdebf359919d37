#include "platform/http_transport.h"

#include "platform/transport_failure.h"
#include "utils/log_categories.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>

#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>

using std::chrono::milliseconds;

namespace {

// The longest wait a busy answer may ask for that the client sits out before sending the request again. A
// longer one (an e-mail's once-a-minute limit, say) is the user's to wait: the refusal says when.
constexpr milliseconds kLongestBusyWait{5000};
// The least wait between two sends of one request.
constexpr milliseconds kLeastBusyWait{100};
// A request sent again keeps at least this much of its time limit for its own exchange.
constexpr milliseconds kLeastAttemptTime{1000};

// Whether the reply's error is a failure of the connection itself (it closed, timed out, was aborted, or the
// framing broke), as opposed to the errors Qt derives from an answer's status (404, 409, 500…). A write the
// connection lost before its answer ends in ContentReSendError (see SentOnce).
bool answerCutShort(QNetworkReply::NetworkError error) {
    return (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError) ||
           error == QNetworkReply::ProxyConnectionClosedError || error == QNetworkReply::ProxyTimeoutError ||
           error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ContentReSendError;
}

// Reads and HEAD run nothing: the network layer may send them again by itself.
bool isRead(const QByteArray& method) {
    return method == "GET" || method == "HEAD";
}

// A write's body, never rewound. Qt's HTTP layer sends a request again by itself when its connection closes
// before the answer (or after the status line alone), whatever the method, once it has rewound the body; a
// body that refuses to rewind makes it end the request instead (ContentReSendError), so that a write runs on
// the server at most once per send. Whether to send it again is the caller's to decide (what it may send
// again, under its id), never the network layer's.
class SentOnce final : public QIODevice {
public:
    explicit SentOnce(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    qint64 size() const override { return m_data.size(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 at = pos();
        const qint64 n = std::clamp<qint64>(m_data.size() - at, 0, maxSize);
        std::copy_n(m_data.constData() + at, n, data);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
};

// One exchange, at most `timeout`.
QCoro::Task<HttpResponse> exchange(QNetworkAccessManager* manager, QByteArray method, QUrl url,
                                   HttpTransport::Headers headers, QByteArray body, milliseconds timeout) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Bounds both silence (no bytes for the whole period) and, with the timer below, the whole exchange.
    request.setTransferTimeout(static_cast<int>(timeout.count()));

    QNetworkReply* reply = nullptr;
    if (isRead(method)) {
        reply = manager->sendCustomRequest(request, method, body);
    } else {
        // A write without a body sends Content-Length: 0, and is not sent again either.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        auto* upload = new SentOnce(std::move(body));
        reply = manager->sendCustomRequest(request, method, upload);
        upload->setParent(reply);
    }
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(timeout);

    co_await reply;
    deadline.stop();

    HttpResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.status = status.isValid() ? status.toInt() : 0;
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    response.retryAfter = reply->rawHeader("Retry-After");
    response.contentLocation = reply->rawHeader("Content-Location");
    if (reply->isOpen())
        response.body = reply->readAll();
    // Qt reports a transfer timeout as OperationCanceledError too.
    response.timedOut = timedOut || (reply->error() == QNetworkReply::OperationCanceledError &&
                                     (response.status == 0 || answerCutShort(reply->error())));
    QString detail;  // for the debug log only: Qt's text is English or half translated
    if (response.status != 0 && answerCutShort(reply->error())) {
        // The status came but the connection failed before the answer was whole: whatever the status says,
        // the answer is lost, and the request may or may not have run. A caller that would not read the
        // body must not take it for an answer either (a stored write would read as refused, or a refused
        // one as stored).
        detail = QStringLiteral("the answer (%1) was cut short: network error %2: %3")
                     .arg(response.status)
                     .arg(int(reply->error()))
                     .arg(reply->errorString());
        response.status = 0;
        response.body.clear();
        response.reasonPhrase.clear();
        response.contentType.clear();
        response.retryAfter.clear();
        response.networkError = transportfailure::text(reply->error(), response.timedOut);
    } else if (response.status == 408) {
        // The server gave up on the request while its body was still arriving (too slowly): the request
        // was not answered, as when the client's own deadline ends it.
        response.status = 0;
        response.body.clear();
        response.timedOut = true;
        response.networkError = transportfailure::text(reply->error(), true);
        detail = QStringLiteral("the server cut the request's body (408)");
    } else if (response.status == 0) {
        response.networkError = transportfailure::text(reply->error(), response.timedOut);
        detail = response.timedOut ? QStringLiteral("timed out after %1 ms").arg(timeout.count())
                                   : QStringLiteral("network error %1: %2").arg(int(reply->error())).arg(reply->errorString());
    }
    qCDebug(lcHttp).noquote() << QString::fromLatin1(method) << url.path() << "→"
                                     << (response.status ? QString::number(response.status) : detail);
    reply->deleteLater();
    co_return response;
}

}  // namespace

int retryAfterSeconds(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return -1;
    bool number = false;
    const qlonglong seconds = text.toLongLong(&number);
    if (number)
        return seconds < 0 ? -1 : int(std::min<qlonglong>(seconds, 24 * 3600));
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!at.isValid())
        return -1;
    return int(std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(at), 0, 24 * 3600));
}

// 429 (too many requests: the edge's rate, the caller's share and the auth limits all refuse before any
// work) or 503 (unavailable), with a Retry-After. Nothing else is sent twice: any other answer, and no answer
// at all, may come from a request that ran; and a refusal that names no time is left to the user (the hosted
// service's mail limits give none, and last a minute), as is one that asks for longer than kLongestBusyWait.
std::optional<milliseconds> busyRetryWait(int status, const QByteArray& retryAfter) {
    if (status != 429 && status != 503)
        return std::nullopt;
    const int seconds = retryAfterSeconds(retryAfter);
    if (seconds < 0)
        return std::nullopt;
    const milliseconds wait = std::max(milliseconds(qint64(seconds) * 1000), kLeastBusyWait);
    if (wait > kLongestBusyWait)
        return std::nullopt;
    return wait;
}

QCoro::Task<HttpResponse> HttpTransport::send(QByteArray method, QUrl url, Headers headers, QByteArray body) const {
    // Copies: the client (and this transport with it) may go while a busy answer is waited out.
    const QPointer<QNetworkAccessManager> manager(m_manager);
    const milliseconds limit = m_timeout;
    QElapsedTimer clock;
    clock.start();
    for (bool first = true;; first = false) {
        // The first send has the whole limit; one sent again what is left of it (at least kLeastAttemptTime
        // when it was sent, but the wait may have overrun).
        const milliseconds left = first ? limit : std::max(limit - milliseconds(clock.elapsed()), milliseconds(1));
        QCoro::Task<HttpResponse> attempt = exchange(manager, method, url, headers, body, left);
        HttpResponse response = co_await std::move(attempt);
        const std::optional<milliseconds> wait = busyRetryWait(response.status, response.retryAfter);
        if (!wait || !manager)
            co_return response;
        // Sent again only while the wait and a fair exchange fit in the request's time limit; else the
        // refusal stands, and says when to try again.
        const milliseconds remaining = limit - milliseconds(clock.elapsed());
        if (*wait + kLeastAttemptTime > remaining)
            co_return response;
        co_await QCoro::sleepFor(*wait);
        if (!manager)
            co_return response;
    }
}
