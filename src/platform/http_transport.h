#pragma once

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// One HTTP exchange with the backend, bounded by a timeout.
struct HttpResponse {
    int status = 0;                 // 0 when no whole answer arrived (none, or one cut short after its status)
    QByteArray body;
    QByteArray contentType;
    QString reasonPhrase;
    QByteArray retryAfter;          // the Retry-After header, as sent (seconds, or an HTTP date)
    QByteArray contentLocation;     // the Content-Location header, as sent (where the answer is kept)
    bool timedOut = false;
    QString networkError;           // set when no answer arrived: the Arabic text of transportfailure::text

    bool ok() const { return status >= 200 && status < 300; }
    bool answered() const { return status != 0; }
};

// The seconds a Retry-After value asks to wait (a number of seconds or an HTTP date); -1 for none.
int retryAfterSeconds(const QByteArray& value);

// How long to wait before sending a request again whose answer says the server did not run it and when to
// come back: 429 or 503 with a Retry-After of at most a few seconds. Nothing for any other answer, which is
// to stand (it may come from a request that ran, or asks for a wait that is the user's).
std::optional<std::chrono::milliseconds> busyRetryWait(int status, const QByteArray& retryAfter);

class HttpTransport {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit HttpTransport(QNetworkAccessManager* manager) : m_manager(manager) {}

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // Sends the request and waits for the whole answer, at most timeout(); never throws for an
    // HTTP or network failure (the response tells). A refusal that says the request was not run and when
    // to come back (429 or 503 with a Retry-After of a few seconds at most) is waited out and the same
    // request sent again while the timeout allows; the last answer is the response. A write (any method but
    // GET and HEAD) whose connection closes before its answer is never sent again here, nor by Qt's own HTTP
    // layer: it ends unanswered, for its caller to decide. Logs method, path and status only: queries
    // and bodies may hold tokens, passwords or codes.
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, Headers headers, QByteArray body = {}) const;

private:
    QNetworkAccessManager* m_manager;
    std::chrono::milliseconds m_timeout{30000};
};
