#pragma once

// A pass-through to tavro-backend that answers chosen requests with a failure, for reads that must
// fail at one precise step of an operation. Runs on a thread of its own on a free loopback port and
// records the method and path of every request.

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

class FailingProxy {
public:
    explicit FailingProxy(const QString& backendUrl);
    ~FailingProxy();

    QString url() const;
    // Requests "METHOD /path" whose decoded query ("k=v&…") contains `queryPart` are answered 503
    // from now on.
    void failRequests(const QString& methodAndPath, const QString& queryPart = {});
    // Answers every request again (a retry after the failure).
    void stopFailing();
    // Requests "METHOD /path" are answered 503 from the nth one on (counting from 1, earlier ones included).
    void failFrom(const QString& methodAndPath, int nth);
    // Requests "METHOD /path" whose decoded query contains `queryPart` wait before they are forwarded
    // until release(): a test decides which of two reads ends last.
    void holdRequests(const QString& methodAndPath, const QString& queryPart = {});
    // Requests "METHOD /path" wait like those of holdRequests from the nth one on (counting from 1, earlier
    // ones included): a test does something between two requests of one operation.
    void holdFrom(const QString& methodAndPath, int nth);
    // The next `count` requests "METHOD /path" are forwarded and run, but their answers are cut after the
    // status line and headers: the caller sees the connection closed before the answer completed.
    void cutAnswers(const QString& methodAndPath, int count = 1);
    // The next `count` requests "METHOD /path" are forwarded and run, then their connection is closed
    // before a byte of the answer: the client may send the request again by itself (Qt's own resend of
    // a request whose connection closed unanswered), and each such send counts as one of `count`.
    // stopFailing() ends it.
    void closeBeforeAnswer(const QString& methodAndPath, int count = 1);
    // The next `count` requests "METHOD /path" are forwarded and run; the client then reads the answer's
    // status line alone before the connection closes. Like closeBeforeAnswer, any send again counts.
    void closeAfterStatusLine(const QString& methodAndPath, int count = 1);
    // Where an answer is cut: the three above, for tables of cases.
    enum class AnswerCut { BeforeAnyByte, AfterStatusLine, AfterHeaders };
    void cutAnswersOf(const QString& methodAndPath, AnswerCut cut, int count = 1);
    // Forwards every held request (and holds no more); answers when the last of them has been answered.
    void release();
    // Requests waiting now.
    int heldCount() const;
    // "METHOD /path" of every request so far.
    QStringList requests() const;
    // Every request so far as sent: "METHOD target" (path and query as they came, still encoded), the
    // Accept, Prefer and Content-Type headers when present, one per line, then a blank line and the body.
    QStringList exchanges() const;
    // Forgets what exchanges() holds.
    void clearExchanges();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::string m_host;
    int m_backendPort = 0;
    mutable std::mutex m_mutex;
    std::set<std::pair<std::string, std::string>> m_failing;
    QStringList m_requests;
    QStringList m_exchanges;
    std::map<std::string, int> m_failFrom;
    std::set<std::pair<std::string, std::string>> m_holding;
    std::map<std::string, int> m_holdFrom;
    std::map<std::string, int> m_cutting;  // answers still to cut
    std::map<std::string, int> m_closing;  // connections still to close unanswered
    std::map<std::string, int> m_statusOnly;  // connections still to close after the status line
    std::condition_variable m_released;
    int m_held = 0;      // waiting
    int m_inFlight = 0;  // released, not yet answered
};
