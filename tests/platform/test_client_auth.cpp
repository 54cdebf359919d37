// Authentication through the client against tavro-backend: the session's life across runs of the
// application, refresh, the order of auth-state events, and that no secret reaches the debug log.
#include "client_backend_helpers.h"

#include <QDir>
#include <QUuid>
#include "test_main.h"

namespace test_client_auth {

using Event = AuthClient::Event;

namespace {

struct Account {
    QString email;
    QString password;
};

Account newAccount() {
    return {"client-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.test",
            "pw-" + QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

// Records the auth-state events a listener receives, in order.
struct EventLog : QObject {
    QList<Event> events;
    QList<Json> sessions;
    void attach(AuthClient& auth) {
        auth.addListener(this, [this](Event e, const Json& session) {
            events << e;
            sessions << session;
        });
    }
    bool waitFor(int count) {
        return QTest::qWaitFor([&] { return events.size() >= count; }, 10000);
    }
};

// Everything written to the debug log while it lives.
struct LogCapture {
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture() {
        lines.clear();
        QLoggingCategory::setFilterRules("tavro.*=true");
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
            lines << QString::fromLatin1(ctx.category ? ctx.category : "") + " " + msg;
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

}  // namespace

class TestClientAuth : public QObject {
    Q_OBJECT

    TestBackend m_backend = TestBackend::fromEnv();
    QTemporaryDir m_dir;
    int m_runs = 0;

    QString newPrefsPath() { return m_dir.filePath(QString("prefs-%1.json").arg(++m_runs)); }

    // A new account, confirmed with the mailed code when the service asks for one, signed in on `run`.
    Json signUpAndIn(ClientRun& run, const Account& a) {
        Json answer = runTask(run->auth().signUp(a.email, a.password, "http://localhost/site"));
        if (answer["session"].is_null()) {
            const QString code = codeFromOutbox(a.email, "signup");
            if (code.size() != 6)
                qWarning("no sign-up code in the outbox for %s", qPrintable(a.email));
            answer = runTask(run->auth().verifyOtp(a.email, code, "signup"));
        }
        return answer;
    }

    // The code of the newest mail of `kind` to `email` in the backend's outbox.
    QString codeFromOutbox(const QString& email, const QString& kind) {
        QDir outbox(m_backend.dataDir() + "/outbox");
        const QStringList files = outbox.entryList({"*-" + kind + ".json"}, QDir::Files, QDir::Name | QDir::Reversed);
        for (const QString& f : files) {
            QFile file(outbox.filePath(f));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const Json mail = json::parse(file.readAll());
            if (json::textOr(mail, "to") == email)
                return json::textOr(mail, "code");
        }
        return {};
    }

private slots:
    void signInAndWrongPassword() {
        const Account a = newAccount();
        {
            ClientRun run(m_backend, newPrefsPath());
            signUpAndIn(run, a);
        }
        ClientRun run(m_backend, newPrefsPath());
        QVERIFY(run->auth().currentSession().is_null());
        const Json answer = runTask(run->auth().signInWithPassword(a.email, a.password));
        QCOMPARE(answer["user"]["email"], Json(a.email.toStdString()));
        QVERIFY(answer["session"]["access_token"].is_string());
        QVERIFY(answer["session"]["expires_at"].is_number_integer());
        QCOMPARE(run->auth().currentUser()["email"], Json(a.email.toStdString()));

        try {
            runTask(run->auth().signInWithPassword(a.email, a.password + "x"));
            QFAIL("no failure");
        } catch (const AuthError& e) {
            QCOMPARE(e.status(), 400);
            QVERIFY2(e.message().contains("Invalid login credentials"), qPrintable(e.message()));
        }
        // A refused sign-in leaves the session that was there.
        QCOMPARE(run->auth().currentUser()["email"], Json(a.email.toStdString()));
    }

    // The session is kept in the preferences file: the next run of the application starts
    // signed in and its requests carry the user's token.
    void sessionSurvivesRestart() {
        const Account a = newAccount();
        const QString prefsPath = newPrefsPath();
        QString userId;
        {
            ClientRun first(m_backend, prefsPath);
            userId = json::textOr(signUpAndIn(first, a)["user"], "id");
            QVERIFY(first.prefs->getString(first->sessionStorageKey()).has_value());
        }
        ClientRun second(m_backend, prefsPath);
        QCOMPARE(json::textOr(second->auth().currentUser(), "id"), userId);
        EventLog log;
        log.attach(second->auth());
        QVERIFY(log.waitFor(1));
        QCOMPARE(log.events.first(), Event::InitialSession);
        QCOMPARE(json::textOr(log.sessions.first()["user"], "id"), userId);

        // Row-level security sees the user: the school insert with its id passes.
        const Json school = runTask(second->from("schools")
                                        .insert(Json{{"name", "مدرسة جديدة"}, {"owner_id", userId.toStdString()}})
                                        .select("id,owner_id")
                                        .single()
                                        .exec());
        QCOMPARE(json::textOr(school, "owner_id"), userId);
        const Json found =
            runTask(second->from("schools").select("id").eq("owner_id", userId).maybeSingle().exec());
        QCOMPARE(found["id"], school["id"]);

        // The file is the owner's only.
        QCOMPARE(QFileInfo(prefsPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    // A stored session whose access token has expired is refreshed before it is announced and
    // before any request uses it.
    void expiredAccessTokenIsRefreshed() {
        const Account a = newAccount();
        const QString prefsPath = newPrefsPath();
        Json stored;
        {
            ClientRun first(m_backend, prefsPath);
            signUpAndIn(first, a);
            stored = first->auth().currentSession();
        }
        {
            Preferences prefs(prefsPath);
            Json expired = stored;
            expired["expires_at"] = QDateTime::currentSecsSinceEpoch() - 10;
            const QString key = "sb-" + QUrl(m_backend.url()).host().section('.', 0, 0) + "-auth-token";
            prefs.setString(key, QString::fromUtf8(json::dump(expired)));
        }
        ClientRun second(m_backend, prefsPath);
        EventLog log;
        log.attach(second->auth());
        // Requests made at once wait for one refresh (a refresh token is good for one use) and go
        // out with the new token.
        auto together = [&]() -> QCoro::Task<Json> {
            auto a = second->from("schools").select("id").exec();
            auto b = second->from("classes").select("id").exec();
            auto c = second->auth().getUser();
            Json out = Json::array();
            out.push_back(co_await a);
            out.push_back(co_await b);
            out.push_back(co_await c);
            co_return out;
        };
        const Json answers = runTask(together());
        QVERIFY(answers[0].is_array() && answers[1].is_array());
        QCOMPARE(answers[2]["user"]["email"], Json(a.email.toStdString()));
        QVERIFY(log.waitFor(1));
        QTest::qWait(200);  // a refused second refresh would end the session now
        QCOMPARE(log.events, QList<Event>{Event::InitialSession});
        const Json session = second->auth().currentSession();
        QVERIFY(session["access_token"] != stored["access_token"]);
        QVERIFY(session["refresh_token"] != stored["refresh_token"]);
        QVERIFY(session["expires_at"].get<long long>() > QDateTime::currentSecsSinceEpoch() + 60);
        QCOMPARE(log.sessions.first()["access_token"], session["access_token"]);

        // The refreshed session is what the next run finds.
        ClientRun third(m_backend, prefsPath);
        QCOMPARE(third->auth().currentSession()["access_token"], session["access_token"]);
    }

    // A running client renews the token shortly before it expires, without any request.
    void refreshedBeforeExpiry() {
        const Account a = newAccount();
        const QString prefsPath = newPrefsPath();
        Json stored;
        {
            ClientRun first(m_backend, prefsPath);
            signUpAndIn(first, a);
            stored = first->auth().currentSession();
            Json soon = stored;
            soon["expires_at"] = QDateTime::currentSecsSinceEpoch() + 62;  // the refresh is due in 2 s
            first.prefs->setString(first->sessionStorageKey(), QString::fromUtf8(json::dump(soon)));
        }
        ClientRun second(m_backend, prefsPath);
        EventLog log;
        log.attach(second->auth());
        QVERIFY(log.waitFor(2));
        QCOMPARE(log.events, (QList<Event>{Event::InitialSession, Event::TokenRefreshed}));
        QCOMPARE(log.sessions[0]["access_token"], stored["access_token"]);
        QVERIFY(log.sessions[1]["access_token"] != stored["access_token"]);
    }

    // A stored session the service no longer accepts ends: the first state reported is "none".
    void revokedSessionEndsAtStart() {
        const Account a = newAccount();
        const QString prefsPath = newPrefsPath();
        {
            ClientRun first(m_backend, prefsPath);
            signUpAndIn(first, a);
            Json s = first->auth().currentSession();
            s["expires_at"] = 0;
            s["refresh_token"] = "no-such-token";
            first.prefs->setString(first->sessionStorageKey(), QString::fromUtf8(json::dump(s)));
        }
        ClientRun second(m_backend, prefsPath);
        EventLog log;
        log.attach(second->auth());
        QVERIFY(log.waitFor(1));
        QCOMPARE(log.events.first(), Event::InitialSession);
        QCOMPARE(log.sessions.first(), Json(nullptr));
        QVERIFY(!second.prefs->containsKey(second->sessionStorageKey()));
    }

    // The current state comes first, then every change in order.
    void authStateEventsInOrder() {
        const Account a = newAccount();
        ClientRun run(m_backend, newPrefsPath());
        EventLog log;
        log.attach(run->auth());
        signUpAndIn(run, a);
        runTask(run->auth().refreshSession());
        runTask(run->auth().updateUser(Json{{"data", {{"nickname", "x"}}}}));
        runTask(run->auth().signOut());
        QVERIFY(log.waitFor(5));
        QCOMPARE(log.events, (QList<Event>{Event::InitialSession, Event::SignedIn, Event::TokenRefreshed,
                                           Event::UserUpdated, Event::SignedOut}));
        QCOMPARE(log.sessions[0], Json(nullptr));
        QCOMPARE(log.sessions[3]["user"]["user_metadata"]["nickname"], Json("x"));
        QCOMPARE(log.sessions[4], Json(nullptr));
        QVERIFY(run->auth().currentSession().is_null());
        QVERIFY(!run.prefs->containsKey(run->sessionStorageKey()));

        // A listener added later is told the current state first.
        EventLog late;
        late.attach(run->auth());
        QVERIFY(late.waitFor(1));
        QCOMPARE(late.events, QList<Event>{Event::InitialSession});
        QCOMPARE(late.sessions[0], Json(nullptr));
    }

    void passwordChange() {
        const Account a = newAccount();
        ClientRun run(m_backend, newPrefsPath());
        signUpAndIn(run, a);
        runTask(run->auth().updateUser(Json{{"password", (a.password + "-new").toStdString()}}));
        runTask(run->auth().signOut());
        QVERIFY_THROWS_EXCEPTION(AuthError, runTask(run->auth().signInWithPassword(a.email, a.password)));
        runTask(run->auth().signInWithPassword(a.email, a.password + "-new"));
        QVERIFY(!run->auth().currentSession().is_null());
    }

    // The address for the browser carries the PKCE challenge; the verifier stays in the
    // preferences. The local service answers it as a provider that is not enabled.
    void googleAuthorisationAddress() {
        ClientRun run(m_backend, newPrefsPath());
        const Json answer =
            runTask(run->auth().getOAuthSignInUrl("google", "io.supabase.tavrotimetable://login-callback/"));
        const QUrl url(json::textOr(answer, "url"));
        QCOMPARE(url.path(), QString("/auth/v1/authorize"));
        const QUrlQuery q(url);
        QCOMPARE(q.queryItemValue("provider"), QString("google"));
        QCOMPARE(q.queryItemValue("redirect_to", QUrl::FullyDecoded), QString("io.supabase.tavrotimetable://login-callback/"));
        QCOMPARE(q.queryItemValue("code_challenge_method"), QString("s256"));
        const QString verifier = run.prefs->getString(run->sessionStorageKey() + "-code-verifier").value_or("");
        QVERIFY(verifier.size() >= 43);
        const QByteArray challenge = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(q.queryItemValue("code_challenge"), QString::fromLatin1(challenge));

        const TestResponse browser = m_backend.request("GET", url.path() + "?" + url.query(QUrl::FullyEncoded));
        QCOMPARE(browser.status, 400);
        QVERIFY2(browser.raw.contains("provider is not enabled"), browser.raw.constData());

        // A code the service never issued is refused, and the verifier is used up.
        QVERIFY_THROWS_EXCEPTION(AuthError, runTask(run->auth().exchangeCodeForSession("bogus")));
        QVERIFY(!run.prefs->containsKey(run->sessionStorageKey() + "-code-verifier"));
        try {
            runTask(run->auth().sessionFromRedirect(QUrl("io.supabase.tavrotimetable://login-callback/"
                                                        "#error=access_denied&error_description=Denied+by+user")));
            QFAIL("no failure");
        } catch (const AuthError& e) {
            QCOMPARE(e.message(), QString("Denied by user"));
        }
    }

    // The recovery flow of the password screen: e-mail, code, session, new password.
    void recoveryWithCode() {
        const Account a = newAccount();
        ClientRun run(m_backend, newPrefsPath());
        signUpAndIn(run, a);
        runTask(run->auth().signOut());
        EventLog log;
        log.attach(run->auth());
        runTask(run->auth().resetPasswordForEmail(a.email));
        const QString code = codeFromOutbox(a.email, "recovery");
        QCOMPARE(code.size(), 8);
        const Json answer = runTask(run->auth().verifyOtp(a.email, code, "recovery"));
        QVERIFY(answer["session"].is_object());
        runTask(run->auth().updateUser(Json{{"password", (a.password + "-r").toStdString()}}));
        QVERIFY(log.waitFor(3));
        QCOMPARE(log.events, (QList<Event>{Event::InitialSession, Event::PasswordRecovery, Event::UserUpdated}));
        runTask(run->auth().signOut());
        runTask(run->auth().signInWithPassword(a.email, a.password + "-r"));
        // The code is used up.
        runTask(run->auth().signOut());
        QVERIFY_THROWS_EXCEPTION(AuthError, runTask(run->auth().verifyOtp(a.email, code, "recovery")));
    }

    void wrongCodeIsAnAuthError() {
        const Account a = newAccount();
        ClientRun run(m_backend, newPrefsPath());
        signUpAndIn(run, a);
        runTask(run->auth().signOut());
        runTask(run->auth().resetPasswordForEmail(a.email));
        try {
            runTask(run->auth().verifyOtp(a.email, "00000000", "recovery"));
            QFAIL("no failure");
        } catch (const AuthError& e) {
            QVERIFY(e.status() >= 400);
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(run->auth().currentSession().is_null());
    }

    // Passwords, tokens and codes never reach the debug log, whatever the outcome.
    void noSecretInTheLog() {
        const Account a = newAccount();
        LogCapture capture;
        ClientRun run(m_backend, newPrefsPath());
        signUpAndIn(run, a);
        const Json first = run->auth().currentSession();
        runTask(run->auth().refreshSession());
        const Json second = run->auth().currentSession();
        runTask(run->auth().updateUser(Json{{"password", (a.password + "-2").toStdString()}}));
        try {
            runTask(run->auth().signInWithPassword(a.email, "wrong-" + a.password));
        } catch (const AuthError&) {
        }
        try {
            runTask(run->auth().verifyOtp(a.email, "12345678", "recovery"));
        } catch (const AuthError&) {
        }
        runTask(run->from("schools").select("id").exec());
        runTask(run->auth().signOut());
        QVERIFY(!capture.lines.isEmpty());  // the log was on
        const QString all = capture.lines.join('\n');
        for (const QString& secret :
             {a.password, json::textOr(first, "access_token"), json::textOr(first, "refresh_token"),
              json::textOr(second, "access_token"), json::textOr(second, "refresh_token"), QString("12345678")}) {
            QVERIFY2(!all.contains(secret), qPrintable("leaked: " + secret.left(12)));
        }
    }
};

}  // namespace test_client_auth

TAVRO_TEST_GUILESS_MAIN(test_client_auth::TestClientAuth)
#include "test_client_auth.moc"
