// tavro-backend reads no more of a request than its bounds allow: its line and headers, and its body in any
// framing. A request past a bound is answered (414, 431, 413, 415) and its connection closed; what its
// client still sends is never read as another request.

#include "rest_fixture.h"

#include <QUrl>
#include <QUuid>
#include "loopback_socket.h"
#include "test_main.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// What the server sent on one connection until it closed it, and whether it did within the wait.
struct Exchange {
    QByteArray answer;
    bool closed = false;

    int status() const { return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0; }
    int answers() const { return int(answer.count("HTTP/1.1 ")); }
};

// Sends `request` on a connection of its own (plain sockets: the server may stop reading it), with the
// sending side shut afterwards when `endSending`, and reads until the server closes the connection or
// `waitMs` pass.
Exchange exchange(int port, const QByteArray& request, bool endSending = false, int waitMs = 20000)
{
    Exchange e;
    const int fd = connectLoopback(port, {.timeoutMs = waitMs});
    if (fd < 0)
        return e;
    // The server may close the connection before all is sent: what it answered is still read.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    if (endSending)
        ::shutdown(fd, SHUT_WR);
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

private:
    QByteArray head(const QByteArray& requestLine, const QByteArray& extra = {}) const;

    TestBackend m_b;
    TestOwner m_owner;
    int m_port = 0;
};

void TestRequestLimits::initTestCase()
{
    m_b = TestBackend::fromEnv();
    m_owner = m_b.createOwner();
    m_port = QUrl(m_b.url()).port();
}

// A request line and headers as the application sends them (its key and token), then `extra` header lines.
QByteArray TestRequestLimits::head(const QByteArray& requestLine, const QByteArray& extra) const
{
    return requestLine + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + m_b.anonKey().toUtf8() +
           "\r\nAuthorization: Bearer " + m_owner.accessToken.toUtf8() + "\r\n" + extra;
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

void TestRequestLimits::bodiesAreBoundedInEveryFraming_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("endSending");  // the client shuts its sending side after the request
    QTest::addColumn<int>("status");       // of the first answer
    QTest::addColumn<bool>("closed");      // the server closes the connection after it, with no other answer

    const QByteArray subject =
        QByteArray(R"({"school_id":")") + m_owner.schoolId.toUtf8() + R"(","name":"chunked"})";
    QTest::addRow("chunked, within the limit")
        << head("POST /rest/v1/subjects", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                                          "Connection: close\r\n\r\n") +
               chunked(subject, 7)
        << false << 201 << true;
    // Any path takes a body: one without a route has the smallest limit (64 kB).
    QTest::addRow("chunked, 8 MB to a path without a route")
        << head("POST /no-such-path", "Transfer-Encoding: chunked\r\n\r\n") + chunked(QByteArray(8 << 20, 'x'), 1 << 16)
        << false << 413 << true;
    // Nor does a public file's path, open without a key, take more: it is only read.
    QTest::addRow("chunked, 8 MB to a public file's path")
        << head("POST /storage/v1/object/public/school-assets/x.png", "Transfer-Encoding: chunked\r\n\r\n") +
               chunked(QByteArray(8 << 20, 'x'), 1 << 16)
        << false << 413 << true;
    QTest::addRow("chunked, 24 MB to the REST interface")
        << head("POST /rest/v1/rpc/replace_schedule_slots",
                "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n") +
               chunked(QByteArray(24 << 20, ' '), 1 << 20)
        << false << 413 << true;
    // The application never compresses a body: a compressed one is refused before it is read, whatever it
    // would inflate to.
    QTest::addRow("deflated, to a public file's path")
        << head("POST /storage/v1/object/public/school-assets/x.png",
                "Content-Encoding: deflate\r\nContent-Length: " +
                    QByteArray::number(deflated(QByteArray(4 << 20, 'x')).size()) + "\r\n\r\n") +
               deflated(QByteArray(4 << 20, 'x'))
        << false << 415 << true;
    QTest::addRow("gzip named, to the REST interface")
        << head("POST /rest/v1/subjects", "Content-Type: application/json\r\nContent-Encoding: gzip\r\n"
                                          "Content-Length: " +
                                              QByteArray::number(deflated(subject).size()) + "\r\n\r\n") +
               deflated(subject)
        << false << 415 << true;
    QTest::addRow("an unknown transfer coding")
        << head("POST /rest/v1/subjects", "Transfer-Encoding: gzip, chunked\r\n\r\n") + chunked(subject, 7) << false
        << 501 << true;
    // A body without a length or chunks is none: a report post sent so is answered at once, its bytes never
    // taken as its document (before, the server read until the client closed the connection).
    QTest::addRow("a report post without a length")
        << head("POST /absencesreport.aspx?schoolId=" + m_owner.schoolId.toUtf8() + "&action=absences",
                "Content-Type: application/json\r\n\r\n") +
               R"({"header":{"print_date":"2026-01-01"},"absences":[]})"
        << true << 400 << true;
    // A request refused before its body is read (no key) closes its connection: its body, which here reads
    // as a request of its own, is never answered.
    const QByteArray inner = "GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QTest::addRow("a refused request's body")
        << "POST /rest/v1/subjects HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(inner.size()) +
               "\r\n\r\n" + inner
        << false << 401 << true;
}

void TestRequestLimits::bodiesAreBoundedInEveryFraming()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, endSending);
    QFETCH(int, status);
    QFETCH(bool, closed);
    const Exchange e = exchange(m_port, request, endSending);
    QVERIFY2(e.status() == status, e.answer.left(400).constData());
    QCOMPARE(e.closed, closed);
    if (status != 201)
        QCOMPARE(e.answers(), 1);
    QCOMPARE(m_b.request("GET", "/ready").status, 200);
    // Nothing of a refused body was stored: the school holds the one subject of the first row.
    const TestResponse subjects = m_b.request("GET", "/rest/v1/subjects?select=name&school_id=eq." + m_owner.schoolId,
                                              nullptr, m_owner.accessToken);
    QCOMPARE(subjects.body.size(), size_t(1));
}

TAVRO_TEST_MAIN(TestRequestLimits)
#include "test_request_limits.moc"
