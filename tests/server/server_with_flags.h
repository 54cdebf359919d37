#pragma once

// A `tavro-backend serve` of a test's own, in a temporary data directory (PostgreSQL as on test runs), for
// tests that start it with flags of their own, and plain requests to it from any address of 127.0.0.0/8 (a
// machine of its own), usable from any thread.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include "loopback_socket.h"

#include <cerrno>
#include <cstring>

struct ServerAnswer {
    int status = 0;  // 0: no answer (the body says why)
    QByteArray head;
    QByteArray body;
};

class ServerWithFlags {
public:
    // `name` marks its temporary files.
    ServerWithFlags(const QString& binary, const QStringList& extra, const QString& name)
        : m_dir(QDir::tempPath() + "/tavro-" + name + "-XXXXXX"), m_log(QDir::tempPath() + "/tavro-" + name + "-log-XXXXXX")
    {
        m_log.open();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_log.fileName());
        m_process.start(binary, QStringList{"serve", "--data", m_dir.path(), "--port", "0", "--test-endpoints"} + extra);
    }
    ~ServerWithFlags()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    ServerWithFlags(const ServerWithFlags&) = delete;
    ServerWithFlags& operator=(const ServerWithFlags&) = delete;

    bool waitReady()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000 && m_process.state() != QProcess::NotRunning) {
            QFile endpoint(m_dir.path() + "/endpoint");
            if (endpoint.open(QIODevice::ReadOnly))
                m_port = QUrl(QString::fromUtf8(endpoint.readAll()).trimmed()).port();
            if (m_port > 0 && call("127.0.0.1", "GET", "/ready").status == 200)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    int port() const { return m_port; }
    QString dataDir() const { return m_dir.path(); }
    QByteArray anonKey() const
    {
        QFile keyFile(m_dir.path() + "/anon_key");
        return keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll().trimmed() : QByteArray();
    }

    QByteArray serviceKey() const
    {
        QFile keyFile(m_dir.path() + "/service_key");
        return keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll().trimmed() : QByteArray();
    }

    QByteArray output()
    {
        QFile f(m_log.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // One request with the project's key (the service key on the test routes) from `source`; `extraHeaders`
    // are whole lines, each ending in CRLF.
    ServerAnswer call(const char* source, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                   const QByteArray& extraHeaders = {}, const QByteArray& type = "application/json") const
    {
        ServerAnswer a;
        const QByteArray request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                                   "\r\napikey: " + (path.startsWith("/test/v1/") ? serviceKey() : anonKey()) + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
        const auto got = exchangeLoopback(m_port, request.toStdString(), {.timeoutMs = 60000, .source = source});
        if (!got) {
            a.body = "(not connected: " + QByteArray(std::strerror(errno)) + ")";
            return a;
        }
        const QByteArray answer = QByteArray::fromStdString(*got);
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (!answer.startsWith("HTTP/1.1 ") || end < 0) {
            a.body = answer;
            return a;
        }
        a.status = answer.mid(9, 3).toInt();
        a.head = answer.left(end);
        a.body = answer.mid(end + 4);
        return a;
    }

private:
    QTemporaryDir m_dir;
    QTemporaryFile m_log;
    QProcess m_process;
    int m_port = 0;
};
