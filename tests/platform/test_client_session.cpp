// The client's session handling against a scripted authentication service: what a real service
// rarely shows on demand (an outage during a refresh, a refused sign-out, simultaneous requests
// that all find the token expiring).
#include "client_test_helpers.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"

#include <httplib.h>

#include <QTemporaryDir>
#include "test_main.h"

#include <atomic>
#include <mutex>
#include <thread>

using Event = AuthClient::Event;

namespace {

// A minimal authentication service on loopback, on its own thread.
class FakeAuthService {
public:
    std::atomic<int> refreshCalls{0};
    std::atomic<int> refreshesAtOnce{0};  // the most refreshes the service has been answering at one moment
    std::atomic<int> logoutStatus{204};
    std::atomic<int> tokenLifetime{3600};

    FakeAuthService() {
        m_server.Post("/auth/v1/token", [this](const httplib::Request& req, httplib::Response& res) {
            const Json body = Json::parse(req.body);
            const bool refresh = req.get_param_value("grant_type") == "refresh_token";
            const int now = refresh ? ++m_refreshing : 0;
            for (int seen = refreshesAtOnce.load(); now > seen && !refreshesAtOnce.compare_exchange_weak(seen, now);)
                ;
            struct Leave {
                std::atomic<int>& n;
                bool counted;
                ~Leave() { if (counted) --n; }
            } leave{m_refreshing, refresh};
            std::lock_guard lock(m_mutex);
            if (req.get_param_value("grant_type") == "password") {
                if (body.value("password", "") != "right")
                    return refuse(res, "invalid_credentials", "Invalid login credentials");
                return issue(res);
            }
            ++refreshCalls;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));  // let others arrive meanwhile
            if (body.value("refresh_token", "") != m_refreshToken)
                return refuse(res, "refresh_token_not_found", "Invalid Refresh Token: Already Used");
            issue(res);
        });
        m_server.Post("/auth/v1/logout", [this](const httplib::Request&, httplib::Response& res) {
            res.status = logoutStatus;
            if (res.status >= 400)
                res.set_content(R"({"code":500,"msg":"Internal error"})", "application/json");
        });
        m_server.Get("/rest/v1/things", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_seenTokens.push_back(req.get_header_value("Authorization"));
            res.set_content("[]", "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FakeAuthService() {
        m_server.stop();
        m_thread.join();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    std::vector<std::string> seenTokens() {
        std::lock_guard lock(m_mutex);
        return m_seenTokens;
    }
    std::string currentAccessToken() {
        std::lock_guard lock(m_mutex);
        return m_accessToken;
    }

private:
    void issue(httplib::Response& res) {
        ++m_issued;
        m_accessToken = "access-" + std::to_string(m_issued);
        m_refreshToken = "refresh-" + std::to_string(m_issued);
        const long long now = QDateTime::currentSecsSinceEpoch();
        const Json session{{"access_token", m_accessToken},  {"token_type", "bearer"},
                           {"expires_in", tokenLifetime.load()}, {"expires_at", now + tokenLifetime},
                           {"refresh_token", m_refreshToken}, {"user", {{"id", "u1"}, {"email", "a@b.c"}}}};
        res.set_content(session.dump(), "application/json");
    }
    static void refuse(httplib::Response& res, const char* code, const char* msg) {
        res.status = 400;
        res.set_content(Json{{"code", 400}, {"error_code", code}, {"msg", msg}}.dump(), "application/json");
    }

    std::atomic<int> m_refreshing{0};
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    int m_issued = 0;
    std::string m_accessToken;
    std::string m_refreshToken;
    std::vector<std::string> m_seenTokens;
};

struct EventLog : QObject {
    QList<Event> events;
    void attach(AuthClient& auth) {
        auth.addListener(this, [this](Event e, const Json&) { events << e; });
    }
};

}  // namespace

class TestClientSession : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_n = 0;
    QString newPath() { return m_dir.filePath(QString("p%1.json").arg(++m_n)); }

    // Marks the stored session as expiring now, as after a long pause of the computer.
    static void expireStoredSession(Preferences& prefs, const QString& key) {
        Json s = json::parse(prefs.getString(key)->toUtf8());
        s["expires_at"] = QDateTime::currentSecsSinceEpoch() - 1;
        prefs.setString(key, QString::fromUtf8(json::dump(s)));
    }

private slots:
    // Three requests that find the token expired trigger one refresh and all carry its result.
    void simultaneousRequestsShareOneRefresh() {
        FakeAuthService service;
        const QString path = newPath();
        QString key;
        {
            Preferences prefs(path);
            BackendClient client(service.url(), "anon", prefs);
            runTask(client.auth().signInWithPassword("a@b.c", "right"));
            key = client.sessionStorageKey();
        }
        {
            Preferences prefs(path);
            expireStoredSession(prefs, key);
        }
        Preferences prefs(path);
        BackendClient client(service.url(), "anon", prefs);
        EventLog log;
        log.attach(client.auth());
        auto together = [&]() -> QCoro::Task<int> {
            auto a = client.from("things").select().exec();
            auto b = client.from("things").select().exec();
            auto c = client.from("things").select().exec();
            co_await a;
            co_await b;
            co_await c;
            co_return 3;
        };
        QCOMPARE(runTask(together()), 3);
        QCOMPARE(service.refreshCalls.load(), 1);
        const auto tokens = service.seenTokens();
        QCOMPARE(tokens.size(), 3u);
        for (const auto& t : tokens)
            QCOMPARE(t, "Bearer " + service.currentAccessToken());
        QTRY_COMPARE(log.events, QList<Event>{Event::InitialSession});
        QVERIFY(!client.auth().currentSession().is_null());
    }

    // Without an answer the session is kept (the user is not signed out by an outage) and the
    // refresh is tried again later.
    void outageDuringRefreshKeepsTheSession() {
        const QString path = newPath();
        QString key;
        QString url;
        {
            FakeAuthService service;
            url = service.url();
            Preferences prefs(path);
            BackendClient client(url, "anon", prefs);
            runTask(client.auth().signInWithPassword("a@b.c", "right"));
            key = client.sessionStorageKey();
            expireStoredSession(prefs, key);
        }  // the service is gone now
        Preferences prefs(path);
        BackendClient client(url, "anon", prefs);
        client.setRequestTimeout(std::chrono::milliseconds(500));
        EventLog log;
        log.attach(client.auth());
        QTRY_COMPARE(log.events, QList<Event>{Event::InitialSession});
        QVERIFY(!client.auth().currentSession().is_null());
        QVERIFY(prefs.containsKey(key));
        QVERIFY_THROWS_EXCEPTION(AuthError, runTask(client.auth().refreshSession()));
        QVERIFY(!client.auth().currentSession().is_null());
        QCOMPARE(log.events, QList<Event>{Event::InitialSession});
    }

    // A refused refresh means the session has ended elsewhere: signed out, and the file forgets it.
    void refusedRefreshSignsOut() {
        FakeAuthService service;
        Preferences prefs(newPath());
        BackendClient client(service.url(), "anon", prefs);
        runTask(client.auth().signInWithPassword("a@b.c", "right"));
        Json s = client.auth().currentSession();
        runTask(client.auth().signInWithPassword("a@b.c", "right"));  // rotates the service's token
        s["expires_at"] = 0;
        Preferences other(m_dir.filePath("other.json"));
        other.setString(client.sessionStorageKey(), QString::fromUtf8(json::dump(s)));
        BackendClient stale(service.url(), "anon", other);
        EventLog staleLog;
        staleLog.attach(stale.auth());
        QTRY_COMPARE(staleLog.events, QList<Event>{Event::InitialSession});
        QVERIFY(stale.auth().currentSession().is_null());
        QVERIFY(!other.containsKey(stale.sessionStorageKey()));
    }

    // A sign-out the service could not carry out is reported and leaves the user signed in;
    // one for a session the service no longer knows completes.
    void signOutFailureKeepsTheSession() {
        FakeAuthService service;
        Preferences prefs(newPath());
        BackendClient client(service.url(), "anon", prefs);
        runTask(client.auth().signInWithPassword("a@b.c", "right"));
        service.logoutStatus = 500;
        QVERIFY_THROWS_EXCEPTION(AuthError, runTask(client.auth().signOut()));
        QVERIFY(!client.auth().currentSession().is_null());
        service.logoutStatus = 401;
        runTask(client.auth().signOut());
        QVERIFY(client.auth().currentSession().is_null());
        QVERIFY(!prefs.containsKey(client.sessionStorageKey()));
    }

    // While running, a session's token runs out under a burst of requests, an explicit refresh and the
    // refresh timer all at once: the client never has two refreshes under way (the service would take the
    // second use of one refresh token for a stolen copy), and the session survives.
    void burstOnAnExpiringTokenRefreshesOneAtATime() {
        FakeAuthService service;
        service.tokenLifetime = 1;  // every token is due for renewal as soon as it is issued
        Preferences prefs(newPath());
        BackendClient client(service.url(), "anon", prefs);
        EventLog log;
        log.attach(client.auth());
        runTask(client.auth().signInWithPassword("a@b.c", "right"));
        auto burst = [&]() -> QCoro::Task<int> {
            std::vector<QCoro::Task<Json>> requests;
            for (int i = 0; i < 6; ++i)
                requests.push_back(client.from("things").select().exec());
            auto explicitRefresh = client.auth().refreshSession();
            for (auto& r : requests)
                co_await r;
            co_await explicitRefresh;
            co_return int(requests.size());
        };
        QCOMPARE(runTask(burst()), 6);
        QVERIFY(service.refreshCalls.load() >= 1);
        QCOMPARE(service.refreshesAtOnce.load(), 1);
        QVERIFY(!client.auth().currentSession().is_null());
        QVERIFY(!log.events.contains(Event::SignedOut));
        // Renewals end once a long-lived token comes: none is left under way when the client goes.
        service.tokenLifetime = 3600;
        QTRY_COMPARE(json::member(client.auth().currentSession(), "expires_in"), Json(3600));
        QTest::qWait(200);
        QCOMPARE(service.refreshesAtOnce.load(), 1);
    }

    // Short-lived tokens (a service configured so) are renewed before they run out, repeatedly.
    void shortLivedTokensKeepBeingRenewed() {
        FakeAuthService service;
        service.tokenLifetime = 2;
        Preferences prefs(newPath());
        BackendClient client(service.url(), "anon", prefs);
        runTask(client.auth().signInWithPassword("a@b.c", "right"));
        QTRY_VERIFY_WITH_TIMEOUT(service.refreshCalls.load() >= 2, 8000);
        QVERIFY(!client.auth().currentSession().is_null());
        QTRY_COMPARE(json::textOr(client.auth().currentSession(), "access_token").toStdString(), service.currentAccessToken());
    }
};

TAVRO_TEST_GUILESS_MAIN(TestClientSession)
#include "test_client_session.moc"
