// What the auth interface of a tavro-backend of this test's own lets a caller cost: addresses are checked
// before anything is counted under them, password checks are bounded, and a data directory PostgreSQL cannot
// serve from is refused at start.

#include "test_backend.h"

#include <QDir>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include "loopback_socket.h"
#include "server_with_flags.h"
#include "test_main.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using BoundsAnswer = ServerAnswer;

// `tavro-backend serve` of this test's own.
class BoundsServer : public ServerWithFlags {
public:
    BoundsServer(const QString& binary, const QStringList& extra) : ServerWithFlags(binary, extra, "auth-bounds") {}
};

QByteArray signInBody(const QByteArray& email, const QByteArray& password)
{
    return "{\"email\":\"" + email + "\",\"password\":\"" + password + "\"}";
}

}  // namespace

class TestAuthBounds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_binary = TestBackend::fromEnv().value("TAVRO_BACKEND_BIN");
        QVERIFY(QFile::exists(m_binary));
    }

    // Addresses no account can have (60 kB of text, longer than the database keeps, no address at all) are
    // refused before they are counted: a caller sending ever new ones is held back by nothing and holds
    // nothing, and one sending the same one again is answered the same.
    void addressesAreCheckedBeforeTheyAreCounted()
    {
        BoundsServer server(m_binary, {"--no-autoconfirm", "--auth-rate-limit", "3", "--sign-up-rate-limit", "3",
                                       "--request-rate-limit", "0"});
        QVERIFY2(server.waitReady(), server.output().constData());
        const QList<QByteArray> addresses = {QByteArray(60000, 'a') + "@example.test",
                                             QByteArray(250, 'b') + "@example.test", "no-address", ""};
        for (const char* path : {"/auth/v1/otp", "/auth/v1/recover", "/auth/v1/signup", "/auth/v1/resend",
                                 "/auth/v1/verify"}) {
            for (const QByteArray& address : addresses) {
                const QByteArray body = "{\"email\":\"" + address +
                                        "\",\"password\":\"secret-1\",\"type\":\"signup\",\"token\":\"123456\"}";
                for (int i = 0; i < 4; ++i) {
                    const BoundsAnswer a = server.call("127.0.0.1", "POST", path, body);
                    QVERIFY2(a.status == 400 && a.body.contains("validation_failed"),
                             qPrintable(QByteArray(path) + " " + address.left(20) + ": " + a.head + a.body.left(200)));
                }
            }
        }
        // An address an account may have is counted as before.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(server.call("127.0.0.1", "POST", "/auth/v1/otp", R"({"email":"nobody@example.test"})").status, 422);
        QCOMPARE(server.call("127.0.0.1", "POST", "/auth/v1/otp", R"({"email":"nobody@example.test"})").status, 429);
    }

    // Each machine of a school is its own client address (nginx tells the server, over whatever a client
    // claims): 200 wrong passwords at once from one machine, for the owner's account and under ever new
    // names and claiming the owner's address, are answered 400 or 429 (with Retry-After) instead of
    // queueing on the database; meanwhile 30 right sign-ins at once from the owner's machine are all let
    // in, and a right sign-in from a third machine is answered at once.
    void passwordChecksAreBounded()
    {
        BoundsServer server(m_binary, {});
        QVERIFY2(server.waitReady(), server.output().constData());
        QCOMPARE(server.call("127.0.0.1", "POST", "/auth/v1/signup", signInBody("owner@example.test", "secret-1")).status,
                 200);
        const QByteArray signIn = "/auth/v1/token?grant_type=password";
        const QByteArray claimed = "X-Real-IP: 127.0.0.2\r\nX-Forwarded-For: 127.0.0.2\r\n";

        constexpr int kGuesses = 200;
        constexpr int kTeachers = 30;
        std::vector<BoundsAnswer> guesses(kGuesses);
        std::vector<BoundsAnswer> teachers(kTeachers);
        BoundsAnswer right;
        qint64 rightMs = 0;
        qint64 teachersMs = 0;
        {
            std::vector<std::thread> threads;
            for (int i = 0; i < kGuesses; ++i)
                threads.emplace_back([&, i] {
                    const QByteArray email = i % 2 ? "owner@example.test" : "new" + QByteArray::number(i) + "@example.test";
                    guesses[i] = server.call("127.0.0.3", "POST", signIn, signInBody(email, "wrong-pw"), claimed);
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            threads.emplace_back([&] {
                QElapsedTimer t;
                t.start();
                std::vector<std::thread> signIns;
                for (int i = 0; i < kTeachers; ++i)
                    signIns.emplace_back([&, i] {
                        teachers[i] = server.call("127.0.0.2", "POST", signIn, signInBody("owner@example.test", "secret-1"));
                    });
                for (auto& t : signIns)
                    t.join();
                teachersMs = t.elapsed();
            });
            threads.emplace_back([&] {
                QElapsedTimer t;
                t.start();
                right = server.call("127.0.0.4", "POST", signIn, signInBody("owner@example.test", "secret-1"));
                rightMs = t.elapsed();
            });
            for (auto& t : threads)
                t.join();
        }
        int busy = 0;
        for (const BoundsAnswer& a : guesses) {
            QVERIFY2(a.status == 400 || a.status == 429, a.head + a.body);
            if (a.status == 429) {
                ++busy;
                // nginx's rate, the address's share of requests at once or the sign-in limit: each says when.
                const qsizetype at = a.head.indexOf("\r\nRetry-After: ");
                const QByteArray seconds = at < 0 ? QByteArray() : a.head.mid(at + 15).split('\r').first().trimmed();
                QVERIFY2(seconds.toInt() >= 1, a.head + a.body);
            }
        }
        QVERIFY2(busy > 0, "every guess was checked at once");
        for (const BoundsAnswer& a : teachers)
            QVERIFY2(a.status == 200, a.head + a.body);
        QVERIFY2(teachersMs < 10000, qPrintable(QString("30 sign-ins took %1 ms").arg(teachersMs)));
        QVERIFY2(right.status == 200, right.head + right.body);
        QVERIFY2(rightMs < 2000, qPrintable(QString("the right sign-in took %1 ms").arg(rightMs)));
        qInfo("30 sign-ins at once: %lld ms; a sign-in from another machine during 200 wrong ones: %lld ms", teachersMs,
              rightMs);
        // The wrong passwords counted against the machine that sent them, not the one it claimed to be.
        QCOMPARE(server.call("127.0.0.2", "POST", signIn, signInBody("owner@example.test", "secret-1")).status, 200);
        BoundsAnswer flooder;
        for (int i = 0; i < 5; ++i) {  // past nginx's own 429s, while the flood's burst is still counted
            flooder = server.call("127.0.0.3", "POST", signIn, signInBody("owner@example.test", "secret-1"));
            if (!flooder.body.contains("too_many_requests"))
                break;
            QThread::msleep(1000);
        }
        QVERIFY2(flooder.status == 429 && flooder.body.contains("over_request_rate_limit"), flooder.head + flooder.body);
    }

    // Six addresses keep 32 wrong-password sign-ins each going (a stranger's machines), more than the password
    // checks' waiting room holds: another address's right sign-in is let in every time, its check taking the
    // next turn rather than one behind the flood's, and a signed-in school's read is answered, round after
    // round. How many of the flood's checks are answered during the right sign-in's trip is set against how
    // many are answered during a flood check's own (the turns the flood is handed out on this machine), not
    // against a fixed figure: a slower machine slows both alike. The flood paces its refused requests, so
    // that it does not take the machine's cores from the server it floods.
    void signInFloodsLeaveOthersTheirTurn()
    {
        BoundsServer server(m_binary, {});
        QVERIFY2(server.waitReady(), server.output().constData());
        const BoundsAnswer up = server.call("127.0.3.1", "POST", "/auth/v1/signup", signInBody("owner@example.test", "secret-1"));
        QCOMPARE(up.status, 200);
        const QByteArray token = QJsonDocument::fromJson(up.body)["access_token"].toString().toUtf8();
        QVERIFY(!token.isEmpty());
        const QByteArray signIn = "/auth/v1/token?grant_type=password";

        std::atomic<bool> flooding{true};
        std::atomic<int> checked{0};  // wrong passwords answered as such
        std::atomic<int> busy{0};     // answered 429
        std::mutex tripsMutex;
        std::vector<int> trips;  // for each flood check answered: the flood's checks answered during its trip
        std::vector<QByteArray> sources;
        for (int a = 1; a <= 6; ++a)
            sources.push_back("127.0.2." + QByteArray::number(a));
        std::vector<std::thread> flood;
        for (size_t a = 0; a < sources.size(); ++a)
            for (int c = 0; c < 32; ++c)
                flood.emplace_back([&, a, c] {
                    for (int n = 0; flooding; ++n) {
                        const QByteArray email = "guess-" + QByteArray::number(int(a) * 32 + c) + "-" +
                                                 QByteArray::number(n) + "@example.test";
                        const int at = checked;
                        const BoundsAnswer r = server.call(sources[a].constData(), "POST", signIn,
                                                           signInBody(email, "wrong-pw"));
                        if (r.status == 400) {
                            const int during = checked++ - at;
                            std::lock_guard lock(tripsMutex);
                            trips.push_back(during);
                        } else if (r.status == 429) {
                            ++busy;
                        }
                        if (r.status != 400)
                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    }
                });
        const auto stop = qScopeGuard([&] {
            flooding = false;
            for (std::thread& t : flood)
                t.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(checked >= 40 && busy >= 40, 120000);

        size_t from = 0;
        {
            std::lock_guard lock(tripsMutex);
            from = trips.size();
        }
        std::vector<int> ours;  // for each right sign-in: the flood's checks answered during its trip
        for (int round = 0; round < 5; ++round) {
            const int before = checked;
            const BoundsAnswer right =
                server.call("127.0.3.2", "POST", signIn, signInBody("owner@example.test", "secret-1"));
            ours.push_back(checked - before);
            QVERIFY2(right.status == 200, right.head + right.body);
            const BoundsAnswer read = server.call("127.0.3.3", "GET", "/rest/v1/schools?select=id", {},
                                                  "Authorization: Bearer " + token + "\r\n");
            QVERIFY2(read.status == 200, read.head + read.body);
        }
        // The flood's own trips meanwhile (at least forty of them).
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard lock(tripsMutex);
                return trips.size() >= from + 40;
            }(),
            120000);
        std::vector<int> theirs;
        {
            std::lock_guard lock(tripsMutex);
            theirs.assign(trips.begin() + static_cast<std::ptrdiff_t>(from), trips.end());
        }
        std::sort(theirs.begin(), theirs.end());
        std::sort(ours.begin(), ours.end());
        const int median = theirs[theirs.size() / 2];
        const int mine = ours[ours.size() / 2];
        // The checks running when it came, and those finishing alongside its own; not a queue's worth.
        QVERIFY2(2 * mine < median, qPrintable(QString("%1 of the flood's checks went first; a flood check waited "
                                                       "for %2 (medians)")
                                                   .arg(mine)
                                                   .arg(median)));
        qInfo("%d of the flood's checks answered during a right sign-in, %d during a flood check's (medians; at most %d)",
              mine, median, ours.back());
    }

    // Seventeen addresses each hold 64 keyless bodies that never end (a sign-up sent but for its last bytes):
    // more than all addresses together may have in progress. The last quarter of those places is left to
    // addresses with nothing in progress: another address's right sign-in and token refresh are answered, a
    // further request from a flooding address is refused, and so is an address's second once it holds one
    // of the last places.
    void slowKeylessBodiesLeaveOthersTheirPlace()
    {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 4096)
            QSKIP("needs 4,096 open files for the connections it holds");
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        BoundsServer server(m_binary, {});
        QVERIFY2(server.waitReady(), server.output().constData());
        const BoundsAnswer up =
            server.call("127.0.6.1", "POST", "/auth/v1/signup", signInBody("owner@example.test", "secret-1"));
        QCOMPARE(up.status, 200);
        const QByteArray refresh = QJsonDocument::fromJson(up.body)["refresh_token"].toString().toUtf8();
        QVERIFY(!refresh.isEmpty());

        const QByteArray slow = "POST /auth/v1/signup HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) +
                                "\r\napikey: " + server.anonKey() +
                                "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n" +
                                QByteArray(979, ' ');
        std::vector<int> held;
        const auto close = qScopeGuard([&] {
            for (int fd : held)
                ::close(fd);
        });
        const auto hold = [&](const QByteArray& source) {
            const int fd = connectLoopback(server.port(), {.timeoutMs = 10000, .source = source.constData()});
            if (fd >= 0) {
                held.push_back(fd);
                ::send(fd, slow.constData(), static_cast<size_t>(slow.size()), MSG_NOSIGNAL);
            }
            return fd >= 0;
        };
        std::vector<QByteArray> flooders;
        for (int a = 1; a <= 17; ++a)
            flooders.push_back("127.0.5." + QByteArray::number(a));
        for (const QByteArray& source : flooders)
            for (int c = 0; c < 64; ++c)
                QVERIFY2(hold(source), std::strerror(errno));
        // Each flooding address is counted in full (its next request is refused) before the others ask.
        const QByteArray other = signInBody("nobody@example.test", "secret-1");
        for (const QByteArray& source : flooders)
            QTRY_COMPARE_WITH_TIMEOUT(server.call(source.constData(), "POST", "/auth/v1/signup", other).status, 429,
                                      60000);

        const QByteArray signIn = "/auth/v1/token?grant_type=password";
        const BoundsAnswer right = server.call("127.0.6.1", "POST", signIn, signInBody("owner@example.test", "secret-1"));
        QVERIFY2(right.status == 200, right.head + right.body);
        const BoundsAnswer refreshed = server.call("127.0.6.1", "POST", "/auth/v1/token?grant_type=refresh_token",
                                                   "{\"refresh_token\":\"" + refresh + "\"}");
        QVERIFY2(refreshed.status == 200, refreshed.head + refreshed.body);
        // A last place is held while its body comes: the same address's next request waits for it to end.
        QVERIFY(hold("127.0.6.2"));
        QTRY_COMPARE_WITH_TIMEOUT(
            server.call("127.0.6.2", "POST", signIn, signInBody("owner@example.test", "secret-1")).status, 429, 60000);
        QCOMPARE(server.call("127.0.6.3", "POST", signIn, signInBody("owner@example.test", "secret-1")).status, 200);
    }

    // PostgreSQL takes a comma in its socket directory for a list of two: such a data directory is refused
    // at once, saying why, and nothing is made in it.
    void dataDirectoryWithACommaIsRefused()
    {
        QTemporaryDir parent(QDir::tempPath() + "/tavro-auth-bounds-XXXXXX");
        const QString dir = parent.path() + "/school,2";
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(m_binary, {"serve", "--data", dir, "--port", "0", "--test-endpoints"});
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            QFAIL("the server started");
        }
        const QByteArray output = p.readAll();
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(output.contains("must not hold a comma") && output.contains(dir.toUtf8()), output.constData());
        QVERIFY(!QFile::exists(dir));
    }

private:
    QString m_binary;
};

TAVRO_TEST_GUILESS_MAIN(TestAuthBounds)
#include "test_auth_bounds.moc"
