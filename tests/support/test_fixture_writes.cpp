// What a test sets up around the code under test waits out a busy server as the application does: a request
// refused with 429 or 503 and a short Retry-After (the server did not run it) is sent again until it is
// served, so that a loaded machine fails no test; any other answer stands at once.

#include "test_backend.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include "test_main.h"

namespace {

// A server on a loopback port of its own that answers each request with the next of its answers (a status
// and its headers), and 201 with one row once they are used up; it counts the requests.
class ScriptedServer : public QObject {
public:
    explicit ScriptedServer(QList<QByteArray> answers) : m_answers(std::move(answers))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int requests() const { return m_requests; }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& got = m_pending[socket];
        got += socket->readAll();
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray& line : got.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (got.size() < end + 4 + length)
            return;
        m_pending.remove(socket);
        ++m_requests;
        const QByteArray head = m_answers.isEmpty() ? QByteArray("201 Created") : m_answers.takeFirst();
        const QByteArray body = head.startsWith("201") ? R"([{"id":"stored"}])" : R"({"message":"busy"})";
        socket->write("HTTP/1.1 " + head + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<QByteArray> m_answers;
    QHash<QTcpSocket*, QByteArray> m_pending;
    int m_requests = 0;
};

}  // namespace

class TestFixtureWrites : public QObject {
    Q_OBJECT

private slots:
    void busyRefusalsAreWaitedOut_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addRow("the edge's 429, then a 503, each for a second")
            << QList<QByteArray>{"429 Too Many Requests\r\nRetry-After: 1", "503 Service Unavailable\r\nRetry-After: 1"}
            << 201 << 3;
        QTest::addRow("a wait that is the user's") << QList<QByteArray>{"429 Too Many Requests\r\nRetry-After: 60"} << 429
                                                   << 1;
        QTest::addRow("a 503 that names no time") << QList<QByteArray>{"503 Service Unavailable"} << 503 << 1;
        QTest::addRow("a conflict") << QList<QByteArray>{"409 Conflict"} << 409 << 1;
    }

    void busyRefusalsAreWaitedOut()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(int, status);
        QFETCH(int, requests);
        ScriptedServer server(answers);
        QTemporaryFile env;
        QVERIFY(env.open());
        env.write("TAVRO_BACKEND_URL=" + server.url().toUtf8() + "\nTAVRO_ANON_KEY=key\n");
        env.close();
        qputenv("TAVRO_TEST_BACKEND_ENV", env.fileName().toUtf8());
        const TestBackend backend = TestBackend::fromEnv();

        const TestResponse r = backend.requestWhenServed("POST", "/rest/v1/subjects", Json{{"name", "x"}});
        QCOMPARE(r.status, status);
        QCOMPARE(server.requests(), requests);
        if (status == 201)
            QCOMPARE(r.body.at(0).value("id", ""), "stored");
    }
};

TAVRO_TEST_GUILESS_MAIN(TestFixtureWrites)
#include "test_fixture_writes.moc"
