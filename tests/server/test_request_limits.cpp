// tavro-backend (nginx in front of it) reads no more of a request than its bounds allow: its line and
// headers, and its body in any framing. A request past a bound is answered (414, 431, 413, 415, 501) in the
// server's JSON shape; what its client still sends is never read as another request, and a request whose
// framing is ambiguous is refused whole.

#include "rest_fixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QUrl>
#include <QUuid>
#include "loopback_socket.h"
#include "test_sql.h"
#include "test_main.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace {

// What the server sent on one connection until it closed it, and whether it did within the wait.
struct Exchange {
    QByteArray answer;
    bool closed = false;

    int status() const { return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0; }
    int answers() const { return int(answer.count("HTTP/1.1 ")); }
};

// Reads into `e` until the server closes the connection (or the socket's receive timeout passes), then
// closes it.
void readUntilClosed(int fd, Exchange& e)
{
    char buf[4096];
    while (true) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            e.answer.append(buf, n);
            continue;
        }
        e.closed = n == 0 || errno == ECONNRESET;
        break;
    }
    ::close(fd);
}

// Sends `request` on a connection of its own (plain sockets: the server may stop reading it) and reads until
// the server closes the connection or `waitMs` pass. The sending side stays open: nginx takes a client that
// shuts it for one that has gone, and drops its request.
Exchange exchange(int port, const QByteArray& request, int waitMs = 20000, const char* source = nullptr)
{
    Exchange e;
    const int fd = connectLoopback(port, {.timeoutMs = waitMs, .source = source});
    if (fd < 0)
        return e;
    // The server may close the connection before all is sent: what it answered is still read.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    readUntilClosed(fd, e);
    return e;
}

// Sends `head` on a connection of its own, then, once an answer has begun (`answerFirst`) or once it is
// clear that none comes before the body (300 ms), `body`; reads until the server closes the connection or
// `waitMs` pass. `early` tells whether anything was answered before the body was sent.
Exchange exchangeInSteps(int port, const QByteArray& head, const QByteArray& body, bool answerFirst, bool* early,
                         int waitMs = 20000)
{
    Exchange e;
    const int fd = connectLoopback(port, {.timeoutMs = answerFirst ? waitMs : 300});
    if (fd < 0)
        return e;
    ::send(fd, head.constData(), static_cast<size_t>(head.size()), MSG_NOSIGNAL);
    char buf[4096];
    const ssize_t first = ::recv(fd, buf, sizeof buf, 0);
    if (first > 0)
        e.answer.append(buf, first);
    *early = first > 0;
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(fd, body.constData(), static_cast<size_t>(body.size()), MSG_NOSIGNAL);
    readUntilClosed(fd, e);
    return e;
}

QByteArray chunked(const QByteArray& body, int pieceSize)
{
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += pieceSize) {
        const QByteArray piece = body.mid(at, pieceSize);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// A zlib stream of `data`, as a client sending "Content-Encoding: deflate" (or gzip) would compress it.
QByteArray deflated(const QByteArray& data)
{
    return qCompress(data).mid(4);
}

}  // namespace

class TestRequestLimits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void requestLinesAndHeadersStopAtTheirBounds_data();
    void requestLinesAndHeadersStopAtTheirBounds();
    void bodiesAreBoundedInEveryFraming_data();
    void bodiesAreBoundedInEveryFraming();
    void refusedBodiesAreNeverRequests_data();
    void refusedBodiesAreNeverRequests();
    void ambiguousFramingIsRefused_data();
    void ambiguousFramingIsRefused();
    void fileBodiesAreBoundedByAccountAndAddress();
    void strangersHoldingFileBodiesLeaveASchoolItsPlace();

private:
    QByteArray head(const TestOwner& owner, const QByteArray& requestLine, const QByteArray& extra = {}) const;
    // A save of the owner's padded to 1 MB: a body nginx writes to a file.
    static QByteArray paddedSave(const TestOwner& owner);
    // The head of such a save from `source` (asking to be invited to send its body), on a connection of its
    // own: the first answer. A connection invited (100 Continue) is kept open in `held`, its body never sent.
    QByteArray startSave(const TestOwner& owner, const char* source, std::vector<int>& held) const;
    // The subjects of the owner's school.
    size_t subjectsOf(const TestOwner& owner) const;

    TestBackend m_b;
    int m_port = 0;
    QMap<QString, TestOwner> m_rowOwners;  // the rows' own owners, by e-mail
};

void TestRequestLimits::initTestCase()
{
    m_b = TestBackend::fromEnv();
    m_port = QUrl(m_b.url()).port();
}

// A request line and headers as the application sends them (its key and the owner's token), then `extra`
// header lines.
QByteArray TestRequestLimits::head(const TestOwner& owner, const QByteArray& requestLine, const QByteArray& extra) const
{
    return requestLine + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + m_b.anonKey().toUtf8() +
           "\r\nAuthorization: Bearer " + owner.accessToken.toUtf8() + "\r\n" + extra;
}

QByteArray TestRequestLimits::paddedSave(const TestOwner& owner)
{
    return R"({"p_school_id":")" + owner.schoolId.toUtf8() + R"(","p_schedule_version":1,"p_rows":[],)"
           R"("p_allow_empty":true})" + QByteArray(1 << 20, ' ');
}

QByteArray TestRequestLimits::startSave(const TestOwner& owner, const char* source, std::vector<int>& held) const
{
    const int fd = connectLoopback(m_port, {.timeoutMs = 20000, .source = source});
    if (fd < 0)
        return "(not connected)";
    const QByteArray h = head(owner, "POST /rest/v1/rpc/replace_schedule_slots",
                              "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                                  QByteArray::number(paddedSave(owner).size()) + "\r\n\r\n");
    ::send(fd, h.constData(), static_cast<size_t>(h.size()), MSG_NOSIGNAL);
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    const QByteArray answer = n > 0 ? QByteArray(buf, n) : QByteArray("(no answer)");
    if (answer.startsWith("HTTP/1.1 100 "))
        held.push_back(fd);
    else
        ::close(fd);
    return answer;
}

size_t TestRequestLimits::subjectsOf(const TestOwner& owner) const
{
    const TestResponse r = m_b.request("GET", "/rest/v1/subjects?select=name&school_id=eq." + owner.schoolId, nullptr,
                                       owner.accessToken);
    return r.status == 200 ? r.body.size() : size_t(999);
}

void TestRequestLimits::requestLinesAndHeadersStopAtTheirBounds_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const QByteArray ready = "GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QTest::addRow("a line of 4 MB without end") << "GET /" + QByteArray(4 << 20, 'a') << 414;
    QTest::addRow("a header of 4 MB without end") << ready + "X-Long: " + QByteArray(4 << 20, 'h') << 431;
    QByteArray many;
    for (int i = 0; i < 2000; ++i)
        many += "X-Header-" + QByteArray::number(i) + ": v\r\n";
    QTest::addRow("2,000 short header lines") << ready + many + "\r\n" << 431;
    QByteArray large;
    for (int i = 0; i < 100; ++i)
        large += "X-Large-" + QByteArray::number(i) + ": " + QByteArray(8000, 'v') + "\r\n";
    QTest::addRow("100 header lines of 8 kB") << ready + large + "\r\n" << 431;
    QTest::addRow("HTTP/2.0") << QByteArray("GET /ready HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n") << 505;
    QTest::addRow("HTTP/3.0") << QByteArray("GET /ready HTTP/3.0\r\nHost: 127.0.0.1\r\n\r\n") << 505;
}

// One connection sending an endless line or endless headers is stopped at the bound, answered, and closed:
// before, the server read the line whole (megabytes) and the header lines without number.
void TestRequestLimits::requestLinesAndHeadersStopAtTheirBounds()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const Exchange e = exchange(m_port, request);
    QCOMPARE(e.status(), status);
    QVERIFY(e.answer.contains("application/json"));
    QVERIFY(e.closed);
    QCOMPARE(m_b.request("GET", "/ready").status, 200);
}

// Each row has an owner and school of its own. After the row's request, the same connection asks for a path
// without a route: when the refused body was read as the body it is, that request is answered (404) after
// the row's answer; when the connection was closed for it, nothing more is.
void TestRequestLimits::bodiesAreBoundedInEveryFraming_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");   // of the first answer
    QTest::addColumn<int>("answers");  // on the connection in all, the next request's included
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("stored");   // subjects in the owner's school afterwards

    // Owners are kept by e-mail for the test function.
    const auto row = [&](const char* name, const std::function<QByteArray(const TestOwner&)>& request, int status,
                         int answers, int stored = 0) {
        const TestOwner owner = m_b.createOwner();
        m_rowOwners.insert(owner.email, owner);
        QTest::addRow("%s", name) << request(owner) << status << answers << owner.email << stored;
    };
    const auto subject = [](const TestOwner& owner) {
        return QByteArray(R"({"school_id":")") + owner.schoolId.toUtf8() + R"(","name":"chunked"})";
    };
    row("chunked, within the limit", [&](const TestOwner& o) {
        return head(o, "POST /rest/v1/subjects", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n") +
               chunked(subject(o), 7);
    }, 201, 2, 1);
    // Chunks go only to the interfaces of signed-in accounts, with one's token: elsewhere, and without an
    // account, a body comes with its length (411), so that it is refused or taken as its length says.
    row("chunked, 8 MB to a path without a route", [&](const TestOwner& o) {
        return head(o, "POST /no-such-path", "Transfer-Encoding: chunked\r\n\r\n") + chunked(QByteArray(8 << 20, 'x'), 1 << 16);
    }, 411, 1);
    row("chunked, 8 MB to a public file's path", [&](const TestOwner& o) {
        return head(o, "POST /storage/v1/object/public/school-assets/x.png", "Transfer-Encoding: chunked\r\n\r\n") +
               chunked(QByteArray(8 << 20, 'x'), 1 << 16);
    }, 411, 1);
    row("chunked, with the anonymous key, to the REST interface", [&](const TestOwner& o) {
        QByteArray request = head(o, "POST /rest/v1/subjects",
                                  "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n") +
                             chunked(subject(o), 7);
        return request.replace(o.accessToken.toUtf8(), m_b.anonKey().toUtf8());
    }, 411, 1);
    // Any path takes a body: one without a route has the smallest limit (64 kB).
    row("8 MB to a path without a route", [&](const TestOwner& o) {
        return head(o, "POST /no-such-path", "Content-Length: " + QByteArray::number(8 << 20) + "\r\n\r\n") +
               QByteArray(8 << 20, 'x');
    }, 413, 1);
    row("chunked, 24 MB to the REST interface", [&](const TestOwner& o) {
        return head(o, "POST /rest/v1/rpc/replace_schedule_slots",
                    "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n") +
               chunked(QByteArray(24 << 20, ' '), 1 << 20);
    }, 413, 1);
    // A signed-in account's large body is taken whole, in either framing, once nginx has had its token
    // checked; a token nobody here signed is refused before its body is taken (401), as the anonymous key is
    // (413): before, nginx took 16 MB of it and handed it on, and the server read it whole.
    const auto emptySave = [](const TestOwner& o) {
        return R"({"p_school_id":")" + o.schoolId.toUtf8() + R"(","p_schedule_version":1,"p_rows":[],)"
               R"("p_allow_empty":true})" + QByteArray(1 << 20, ' ');
    };
    row("a signed-in save of 1 MB", [&](const TestOwner& o) {
        const QByteArray body = emptySave(o);
        return head(o, "POST /rest/v1/rpc/replace_schedule_slots",
                    "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n") +
               body;
    }, 200, 2);
    row("a signed-in save of 1 MB, chunked", [&](const TestOwner& o) {
        return head(o, "POST /rest/v1/rpc/replace_schedule_slots",
                    "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n") +
               chunked(emptySave(o), 1 << 16);
    }, 200, 2);
    const QByteArray forged = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYXV0aGVudGljYXRlZCJ9.Zm9yZ2Vk";
    row("chunked, 8 MB to the REST interface with a token nobody signed", [&](const TestOwner& o) {
        QByteArray request = head(o, "POST /rest/v1/rpc/replace_schedule_slots",
                                  "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n") +
                             chunked(QByteArray(8 << 20, ' '), 1 << 20);
        return request.replace(o.accessToken.toUtf8(), forged);
    }, 401, 1);
    // The application never compresses a body: a compressed one is refused before it is read, whatever it
    // would inflate to.
    const QByteArray inflating = deflated(QByteArray(4 << 20, 'x'));
    row("deflated, to a public file's path", [&](const TestOwner& o) {
        return head(o, "POST /storage/v1/object/public/school-assets/x.png",
                    "Content-Encoding: deflate\r\nContent-Length: " + QByteArray::number(inflating.size()) + "\r\n\r\n") +
               inflating;
    }, 415, 2);
    row("gzip named, to the REST interface", [&](const TestOwner& o) {
        const QByteArray body = deflated(subject(o));
        return head(o, "POST /rest/v1/subjects", "Content-Type: application/json\r\nContent-Encoding: gzip\r\n"
                                                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n") +
               body;
    }, 415, 2);
    // Every Content-Encoding line counts, not only the first.
    row("identity, then gzip", [&](const TestOwner& o) {
        const QByteArray body = deflated(subject(o));
        return head(o, "POST /rest/v1/subjects", "Content-Type: application/json\r\nContent-Encoding: identity\r\n"
                                                 "Content-Encoding: gzip\r\nContent-Length: " +
                                                     QByteArray::number(body.size()) + "\r\n\r\n") +
               body;
    }, 415, 2);
    row("an unknown transfer coding", [&](const TestOwner& o) {
        return head(o, "POST /rest/v1/subjects", "Transfer-Encoding: gzip, chunked\r\n\r\n") + chunked(subject(o), 7);
    }, 501, 1);
    // A body without a length or chunks is none: a report post sent so is answered at once, its bytes never
    // taken as its document; they are read as a request, which is none (400).
    row("a report post without a length", [&](const TestOwner& o) {
        return head(o, "POST /absencesreport.aspx?schoolId=" + o.schoolId.toUtf8() + "&action=absences",
                    "Content-Type: application/json\r\n\r\n") +
               R"({"header":{"print_date":"2026-01-01"},"absences":[]})";
    }, 400, 2);
}

void TestRequestLimits::bodiesAreBoundedInEveryFraming()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(int, answers);
    QFETCH(QString, owner);
    QFETCH(int, stored);
    const QByteArray next = "GET /no-such-path HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const Exchange e = exchange(m_port, request + next);
    QVERIFY2(e.status() == status, e.answer.left(400).constData());
    QVERIFY2(e.answers() == answers, e.answer.left(2000).constData());
    QVERIFY(e.closed);
    QVERIFY(e.answer.contains("application/json"));
    if (answers == 2 && status != 400)
        QVERIFY2(e.answer.contains("no Route matched"), e.answer.constData());
    QCOMPARE(m_b.request("GET", "/ready").status, 200);
    // Nothing of a refused body was stored.
    QCOMPARE(subjectsOf(m_rowOwners.value(owner)), size_t(stored));
}

// A request refused while its client may still send its body: what the client sends after the answer is
// never read as a request of its own (here, a save of the school's subject, which must not be stored, then a
// /ready, which must not be answered). Headers and body go in two writes, the body after the answer:
//   - with no signed-in account, a body over 64 kB is refused before it is sent (413; 401 for a token nobody
//     here signed), also when the client waits to be told to go on (Expect: 100-continue): no 100 is sent;
//   - a body within the limits reaches the application only whole (nothing is answered before it), and its
//     refusal (no key: 401) leaves the connection serving the next request.
void TestRequestLimits::refusedBodiesAreNeverRequests_data()
{
    QTest::addColumn<QByteArray>("extraHeaders");
    QTest::addColumn<qsizetype>("length");  // announced; 0: the smuggled requests' own length
    QTest::addColumn<bool>("answerFirst");
    QTest::addColumn<int>("status");
    QTest::addRow("over the limit without an account") << QByteArray() << qsizetype(100000) << true << 413;
    QTest::addRow("over the limit, waiting for 100 Continue")
        << QByteArray("Expect: 100-continue\r\n") << qsizetype(100000) << true << 413;
    QTest::addRow("without a key, within the limit") << QByteArray() << qsizetype(0) << false << 401;
    const QByteArray anonKey = m_b.anonKey().toUtf8();
    const QByteArray key = "apikey: " + anonKey + "\r\n";
    QTest::addRow("over the limit with the anonymous key")
        << key + "Authorization: Bearer " + anonKey + "\r\n" << qsizetype(100000) << true << 413;
    QTest::addRow("over the limit with a token nobody signed")
        << key + "Authorization: Bearer eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYXV0aGVudGljYXRlZCJ9.Zm9yZ2Vk\r\n"
        << qsizetype(100000) << true << 401;
    QByteArray altered = m_b.createOwner().accessToken.toUtf8();
    altered[altered.size() - 2] = altered[altered.size() - 2] == 'A' ? 'B' : 'A';
    QTest::addRow("over the limit with a signed-in token altered")
        << key + "Authorization: Bearer " + altered + "\r\n" << qsizetype(100000) << true << 401;
    QTest::addRow("over the limit with a signed-in token altered, waiting for 100 Continue")
        << key + "Authorization: Bearer " + altered + "\r\nExpect: 100-continue\r\n" << qsizetype(100000) << true
        << 401;
}

void TestRequestLimits::refusedBodiesAreNeverRequests()
{
    QFETCH(QByteArray, extraHeaders);
    QFETCH(qsizetype, length);
    QFETCH(bool, answerFirst);
    QFETCH(int, status);
    const TestOwner owner = m_b.createOwner();
    const QByteArray save = R"({"school_id":")" + owner.schoolId.toUtf8() + R"(","name":"smuggled"})";
    const QByteArray smuggled =
        head(owner, "POST /rest/v1/subjects", "Content-Type: application/json\r\nContent-Length: " +
                                                  QByteArray::number(save.size()) + "\r\n\r\n") +
        save + "GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray refused = "POST /rest/v1/subjects HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                               extraHeaders + "Content-Length: " + QByteArray::number(length ? length : smuggled.size()) +
                               "\r\n\r\n";
    const QByteArray next = "GET /no-such-path HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    bool early = false;
    const Exchange e = exchangeInSteps(m_port, refused, smuggled + next, answerFirst, &early);
    QCOMPARE(early, answerFirst);
    QVERIFY2(e.status() == status, e.answer.constData());
    QVERIFY2(!e.answer.contains("100 Continue"), e.answer.constData());
    QVERIFY2(!e.answer.contains(R"("status":"ok")") && !e.answer.contains("HTTP/1.1 201"), e.answer.constData());
    // Refused before its body, the connection ends; refused whole, it serves the next request.
    QCOMPARE(e.answers(), answerFirst ? 1 : 2);
    QVERIFY(e.closed);
    QCOMPARE(subjectsOf(owner), size_t(0));
}

// nginx refuses (400) a request whose body's framing two readers could read two ways, and closes the
// connection: neither the save nor the request that follows it on the connection is taken. Before, the
// server read one of the framings, stored the save and answered the next request.
void TestRequestLimits::ambiguousFramingIsRefused_data()
{
    QTest::addColumn<QByteArray>("framing");  // "{n}": the body's length
    QTest::addColumn<bool>("chunkedBody");
    QTest::addRow("a length and chunks") << QByteArray("Content-Length: {n}\r\nTransfer-Encoding: chunked\r\n") << true;
    QTest::addRow("two lengths") << QByteArray("Content-Length: {n}\r\nContent-Length: 99\r\n") << false;
    QTest::addRow("a list of lengths") << QByteArray("Content-Length: {n}, 99\r\n") << false;
    QTest::addRow("chunked twice") << QByteArray("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") << true;
}

void TestRequestLimits::ambiguousFramingIsRefused()
{
    QFETCH(QByteArray, framing);
    QFETCH(bool, chunkedBody);
    const TestOwner owner = m_b.createOwner();
    const QByteArray save = R"({"school_id":")" + owner.schoolId.toUtf8() + R"(","name":"framed"})";
    const QByteArray body = chunkedBody ? chunked(save, 7) : save;
    const QByteArray next = "GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const Exchange e = exchange(
        m_port, head(owner, "POST /rest/v1/subjects",
                     "Content-Type: application/json\r\n" + framing.replace("{n}", QByteArray::number(body.size())) + "\r\n") +
                    body + next);
    QVERIFY2(e.status() == 400, e.answer.constData());
    QVERIFY2(e.answers() == 1, e.answer.constData());
    QVERIFY(e.closed);
    const QByteArray refusalText = e.answer.mid(e.answer.indexOf("\r\n\r\n") + 4);
    const Json refusal = Json::parse(refusalText.toStdString(), nullptr, false);
    for (const char* field : {"code", "message", "details", "hint"})
        QVERIFY2(refusal.is_object() && refusal.contains(field), refusalText.constData());
    QCOMPARE(subjectsOf(owner), size_t(0));
}

// The bodies of signed-in accounts that nginx writes to files while they arrive (here saves of 1 MB) are
// bounded by account (4) and by client address (8), and in all, so that a stranger with an account of their
// own cannot fill the disk: past a bound, 429 before the body is taken. Each body held is one nginx has
// invited (100 Continue): the limits have counted it.
void TestRequestLimits::fileBodiesAreBoundedByAccountAndAddress()
{
    const TestOwner first = m_b.createOwner(), second = m_b.createOwner(), third = m_b.createOwner();
    std::vector<int> held;
    const auto start = [&](const TestOwner& o, const char* source) { return startSave(o, source, held); };
    const auto closeHeld = qScopeGuard([&] {
        for (int fd : held)
            ::close(fd);
    });
    for (int i = 0; i < 4; ++i)
        QVERIFY(start(first, "127.0.0.31").startsWith("HTTP/1.1 100 "));
    // The account's fifth, from another machine.
    QByteArray refused = start(first, "127.0.0.32");
    QVERIFY2(refused.startsWith("HTTP/1.1 429 ") && refused.contains("Retry-After: ") &&
                 refused.contains(R"("code":"too_many_requests")"),
             refused.constData());
    for (int i = 0; i < 4; ++i)
        QVERIFY(start(second, "127.0.0.31").startsWith("HTTP/1.1 100 "));
    // The address's ninth, of an account that has none in progress.
    refused = start(third, "127.0.0.31");
    QVERIFY2(refused.startsWith("HTTP/1.1 429 "), refused.constData());
    // That account from another machine saves whole.
    const Exchange e = exchange(m_port, head(third, "POST /rest/v1/rpc/replace_schedule_slots",
                                             "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                                 QByteArray::number(paddedSave(third).size()) + "\r\n\r\n") +
                                            paddedSave(third));
    QVERIFY2(e.status() == 200, e.answer.left(400).constData());
    // The bodies held were never answered.
    QCOMPARE(int(held.size()), 8);
    for (int fd : held) {
        char c;
        QVERIFY(::recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN);
    }
}

// Strangers with free accounts, two on each of four machines, each holding four large bodies open (the 32
// places of the total, were they all let in): bodies of callers that already have one in progress share
// all but the last eight places, which go only to a body whose account and machine have none. Another
// school's large save from its own machine is taken and stored (before, 429). A body's end is heard however
// it ends: one abandoned leaves its caller with none in progress again.
void TestRequestLimits::strangersHoldingFileBodiesLeaveASchoolItsPlace()
{
    static const char* const machines[] = {"127.0.0.51", "127.0.0.52", "127.0.0.53", "127.0.0.54"};
    QList<TestOwner> strangers;
    for (int i = 0; i < 8; ++i)
        strangers << m_b.createOwner();
    const TestOwner school = m_b.createOwner(), late = m_b.createOwner();
    std::vector<int> held;
    const auto closeHeld = qScopeGuard([&] {
        for (int fd : held)
            ::close(fd);
    });
    // First the school sends thirty large saves at once, most of them refused: a burst of ends, every one
    // of which must be heard (else the school would count as having bodies in progress below).
    {
        std::vector<int> burst;
        const QByteArray saveHead = head(school, "POST /rest/v1/rpc/replace_schedule_slots",
                                         "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                                             QByteArray::number(paddedSave(school).size()) + "\r\n\r\n");
        for (int i = 0; i < 30; ++i) {
            burst.push_back(connectLoopback(m_port, {.timeoutMs = 20000, .source = "127.0.0.56"}));
            QVERIFY(burst.back() >= 0);
            ::send(burst.back(), saveHead.constData(), size_t(saveHead.size()), MSG_NOSIGNAL);
        }
        int invited = 0;
        for (int fd : burst) {
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            invited += n > 0 && QByteArray(buf, n).startsWith("HTTP/1.1 100 ");
        }
        QCOMPARE(invited, 4);  // the account's own bound
        for (int fd : burst)
            ::close(fd);
    }
    int refused = 0;
    for (int i = 0; i < strangers.size(); ++i)
        for (int n = 0; n < 4; ++n) {
            const QByteArray answer = startSave(strangers[i], machines[i / 2], held);
            QVERIFY2(answer.startsWith("HTTP/1.1 100 ") || answer.startsWith("HTTP/1.1 429 "), answer.constData());
            refused += answer.startsWith("HTTP/1.1 429 ");
        }
    // Each machine's first body may have taken one of the last places; the others were refused.
    QVERIFY2(held.size() <= 24 + 4, qPrintable(QString::number(held.size())));
    QCOMPARE(int(held.size()) + refused, 32);

    // From a machine of its own: other tests' bodies may be in progress from 127.0.0.1.
    const Exchange e = exchange(m_port,
                                head(school, "POST /rest/v1/rpc/replace_schedule_slots",
                                     "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                         QByteArray::number(paddedSave(school).size()) + "\r\n\r\n") +
                                    paddedSave(school),
                                20000, "127.0.0.59");
    QVERIFY2(e.status() == 200, e.answer.left(400).constData());

    std::vector<int> own;
    const auto closeOwn = qScopeGuard([&] {
        for (int fd : own)
            ::close(fd);
    });
    // A body's end is told as the request is done with: a moment after it is cut.
    const auto startSoon = [&] {
        QByteArray answer;
        QElapsedTimer t;
        t.start();
        while (!(answer = startSave(late, "127.0.0.55", own)).startsWith("HTTP/1.1 100 ") && t.elapsed() < 10000)
            QTest::qWait(50);
        return answer;
    };
    const linger reset{1, 0};
    // A caller's upload cut while the server is still being asked about it (its question waits for the
    // caller's share, which six updates waiting on a row lock of the test's hold) leaves it no place: once
    // the question is answered, its next body still takes one of the last places.
    {
        TestSql holder(m_b), observer(m_b);
        const QString holderPid = holder.value("select pg_backend_pid()");
        QVERIFY(holder.exec("begin").ok());
        QVERIFY(holder.exec("select 1 from public.schools where id = $1 for update", {late.schoolId}).ok());
        std::vector<int> updates;
        const auto closeUpdates = qScopeGuard([&] {
            for (int fd : updates)
                ::close(fd);
        });
        const QByteArray update = R"({"name":"cut"})";
        for (int i = 0; i < 6; ++i) {
            updates.push_back(connectLoopback(m_port, {.timeoutMs = 60000, .source = "127.0.0.57"}));
            const QByteArray request =
                head(late, "PATCH /rest/v1/schools?id=eq." + late.schoolId.toUtf8(),
                     "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(update.size()) + "\r\n\r\n") +
                update;
            QVERIFY(::send(updates.back(), request.constData(), size_t(request.size()), MSG_NOSIGNAL) > 0);
        }
        // All six wait in the database, the first on the lock, the others behind it.
        QTRY_COMPARE_WITH_TIMEOUT(observer
                                      .value("with recursive w(pid) as (select $1::int union select a.pid "
                                             "from pg_stat_activity a, w where w.pid = any(pg_blocking_pids(a.pid))) "
                                             "select count(*) - 1 from w",
                                             {holderPid})
                                      .toInt(),
                                  6, 60000);
        const int cut = connectLoopback(m_port, {.timeoutMs = 20000, .source = "127.0.0.55"});
        const QByteArray uploadHead =
            head(late, "POST /storage/v1/object/school-assets/schools/" + late.schoolId.toUtf8() + "/cut.png",
                 "Content-Type: image/png\r\nExpect: 100-continue\r\nContent-Length: " +
                     QByteArray::number(1 << 20) + "\r\n\r\n");
        QVERIFY(::send(cut, uploadHead.constData(), size_t(uploadHead.size()), MSG_NOSIGNAL) > 0);
        // The server's test view of the account's questions waiting for its share, each by the edge's id of
        // its request, and whether the edge has told that request's end.
        const auto waiting = [&] {
            return m_b.request("GET", "/test/v1/edge-questions?account=" + late.userId).body.value("waiting", Json::array());
        };
        QTRY_COMPARE_WITH_TIMEOUT(waiting().size(), size_t(1), 20000);
        const Json question = waiting().at(0);
        QVERIFY2(!question.value("ended", true), question.dump().c_str());
        ::setsockopt(cut, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(cut);
        // The cut is told while the question still waits (the share holds it for up to 5 s).
        QTRY_VERIFY_WITH_TIMEOUT(waiting() == Json::array({{{"request", question["request"]}, {"ended", true}}}), 4000);
        QVERIFY(holder.exec("rollback").ok());
        for (int fd : updates) {
            Exchange answered;
            readUntilClosed(fd, answered);
            QVERIFY2(answered.status() == 204, answered.answer.left(400).constData());
        }
        updates.clear();
    }
    QByteArray answer = startSoon();
    QVERIFY2(answer.startsWith("HTTP/1.1 100 "), answer.constData());
    ::close(own.back());
    own.pop_back();

    // A caller with none in progress takes a last place, abandons it (the connection reset mid-body), and
    // has none again: its next body takes one of the last places as well, not the rest that the strangers
    // fill. So does one whose body arrived whole.
    answer = startSoon();
    QVERIFY2(answer.startsWith("HTTP/1.1 100 "), answer.constData());
    ::send(own.back(), "{", 1, MSG_NOSIGNAL);
    ::setsockopt(own.back(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(own.back());
    own.pop_back();
    answer = startSoon();
    QVERIFY2(answer.startsWith("HTTP/1.1 100 "), answer.constData());
    const QByteArray body = paddedSave(late);
    for (qsizetype sent = 0; sent < body.size();) {
        const ssize_t n = ::send(own.back(), body.constData() + sent, size_t(body.size() - sent), MSG_NOSIGNAL);
        QVERIFY(n > 0);
        sent += n;
    }
    Exchange whole;
    readUntilClosed(own.back(), whole);  // its answer, then the connection idle until the edge closes it
    own.pop_back();
    QVERIFY2(whole.status() == 200, whole.answer.left(400).constData());
    answer = startSoon();
    QVERIFY2(answer.startsWith("HTTP/1.1 100 "), answer.constData());
}

TAVRO_TEST_MAIN(TestRequestLimits)
#include "test_request_limits.moc"
