// What tavro-backend answers without a key, to anyone who can reach it (a web page the user opens among
// them): public files, the report page's stand-in, and the names the server may be addressed by.

#include "rest_fixture.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>
#include "loopback_socket.h"
#include "test_main.h"

namespace test_keyless_requests {

// One request on a socket of its own with the Host header given as is (none when null); the whole answer.
QByteArray rawRequest(const QString& url, const QByteArray& request)
{
    QTcpSocket s;
    s.connectToHost("127.0.0.1", QUrl(url).port());
    if (!s.waitForConnected(20000))
        return {};
    s.write(request);
    QByteArray answer;
    while (s.waitForReadyRead(20000))
        answer += s.readAll();
    return answer + s.readAll();
}

int statusOf(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QString newSchoolId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace test_keyless_requests

using namespace test_keyless_requests;

class TestKeylessRequests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void publicFilesServeOneRangeAtMost_data();
    void publicFilesServeOneRangeAtMost();
    void onlyNamesOfThisServerAreAnswered_data();
    void onlyNamesOfThisServerAreAnswered();
    void reportsHaveUnguessableNamesAndOnlyTheLastFewAreKept();
    void strangersNeitherReadNorReplaceASchoolsReport();

private:
    TestBackend m_b;
    TestOwner m_owner;
    QString m_filePath;
    QByteArray m_file;
};

void TestKeylessRequests::initTestCase()
{
    m_b = TestBackend::fromEnv();
    m_owner = m_b.createOwner();
    // A picture of 64 kB: bytes that differ from one position to the next, so that a wrong slice shows.
    m_file = QByteArray("\x89PNG\r\n\x1a\n");
    while (m_file.size() < 64 * 1024)
        m_file += QByteArray::number(m_file.size()) + ',';
    m_filePath = "schools/" + m_owner.schoolId + "/logo.png";
    const TestResponse up = m_b.requestRaw("POST", "/storage/v1/object/school-assets/" + m_filePath, m_file,
                                           "image/png", m_owner.accessToken);
    QCOMPARE(up.status, 200);
}

void TestKeylessRequests::publicFilesServeOneRangeAtMost_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qsizetype>("from");  // of the file's bytes answered
    QTest::addColumn<qsizetype>("length");  // -1: to the end
    // The hostile form: the whole file asked for again and again (each range may overlap the others).
    QByteArray hostile = "bytes=0-";
    for (int i = 0; i < 400; ++i)
        hostile += ",0-";
    QTest::newRow("no range") << QByteArray() << 200 << qsizetype(0) << qsizetype(-1);
    QTest::newRow("first bytes") << QByteArray("bytes=0-9") << 206 << qsizetype(0) << qsizetype(10);
    QTest::newRow("from an offset") << QByteArray("bytes=100-") << 206 << qsizetype(100) << qsizetype(-1);
    QTest::newRow("last bytes") << QByteArray("bytes=-5") << 206 << qsizetype(-5) << qsizetype(5);
    QTest::newRow("past the end") << QByteArray("bytes=999999-") << 416 << qsizetype(0) << qsizetype(0);
    QTest::newRow("two ranges") << QByteArray("bytes=0-1,5-6") << 200 << qsizetype(0) << qsizetype(-1);
    QTest::newRow("the file 400 times") << hostile << 200 << qsizetype(0) << qsizetype(-1);
}

// A public file is answered whole or as one slice of it, never as many slices: a request without a key
// asking for the whole file hundreds of times gets it once.
void TestKeylessRequests::publicFilesServeOneRangeAtMost()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, length);

    TestHeaders headers = {{"apikey", ""}, {"Authorization", ""}};
    if (!range.isEmpty())
        headers.append({"Range", range});
    const TestResponse r =
        m_b.requestRaw("GET", "/storage/v1/object/public/school-assets/" + m_filePath, {}, {}, {}, headers);
    QCOMPARE(r.status, status);
    const qsizetype size = m_file.size();
    if (status == 416) {
        QCOMPARE(r.header("Content-Range"), QByteArray("bytes */") + QByteArray::number(size));
        return;
    }
    const qsizetype start = from < 0 ? size + from : from;
    const QByteArray expected = m_file.mid(start, length);
    QCOMPARE(r.raw.size(), expected.size());
    QVERIFY(r.raw == expected);
    QCOMPARE(r.header("Content-Type"), QByteArray("image/png"));
    if (status == 206)
        QCOMPARE(r.header("Content-Range"), "bytes " + QByteArray::number(start) + "-" +
                                                QByteArray::number(start + expected.size() - 1) + "/" +
                                                QByteArray::number(size));
    else
        QVERIFY(r.header("Content-Range").isEmpty());
}

void TestKeylessRequests::onlyNamesOfThisServerAreAnswered_data()
{
    QTest::addColumn<QByteArray>("host");  // the Host header's value; empty: no Host header at all
    QTest::addColumn<int>("status");  // 200: answered; 421 or 400: refused

    const QByteArray port = QByteArray::number(QUrl(TestBackend::fromEnv().url()).port());
    QTest::newRow("loopback address") << "127.0.0.1:" + port << 200;
    QTest::newRow("loopback address without port") << QByteArray("127.0.0.1") << 200;
    QTest::newRow("another loopback address") << QByteArray("127.4.5.6:80") << 200;
    QTest::newRow("localhost") << "localhost:" + port << 200;
    QTest::newRow("localhost in capitals, absolute") << QByteArray("LocalHost.") << 200;
    QTest::newRow("IPv6 loopback") << "[::1]:" + port << 200;
    QTest::newRow("the site's host") << QByteArray("site.tavro.test") << 200;
    QTest::newRow("a name allowed on the command line") << "Shared.Tavro.Test:" + port << 200;
    const QByteArray machine = QHostInfo::localHostName().toUtf8();
    QTest::newRow("this machine's name") << machine + ":" + port << 200;
    QTest::newRow("this machine's name on the local network") << machine + ".local" << 200;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol) {
            QTest::newRow("an address of this machine") << a.toString().toUtf8() + ":" + port << 200;
            break;
        }

    QTest::newRow("another name") << "rebound.example:" + port << 421;
    QTest::newRow("another name without port") << QByteArray("rebound.example") << 421;
    QTest::newRow("loopback as a prefix") << QByteArray("127.0.0.1.rebound.example") << 421;
    QTest::newRow("localhost as a prefix") << QByteArray("localhost.rebound.example") << 421;
    QTest::newRow("an allowed name as a suffix") << QByteArray("evil-site.tavro.test") << 421;
    // nginx itself refuses (400) a Host that is no host name, and an HTTP/1.1 request without one.
    QTest::newRow("IPv6 without brackets") << QByteArray("::1") << 400;
    QTest::newRow("unclosed bracket") << QByteArray("[::1") << 421;
    QTest::newRow("a port that is no number") << QByteArray("localhost:http") << 421;
    QTest::newRow("an address of nowhere") << QByteArray("0.0.0.0") << 421;
    QTest::newRow("no Host") << QByteArray() << 400;
}

// A web page can point a name of its own at this machine and so reach the server from the user's
// browser: only the server's own names are answered, whatever the route, keys or not.
void TestKeylessRequests::onlyNamesOfThisServerAreAnswered()
{
    QFETCH(QByteArray, host);
    QFETCH(int, status);

    const QByteArray hostLine = host.isEmpty() ? QByteArray() : "Host: " + host + "\r\n";
    for (const QByteArray& target : {QByteArray("/ready"), "/storage/v1/object/public/school-assets/" +
                                                               m_filePath.toUtf8()}) {
        const QByteArray answer =
            rawRequest(m_b.url(), "GET " + target + " HTTP/1.1\r\n" + hostLine + "Connection: close\r\n\r\n");
        QVERIFY2(statusOf(answer) != 0, answer.constData());
        QVERIFY2(statusOf(answer) == status, answer.left(300).constData());
        if (status != 200) {
            const Json body = Json::parse(answer.mid(answer.indexOf("\r\n\r\n") + 4).toStdString(), nullptr, false);
            QVERIFY2(body.is_object() && body.contains("message"), answer.constData());
        }
    }
}

// The report page takes posts without a key. What it keeps is named by an id nobody can guess (not a
// counter that walks through every school's reports), and of one school and kind only the last few.
void TestKeylessRequests::reportsHaveUnguessableNamesAndOnlyTheLastFewAreKept()
{
    const QString school = newSchoolId();
    const int posts = 8;
    Json answers = Json::array();
    for (int i = 0; i < posts; ++i)
        answers.push_back({{"type", "text"}});
    QCOMPARE(m_b.request("POST", "/test/v1/report-page", {{"school_id", str(school)}, {"answers", answers}}).status,
             200);
    // What other tests drew on the shared server is made ten minutes old: a store full of younger reports
    // would keep none of these.
    QCOMPARE(m_b.request("POST", "/test/v1/report-page/state", {{"advance_seconds", 600}}).status, 200);

    QStringList addresses;
    for (int i = 0; i < posts; ++i) {
        const Json document = {{"header", {{"print_date", "2026-01-0" + std::to_string(i + 1)}}},
                               {"absences", Json::array({{{"n", i}}})}};
        // As the application posts: no key, no token.
        const TestResponse r = m_b.requestRaw("POST", "/absencesreport.aspx?schoolId=" + school + "&action=absences",
                                              QByteArray::fromStdString(document.dump()),
                                              "application/json; charset=utf-8", {},
                                              {{"apikey", ""}, {"Authorization", ""}});
        QCOMPARE(r.status, 200);
        addresses.append(QString::fromUtf8(r.raw).trimmed());
    }
    static const QRegularExpression name("/reports/([0-9a-f]{32})$");
    QStringList ids;
    for (const QString& a : addresses) {
        const auto m = name.match(a);
        QVERIFY2(m.hasMatch(), qPrintable(a));
        ids.append(m.captured(1));
    }
    ids.removeDuplicates();
    QCOMPARE(ids.size(), posts);
    // Consecutive reports share no long run of their names (a counter's would differ in its last digits).
    for (int i = 1; i < posts; ++i)
        QVERIFY2(ids[i].left(16) != ids[i - 1].left(16), qPrintable(ids[i - 1] + " " + ids[i]));

    // The last five are served; the older ones are gone, and so is their document.
    for (int i = 0; i < posts; ++i) {
        const int status = m_b.request("GET", "/reports/" + ids[i]).status;
        QCOMPARE(status, i < posts - 5 ? 404 : 200);
    }
    const Json kept = m_b.request("GET", "/test/v1/report-page?school_id=" + school).body;
    QCOMPARE(kept.size(), size_t(5));
    QCOMPARE(kept.at(0)["document"]["absences"].at(0)["n"].get<int>(), posts - 5);
    QCOMPARE(m_b.request("GET", "/reports/1").status, 404);
}

// A school's id is no secret (it is in every print link and picture address): a stranger who knows it, on
// another machine and without a key, reads nothing of the school's reports by it, and the reports the
// stranger posts under it (a forged school name, more of them than are kept of one school and kind) leave
// what the school's own address serves as it was.
void TestKeylessRequests::strangersNeitherReadNorReplaceASchoolsReport()
{
    const QString school = newSchoolId();
    const int port = QUrl(m_b.url()).port();
    const auto post = [&](const char* source, const QByteArray& name) {
        const QByteArray document = R"({"header":{"school_name":")" + name +
                                    R"(","print_date":"2026-03-08"},"absences":[{"teacher_name":"أحمد","reason":"مرض"}]})";
        const std::string request = ("POST /absencesreport.aspx?schoolId=" + school.toUtf8() +
                                     "&action=absences HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                     "Connection: close\r\nContent-Length: " + QByteArray::number(document.size()) +
                                     "\r\n\r\n" + document).toStdString();
        return QByteArray::fromStdString(exchangeLoopback(port, request, {.timeoutMs = 60000, .source = source}).value_or(""));
    };
    const auto get = [&](const char* source, const QString& path) {
        const std::string request = ("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                                        .toStdString();
        return QByteArray::fromStdString(exchangeLoopback(port, request, {.timeoutMs = 60000, .source = source}).value_or(""));
    };
    // The school's report, the page answering with its address as the application takes one.
    QCOMPARE(m_b.request("POST", "/test/v1/report-page", {{"school_id", str(school)}, {"answers", Json::array({{{"type", "json_url"}}})}})
                 .status,
             200);
    const QByteArray answer = post("127.0.0.1", "مدرسة الفلاح");
    QCOMPARE(statusOf(answer), 200);
    const Json url = Json::parse(answer.mid(answer.indexOf("\r\n\r\n") + 4).toStdString(), nullptr, false);
    QVERIFY2(url.is_object() && url.value("url", "").find("/reports/") != std::string::npos, answer.constData());
    const QString address = QUrl(QString::fromStdString(url["url"].get<std::string>())).path();
    const QByteArray before = get("127.0.0.1", address);
    QCOMPARE(statusOf(before), 200);
    const QByteArray pdf = before.mid(before.indexOf("\r\n\r\n") + 4);
    QVERIFY(pdf.startsWith("%PDF"));

    for (const QString& query : {"?schoolId=" + school + "&action=absences", "?schoolId=" + school, QString()}) {
        const QByteArray read = get("127.0.0.91", "/absencesreport.aspx" + query);
        QVERIFY2(statusOf(read) == 404 && !read.contains("%PDF"), read.left(300).constData());
    }
    for (int i = 0; i < 6; ++i)
        QCOMPARE(statusOf(post("127.0.0.91", "مدرسة مزورة")), 200);
    const QByteArray after = get("127.0.0.91", address);
    QCOMPARE(statusOf(after), 200);
    QVERIFY(after.mid(after.indexOf("\r\n\r\n") + 4) == pdf);
}

TAVRO_TEST_GUILESS_MAIN(TestKeylessRequests)
#include "test_keyless_requests.moc"
