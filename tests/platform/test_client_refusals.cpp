// What the user reads when the backend answers with a refusal: an Arabic sentence from the one table of the
// server's refusals, by its code whatever HTTP status carries it, with the code after it; a code the table
// does not know reads as a plain Arabic sentence with its code.
#include "platform/backend_client.h"
#include "platform/preferences.h"

#include "client_test_helpers.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include "test_main.h"

using namespace std::chrono_literals;

class TestClientRefusals : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A server that answers every request with one status and JSON body.
    struct ScriptedServer {
        QTcpServer server;
        QByteArray answer;
        ScriptedServer(int status, const QByteArray& body, const QByteArray& retryAfter = {}) {
            answer = "HTTP/1.1 " + QByteArray::number(status) +
                     " X\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\n" +
                     (retryAfter.isEmpty() ? QByteArray() : "Retry-After: " + retryAfter + "\r\n") +
                     "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            server.listen(QHostAddress::LocalHost);
            QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
                while (QTcpSocket* s = server.nextPendingConnection())
                    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                        s->readAll();
                        s->write(answer);
                        s->disconnectFromHost();
                    });
            });
        }
        QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    };

private slots:
    void refusalTexts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QString>("shown");
        // tavro-backend's answer when a save waited past its bound for the school's lock.
        QTest::addRow("another save holds the school's lock")
            << 500
            << QByteArray(R"({"code":"55P03","details":null,"hint":null,"message":"canceling statement due to lock timeout"})")
            << QByteArray() << QStringLiteral("عملية حفظ أخرى لهذه المدرسة جارية، حاول مرة أخرى");
        QTest::addRow("the same code under another status")
            << 409 << QByteArray(R"({"code":"55P03","message":"lock timeout"})")
            << QByteArray() << QStringLiteral("عملية حفظ أخرى لهذه المدرسة جارية، حاول مرة أخرى");
        QTest::addRow("a conflict of another kind, with its code")
            << 409 << QByteArray(R"({"code":"23505","details":"Key (phone)=(1) already exists.","message":"duplicate key"})")
            << QByteArray() << QStringLiteral("هذا السجل محفوظ من قبل؛ أعد تحميل البيانات (الرمز 23505)");
        QTest::addRow("a rule's own refusal among those of its code")
            << 409
            << QByteArray(R"({"code":"23505","message":"duplicate key value violates unique constraint teachers_phone_normalized_unique"})")
            << QByteArray() << QStringLiteral("رقم الجوال مسجّل لمعلم آخر في النظام (الرمز 23505)");
        QTest::addRow("another server fault")
            << 500 << QByteArray(R"({"code":"57014","message":"canceling statement due to statement timeout"})")
            << QByteArray() << QStringLiteral("استغرقت العملية في الخادم أطول مما يُسمح به؛ حاول مرة أخرى (الرمز 57014)");
        QTest::addRow("a code the table does not know")
            << 400 << QByteArray(R"({"code":"XX123","message":"something in English"})")
            << QByteArray() << QStringLiteral("رفض الخادم العملية (الرمز XX123)");
        // tavro-backend's storage refusals, in the shape its storage answers them.
        QTest::addRow("the accounts of one address hold their share")
            << 413
            << QByteArray(R"({"statusCode":"413","error":"Payload too large","code":"storage_address_quota_exceeded",)"
                          R"("message":"The accounts signed up from this address have no room left for this file",)"
                          R"("details":"d","hint":"h","quota":524288000,"room":0})")
            << QByteArray()
            << QStringLiteral("امتلأت المساحة المخصصة لملفات الحسابات المسجّلة من هذا العنوان؛ احذف أو استبدل بعض صور "
                              "مدارس هذه الحسابات ثم أعد المحاولة (الرمز storage_address_quota_exceeded)");
        QTest::addRow("the server's storage is full")
            << 413
            << QByteArray(R"({"statusCode":"413","error":"Payload too large","code":"storage_full",)"
                          R"("message":"The server has no room left for this file","details":"d","hint":"h"})")
            << QByteArray()
            << QStringLiteral("لم تبقَ على الخادم مساحة لملفات جديدة؛ اطلب من مسؤول الخادم إفراغ مساحة ثم أعد المحاولة "
                              "(الرمز storage_full)");
        // A busy server says when to try again, from its Retry-After, not in its own English (a wait this
        // long the client does not sit out itself).
        QTest::addRow("too many requests at once")
            << 429 << QByteArray(R"({"code":"PGRST429","message":"Too many requests at once","hint":"Wait"})")
            << QByteArray("60") << QStringLiteral("الخادم مشغول، أعد المحاولة بعد 60 ثانية");
        QTest::addRow("unavailable without a time")
            << 503 << QByteArray(R"({"message":"The server is busy; try again shortly"})") << QByteArray()
            << QStringLiteral("الخادم مشغول، أعد المحاولة بعد قليل");
        // What was too large.
        QTest::addRow("the school's storage is full")
            << 413
            << QByteArray(R"({"statusCode":"413","error":"Payload too large","code":"storage_quota_exceeded",)"
                          R"("message":"no room","details":"d","hint":"h","quota":104857600,"room":3000})")
            << QByteArray()
            << QStringLiteral("الملف أكبر من المساحة المتبقية لملفات المدرسة (المتبقي 3 كيلوبايت من 100 ميغابايت)");
        QTest::addRow("an answer past the server's bound")
            << 413 << QByteArray(R"({"code":"PGRST128","message":"The answer is larger than the server sends"})")
            << QByteArray() << QStringLiteral("البيانات المطلوبة أكبر مما يرسله الخادم في جواب واحد");
        QTest::addRow("a body past the server's bound, said without a body")
            << 413 << QByteArray() << QByteArray() << QStringLiteral("البيانات المرسلة أكبر مما يقبله الخادم");
    }
    void refusalTexts() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QString, shown);
        ScriptedServer server(status, body, retryAfter);
        Preferences prefs(m_dir.filePath("p.json"));
        BackendClient client(server.url(), "anon", prefs);
        client.setRequestTimeout(20000ms);
        try {
            runTask(client.rpc("replace_schedule_slots", Json{{"p_schedule_version", 1}}).exec());
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), status);
            QCOMPARE(errorText(e), shown);
            // Arabic, right to left; only a code after the sentence keeps its Latin letters.
            QVERIFY(errorText(e).isRightToLeft());
            QString words = errorText(e);
            words.remove(QRegularExpression(QStringLiteral(" \\(الرمز [^)]*\\)$")));
            QVERIFY2(!words.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(words));
        }
    }
};

TAVRO_TEST_GUILESS_MAIN(TestClientRefusals)
#include "test_client_refusals.moc"
