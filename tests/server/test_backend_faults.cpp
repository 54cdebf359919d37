// tavro-backend as an operator meets it on a bad day: a second start on its port or data directory, and,
// on a server of this test's own (the shared one must not be disturbed), the database dying under it.

#include "test_backend.h"
#include "test_sql.h"
#include "utils/teacher_pin_hash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>
#include "loopback_socket.h"
#include "test_main.h"

#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// A tavro-backend of its own, in a temporary data directory; by default a test run's (PostgreSQL without
// fsync and with asynchronous commits).
class OwnServer {
public:
    // `dataDir`: an existing data directory to serve (the test removes it), else a fresh temporary one.
    explicit OwnServer(const QString& binary, const QStringList& extra = {"--test-endpoints"},
                       const QString& dataDir = {})
        : m_binary(binary), m_path(dataDir.isEmpty() ? m_dir.path() : dataDir)
    {
        m_log.open();  // gives it its name
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_log.fileName());
        m_process.start(binary, QStringList{"serve", "--data", m_path, "--port", "0"} + extra);
    }
    ~OwnServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
        }
        // Its output goes only to the log: a sanitizer's report there fails the test.
        const QByteArray log = output();
        static const QRegularExpression report("SUMMARY: \\w*Sanitizer");
        if (report.match(QString::fromUtf8(log)).hasMatch())
            QTest::qFail(("the server's log holds a sanitizer report:\n" + log).constData(), __FILE__, __LINE__);
    }

    // Waits for the endpoint and /ready; false (with the log in output()) when the server never got there.
    bool waitReady(int ms = 120000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (m_process.state() == QProcess::NotRunning)
                return false;
            QFile endpoint(m_path + "/endpoint");
            if (endpoint.open(QIODevice::ReadOnly))
                m_url = QString::fromUtf8(endpoint.readAll()).trimmed();
            if (!m_url.isEmpty() && status("GET", "/ready") == 200)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The status of one request (0: no answer), with the project's key and, given one, a signed-in token.
    int status(const QByteArray& method, const QString& path, const QByteArray& body = {},
               const QByteArray& bearer = {}) const
    {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", port());
        if (!s.waitForConnected(5000))
            return 0;
        const QByteArray authorization = bearer.isEmpty() ? QByteArray() : "Authorization: Bearer " + bearer + "\r\n";
        // The test endpoints take the service key.
        const QByteArray key = path.startsWith("/test/v1/") ? keyFile("service_key") : anonKey();
        s.write(method + " " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key + "\r\n" +
                authorization + "Content-Type: application/json\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QByteArray answer;
        while (s.waitForReadyRead(15000))
            answer += s.readAll();
        answer += s.readAll();
        m_lastBody = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        m_lastHead = answer.left(answer.indexOf("\r\n\r\n") + 2);
        if (!answer.startsWith("HTTP/1.1 "))
            return 0;
        return answer.mid(9, 3).toInt();
    }
    // The body of the last answer status() read.
    QByteArray body() const { return m_lastBody; }
    // The seconds its Retry-After asked to wait (-1: none).
    int retryAfter() const
    {
        const qsizetype at = m_lastHead.indexOf("\r\nRetry-After: ");
        return at < 0 ? -1 : m_lastHead.mid(at + 15, m_lastHead.indexOf("\r\n", at + 2) - at - 15).toInt();
    }

    // One request from another address of this machine (all of 127.0.0.0/8 is loopback), as another
    // machine of the school calls: the status (0: no answer) and the body. Plain sockets, usable from any
    // thread.
    QPair<int, QByteArray> callFrom(const char* source, const QByteArray& method, const QString& path,
                                    const QByteArray& body, const QByteArray& bearer = {}) const
    {
        const QByteArray request = method + " " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   QByteArray::number(port()) + "\r\napikey: " + anonKey() +
                                   (bearer.isEmpty() ? QByteArray() : "\r\nAuthorization: Bearer " + bearer) +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        const auto got = exchangeLoopback(port(), request.toStdString(), {.timeoutMs = 60000, .source = source});
        if (!got)
            return {0, "(not connected: " + QByteArray(std::strerror(errno)) + ")"};
        const QByteArray answer = QByteArray::fromStdString(*got);
        if (!answer.startsWith("HTTP/1.1 "))
            return {0, answer};
        return {answer.mid(9, 3).toInt(), answer.mid(answer.indexOf("\r\n\r\n") + 4)};
    }

    QByteArray anonKey() const { return keyFile("anon_key"); }
    QByteArray keyFile(const char* name) const
    {
        QFile f(m_path + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }
    int port() const { return QUrl(m_url).port(); }
    QString url() const { return m_url; }
    QString dataDir() const { return m_path; }
    QProcess& process() { return m_process; }
    // Everything the server has written so far.
    QByteArray output()
    {
        QFile f(m_log.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The PostgreSQL server's process (first line of its lock file).
    qint64 postmasterPid() const
    {
        QFile f(m_path + "/pg/postmaster.pid");
        return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : 0;
    }

private:
    QString m_binary;
    QTemporaryDir m_dir{QDir::tempPath() + "/tavro-faults-XXXXXX"};
    QString m_path;
    QTemporaryFile m_log{QDir::tempPath() + "/tavro-faults-log-XXXXXX"};
    QProcess m_process;
    QString m_url;
    mutable QByteArray m_lastBody;
    mutable QByteArray m_lastHead;
};

// One keep-alive connection, requests sent one after another on it (plain sockets: usable from any thread).
class KeepAliveConnection {
public:
    explicit KeepAliveConnection(int port, const char* source = nullptr)
    {
        m_fd = connectLoopback(port, {.source = source});
    }
    ~KeepAliveConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // The answer's head and body, or why there was none.
    QByteArray get(const QByteArray& path) { return send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }

    // The same for a whole request as given.
    QByteArray send(const QByteArray& request)
    {
        if (m_fd < 0)
            return "(not connected)";
        if (::send(m_fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) != request.size())
            return "(the connection was closed while sending: " + QByteArray(std::strerror(errno)) + ")";
        QByteArray answer;
        qsizetype headEnd = -1;
        qsizetype length = -1;
        while (headEnd < 0 || answer.size() < headEnd + 4 + length) {
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return "(no answer: " + QByteArray(n == 0 ? "closed" : std::strerror(errno)) + ") " + answer;
            answer.append(buf, n);
            if (headEnd < 0 && (headEnd = answer.indexOf("\r\n\r\n")) >= 0) {
                const qsizetype at = answer.toLower().indexOf("content-length: ");
                length = at < 0 ? 0 : answer.mid(at + 16, answer.indexOf("\r\n", at) - at - 16).toLongLong();
            }
        }
        return answer;
    }

    // Whether the server closes the connection within `ms` while nothing is sent.
    bool closedByServerWithin(int ms)
    {
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char c;
        return ::recv(m_fd, &c, 1, 0) == 0;
    }

private:
    int m_fd = -1;
};

// Runs `serve` expecting it to give up at once; answers its exit code and output.
QPair<int, QByteArray> startExpectingFailure(const QString& binary, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(binary, QStringList{"serve"} + args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {-1, "still running"};
    }
    return {p.exitCode(), p.readAll()};
}

bool sendAll(int fd, const QByteArray& bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Everything read until the server closes the connection (or the socket's receive timeout passes).
QByteArray readToEnd(int fd)
{
    QByteArray got;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        got.append(buf, n);
    return got;
}

// An owner signed up on `server` (which confirms at once) with a school written directly: its token and
// the school's id.
QPair<QByteArray, QString> ownerWithSchool(OwnServer& server, const QString& email)
{
    if (server.status("POST", "/auth/v1/signup", R"({"email":")" + email.toUtf8() + R"(","password":"secret-1"})") !=
        200)
        return {};
    const QJsonObject session = QJsonDocument::fromJson(server.body()).object();
    TestSql sql(server.dataDir());
    const QString school = sql.value("insert into public.schools (name, owner_id) values ('s', $1) returning id::text",
                                     {session.value("user").toObject().value("id").toString()});
    return {session.value("access_token").toString().toUtf8(), school};
}

// The head of an upload of `size` bytes of a picture to the school's folder.
QByteArray uploadHead(const OwnServer& server, const QByteArray& token, const QString& path, qsizetype size)
{
    return "POST /storage/v1/object/school-assets/" + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
           server.anonKey() + "\r\nAuthorization: Bearer " + token + "\r\nx-upsert: true\r\n"
           "Content-Type: image/png\r\nContent-Length: " + QByteArray::number(size) + "\r\nConnection: close\r\n\r\n";
}

// The processes of a process group that are alive (not zombies), from /proc.
int livingInGroup(qint64 group)
{
    int living = 0;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + name + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid pgrp …: the name may hold anything, so read after its last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z")
            ++living;
    }
    return living;
}

}  // namespace

class TestBackendFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartOnThePortOrDataDirectoryFails();
    void killedDatabaseIsStartedAgainWithNothingLost();
    void databaseThatCannotComeBackStopsTheServer();
    void killedNginxIsStartedAgain();
    void idleAndSlowClientsDoNotStarveOthers();
    void limitsPerAddressKeepMachinesApart();
    void keepAliveConnectionsInUseAreNeverClosed();
    void slowBodiesHoldNoWorker();
    void steadyBodiesAreNeverCut();
    void slowReadersHoldNoWorker();
    void authCallsAreRateLimited();
    void otherAddressesDoNotLockTheOwnerOut();
    void earlierContactMessagesGetTheirAuthorOnce();
    void earlierPinHashesAreMadeAgainFromTheRow();
    void statementsPastTheTimeoutAreStopped();
    void reportPagesKeepFewSchoolsAndBytes();
    void aKilledUploadLeavesTheFileItsRowDescribes();
    void picturesNoRowRefersToAreFreedOnceADayOld();
    void functionCallsAreKeptOnTestRunsOnly();
    void serverStartsAgainRightAfterBeingKilledUnderWrites();
    void ownersAtTheirFullShareLeaveRoomForAnotherSchool();

private:
    QString m_binary;
};

void TestBackendFaults::initTestCase()
{
    m_binary = TestBackend::fromEnv().value("TAVRO_BACKEND_BIN");
    QVERIFY(QFile::exists(m_binary));
}

void TestBackendFaults::secondStartOnThePortOrDataDirectoryFails()
{
    OwnServer first(m_binary);
    QVERIFY2(first.waitReady(), first.output().constData());

    QTemporaryDir other(QDir::tempPath() + "/tavro-faults-XXXXXX");
    const auto samePort = startExpectingFailure(
        m_binary, {"--data", other.path(), "--port", QString::number(first.port()), "--test-endpoints"});
    QVERIFY2(samePort.first != 0, samePort.second.constData());
    QVERIFY2(samePort.second.contains("port is in use"), samePort.second.constData());
    // It gave up before creating a database of its own.
    QVERIFY(!QFile::exists(other.path() + "/pg/PG_VERSION"));

    const auto sameData =
        startExpectingFailure(m_binary, {"--data", first.dataDir(), "--port", "0", "--test-endpoints"});
    QVERIFY2(sameData.first != 0, sameData.second.constData());
    QVERIFY2(sameData.second.contains("in use by another tavro-backend"), sameData.second.constData());

    // The first one never noticed.
    QCOMPARE(first.status("GET", "/ready"), 200);
    QCOMPARE(first.status("GET", "/rest/v1/subjects_fixed?select=id"), 401);  // anon reaches no table
}

void TestBackendFaults::killedDatabaseIsStartedAgainWithNothingLost()
{
    // As operated: commits are durable, which is what "nothing acknowledged lost" rests on.
    OwnServer server(m_binary, {});
    QVERIFY2(server.waitReady(), server.output().constData());
    const QByteArray account = R"({"email":"kept@example.test","password":"secret-1"})";
    QCOMPARE(server.status("POST", "/auth/v1/signup", account), 200);  // confirmed at once on this server

    const qint64 postmaster = server.postmasterPid();
    QVERIFY(postmaster > 0);
    QCOMPARE(::kill(static_cast<pid_t>(postmaster), SIGKILL), 0);

    QElapsedTimer t;
    t.start();
    int ready = 0;
    while (t.elapsed() < 30000 && (ready = server.status("GET", "/ready")) != 200)
        QThread::msleep(100);
    QCOMPARE(ready, 200);
    QVERIFY(server.postmasterPid() != postmaster);
    // The account written before the kill is there, and writes work again.
    QCOMPARE(server.status("POST", "/auth/v1/token?grant_type=password", account), 200);
    QCOMPARE(server.status("POST", "/auth/v1/signup", R"({"email":"after@example.test","password":"secret-1"})"), 200);
    QVERIFY2(server.output().contains("PostgreSQL is running again"), server.output().constData());
}

void TestBackendFaults::databaseThatCannotComeBackStopsTheServer()
{
    OwnServer server(m_binary);
    QVERIFY2(server.waitReady(), server.output().constData());
    QFile config(server.dataDir() + "/pg/postgresql.conf");
    QVERIFY(config.open(QIODevice::Append));
    config.write("\nthis is not a setting\n");
    config.close();
    QCOMPARE(::kill(static_cast<pid_t>(server.postmasterPid()), SIGKILL), 0);

    // /ready tells the truth while the server tries, then the server gives up with a non-zero status.
    QElapsedTimer t;
    t.start();
    bool sawUnavailable = false;
    while (t.elapsed() < 10000 && !sawUnavailable)
        sawUnavailable = server.status("GET", "/ready") == 503;
    QVERIFY(sawUnavailable);
    QVERIFY(server.process().waitForFinished(60000));
    QVERIFY(server.process().exitCode() != 0);
    QVERIFY(server.output().contains("PostgreSQL cannot be kept running"));
}

// nginx, the server's HTTP edge, is its child: killed, with its workers, it is said and started again on the
// same listening socket, and requests are answered as before; nothing it started is left behind.
void TestBackendFaults::killedNginxIsStartedAgain()
{
    OwnServer server(m_binary, {"--test-endpoints"});
    QVERIFY2(server.waitReady(), server.output().constData());
    const auto masterPid = [&] {
        QFile pid(server.dataDir() + "/edge/nginx.pid");
        return pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong() : 0;
    };
    const qint64 first = masterPid();
    QVERIFY(first > 0);
    QCOMPARE(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && (masterPid() == first || masterPid() == 0 || server.status("GET", "/ready") != 200))
        QThread::msleep(50);
    QCOMPARE(server.status("GET", "/ready"), 200);
    QVERIFY(masterPid() != first);
    QVERIFY2(server.output().contains("nginx exited (killed by"), server.output().constData());
    QVERIFY(server.output().contains("nginx is running again"));
    // The killed master's worker went with it (what is left of it is a zombie at most, where no init reaps).
    QCOMPARE(livingInGroup(first), 0);
}

void TestBackendFaults::idleAndSlowClientsDoNotStarveOthers()
{
    // Two workers, idle connections kept for a minute, heads given five seconds.
    OwnServer server(m_binary, {"--test-endpoints", "--workers", "2", "--header-timeout", "5",
                               "--keep-alive-timeout", "60"});
    QVERIFY2(server.waitReady(), server.output().constData());
    const auto open = [&](const QByteArray& sent) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost("127.0.0.1", server.port());
        if (s->waitForConnected(20000)) {
            s->write(sent);
            s->waitForBytesWritten(20000);
        }
        return s;
    };

    // One whole answer: its head and as many body bytes as it announces (a first read may hold only the head,
    // and the rest would then open the next answer's read).
    const auto readAnswer = [](QTcpSocket& s) {
        QByteArray got;
        while (true) {
            const qsizetype headEnd = got.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                qsizetype length = 0;
                for (const QByteArray& line : got.left(headEnd).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (got.size() >= headEnd + 4 + length)
                    return got;
            }
            if (!s.waitForReadyRead(20000))
                return got;
            got += s.readAll();
        }
    };

    // Two clients done with a request keep their connections: a third client is served all the same, and
    // the two connections, never told they would close, still serve their clients' next requests.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(open("GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        QVERIFY(readAnswer(*idle.back()).startsWith("HTTP/1.1 200"));
    }
    QCOMPARE(server.status("GET", "/ready"), 200);
    for (auto& s : idle) {
        s->write("GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(readAnswer(*s).startsWith("HTTP/1.1 200"));
    }

    // Forty clients that never finish their headers hold no worker (nginx holds them): others are served
    // meanwhile, and each held one is cut off at the header timeout, without an answer. Before, two workers
    // and two places in the queue held four of them and the others, and everyone else, were refused (503).
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(open("GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        QVERIFY(slow.back()->state() == QAbstractSocket::ConnectedState);
    }
    QCOMPARE(server.status("GET", "/ready"), 200);
    for (auto& s : idle) {
        s->write("GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(readAnswer(*s).startsWith("HTTP/1.1 200"));
    }
    for (auto& s : slow) {
        QVERIFY(s->state() == QAbstractSocket::UnconnectedState || s->waitForDisconnected(40000));
        QVERIFY(s->readAll().isEmpty());
    }
    QCOMPARE(server.status("GET", "/ready"), 200);
}

// The requests in progress and the request rate of one client address are bounded (429, Retry-After, the
// JSON shape); another machine is served meanwhile.
// Requests without a signed-in account are limited by client address, in progress and in rate, so that one
// machine's flood leaves the others theirs; a token nobody signed counts as no account. A signed-in
// account's requests are not limited by address at all: a school's machines behind one router are one
// address (before, the 130th of 400 reads in a row was refused).
void TestBackendFaults::limitsPerAddressKeepMachinesApart()
{
    OwnServer server(m_binary, {"--test-endpoints", "--connection-limit", "2", "--request-rate-limit", "5"});
    QVERIFY2(server.waitReady(), server.output().constData());
    const auto [token, school] = ownerWithSchool(server, "router@example.test");
    QVERIFY(!token.isEmpty());
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(connectLoopback(server.port(), {.source = "127.0.0.5"}));
        QVERIFY(held.back() >= 0);
        // A request in progress: its body still on its way.
        QVERIFY(sendAll(held.back(), "POST /auth/v1/token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{"));
    }
    QThread::msleep(200);
    const auto [third, refusal] = server.callFrom("127.0.0.5", "GET", "/ready", {});
    QCOMPARE(third, 429);
    const QJsonObject body = QJsonDocument::fromJson(refusal).object();
    for (const char* field : {"code", "message", "details", "hint"})
        QVERIFY2(body.contains(field), refusal.constData());
    QCOMPARE(server.callFrom("127.0.0.6", "GET", "/ready", {}).first, 200);
    // The same address's signed-in requests are not its to limit.
    QCOMPARE(server.callFrom("127.0.0.5", "GET", "/rest/v1/schools?select=id", {}, token).first, 200);
    for (int fd : held)
        ::close(fd);

    // The rate, on a server of its own at one request a second in bursts of two: of forty in a row from one
    // machine, at most as many are let through as the time they took allows, however fast the machine sent
    // them; the rest are refused 429 (without the limit, all forty would pass unless they took 36 s). A
    // made-up token is counted as its address's (its refusal, 401, is what gets through).
    {
        OwnServer rated(m_binary, {"--test-endpoints", "--request-rate-limit", "1"});
        QVERIFY2(rated.waitReady(), rated.output().constData());
        const QByteArray madeUp = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYXV0aGVudGljYXRlZCJ9.Zm9yZ2Vk";
        for (const auto& [source, bearer, passed] : {std::tuple{"127.0.0.7", QByteArray(), 200},
                                                     std::tuple{"127.0.0.9", madeUp, 401}}) {
            QElapsedTimer t;
            t.start();
            int through = 0;
            for (int i = 0; i < 40; ++i) {
                const int status = rated.callFrom(source, "GET", bearer.isEmpty() ? "/ready" : "/rest/v1/schools",
                                                  {}, bearer).first;
                QVERIFY2(status == passed || status == 429, qPrintable(QString::number(status)));
                through += status == passed;
            }
            // The burst, the first request, what the time refilled, and one for the edge of a second.
            const double allowed = 2 + 1 + 1 * (t.elapsed() / 1000.0) + 1;
            QVERIFY2(through <= allowed, qPrintable(QString("%1 let through, %2 allowed").arg(through).arg(allowed)));
        }
        QCOMPARE(rated.callFrom("127.0.0.8", "GET", "/ready", {}).first, 200);
    }

    // Signed-in, from the address whose rate is spent: 400 reads one after another, none refused.
    KeepAliveConnection machine(server.port(), "127.0.0.7");
    const QByteArray read = "GET /rest/v1/schools?select=id&id=eq." + school.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "apikey: " + server.anonKey() + "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    for (int i = 0; i < 400; ++i) {
        const QByteArray answer = machine.send(read);
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), qPrintable(QString::number(i) + ": " + answer.left(300)));
    }
}

void TestBackendFaults::keepAliveConnectionsInUseAreNeverClosed()
{
    // Clients on few workers, each on one keep-alive connection, pausing briefly between requests: their
    // connections go idle while others are served, again and again. Not one request may find its
    // connection closed (the server never said it would close, and no pause comes near the keep-alive time).
    // (Requests without an account past their part of the workers are refused, not queued: four clients of
    // one address fit in that part of eight workers.)
    OwnServer server(m_binary, {"--test-endpoints", "--workers", "8", "--keep-alive-timeout", "1",
                               "--request-rate-limit", "0"});
    QVERIFY2(server.waitReady(), server.output().constData());
    constexpr int kClients = 4;
    constexpr int kRequests = 40;
    std::vector<std::unique_ptr<KeepAliveConnection>> connections;
    std::vector<QByteArray> failures(kClients);
    std::vector<std::thread> clients;
    // Opened one after another, each with a first request, so that none meets a full queue (refused with 503).
    for (int c = 0; c < kClients; ++c) {
        connections.push_back(std::make_unique<KeepAliveConnection>(server.port()));
        const QByteArray answer = connections.back()->get("/ready");
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    }
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            std::mt19937 random(static_cast<unsigned>(c));
            for (int i = 0; i < kRequests && failures[c].isEmpty(); ++i) {
                const QByteArray answer = connections[c]->get("/ready");
                if (!answer.startsWith("HTTP/1.1 200") || answer.contains("Connection: close"))
                    failures[c] = "request " + QByteArray::number(i) + ": " + answer;
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
            }
        });
    }
    for (auto& t : clients)
        t.join();
    for (int c = 0; c < kClients; ++c)
        QVERIFY2(failures[c].isEmpty(), qPrintable(QString("client %1, %2").arg(c).arg(failures[c])));

    // Left idle, each connection is closed once its keep-alive time is over, parked or not.
    for (auto& connection : connections)
        QVERIFY(connection->closedByServerWithin(15000));
}

void TestBackendFaults::authCallsAreRateLimited()
{
    OwnServer server(m_binary, {"--no-autoconfirm", "--auth-rate-limit", "6", "--sign-in-rate-limit", "3",
                               "--mail-rate-limit", "1"});
    QVERIFY2(server.waitReady(), server.output().constData());
    const auto account = [](const char* name, const char* password = "secret-1") {
        return QByteArray("{\"email\":\"") + name + "@example.test\",\"password\":\"" + password + "\"}";
    };
    const QString signIn = "/auth/v1/token?grant_type=password";
    // Each sign-up mails a code: one mail an hour per address.
    QCOMPARE(server.status("POST", "/auth/v1/signup", account("x")), 200);
    QCOMPARE(server.status("POST", "/auth/v1/signup", account("y")), 200);
    QCOMPARE(server.status("POST", "/auth/v1/recover", R"({"email":"x@example.test"})"), 429);
    QVERIFY(server.body().contains("over_email_send_rate_limit"));
    QVERIFY2(server.retryAfter() > 3500 && server.retryAfter() <= 3600, QByteArray::number(server.retryAfter()));
    QCOMPARE(server.status("POST", "/auth/v1/signup", account("z")), 200);  // other addresses are not held back

    // Four wrong codes make this caller's six calls about x; about y it may go on.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(server.status("POST", "/auth/v1/verify", R"({"type":"signup","email":"x@example.test","token":"wrong!"})"),
                 403);
    QCOMPARE(server.status("POST", "/auth/v1/signup", account("x")), 429);
    QVERIFY(server.body().contains("over_request_rate_limit"));
    QCOMPARE(server.status("POST", "/auth/v1/verify", R"({"type":"signup","email":"y@example.test","token":"wrong!"})"),
             403);
    // Password sign-ins are not among them: x's password is still checked.
    QCOMPARE(server.status("POST", signIn, account("x")), 400);
    QVERIFY(server.body().contains("email_not_confirmed"));

    // Three wrong passwords for y from this caller: its next attempt waits, the right password too.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(server.status("POST", signIn, account("y", "wrong-password")), 400);
    QCOMPARE(server.status("POST", signIn, account("y")), 429);
    QVERIFY(server.body().contains("over_request_rate_limit"));
    // Each refusal says when the limit lets the caller in again: when its oldest counted try leaves the window.
    QVERIFY2(server.retryAfter() > 240 && server.retryAfter() <= 300, QByteArray::number(server.retryAfter()));

    // Guesses sent at once from one caller pass the limit no more than guesses sent one by one.
    std::vector<int> answers(8);
    {
        std::vector<std::thread> guessers;
        for (int i = 0; i < 8; ++i)
            guessers.emplace_back([&, i] {
                answers[i] = server.callFrom("127.0.0.3", "POST", signIn, account("z", "wrong-password")).first;
            });
        for (auto& t : guessers)
            t.join();
    }
    QCOMPARE(std::count(answers.begin(), answers.end(), 400), 3);
    QCOMPARE(std::count(answers.begin(), answers.end(), 429), 5);
    // Calls that do not sign in are not limited.
    QCOMPARE(server.status("GET", "/auth/v1/user"), 401);
}

void TestBackendFaults::otherAddressesDoNotLockTheOwnerOut()
{
    // The limits as operated; every caller of a local server comes from 127.0.0.1, other machines of the
    // school from addresses of their own.
    OwnServer server(m_binary, {});
    QVERIFY2(server.waitReady(), server.output().constData());
    const auto account = [](const QString& name, const char* password = "secret-1") {
        return QString("{\"email\":\"%1@example.test\",\"password\":\"%2\"}").arg(name, password).toUtf8();
    };
    const auto address = [](const QString& name) { return QString("{\"email\":\"%1@example.test\"}").arg(name).toUtf8(); };
    const QString signIn = "/auth/v1/token?grant_type=password";

    // Thirty sign-ups an hour from one caller, whatever the addresses; another caller is not held back.
    QCOMPARE(server.status("POST", "/auth/v1/signup", account("owner")), 200);
    for (int i = 0; i < 29; ++i)
        QCOMPARE(server.status("POST", "/auth/v1/signup", account(QString("other%1").arg(i))), 200);
    QCOMPARE(server.status("POST", "/auth/v1/signup", account("one-more")), 429);
    QVERIFY(server.body().contains("over_request_rate_limit"));
    QCOMPARE(server.callFrom("127.0.0.2", "POST", "/auth/v1/signup", account("one-more")).first, 200);

    // 30 failed sign-ins for unknown addresses and 29 recoveries (29 mails) for other accounts.
    for (int i = 0; i < 30; ++i)
        QCOMPARE(server.status("POST", signIn, account(QString("nobody%1").arg(i))), 400);
    for (int i = 0; i < 29; ++i)
        QCOMPARE(server.status("POST", "/auth/v1/recover", address(QString("other%1").arg(i))), 200);

    // The owner signs in and recovers at once.
    QCOMPARE(server.status("POST", signIn, account("owner")), 200);
    QCOMPARE(server.status("POST", "/auth/v1/recover", address("owner")), 200);
    bool mailed = false;
    for (const QString& name : QDir(server.dataDir() + "/outbox").entryList({"*recovery.json"}, QDir::Files)) {
        QFile f(server.dataDir() + "/outbox/" + name);
        mailed = mailed || (f.open(QIODevice::ReadOnly) && f.readAll().contains("owner@example.test"));
    }
    QVERIFY(mailed);

    // Ten wrong passwords for an account from one caller keep that caller out for five minutes, the right
    // password included; its owner, elsewhere, signs in as before, and other accounts too.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(server.callFrom("127.0.0.2", "POST", signIn, account("other1", "wrong-password")).first, 400);
    const auto held = server.callFrom("127.0.0.2", "POST", signIn, account("other1"));
    QCOMPARE(held.first, 429);
    QVERIFY(held.second.contains("over_request_rate_limit"));
    QCOMPARE(server.status("POST", signIn, account("other1")), 200);
    QCOMPARE(server.status("POST", signIn, account("other2")), 200);

    // Right passwords are not counted: the machines of a school sign in to one account as often as they need.
    for (int i = 0; i < 15; ++i)
        QCOMPARE(server.status("POST", signIn, account("owner")), 200);
}

void TestBackendFaults::earlierContactMessagesGetTheirAuthorOnce()
{
    // A database made before messages had an author: the column is dropped again and the schema marked old.
    QTemporaryDir dir(QDir::tempPath() + "/tavro-faults-XXXXXX");
    {
        OwnServer server(m_binary, {}, dir.path());
        QVERIFY2(server.waitReady(), server.output().constData());
        QCOMPARE(server.status("POST", "/auth/v1/signup", R"({"email":"early@example.test","password":"secret-1"})"), 200);
        TestSql sql(dir.path());
        const TestSql::Result r = sql.exec(
            "alter table public.contact_messages drop column if exists user_id cascade;"
            "insert into public.contact_messages (user_email, subject, created_at) values "
            "  ('early@example.test', 'after the account', now() + interval '1 minute'),"
            "  ('Early@Example.test', 'address in other case', now() + interval '2 minutes'),"
            "  ('early@example.test', 'before the account', now() - interval '1 day'),"
            "  ('nobody@example.test', 'no account', now());"
            "update tavro_backend.state set value = 'older' where key = 'sql_digest'");
        QVERIFY2(r.ok(), qPrintable(r.message));
    }
    OwnServer server(m_binary, {}, dir.path());
    QVERIFY2(server.waitReady(), server.output().constData());
    TestSql sql(dir.path());
    const QString early = sql.value("select id::text from auth.users where email = 'early@example.test'");
    const TestSql::Result rows =
        sql.exec("select subject, coalesce(user_id::text, '') from public.contact_messages order by created_at");
    QVERIFY2(rows.ok(), qPrintable(rows.message));
    QCOMPARE(rows.rows, (QList<QStringList>{{"before the account", ""}, {"no account", ""},
                                            {"after the account", early}, {"address in other case", early}}));
}

// A database whose teachers' PIN hashes were made by the application from what a screen had loaded: at the
// next start each is made again from the row's number and PIN, as the application computes it (over the
// normalised number); a PIN of another form keeps its hash, and a row without a PIN has none.
void TestBackendFaults::earlierPinHashesAreMadeAgainFromTheRow()
{
    QTemporaryDir dir(QDir::tempPath() + "/tavro-faults-XXXXXX");
    {
        OwnServer server(m_binary, {}, dir.path());
        QVERIFY2(server.waitReady(), server.output().constData());
        QCOMPARE(server.status("POST", "/auth/v1/signup", R"({"email":"pins@example.test","password":"secret-1"})"), 200);
        TestSql sql(dir.path());
        const TestSql::Result r = sql.exec(
            "drop trigger if exists teachers_pin_hash on public.teachers;"
            "insert into public.schools (owner_id, name) select id, 'S' from auth.users where email = 'pins@example.test';"
            "insert into public.teachers (school_id, name, phone, login_pin, pin_hash) select s.id, t.name, t.phone, "
            "  t.pin, 'loaded elsewhere' from public.schools s, (values ('local', '0501234567', '012345'), "
            "  ('spaced', '+966 55 123-4567', '654321'), ('odd', '966501112233', '12ab'), ('none', '966507654321', null)) "
            "  as t(name, phone, pin);"
            "update tavro_backend.state set value = 'older' where key = 'sql_digest'");
        QVERIFY2(r.ok(), qPrintable(r.message));
    }
    OwnServer server(m_binary, {}, dir.path());
    QVERIFY2(server.waitReady(), server.output().constData());
    TestSql sql(dir.path());
    const TestSql::Result rows = sql.exec("select name, pin_hash from public.teachers order by name");
    QVERIFY2(rows.ok(), qPrintable(rows.message));
    QCOMPARE(rows.rows, (QList<QStringList>{
                            {"local", computeTeacherPinHash(QStringLiteral("966501234567"), QStringLiteral("012345"))},
                            {"none", QString()},
                            {"odd", QStringLiteral("loaded elsewhere")},
                            {"spaced", computeTeacherPinHash(QStringLiteral("966551234567"), QStringLiteral("654321"))}}));
}

// Clients that announce a body and send it a byte at a time hold no worker: nginx hands the application a
// request only once its body is whole, so a server of two workers answers others at once while two signed-in
// clients dawdle over their saves, and each dawdler is cut off (without an answer) once its body has sent
// nothing for the body timeout. Before, each slow body held a worker until the server gave it up (408).
// Without an account, a body over 64 kB is refused before it is sent, whatever the path.
void TestBackendFaults::slowBodiesHoldNoWorker()
{
    OwnServer server(m_binary, {"--test-endpoints", "--workers", "2", "--body-timeout", "3"});
    QVERIFY2(server.waitReady(), server.output().constData());
    const auto [token, school] = ownerWithSchool(server, "dawdler@example.test");
    QVERIFY(!token.isEmpty());
    const QByteArray save = "POST /rest/v1/rpc/replace_schedule_slots HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                            server.anonKey() + "\r\nContent-Type: application/json\r\nContent-Length: 10000000\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 2; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost("127.0.0.1", server.port());
        QVERIFY(s->waitForConnected(20000));
        s->write(save + "Authorization: Bearer " + token + "\r\n\r\n{");
        QVERIFY(s->waitForBytesWritten(20000));
        slow.push_back(std::move(s));
    }
    QThread::msleep(300);
    QCOMPARE(server.status("GET", "/ready"), 200);
    QCOMPARE(server.status("GET", "/rest/v1/schools?select=id", {}, token), 200);
    for (auto& s : slow) {
        QVERIFY(s->state() == QAbstractSocket::UnconnectedState || s->waitForDisconnected(30000));
        QVERIFY(s->readAll().isEmpty());
    }

    // With the anonymous key, or none, the same save is refused at once, its body never sent.
    for (const QByteArray& authorization : {"Authorization: Bearer " + server.anonKey() + "\r\n", QByteArray()}) {
        QTcpSocket anonymous;
        anonymous.connectToHost("127.0.0.1", server.port());
        QVERIFY(anonymous.waitForConnected(20000));
        anonymous.write(save + authorization + "\r\n");
        QByteArray answer;
        while (!answer.contains("}") && anonymous.waitForReadyRead(20000))
            answer += anonymous.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.constData());
        const QJsonObject body = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
        QCOMPARE(body.value("details").toObject().value("limit").toInt(), 65536);
    }
}

// Bodies that keep arriving at a fair rate are read whole while others wait for a worker: two uploads of
// 1.5 MB arriving over 2.5 s hold both workers while other clients keep opening connections. Before, the
// server gave a body up after a second whenever a connection waited, and the save failed with 400.
void TestBackendFaults::steadyBodiesAreNeverCut()
{
    OwnServer server(m_binary, {"--test-endpoints", "--workers", "2"});
    QVERIFY2(server.waitReady(), server.output().constData());
    const auto [token, school] = ownerWithSchool(server, "steady@example.test");
    QVERIFY(!token.isEmpty());
    constexpr qsizetype kSize = 1500 * 1000;
    constexpr qsizetype kPiece = 60 * 1000;
    const QByteArray picture = "\x89PNG\r\n\x1a\n" + QByteArray(kSize - 8, 'p');

    std::atomic<bool> sending{true};
    std::atomic<int> begun{0};
    std::vector<QByteArray> answers(2);
    std::vector<std::thread> senders;
    for (int c = 0; c < 2; ++c)
        senders.emplace_back([&, c] {
            const int fd = connectLoopback(server.port());
            const QString path = QString("schools/%1/steady-%2.png").arg(school).arg(c);
            bool ok = fd >= 0 && sendAll(fd, uploadHead(server, token, path, kSize));
            for (qsizetype at = 0; ok && at < kSize; at += kPiece) {
                ok = sendAll(fd, picture.mid(at, kPiece));
                if (at == 0)
                    ++begun;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            answers[c] = fd >= 0 ? readToEnd(fd) : QByteArray("(not connected)");
            if (fd >= 0)
                ::close(fd);
        });
    // Others keep coming meanwhile, once both uploads hold their workers (before, one of them could meet a
    // full queue): each waits for a worker, or is refused, the queue being full.
    for (int i = 0; begun < 2 && i < 3000; ++i)
        QThread::msleep(10);
    QThread::msleep(200);
    std::thread others([&] {
        while (sending) {
            const int fd = connectLoopback(server.port());
            if (fd >= 0) {
                sendAll(fd, "GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
                readToEnd(fd);
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    for (auto& t : senders)
        t.join();
    sending = false;
    others.join();
    for (const QByteArray& answer : answers)
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(300).constData());
}

// Clients that ask for a public picture and then read nothing hold no worker: a server of two workers
// answers others at once while four such readers wait. Before, each answer held its worker in send() for
// as long as its reader took (for ever here). A reader that reads after all gets the whole file.
void TestBackendFaults::slowReadersHoldNoWorker()
{
    OwnServer server(m_binary, {"--test-endpoints", "--workers", "2"});
    QVERIFY2(server.waitReady(), server.output().constData());
    const auto [token, school] = ownerWithSchool(server, "readers@example.test");
    QVERIFY(!token.isEmpty());
    constexpr qsizetype kSize = 4 << 20;
    QByteArray picture = "\x89PNG\r\n\x1a\n";
    while (picture.size() < kSize)
        picture += QByteArray::number(picture.size()) + ",";
    picture.resize(kSize);
    const QString path = "schools/" + school + "/big.png";
    {
        const int fd = connectLoopback(server.port());
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, uploadHead(server, token, path, kSize) + picture));
        const QByteArray answer = readToEnd(fd);
        ::close(fd);
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    }

    std::vector<int> readers;
    for (int i = 0; i < 4; ++i) {
        const int fd = connectLoopback(server.port(), {.receiveBuffer = 4096});
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, "GET /storage/v1/object/public/school-assets/" + path.toUtf8() +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        readers.push_back(fd);
        // One after another: the address's share of two workers has no waiting room, so four sent at once
        // may find it full; once an answer has begun, its request has left the share.
        pollfd begun{fd, POLLIN, 0};
        QVERIFY(::poll(&begun, 1, 60000) == 1);
    }
    QThread::msleep(500);  // every answer has filled its socket
    QCOMPARE(server.status("GET", "/ready"), 200);
    QCOMPARE(server.status("GET", "/storage/v1/object/public/school-assets/schools/none.png"), 404);

    // One reader reads at last: the head, then the whole picture.
    QByteArray got;
    char buf[65536];
    while (true) {
        const qsizetype headEnd = got.indexOf("\r\n\r\n");
        if (headEnd >= 0 && got.size() >= headEnd + 4 + kSize)
            break;
        const ssize_t n = ::recv(readers.front(), buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    QVERIFY2(got.startsWith("HTTP/1.1 200"), got.left(300).constData());
    QCOMPARE(got.mid(got.indexOf("\r\n\r\n") + 4), picture);
    for (int fd : readers)
        ::close(fd);
    // The server answers as before once the readers are gone.
    QCOMPARE(server.status("GET", "/ready"), 200);
}

// A request whose statement runs past the server's limit is stopped and answered 504 (57014), and the
// database connection it ran on serves the next request. A lock held from outside keeps the statement
// waiting, as a query over too many rows would keep it running.
void TestBackendFaults::statementsPastTheTimeoutAreStopped()
{
    OwnServer server(m_binary, {"--test-endpoints", "--statement-timeout", "1000"});
    QVERIFY2(server.waitReady(), server.output().constData());
    QCOMPARE(server.status("POST", "/auth/v1/signup", R"({"email":"slow@example.test","password":"secret-1"})"), 200);
    const QByteArray token =
        QJsonDocument::fromJson(server.body()).object().value("access_token").toString().toUtf8();
    QVERIFY(!token.isEmpty());

    TestSql locker(server.dataDir());
    QVERIFY(locker.exec("begin; lock table public.teachers in access exclusive mode").ok());
    QCOMPARE(server.status("GET", "/rest/v1/teachers?select=id", {}, token), 504);
    QCOMPARE(QJsonDocument::fromJson(server.body()).object().value("code").toString(), QString("57014"));
    QVERIFY(locker.exec("rollback").ok());

    // The stopped statement's connection (the pool's only one: requests came one at a time) answers again,
    // its transaction ended.
    QCOMPARE(server.status("GET", "/rest/v1/teachers?select=id", {}, token), 200);
    TestSql observer(server.dataDir());
    QCOMPARE(observer.value("select count(*) from pg_stat_activity where usename = 'authenticator'"), QString("1"));
    QCOMPARE(observer.value("select count(*) from pg_stat_activity where usename = 'authenticator' "
                            "and state like 'idle in transaction%'"),
             QString("0"));
}

// The report page stand-ins take posts from anyone: what they keep stays within a number of reports and of
// bytes, and past them a new report takes the room of reports ten minutes old, else it is answered but not
// kept. A stranger flooding the page (300 reports of 60 kB, 18 MB, under twenty schools' ids and the school's
// own) pushes out no report, the school's neither; ten minutes on, its own oldest make room for its next.
// Run on a server of its own: the shared one's reports are other tests'.
void TestBackendFaults::reportPagesKeepFewSchoolsAndBytes()
{
    OwnServer server(m_binary, {"--test-endpoints", "--report-pages", "--request-rate-limit", "0"});
    QVERIFY2(server.waitReady(), server.output().constData());
    // The address the PDF answer names (Content-Location), as a path; "-" for a PDF answer naming none (not
    // kept), empty when the post failed.
    const auto post = [&](const char* source, const QString& school, const char* action, int padding) {
        const QByteArray document = QByteArray(R"({"header":{"print_date":"2026-01-01","pad":")") +
                                    QByteArray(padding, 'x') + R"("},")" + action + R"(":[]})";
        const std::string request = ("POST /absencesreport.aspx?schoolId=" + school.toUtf8() + "&action=" + action +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                     "Content-Length: " + QByteArray::number(document.size()) + "\r\n\r\n" + document)
                                        .toStdString();
        const QByteArray answer = QByteArray::fromStdString(
            exchangeLoopback(server.port(), request, {.timeoutMs = 60000, .source = source}).value_or(""));
        const qsizetype at = answer.indexOf("\r\nContent-Location: ");
        if (!answer.startsWith("HTTP/1.1 200 "))
            return QString();
        if (at < 0)
            return QString("-");
        return QUrl(QString::fromUtf8(answer.mid(at + 20, answer.indexOf("\r\n", at + 2) - at - 20))).path();
    };
    const auto kept = [&](const QString& report) {
        return report.startsWith("/") && server.status("GET", report) == 200;
    };
    const auto newSchool = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };

    const QString school = newSchool();
    const QString own = post("127.0.0.71", school, "swaps", 60000);
    QVERIFY(kept(own));
    QStringList schools{school};
    for (int i = 0; i < 20; ++i)
        schools.append(newSchool());
    QStringList flood;
    const char* kinds[] = {"absences", "substitutes", "swaps"};
    for (int round = 0; round < 5; ++round)
        for (const QString& s : schools)
            for (const char* kind : kinds)
                flood.append(post("127.0.0.72", s, kind, 60000));
    QVERIFY(!flood.contains(QString()));
    QVERIFY(kept(flood.first()));
    QCOMPARE(flood.last(), QString("-"));
    QVERIFY(kept(own));

    QCOMPARE(server.status("POST", "/test/v1/report-page/state", R"({"advance_seconds":600})"), 200);
    const QString next = post("127.0.0.72", newSchool(), "absences", 60000);
    QVERIFY(kept(next));
    QVERIFY(!kept(flood.first()));
    QVERIFY(kept(own));
}

// A server killed while an upload that replaces a picture waits for its commit (a deferred trigger of the
// test's holds the commit, until the database ends with the server) leaves the picture its row describes, the old one: the new bytes were
// never put in place. Bytes whose row was committed before a kill, not yet renamed into place, are put in
// place at the next start; no leftover stays beside the files.
void TestBackendFaults::aKilledUploadLeavesTheFileItsRowDescribes()
{
    QTemporaryDir dir(QDir::tempPath() + "/tavro-faults-XXXXXX");
    QString school, path;
    const QByteArray png("\x89PNG\r\n\x1a\n");
    const QByteArray first = png + QByteArray(200000, '1'), second = png + QByteArray(200000, '2'),
                     third = png + QByteArray(300000, '3');
    const auto upload = [&](const OwnServer& server, const QByteArray& token, const QByteArray& bytes, int* fd) {
        const QByteArray request = "PUT /storage/v1/object/school-assets/" + path.toUtf8() +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + server.anonKey() +
                                   "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: image/png\r\n"
                                   "Connection: close\r\nContent-Length: " + QByteArray::number(bytes.size()) +
                                   "\r\n\r\n" + bytes;
        *fd = connectLoopback(server.port(), {.timeoutMs = 60000});
        ::send(*fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    };
    const auto stored = [&](const OwnServer& server) {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", server.port());
        s.waitForConnected(5000);
        s.write("GET /storage/v1/object/public/school-assets/" + path.toUtf8() +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (s.waitForReadyRead(15000))
            answer += s.readAll();
        return answer.mid(answer.indexOf("\r\n\r\n") + 4);
    };
    const auto leftovers = [&] {
        return QDir(dir.path() + "/storage/school-assets/" + QFileInfo(path).path())
            .entryList(QDir::Files | QDir::Hidden)
            .filter(".upload");
    };
    {
        OwnServer server(m_binary, {"--test-endpoints"}, dir.path());
        QVERIFY2(server.waitReady(), server.output().constData());
        QCOMPARE(server.status("POST", "/auth/v1/signup", R"({"email":"kill@example.test","password":"secret-1"})"), 200);
        const QJsonObject session = QJsonDocument::fromJson(server.body()).object();
        const QByteArray token = session.value("access_token").toString().toUtf8();
        TestSql sql(server.dataDir());
        school = sql.value("insert into public.schools (name, owner_id) values ('s', $1) returning id::text",
                           {session.value("user").toObject().value("id").toString()});
        path = "schools/" + school + "/school_logo_1.png";
        int fd = -1;
        upload(server, token, first, &fd);
        QByteArray done;
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            done.append(buf, n);
        ::close(fd);
        QVERIFY2(done.startsWith("HTTP/1.1 200 "), done.constData());

        QVERIFY(sql.exec("create function public.tavro_test_hold() returns trigger language plpgsql as "
                         "$$ begin perform pg_sleep(600); return null; end $$; "
                         "create constraint trigger tavro_test_hold after insert or update on storage.objects "
                         "deferrable initially deferred for each row execute function public.tavro_test_hold()")
                    .ok());
        upload(server, token, second, &fd);
        const auto closeUpload = qScopeGuard([&] { ::close(fd); });
        QTRY_COMPARE_WITH_TIMEOUT(sql.value("select count(*) from pg_stat_activity where wait_event = 'PgSleep'"),
                                  QString("1"), 60000);
        server.process().kill();
        QVERIFY(server.process().waitForFinished(30000));
    }
    {
        OwnServer server(m_binary, {"--test-endpoints"}, dir.path());
        QVERIFY2(server.waitReady(), server.output().constData());
        QVERIFY(stored(server) == first);
        QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(' ')));
        // What a kill between a commit and its rename leaves: the row of the new bytes, the bytes beside the file.
        TestSql sql(server.dataDir());
        QVERIFY(sql.exec("drop trigger tavro_test_hold on storage.objects").ok());
        QVERIFY(sql.exec("update storage.objects set metadata = jsonb_build_object('mimetype', 'image/png', 'size', "
                         "$1::bigint, 'eTag', $2::text) where bucket_id = 'school-assets' and name = $3",
                         {QString::number(third.size()),
                          QString::fromLatin1(QCryptographicHash::hash(third, QCryptographicHash::Md5).toHex()), path})
                    .ok());
        QFile pending(dir.path() + "/storage/school-assets/" + QFileInfo(path).path() + "/." + QFileInfo(path).fileName() +
                      ".upload");
        QVERIFY(pending.open(QIODevice::WriteOnly));
        pending.write(third);
    }
    OwnServer server(m_binary, {"--test-endpoints"}, dir.path());
    QVERIFY2(server.waitReady(), server.output().constData());
    QVERIFY(stored(server) == third);
    QVERIFY(leftovers().isEmpty());
}

// A picture no row refers to (a replaced logo) is freed once it is a day old; the logo in use and a picture
// uploaded a moment ago (not saved yet) stay. The server looks at start, then every hour.
void TestBackendFaults::picturesNoRowRefersToAreFreedOnceADayOld()
{
    QTemporaryDir dir(QDir::tempPath() + "/tavro-faults-XXXXXX");
    QString school;
    const QByteArray png = "\x89PNG\r\n\x1a\n" + QByteArray(5000, 'p');
    const auto path = [&](int n) { return "schools/" + school + "/school_logo_" + QString::number(n) + ".png"; };
    const auto read = [&](const OwnServer& server, int n) {
        return server.status("GET", "/storage/v1/object/public/school-assets/" + path(n));
    };
    {
        OwnServer server(m_binary, {"--test-endpoints"}, dir.path());
        QVERIFY2(server.waitReady(), server.output().constData());
        QCOMPARE(server.status("POST", "/auth/v1/signup", R"({"email":"day@example.test","password":"secret-1"})"), 200);
        const QJsonObject session = QJsonDocument::fromJson(server.body()).object();
        const QByteArray token = session.value("access_token").toString().toUtf8();
        TestSql sql(server.dataDir());
        school = sql.value("insert into public.schools (name, owner_id) values ('s', $1) returning id::text",
                           {session.value("user").toObject().value("id").toString()});
        for (int n = 1; n <= 3; ++n) {
            const std::string request = ("POST /storage/v1/object/school-assets/" + path(n).toUtf8() +
                                         " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + server.anonKey() +
                                         "\r\nAuthorization: Bearer " + token +
                                         "\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                                         QByteArray::number(png.size()) + "\r\n\r\n" + png)
                                            .toStdString();
            QVERIFY(exchangeLoopback(server.port(), request).value_or("").rfind("HTTP/1.1 200 ", 0) == 0);
        }
        QVERIFY(sql.exec("update public.schools set logo_url = $1 where id = $2::uuid",
                         {server.url() + "/storage/v1/object/public/school-assets/" + path(2), school})
                    .ok());
        // The first two were written two days ago.
        QVERIFY(sql.exec("update storage.objects set updated_at = now() - interval '2 days' where name in ($1, $2)",
                         {path(1), path(2)})
                    .ok());
    }
    OwnServer server(m_binary, {"--test-endpoints"}, dir.path());
    QVERIFY2(server.waitReady(), server.output().constData());
    QTRY_COMPARE_WITH_TIMEOUT(read(server, 1), 404, 60000);
    QVERIFY(!QFile::exists(dir.path() + "/storage/school-assets/" + path(1)));
    QCOMPARE(read(server, 2), 200);
    QCOMPARE(read(server, 3), 200);
}

// The functions' calls are kept for tests to read: a server without the test endpoints keeps none.
void TestBackendFaults::functionCallsAreKeptOnTestRunsOnly()
{
    OwnServer server(m_binary, {});
    QVERIFY2(server.waitReady(), server.output().constData());
    QCOMPARE(server.status("POST", "/auth/v1/signup", R"({"email":"calls@example.test","password":"secret-1"})"), 200);
    const QJsonObject session = QJsonDocument::fromJson(server.body()).object();
    const QByteArray token = session.value("access_token").toString().toUtf8();
    const QString user = session.value("user").toObject().value("id").toString();
    // The school and its teacher are written directly: only the call goes through the server.
    TestSql sql(server.dataDir());
    const QString school = sql.value("insert into public.schools (name, owner_id) values ('s', $1) returning id::text",
                                     {user});
    const QString teacher = sql.value("insert into public.teachers (school_id, name) values ($1, 't') returning id::text",
                                      {school});
    const QByteArray call = "{\"school_id\":\"" + school.toUtf8() + "\",\"kind\":\"substitution\",\"title\":\"t\","
                            "\"body\":\"b\",\"teacher_ids\":[\"" + teacher.toUtf8() + "\"]}";
    QCOMPARE(server.status("POST", "/functions/v1/notify-substitution-fcm", call, token), 200);
    QCOMPARE(sql.value("select count(*) from tavro_backend.function_calls"), QString("0"));
}

// A server killed under writes (kill -9) is started again at once on its data directory and port, round
// after round: its PostgreSQL and nginx, still ending when the new server starts, are waited for. Every other
// round they are held, stopped, as a loaded machine may leave them: still holding the port and their pid
// files when the new server starts, until it has ended them. (Stopped members of a process group whose
// parent dies get SIGHUP and SIGCONT once the group is orphaned, and would end on their own: a holder of the
// test's own joins each such group and keeps it from being orphaned.)
void TestBackendFaults::serverStartsAgainRightAfterBeingKilledUnderWrites()
{
    QTemporaryDir dir(QDir::tempPath() + "/tavro-faults-XXXXXX");
    QByteArray token;
    QStringList samePort;
    std::vector<pid_t> held;
    std::vector<pid_t> holders;
    const auto endHolders = [&] {
        for (const pid_t pid : holders) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        holders.clear();
    };
    const auto releaseAtEnd = qScopeGuard([&] {
        for (const pid_t pid : held)
            ::kill(pid, SIGCONT);
        endHolders();
    });
    const auto firstNumber = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? pid_t(f.readLine().trimmed().toInt()) : pid_t(0);
    };
    // Whether a process runs still (a zombie, which no init may have reaped yet, has ended).
    const auto living = [](pid_t pid) {
        QFile stat("/proc/" + QString::number(pid) + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    };
    // Holds the process group `group` (of this session) from being orphaned while it lives.
    const auto holdGroup = [](pid_t group) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Ended by any signal, as the leftovers' group is (not by the test's own handlers).
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            for (int signal = 1; signal < NSIG; ++signal)
                ::sigaction(signal, &plain, nullptr);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::setpgid(0, group) != 0)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        QElapsedTimer t;
        t.start();
        while (pid > 0 && ::getpgid(pid) != group && t.elapsed() < 10000)
            QThread::msleep(5);
        return pid;
    };
    // After a start: the held ones were ended by it, not by themselves.
    const auto heldAreGone = [&] {
        for (const pid_t pid : held)
            if (living(pid))
                return false;
        held.clear();
        endHolders();
        return true;
    };
    for (int round = 0; round < 8; ++round) {
        // As operated (durable commits): a shutdown then has the most to write.
        OwnServer server(m_binary, samePort, dir.path());
        QVERIFY2(server.waitReady(), ("round " + QByteArray::number(round) + "\n" + server.output()).constData());
        QVERIFY2(heldAreGone(), ("round " + QByteArray::number(round) + "\n" + server.output()).constData());
        samePort = {"--port", QString::number(server.port())};
        if (token.isEmpty()) {
            QCOMPARE(server.status("POST", "/auth/v1/signup", R"({"email":"killed@example.test","password":"secret-1"})"),
                     200);
            token = QJsonDocument::fromJson(server.body()).object().value("access_token").toString().toUtf8();
            QVERIFY(!token.isEmpty());
        }
        // Writers, each on a keep-alive connection of its own, until the server is gone.
        std::atomic<int> written{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&, port = server.port()] {
                KeepAliveConnection c(port);
                for (int i = 0;; ++i) {
                    const QByteArray body = "{\"data\":{\"n\":" + QByteArray::number(i) + "}}";
                    const QByteArray answer = c.send("PUT /auth/v1/user HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                                                     server.anonKey() + "\r\nAuthorization: Bearer " + token +
                                                     "\r\nContent-Type: application/json\r\nContent-Length: " +
                                                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    if (!answer.startsWith("HTTP/1.1 200"))
                        return;
                    ++written;
                }
            });
        QElapsedTimer t;
        t.start();
        while (written < 20 && t.elapsed() < 30000)
            QThread::msleep(10);
        if (round % 2 == 1) {
            for (const QString& file : {dir.path() + "/edge/nginx.pid", dir.path() + "/pg/postmaster.pid"}) {
                const pid_t pid = firstNumber(file);
                QVERIFY2(pid > 1, qPrintable(file));
                const pid_t group = ::getpgid(pid);
                if (group != ::getpgrp()) {
                    holders.push_back(holdGroup(group));
                    QVERIFY(holders.back() > 0 && ::getpgid(holders.back()) == group);
                }
                QCOMPARE(::kill(pid, SIGSTOP), 0);
                held.push_back(pid);
            }
        }
        server.process().kill();
        QVERIFY(server.process().waitForFinished(30000));
        for (auto& w : writers)
            w.join();
        QVERIFY(written >= 20);
    }
    // The last start, stopped as operated: the account's writes were kept.
    OwnServer server(m_binary, samePort, dir.path());
    QVERIFY2(server.waitReady(), server.output().constData());
    QVERIFY2(heldAreGone(), server.output().constData());
    QCOMPARE(server.status("GET", "/auth/v1/user", {}, token), 200);
    QVERIFY(QJsonDocument::fromJson(server.body()).object().value("user_metadata").toObject().contains("n"));
}

// Twelve owners, each with every request its share lets run and wait (saves queued on its school's lock, which
// the test holds, so that none ends), take no more than their place of the server's 128 workers: another
// school's read is answered at once, not after the others' waits run out.
void TestBackendFaults::ownersAtTheirFullShareLeaveRoomForAnotherSchool()
{
    // The schools' machines all come from this one address here: nginx's limits per address are lifted, so
    // that the shares alone decide.
    OwnServer server(m_binary, {"--connection-limit", "0", "--request-rate-limit", "0"});
    QVERIFY2(server.waitReady(), server.output().constData());
    QList<QPair<QByteArray, QString>> owners;
    for (int i = 0; i < 13; ++i) {
        owners << ownerWithSchool(server, QString("share-%1@example.test").arg(i));
        QVERIFY(!owners.back().first.isEmpty());
    }
    const QPair<QByteArray, QString> other = owners.takeLast();
    const auto call = [&server](const QByteArray& token, const QByteArray& method, const QString& path,
                                const QByteArray& body, int timeoutMs) {
        const QByteArray request = method + " " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                                   server.anonKey() + "\r\nAuthorization: Bearer " + token +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        const auto got = exchangeLoopback(server.port(), request.toStdString(), {.timeoutMs = timeoutMs});
        return got && got->rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(got->substr(9, 3)) : 0;
    };

    TestSql locker(server.dataDir());
    QVERIFY(locker.exec("begin").ok());
    for (const auto& [token, school] : owners)
        QVERIFY(locker.exec("select 1 from public.schools where id = $1 for no key update", {school}).ok());
    std::atomic<int> sent{0};
    std::atomic<int> served{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    // However the test ends, the lock is let go and every save's thread ends with its answer.
    const auto joinAll = qScopeGuard([&] {
        locker.exec("rollback");
        for (auto& t : threads)
            if (t.joinable())
                t.join();
    });
    for (const auto& [token, school] : owners)
        for (int i = 0; i < 18; ++i)
            threads.emplace_back([&, token = token, school = school] {
                const QByteArray save = R"({"p_school_id":")" + school.toUtf8() +
                                        R"(","p_schedule_version":1,"p_rows":[],"p_allow_empty":true})";
                const QByteArray request =
                    "POST /rest/v1/rpc/replace_schedule_slots HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                    server.anonKey() + "\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(save.size()) +
                    "\r\nConnection: close\r\n\r\n" + save;
                const int fd = connectLoopback(server.port(), {.timeoutMs = 60000});
                if (fd < 0)
                    return;
                ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
                ++sent;
                std::string answer;
                char buf[4096];
                for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                    answer.append(buf, size_t(n));
                ::close(fd);
                (answer.rfind("HTTP/1.1 200", 0) == 0 ? served : refused) +=
                    answer.rfind("HTTP/1.1 200", 0) == 0 || answer.rfind("HTTP/1.1 429", 0) == 0 ? 1 : 0;
            });
    // Every save sent; each school's first waits for the lock in the database, the others in the server.
    QTRY_COMPARE_WITH_TIMEOUT(sent.load(), 12 * 18, 60000);
    TestSql observer(server.dataDir());
    QTRY_VERIFY_WITH_TIMEOUT(observer.value("select count(*) from pg_stat_activity where wait_event_type = 'Lock'")
                                     .toInt() >= 12,
                             60000);
    QTest::qWait(300);

    // Answered at once, well before the waiting saves give up (5 s).
    QCOMPARE(call(other.first, "GET", "/rest/v1/schools?select=id&id=eq." + other.second, {}, 2000), 200);

    QVERIFY(locker.exec("rollback").ok());
    for (auto& t : threads)
        t.join();
    QCOMPARE(served + refused, 12 * 18);  // each answered 200 or 429, none lost
    QVERIFY(served >= 12 * 6);
}

TAVRO_TEST_GUILESS_MAIN(TestBackendFaults)
#include "test_backend_faults.moc"
