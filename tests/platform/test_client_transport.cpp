// What the client does when the backend does not answer: every request ends within its timeout,
// and the failure has the type that callers look at and an Arabic text for the user.
#include "platform/backend_client.h"
#include "platform/backend_error.h"
#include "platform/http_transport.h"
#include "platform/preferences.h"
#include "platform/transport_failure.h"
#include "data/services/table_access.h"

#include "client_test_helpers.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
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

    // A server that answers its requests in turn ("429 1": the status, then the Retry-After if any; the last
    // answer from then on), and keeps every request's body.
    struct TurnServer {
        struct Answer {
            int status;
            QByteArray retryAfter;
        };
        QTcpServer server;
        QList<Answer> answers;
        QByteArrayList bodies;
        QList<qint64> arrivals;  // when each request was whole, in ms since the server began
        QElapsedTimer clock;
        explicit TurnServer(const QStringList& turns) {
            clock.start();
            for (const QString& t : turns)
                answers.append({t.section(QLatin1Char(' '), 0, 0).toInt(), t.section(QLatin1Char(' '), 1).toLatin1()});
            server.listen(QHostAddress::LocalHost);
            QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
                while (QTcpSocket* s = server.nextPendingConnection())
                    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { readFrom(s); });
            });
        }
        void readFrom(QTcpSocket* s) {
            QByteArray request = s->property("pending").toByteArray() + s->readAll();
            const qsizetype end = request.indexOf("\r\n\r\n");
            qsizetype length = 0;
            for (const QByteArray& line : request.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (end < 0 || request.size() < end + 4 + length) {
                s->setProperty("pending", request);
                return;
            }
            s->setProperty("pending", QByteArray());
            bodies << request.mid(end + 4, length);
            arrivals << clock.elapsed();
            const Answer& a = answers.at(std::min<qsizetype>(bodies.size(), answers.size()) - 1);
            const QByteArray body = a.status == 200 ? QByteArray("[{\"id\":1}]") : QByteArray("{\"message\":\"busy\"}");
            s->write("HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: application/json\r\n" +
                     (a.retryAfter.isEmpty() ? QByteArray() : "Retry-After: " + a.retryAfter + "\r\n") +
                     "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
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

    // A refusal that says the request was not run, and when to come back, is waited out and the same
    // request sent again, within the request's time limit; any other failure is final, so that a write
    // that may have run is never sent twice.
    void busyAnswersAreWaitedOut_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("status");  // of the request's outcome; 200 when it succeeds
        QTest::addRow("too many requests twice, then stored") << QStringList{"429 1", "429 1", "200"} << 3 << 200;
        QTest::addRow("too many requests without a time: the user's to wait") << QStringList{"429", "200"} << 1 << 429;
        QTest::addRow("unavailable for a named time") << QStringList{"503 1", "200"} << 2 << 200;
        QTest::addRow("unavailable without a time") << QStringList{"503", "200"} << 1 << 503;
        QTest::addRow("no answer from behind the edge: may have run") << QStringList{"502 1", "200"} << 1 << 502;
        QTest::addRow("a failure") << QStringList{"500", "200"} << 1 << 500;
        QTest::addRow("a wait longer than the client sits out") << QStringList{"429 60", "200"} << 1 << 429;
    }
    void busyAnswersAreWaitedOut() {
        QFETCH(QStringList, answers);
        QFETCH(int, sends);
        QFETCH(int, status);
        TurnServer server(answers);
        Preferences prefs(m_dir.filePath("busy.json"));
        BackendClient client(server.url(), "anon", prefs);
        client.setRequestTimeout(30000ms);
        const Json args{{"p_name", "أحمد"}};
        try {
            const Json rows = runTask(client.rpc("insert_teacher", args).exec());
            QCOMPARE(status, 200);
            QCOMPARE(rows, Json::parse(R"([{"id":1}])"));
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), status);
            if (status == 429)
                QCOMPARE(e.text(), serverBusyText(e.retryAfterSeconds()));
        }
        QCOMPARE(server.bodies.size(), sends);
        for (const QByteArray& body : std::as_const(server.bodies))
            QCOMPARE(Json::parse(body.toStdString()), args);
    }

    // A server that stays busy: the request is sent again, each time after the wait the refusal names,
    // while its time limit allows, then fails with the refusal (when to try again), not with a timeout.
    // (The limit leaves room for a second send however slowly the first exchange goes, up to 4 s.)
    void aServerThatStaysBusyFailsWithItsRefusal() {
        TurnServer server({QStringLiteral("429 1")});
        Preferences prefs(m_dir.filePath("busy2.json"));
        BackendClient client(server.url(), "anon", prefs);
        client.setRequestTimeout(6000ms);
        try {
            runTask(client.from("teachers").select().exec());
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 429);
            QCOMPARE(e.text(), serverBusyText(1));
        }
        // Sent again, never sooner than the named second after the refusal (a coarse timer may fire a
        // twentieth early), and no more often than the limit holds such waits.
        QVERIFY2(server.arrivals.size() >= 2, qPrintable(QString::number(server.arrivals.size())));
        QVERIFY2(server.arrivals.size() <= 6, qPrintable(QString::number(server.arrivals.size())));
        for (qsizetype i = 1; i < server.arrivals.size(); ++i)
            QVERIFY2(server.arrivals[i] - server.arrivals[i - 1] >= 900,
                     qPrintable(QString("send %1 came %2 ms after the one before")
                                    .arg(i + 1)
                                    .arg(server.arrivals[i] - server.arrivals[i - 1])));
    }

    // An answer whose status came but whose body was cut (the connection closed before the length promised)
    // is no answer: the request may or may not have run, whether or not the
    // caller reads the body (a delete reads none).
    void answerCutAfterItsStatusIsNoAnswer_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("readsBody");
        const QByteArray promised = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n[{\"id\"";
        QTest::addRow("delete, length promised") << promised << false;
        QTest::addRow("rpc, length promised") << promised << true;
    }
    void answerCutAfterItsStatusIsNoAnswer() {
        QFETCH(QByteArray, head);
        QFETCH(bool, readsBody);
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, head] {
            while (QTcpSocket* s = server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, head] {
                    s->readAll();
                    s->write(head);
                    s->flush();
                    s->disconnectFromHost();
                });
        });
        Preferences prefs(m_dir.filePath("cut.json"));
        BackendClient client(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()), "anon", prefs);
        client.setRequestTimeout(5000ms);
        try {
            if (readsBody)
                runTask(client.rpc("replace_schedule_slots", Json::object()).exec());
            else
                runTask(client.from("teachers").remove().eq("id", "t1").exec());
            QFAIL("taken for an answer");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 0);
            QVERIFY(transportfailure::isUnanswered(e));
            QCOMPARE(e.text(), transportfailure::text(QNetworkReply::RemoteHostClosedError, false));
        }
    }

    // An answer cut short where its framing cannot tell (no length: the body ends when the connection does)
    // reads as an unreadable body. It is no answer, by the one rule every resend follows: a write under its id
    // is sent again once and taken as stored, as after an answer cut after its status. So is a body that
    // fails to decode; a refusal the server answered is not.
    void unreadableAnswerIsNoAnswer() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        QByteArrayList bodies;
        // The refusal comes with its length: it is read whole however its connection's end is seen.
        const QByteArray refusal =
            "{\"code\":\"23505\",\"message\":\"duplicate key value violates unique constraint \\\"teacher_absences_pkey\\\"\"}";
        const QList<QByteArray> answers = {
            "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[{\"id\":\"",
            "HTTP/1.1 409 Conflict\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                QByteArray::number(refusal.size()) + "\r\n\r\n" + refusal};
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                    QByteArray request = socket->property("pending").toByteArray() + socket->readAll();
                    const qsizetype end = request.indexOf("\r\n\r\n");
                    qsizetype length = 0;
                    for (const QByteArray& line : request.left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    if (end < 0 || request.size() < end + 4 + length) {
                        socket->setProperty("pending", request);
                        return;
                    }
                    bodies << request.mid(end + 4, length);
                    socket->write(answers.at(std::min<qsizetype>(bodies.size(), answers.size()) - 1));
                    socket->flush();
                    socket->disconnectFromHost();
                });
        });
        Preferences prefs(m_dir.filePath("unreadable.json"));
        BackendClient client(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()), "anon", prefs);
        client.setRequestTimeout(5000ms);

        try {
            runTask(client.rpc("replace_schedule_slots", Json::object()).exec());
            QFAIL("taken for an answer");
        } catch (const BackendError& e) {
            QVERIFY(transportfailure::isUnanswered(e));
            QCOMPARE(e.status(), 0);
            // A write's body is never rewound (http_transport.cpp): Qt may then take the end of such an answer
            // for its connection closing before the answer, which is no answer too.
            QVERIFY2(e.text() == transportfailure::unreadableAnswerText() ||
                         e.text() == transportfailure::text(QNetworkReply::RemoteHostClosedError, false),
                     qPrintable(e.text()));
        }

        bodies.clear();
        const QString id = runTask(TableAccess(client)._insertOnce(QStringLiteral("teacher_absences"), Json{{"reason", "x"}}));
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies.at(0), bodies.at(1));
        QVERIFY(bodies.at(0).contains(id.toUtf8()));

        QVERIFY(transportfailure::isUnanswered(FormatError("not JSON")));
        QVERIFY(transportfailure::isUnanswered(BackendError(504, QString(), QStringLiteral("gateway"))));
        QVERIFY(!transportfailure::isUnanswered(BackendError(409, QStringLiteral("23505"), QStringLiteral("duplicate"))));
    }

    // A write whose connection closes after the server took it (before a byte of the answer, or after the
    // status line alone) runs once: the network layer does not send it again by itself, with a body or
    // without, and the caller reads no answer. A write answered in full goes with its length and body.
    void writeIsNotSentAgainByTheNetworkLayer_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("answer");  // written before the connection closes
        const QByteArray statusLine = "HTTP/1.1 200 OK\r\n";
        for (const auto& [name, answer] : {std::pair{"nothing", QByteArray()}, std::pair{"status line", statusLine}}) {
            QTest::addRow("POST with a body, %s", name) << QByteArray("POST") << QByteArray(R"({"p":1})") << answer;
            QTest::addRow("POST without a body, %s", name) << QByteArray("POST") << QByteArray() << answer;
            QTest::addRow("PATCH, %s", name) << QByteArray("PATCH") << QByteArray(R"({"name":"x"})") << answer;
            QTest::addRow("DELETE, %s", name) << QByteArray("DELETE") << QByteArray() << answer;
        }
        QTest::addRow("answered") << QByteArray("POST") << QByteArray(60000, 'x')
                                  << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}");
        QTest::addRow("answered, then closed") << QByteArray("POST") << QByteArray(R"({"p":1})")
                                  << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    }
    void writeIsNotSentAgainByTheNetworkLayer() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, answer);
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        QByteArrayList heads, bodies;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                    QByteArray request = socket->property("pending").toByteArray() + socket->readAll();
                    const qsizetype end = request.indexOf("\r\n\r\n");
                    qsizetype length = 0;
                    for (const QByteArray& line : request.left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    if (end < 0 || request.size() < end + 4 + length) {
                        socket->setProperty("pending", request);
                        return;
                    }
                    socket->setProperty("pending", QByteArray());
                    heads << request.left(end).toLower();
                    bodies << request.mid(end + 4, length);
                    socket->write(answer);
                    socket->flush();
                    socket->disconnectFromHost();
                });
        });
        QNetworkAccessManager manager;
        HttpTransport transport(&manager);
        transport.setTimeout(5000ms);
        const HttpResponse response =
            runTask(transport.send(method, QUrl(QStringLiteral("http://127.0.0.1:%1/rest/v1/rpc/f").arg(server.serverPort())),
                                   {{"Content-Type", "application/json"}}, body));
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.at(0), body);
        QVERIFY(heads.at(0).contains("content-length: " + QByteArray::number(body.size())));
        QVERIFY(!heads.at(0).contains("transfer-encoding"));
        if (answer.endsWith("{}")) {
            QCOMPARE(response.status, 201);
            QCOMPARE(response.body, QByteArray("{}"));
        } else {
            QVERIFY(!response.answered());
            QVERIFY(!response.timedOut);
            QCOMPARE(response.networkError, transportfailure::text(QNetworkReply::RemoteHostClosedError, false));
        }
    }
};

TAVRO_TEST_GUILESS_MAIN(TestClientTransport)
#include "test_client_transport.moc"
