// The report page of a tavro-backend of this test's own under floods of large reports posted without a key:
// what it refuses reaches the client as a refusal to wait out, and what the bodies it holds take of the disk
// is bounded.

#include "test_backend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QRegularExpression>
#include <QUuid>
#include "loopback_socket.h"
#include "server_with_flags.h"
#include "test_main.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

// A day's report of a few rows, its JSON text padded with white space to `size` bytes: a body nginx writes to
// a file, drawn at little cost.
QByteArray paddedReport(int size)
{
    const QByteArray document = R"({"header":{"school_name":"مدرسة الفلاح","print_date":"2026-03-08"},)"
                                R"("absences":[{"teacher_name":"أحمد","reason":"مرض"}]})";
    return document + QByteArray(size - document.size(), ' ');
}

QByteArray reportHead(int port, int length)
{
    return "POST /absencesreport.aspx?schoolId=" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() +
           "&action=absences HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
}

QByteArray newSchool()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
}

QByteArray reportPath(const QByteArray& school)
{
    return "/absencesreport.aspx?schoolId=" + school + "&action=absences";
}

// Where a PDF answer says its report is kept (Content-Location, as sent); empty when it names none.
QByteArray reportAddress(const ServerAnswer& answer)
{
    for (const QByteArray& line : answer.head.split('\n'))
        if (line.toLower().startsWith("content-location:"))
            return line.mid(17).trimmed();
    return {};
}

int statusOf(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// The processes whose parent is `parent`.
std::vector<qint64> childrenOf(qint64 parent)
{
    std::vector<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …": the name may hold blanks, the fields after its last ')' do not.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            found.push_back(pid);
    }
    return found;
}

}  // namespace

class TestReportFloods : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_binary = TestBackend::fromEnv().value("TAVRO_BACKEND_BIN");
        QVERIFY(QFile::exists(m_binary));
    }

    // Four machines each post six reports of 1 MB at once, more than the page draws or lets wait: every
    // post is answered with its report or with 503 and a time to come back, which the application waits out;
    // none with nginx's 502 (the page refused before it had read the body nginx was still sending).
    void refusalsOfAFloodAreToWaitOut()
    {
        ServerWithFlags server(m_binary, {"--report-pages"}, "report-floods");
        QVERIFY2(server.waitReady(), server.output().constData());
        const QByteArray body = paddedReport(1 << 20);
        std::vector<int> posts;
        const auto closeAll = qScopeGuard([&] {
            for (int fd : posts)
                ::close(fd);
        });
        for (int machine = 1; machine <= 4; ++machine) {
            const QByteArray source = "127.0.7." + QByteArray::number(machine);
            for (int i = 0; i < 6; ++i) {
                posts.push_back(connectLoopback(server.port(), {.timeoutMs = 120000, .source = source.constData()}));
                QVERIFY(posts.back() >= 0);
            }
        }
        // Sent from threads of their own, all at once.
        std::vector<std::thread> senders;
        for (int fd : posts)
            senders.emplace_back([&, fd] {
                const QByteArray request = reportHead(server.port(), int(body.size())) + body;
                for (qsizetype sent = 0; sent < request.size();) {
                    const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
            });
        for (std::thread& t : senders)
            t.join();
        int drawn = 0, busy = 0;
        for (int fd : posts) {
            QByteArray answer;
            char buf[65536];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                answer.append(buf, n);
            const QByteArray head = answer.left(answer.indexOf("\r\n\r\n"));
            if (statusOf(answer) == 200)
                ++drawn;
            else if (statusOf(answer) == 503 && head.contains("\r\nRetry-After: "))
                ++busy;
            else
                QFAIL(answer.left(400).constData());
        }
        QVERIFY(drawn >= 4);
        QVERIFY2(busy > 0, "the flood was all drawn: it pushed nothing back");
    }

    // Six machines each hold eight reports of 1.4 MB open, their bodies part sent (a byte at a time would
    // keep them so): nginx writes such bodies to files, and holds at most 32 of them (of one machine at most
    // 8; the last 8 only for machines with nothing in progress); past that it refuses with 429. Another
    // machine's report still has its place and is drawn.
    void heldReportBodiesStayWithinTheDiskBound()
    {
        ServerWithFlags server(m_binary, {"--report-pages"}, "report-floods");
        QVERIFY2(server.waitReady(), server.output().constData());
        QFile pidFile(server.dataDir() + "/edge/nginx.pid");
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 master = pidFile.readAll().trimmed().toLongLong();
        // The bodies nginx's workers hold in files (written under DIR/edge/body, removed from it at once).
        const auto bodyFiles = [&] {
            int files = 0;
            for (const qint64 worker : childrenOf(master))
                for (const QFileInfo& fd : QDir(QString("/proc/%1/fd").arg(worker)).entryInfoList(QDir::System | QDir::Files))
                    files += fd.symLinkTarget().contains("/edge/body/");
            return files;
        };

        const int length = 1400 << 10;
        const QByteArray part = paddedReport(length).left(200 << 10);
        std::vector<int> held;
        const auto closeAll = qScopeGuard([&] {
            for (int fd : held)
                ::close(fd);
        });
        for (int machine = 1; machine <= 6; ++machine) {
            const QByteArray source = "127.0.8." + QByteArray::number(machine);
            for (int i = 0; i < 8; ++i) {
                const int fd = connectLoopback(server.port(), {.timeoutMs = 20000, .source = source.constData()});
                QVERIFY(fd >= 0);
                held.push_back(fd);
                const QByteArray request = reportHead(server.port(), length) + part;
                ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            }
        }
        // Each post is either refused (answered) or held, its body in a file.
        std::vector<QByteArray> answers(held.size());
        const auto settled = [&] {
            int answered = 0;
            for (size_t i = 0; i < held.size(); ++i) {
                char buf[4096];
                for (ssize_t n; (n = ::recv(held[i], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
                    answers[i].append(buf, n);
                answered += !answers[i].isEmpty();
            }
            return answered + bodyFiles() == int(held.size());
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        const int files = bodyFiles();
        QVERIFY2(files <= 32, qPrintable(QString::number(files)));
        for (const QByteArray& a : answers)
            QVERIFY2(a.isEmpty() || (statusOf(a) == 429 && a.contains("\r\nRetry-After: ")), a.left(300).constData());

        const QByteArray whole = paddedReport(length);
        const ServerAnswer other = server.call("127.0.8.9", "POST",
                                               "/absencesreport.aspx?schoolId=" +
                                                   QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() +
                                                   "&action=absences",
                                               whole);
        QVERIFY2(other.status == 200 && other.body.startsWith("%PDF"), other.head.constData());
    }

    // Twenty stranger addresses each wait with one post while both drawing turns are taken (held by the
    // test): more than the waiting room's sixteen, none of them with two waiting. A school's post from yet
    // another address still gets a place and waits its turn behind them; every post is drawn.
    void aSchoolsReportWaitsItsTurnBehindManyAddresses()
    {
        ServerWithFlags server(m_binary, {"--report-pages", "--request-rate-limit", "0"}, "report-floods");
        QVERIFY2(server.waitReady(), server.output().constData());
        const auto state = [&] { return Json::parse(server.call("127.0.0.1", "GET", "/test/v1/report-page/state").body.toStdString()); };
        const auto hold = [&](bool held) {
            return server.call("127.0.0.1", "POST", "/test/v1/report-page/state", held ? R"({"held":true})" : R"({"held":false})").status;
        };
        std::vector<std::thread> posts;
        std::vector<ServerAnswer> answers(23);
        // However the test ends: the turns released, then every post answered.
        const auto joined = qScopeGuard([&] {
            for (std::thread& t : posts)
                if (t.joinable())
                    t.join();
        });
        QCOMPARE(hold(true), 200);
        auto released = qScopeGuard([&] { hold(false); });
        const auto postFrom = [&](int i, const QByteArray& source) {
            posts.emplace_back([&, i, source] {
                answers[size_t(i)] = server.call(source.constData(), "POST", reportPath(newSchool()), paddedReport(2000));
            });
        };
        for (int i = 0; i < 2; ++i)
            postFrom(i, "127.0.5." + QByteArray::number(i + 1));
        QTRY_COMPARE_WITH_TIMEOUT(state().value("running", 0), 2, 20000);
        for (int i = 2; i < 22; ++i)
            postFrom(i, "127.0.6." + QByteArray::number(i));
        QTRY_COMPARE_WITH_TIMEOUT(state().value("waiting", 0), 20, 20000);
        postFrom(22, "127.0.7.99");
        QTRY_COMPARE_WITH_TIMEOUT(state().value("waiting", 0), 21, 20000);
        QCOMPARE(hold(false), 200);
        for (std::thread& t : posts)
            t.join();
        for (const ServerAnswer& a : answers)
            QVERIFY2(a.status == 200 && a.body.startsWith("%PDF"), (a.head + a.body.left(200)).constData());
        QVERIFY(server.call("127.0.7.99", "GET", reportAddress(answers[22])).status == 200);
    }

    // Twenty stranger addresses each wait with a large report (300 kB) while both drawing turns are taken
    // (held by the test), none of them drawn yet; then a school that drew its small report a moment ago posts
    // its next. The strangers' posts counted against them as they came in: the school's is drawn as soon as a
    // turn is free, not behind the twenty (had their reports been slow to draw, its wait would have run out).
    void aSchoolsReportGoesAheadOfStrangersWaitingWithLargeReports()
    {
        ServerWithFlags server(m_binary, {"--report-pages", "--request-rate-limit", "0"}, "report-floods");
        QVERIFY2(server.waitReady(), server.output().constData());
        const auto state = [&] { return Json::parse(server.call("127.0.0.1", "GET", "/test/v1/report-page/state").body.toStdString()); };
        const auto hold = [&](bool held) {
            return server.call("127.0.0.1", "POST", "/test/v1/report-page/state", held ? R"({"held":true})" : R"({"held":false})").status;
        };
        const QByteArray school = newSchool();
        QCOMPARE(server.call("127.0.7.99", "POST", reportPath(school), paddedReport(2000)).status, 200);

        const QByteArray large = paddedReport(300 << 10);
        std::vector<std::thread> posts;
        std::vector<ServerAnswer> answers(23);
        std::vector<int> answeredAs(23, -1);
        std::atomic<int> answered{0};
        const auto joined = qScopeGuard([&] {
            for (std::thread& t : posts)
                if (t.joinable())
                    t.join();
        });
        QCOMPARE(hold(true), 200);
        auto released = qScopeGuard([&] { hold(false); });
        const auto postFrom = [&](int i, const QByteArray& source, const QByteArray& path, const QByteArray& body) {
            posts.emplace_back([&, i, source, path, body] {
                answers[size_t(i)] = server.call(source.constData(), "POST", path, body);
                answeredAs[size_t(i)] = answered++;
            });
        };
        for (int i = 0; i < 2; ++i)
            postFrom(i, "127.0.5." + QByteArray::number(i + 1), reportPath(newSchool()), large);
        QTRY_COMPARE_WITH_TIMEOUT(state().value("running", 0), 2, 20000);
        for (int i = 2; i < 22; ++i)
            postFrom(i, "127.0.6." + QByteArray::number(i), reportPath(newSchool()), large);
        QTRY_COMPARE_WITH_TIMEOUT(state().value("waiting", 0), 20, 20000);
        postFrom(22, "127.0.7.99", reportPath(school), paddedReport(2000));
        QTRY_COMPARE_WITH_TIMEOUT(state().value("waiting", 0), 21, 20000);
        QCOMPARE(hold(false), 200);
        for (std::thread& t : posts)
            t.join();
        for (const ServerAnswer& a : answers)
            QVERIFY2(a.status == 200 && a.body.startsWith("%PDF"), (a.head + a.body.left(200)).constData());
        // Among the first few answered after the two that held the turns (behind the twenty, it would be last).
        QVERIFY2(answeredAs[22] < 6, qPrintable(QString::number(answeredAs[22])));
    }

    // A school's two reports (its busiest day, then the next kind it opened, from its one address) stay
    // readable while twenty other addresses post eight reports each, past what all reports may keep, and
    // while the school posts on: their posts and its own past the bound are drawn and answered, but not kept,
    // and take no room from a report younger than ten minutes. Ten minutes on, reports that old make room.
    void aSchoolsReportStaysUnderPostsFromManyAddresses()
    {
        ServerWithFlags server(m_binary, {"--report-pages", "--request-rate-limit", "0"}, "report-floods");
        QVERIFY2(server.waitReady(), server.output().constData());
        QByteArray day = R"({"header":{"school_name":"مدرسة الفلاح","print_date":"2026-03-08"},"absences":[)";
        for (int i = 0; i < 1000; ++i)
            day += QByteArray(i ? "," : "") + "{\"teacher_name\":\"عبد الرحمن بن محمد الغامدي " + QByteArray::number(i) +
                   "\",\"reason\":\"إجازة مرضية بتقرير طبي معتمد\",\"status\":\"مؤكد\"}";
        day += "]}";
        const QByteArray school = newSchool();
        const auto schoolPosts = [&](const char* action, const QByteArray& document) {
            return server.call("127.0.8.1", "POST", "/absencesreport.aspx?schoolId=" + school + "&action=" + action,
                               document);
        };
        QByteArray covers = R"({"header":{"school_name":"مدرسة الفلاح","print_date":"2026-03-08"},"substitutes":[)";
        for (int i = 0; i < 20; ++i)
            covers += QByteArray(i ? "," : "") + "{\"substitute_teacher_name\":\"خالد " + QByteArray::number(i) + "\"}";
        covers += "]}";
        QByteArrayList own;
        for (const auto& [action, document] : {std::pair{"absences", day}, std::pair{"substitutes", covers}}) {
            const ServerAnswer posted = schoolPosts(action, document);
            QCOMPARE(posted.status, 200);
            own << reportAddress(posted);
            QVERIFY2(own.last().startsWith("/reports/"), posted.head.constData());
        }
        const auto ownReadable = [&] {
            for (const QByteArray& report : own)
                if (server.call("127.0.8.2", "GET", report).status != 200)
                    return false;
            return true;
        };

        std::vector<std::thread> strangers;
        std::vector<std::vector<ServerAnswer>> answers(20);
        for (int a = 0; a < 20; ++a)
            strangers.emplace_back([&, a] {
                const QByteArray source = "127.0.9." + QByteArray::number(a + 1);
                for (int i = 0; i < 8; ++i)
                    answers[size_t(a)].push_back(server.call(source.constData(), "POST", reportPath(newSchool()), paddedReport(2000)));
            });
        for (std::thread& t : strangers)
            t.join();
        for (const auto& of : answers)
            for (const ServerAnswer& a : of)
                QVERIFY2(a.status == 200 && a.body.startsWith("%PDF"), a.head.constData());
        QVERIFY(ownReadable());

        // The store is full of reports younger than ten minutes: a further address's report (larger than
        // any room left) is drawn and answered, and not kept; the school's next reports likewise, nine
        // minutes on too, its earlier ones still readable.
        const auto largerOf = [](const QByteArray& action) {
            QByteArray larger = "{\"header\":{\"print_date\":\"2026-03-08\"},\"" + action + "\":[";
            for (int i = 0; i < 40; ++i)
                larger += QByteArray(i ? "," : "") + "{\"teacher_name\":\"سعد " + QByteArray::number(i) + "\"}";
            return larger + "]}";
        };
        const QByteArray larger = largerOf("absences");
        const ServerAnswer unkept = server.call("127.0.9.50", "POST", reportPath(newSchool()), larger);
        QVERIFY2(unkept.status == 200 && unkept.body.startsWith("%PDF"), unkept.head.constData());
        QVERIFY2(reportAddress(unkept).isEmpty(), unkept.head.constData());
        const auto advance = [&](int seconds) {
            return server.call("127.0.0.1", "POST", "/test/v1/report-page/state",
                               "{\"advance_seconds\":" + QByteArray::number(seconds) + "}").status;
        };
        for (const int minutes : {0, 9}) {
            QCOMPARE(advance(minutes * 60), 200);
            for (const char* action : {"absences", "substitutes", "swaps"}) {
                const ServerAnswer next = schoolPosts(action, largerOf(action));
                QVERIFY2(next.status == 200 && next.body.startsWith("%PDF"), next.head.constData());
            }
            QVERIFY2(ownReadable(), qPrintable(QString("%1 minutes on").arg(minutes)));
        }

        QCOMPARE(advance(60), 200);
        const ServerAnswer later = server.call("127.0.9.50", "POST", reportPath(newSchool()), larger);
        QCOMPARE(later.status, 200);
        QVERIFY2(!reportAddress(later).isEmpty(), later.head.constData());
        QCOMPARE(server.call("127.0.9.98", "GET", reportAddress(later)).status, 200);
    }

    // Listening on every address, the report's address is a path, read against the address the machine
    // posted to (never the server's own loopback).
    void theReportsAddressIsAPath()
    {
        ServerWithFlags server(m_binary, {"--report-pages", "--listen", "0.0.0.0"}, "report-floods");
        QVERIFY2(server.waitReady(), server.output().constData());
        const ServerAnswer posted = server.call("127.0.4.1", "POST", reportPath(newSchool()), paddedReport(2000));
        QCOMPARE(posted.status, 200);
        const QByteArray address = reportAddress(posted);
        QVERIFY2(QRegularExpression("^/reports/[0-9a-f]{32}$").match(QString::fromUtf8(address)).hasMatch(), posted.head.constData());
        const ServerAnswer read = server.call("127.0.4.2", "GET", address);
        QCOMPARE(read.status, 200);
        QCOMPARE(read.body, posted.body);
    }

private:
    QString m_binary;
};

TAVRO_TEST_GUILESS_MAIN(TestReportFloods)
#include "test_report_floods.moc"
