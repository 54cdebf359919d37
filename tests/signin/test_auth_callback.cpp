// The end of a browser sign-in: the callback address reaches the running application from a second
// start, and only a genuine callback of a flow started here is exchanged for a session.

#include "scripted_backend.h"

#include "platform/auth_callback_router.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"
#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include "test_main.h"

#include <memory>

namespace {

const QString kCallback = QStringLiteral("io.supabase.tavrotimetable://login-callback/?code=the-code-42");

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

}  // namespace

class TestAuthCallback : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;  // the user's runtime directory for both starts
    std::unique_ptr<ScriptedBackend> server;
    std::unique_ptr<QTemporaryDir> prefsDir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<AuthCallbackRouter> router;

    // Starts a browser flow as the sign-in screens do; yields the code challenge sent to the browser.
    QString startFlow()
    {
        const Json answer = await(client->auth().getOAuthSignInUrl("google", AuthCallbackRouter::redirectAddress()));
        router->beginFlow();
        return QUrlQuery(QUrl(QString::fromStdString(answer["url"].get<std::string>()))).queryItemValue("code_challenge");
    }

    int secondStart(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CALLBACK_SENDER), arguments);
        // The running application must keep serving its event loop while the second start talks to it.
        QDeadlineTimer deadline(15000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(10);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }

    void init()
    {
        server = std::make_unique<ScriptedBackend>();
        server->answer("POST", "/auth/v1/token", 200,
                       ScriptedBackend::session("6a1f0000-0000-4000-8000-000000000001", "g@school.test"));
        prefsDir = std::make_unique<QTemporaryDir>();
        prefs = std::make_unique<Preferences>(prefsDir->filePath("prefs.json"));
        client = std::make_unique<BackendClient>(server->url(), "anon-key", *prefs);
        router = std::make_unique<AuthCallbackRouter>(&client->auth());
        QVERIFY(router->listen());
    }

    void cleanup()
    {
        router.reset();
        client.reset();
        prefs.reset();
        prefsDir.reset();
        server.reset();
    }

    void handedOverBySecondStart()
    {
        const QString challenge = startFlow();
        QSignalSpy received(router.get(), &AuthCallbackRouter::callbackReceived);
        QSignalSpy signedIn(router.get(), &AuthCallbackRouter::signedIn);

        QCOMPARE(secondStart({"--some-flag", kCallback}), 0);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received[0][0].toUrl(), QUrl(kCallback));
        QVERIFY(received[0][1].toBool());
        QTRY_COMPARE_WITH_TIMEOUT(signedIn.size(), 1, 15000);
        QVERIFY(client->auth().currentSession().is_object());

        // The code went out with the verifier that belongs to the challenge the browser was given.
        const auto exchanges = server->requestsTo("POST", "/auth/v1/token");
        QCOMPARE(exchanges.size(), 1);
        QCOMPARE(exchanges[0].query, QStringLiteral("grant_type=pkce"));
        QCOMPARE(exchanges[0].body["auth_code"], Json("the-code-42"));
        const QByteArray verifier = QByteArray::fromStdString(exchanges[0].body["code_verifier"].get<std::string>());
        QCOMPARE(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
                 challenge.toLatin1());

        // The same address again is not exchanged a second time.
        QCOMPARE(secondStart({kCallback}), 0);
        QTRY_COMPARE(received.size(), 2);
        QVERIFY(!received[1][1].toBool());
        QCOMPARE(server->requestsTo("POST", "/auth/v1/token").size(), 1);
    }

    void refusedExchangeEndsTheFlow()
    {
        server->answer("POST", "/auth/v1/token", 400,
                       ScriptedBackend::refusal(400, "flow_state_not_found", "invalid flow state, no valid flow state found"));
        startFlow();
        QSignalSpy failed(router.get(), &AuthCallbackRouter::failed);
        QVERIFY(router->handle(QUrl(kCallback)));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 15000);
        QCOMPARE(failed[0][0].toString(), QStringLiteral("invalid flow state, no valid flow state found"));
        QVERIFY(!router->isPending());
        QVERIFY(client->auth().currentSession().is_null());
    }

    void forgedCallbacksIgnored_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("flowStarted");
        QTest::addRow("no flow started here") << kCallback << false;
        QTest::addRow("other scheme") << "io.supabase.other://login-callback/?code=x" << true;
        QTest::addRow("other path") << "io.supabase.tavrotimetable://login-callback/steal?code=x" << true;
        QTest::addRow("other host") << "io.supabase.tavrotimetable://elsewhere/?code=x" << true;
        QTest::addRow("no code") << "io.supabase.tavrotimetable://login-callback/?error=access_denied" << true;
        QTest::addRow("not an address") << "hello" << true;
    }
    void forgedCallbacksIgnored()
    {
        QFETCH(QString, address);
        QFETCH(bool, flowStarted);
        if (flowStarted)
            startFlow();
        QSignalSpy received(router.get(), &AuthCallbackRouter::callbackReceived);
        // Delivered the way the desktop delivers: as an argument of a second start. Only addresses with the
        // redirect scheme are handed over at all.
        const bool handedOver = AuthCallbackRouter::callbackArgument({"tavro", address}).size() > 0;
        QCOMPARE(secondStart({address}), handedOver ? 0 : 3);
        if (handedOver) {
            QTRY_COMPARE(received.size(), 1);
            QVERIFY(!received[0][1].toBool());
        } else {
            QVERIFY(!router->handle(QUrl(address)));
        }
        QTest::qWait(100);
        QVERIFY(server->requestsTo("POST", "/auth/v1/token").isEmpty());
        QCOMPARE(router->isPending(), flowStarted);  // a forged address does not end a real flow
        QVERIFY(client->auth().currentSession().is_null());
    }

    void oneInstanceListens()
    {
        SingleInstance second;
        QVERIFY(!second.listen());  // the router of init() holds the name
        router.reset();
        // A socket file left by an instance that crashed answers nobody: it is replaced.
        QFile stale(SingleInstance::defaultServerName());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QVERIFY(second.listen());
        QCOMPARE(secondStart({"tavro"}), 3);  // no callback argument: nothing to hand over
    }
};

TAVRO_TEST_MAIN(TestAuthCallback)
#include "test_auth_callback.moc"
