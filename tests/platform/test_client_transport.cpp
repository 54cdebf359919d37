// What the client does when the backend does not answer: every request ends within its timeout,
// and the failure has the type that callers look at and an Arabic text for the user.
#include "platform/backend_client.h"
#include "platform/preferences.h"
#include "platform/transport_failure.h"

#include "client_test_helpers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include "test_main.h"

using namespace std::chrono_literals;

class TestClientTransport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A server that accepts connections and never answers.
    struct SilentServer {
        QTcpServer server;
        QList<QTcpSocket*> sockets;
        SilentServer() {
            server.listen(QHostAddress::LocalHost);
            QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
                while (auto* s = server.nextPendingConnection())
                    sockets << s;
            });
        }
        QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    };

    static QString closedPortUrl() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost);
        const quint16 port = s.serverPort();
        s.close();
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

private slots:
    void restTimesOut() {
        SilentServer silent;
        Preferences prefs(m_dir.filePath("a.json"));
        BackendClient client(silent.url(), "anon", prefs);
        client.setRequestTimeout(300ms);
        QElapsedTimer t;
        t.start();
        try {
            runTask(client.from("teachers").select().exec());
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 0);
            QCOMPARE(e.message(), transportfailure::text(QNetworkReply::TimeoutError, true));
            QVERIFY(e.text().isRightToLeft());
        }
        QVERIFY(t.elapsed() < 5000);
    }

    void storageAndFunctionsTimeOut() {
        SilentServer silent;
        Preferences prefs(m_dir.filePath("b.json"));
        BackendClient client(silent.url(), "anon", prefs);
        client.setRequestTimeout(200ms);
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(client.storage().upload("b", "p/x.png", "data")));
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(client.functions().invoke("f", Json::object())));
    }

    // No answer in authentication either: status 0 (the sign-in screen's connection problem), and the text
    // of what went wrong, the refused connection or the timeout.
    void authWithoutAnswerIsANetworkAuthError() {
        for (const QString& url : {closedPortUrl(), QString()}) {
            SilentServer silent;
            Preferences prefs(m_dir.filePath("c.json"));
            BackendClient client(url.isEmpty() ? silent.url() : url, "anon", prefs);
            client.setRequestTimeout(300ms);
            try {
                runTask(client.auth().signInWithPassword("a@b.c", "secret"));
                QFAIL("no failure");
            } catch (const AuthError& e) {
                QCOMPARE(e.status(), 0);
                QVERIFY(transportfailure::isTransportFailure(e));
                QCOMPARE(e.message(), url.isEmpty() ? transportfailure::text(QNetworkReply::TimeoutError, true)
                                                    : transportfailure::text(QNetworkReply::ConnectionRefusedError, false));
            }
        }
    }

    // A server that cut a request's body for arriving too slowly answers 408: a save, an upload or a
    // sign-in reads as the connection's timeout, in Arabic, never as the server's English text.
    void requestCutByTheServerReadsAsATimeout() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    const QByteArray body = "{\"message\":\"The body arrived too slowly; send it again\"}";
                    s->write("HTTP/1.1 408 Request Timeout\r\nContent-Type: application/json; charset=utf-8\r\n"
                             "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                             body);
                    s->disconnectFromHost();
                });
            }
        });
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        const QString timeout = transportfailure::text(QNetworkReply::TimeoutError, true);
        Preferences prefs(m_dir.filePath("e.json"));
        BackendClient client(url, "anon", prefs);
        client.setRequestTimeout(5000ms);
        const auto expectCut = [&](auto&& call) {
            try {
                call();
                QFAIL("no failure");
            } catch (const BackendError& e) {
                QCOMPARE(e.status(), 0);
                QVERIFY(transportfailure::isTransportFailure(e));
                QCOMPARE(e.text(), timeout);
            } catch (const AuthError& e) {
                QCOMPARE(e.status(), 0);
                QCOMPARE(e.message(), timeout);
            }
        };
        expectCut([&] { runTask(client.rpc("replace_schedule_slots", Json::object()).exec()); });
        expectCut([&] { runTask(client.storage().upload("b", "p/x.png", "data")); });
        expectCut([&] { runTask(client.auth().signInWithPassword("a@b.c", "secret")); });
    }

    // Every failure the transport reports reads in Arabic, right to left, without Qt's English text; the
    // refused connection, the failed TLS handshake (a server that does not speak it) and a host that is
    // not found, as the client meets them.
    void transportFailuresReadInArabic() {
        QTcpServer plain;  // answers a TLS greeting with plain text
        plain.listen(QHostAddress::LocalHost);
        QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
            while (QTcpSocket* s = plain.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                });
            }
        });
        struct Case {
            QString url;
            QNetworkReply::NetworkError expected;
        };
        const QList<Case> cases = {
            {closedPortUrl(), QNetworkReply::ConnectionRefusedError},
            {QStringLiteral("https://127.0.0.1:%1").arg(plain.serverPort()), QNetworkReply::SslHandshakeFailedError},
            {QStringLiteral("http://no-such-host.invalid"), QNetworkReply::HostNotFoundError},
        };
        for (const Case& c : cases) {
            Preferences prefs(m_dir.filePath("d.json"));
            BackendClient client(c.url, "anon", prefs);
            client.setRequestTimeout(5000ms);
            try {
                runTask(client.from("teachers").select().exec());
                QFAIL("no failure");
            } catch (const BackendError& e) {
                QCOMPARE(e.status(), 0);
                QCOMPARE(e.text(), transportfailure::text(c.expected, false));
                QVERIFY2(e.text().isRightToLeft(), qPrintable(c.url));
            }
        }

        // Each kind has its own text, and none carries Latin words.
        const QList<QNetworkReply::NetworkError> kinds = {
            QNetworkReply::ConnectionRefusedError, QNetworkReply::RemoteHostClosedError, QNetworkReply::HostNotFoundError,
            QNetworkReply::SslHandshakeFailedError, QNetworkReply::UnknownNetworkError, QNetworkReply::ProxyNotFoundError,
            QNetworkReply::OperationCanceledError, QNetworkReply::ProtocolFailure};
        QSet<QString> texts{transportfailure::text(QNetworkReply::NoError, true)};
        for (QNetworkReply::NetworkError kind : kinds) {
            const QString text = transportfailure::text(kind, false);
            QVERIFY(text.isRightToLeft());
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(text));
            texts.insert(text);
        }
        QCOMPARE(texts.size(), kinds.size() + 1);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestClientTransport)
#include "test_client_transport.moc"
