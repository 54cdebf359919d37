// What the client does when the backend does not answer: every request ends within its timeout,
// and the failure has the type and text that callers look at.
#include "platform/backend_client.h"
#include "platform/preferences.h"

#include "client_test_helpers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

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
            QVERIFY2(e.message().contains("timed out"), qPrintable(e.message()));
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

    // The sign-in screen tells a connection problem by "network" in an authentication failure.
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
                QVERIFY2(e.message().contains("network"), qPrintable(e.message()));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestClientTransport)
#include "test_client_transport.moc"
