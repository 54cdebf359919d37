#pragma once

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

// One HTTP exchange with the backend, bounded by a timeout.
struct HttpResponse {
    int status = 0;                 // 0 when no answer arrived
    QByteArray body;
    QByteArray contentType;
    QString reasonPhrase;
    QByteArray retryAfter;          // the Retry-After header, as sent (seconds, or an HTTP date)
    bool timedOut = false;
    QString networkError;           // set when no answer arrived: the Arabic text of transportfailure::text

    bool ok() const { return status >= 200 && status < 300; }
    bool answered() const { return status != 0; }
};

class HttpTransport {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit HttpTransport(QNetworkAccessManager* manager) : m_manager(manager) {}

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // Sends the request and waits for the whole answer, at most timeout(); never throws for an
    // HTTP or network failure (the response tells). Logs method, path and status only: queries and
    // bodies may hold tokens, passwords or codes.
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, Headers headers, QByteArray body = {}) const;

private:
    QNetworkAccessManager* m_manager;
    std::chrono::milliseconds m_timeout{30000};
};
