// What one account's many requests may hold of the server, and what one answer may cost it: requests past the
// caller's share wait (then 429) before their bodies are read, saves queued on their school's lock and
// uploads waiting on one file hold no more than the caller's connections, and reads that want no body, or
// one row, stop early.

#include "loopback_socket.h"
#include "rest_fixture.h"
#include "test_sql.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QUrl>
#include "test_main.h"


#include <future>
#include <vector>

namespace {

struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// One request on a connection of its own (plain sockets: usable from any thread), waiting at most
// `seconds` for the whole answer; from `source` (a loopback address: a machine of its own) when given.
RawAnswer call(const TestBackend& b, const QByteArray& method, const QString& path, const QByteArray& body,
               const QString& bearer, const QByteArray& contentType = "application/json", int seconds = 60,
               const char* source = nullptr)
{
    RawAnswer a;
    const QByteArray request = method + " " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                               b.anonKey().toUtf8() + "\r\nAuthorization: Bearer " + bearer.toUtf8() +
                               "\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const auto got =
        exchangeLoopback(QUrl(b.url()).port(), request.toStdString(), {.timeoutMs = seconds * 1000, .source = source});
    if (!got)
        return a;
    const QByteArray answer = QByteArray::fromStdString(*got);
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 ") || end < 0)
        return a;
    a.status = answer.mid(9, 3).toInt();
    a.head = answer.left(end).toLower();
    a.body = answer.mid(end + 4);
    return a;
}

// Requests sent at once, each from a thread of its own; their answers in the order given.
class Batch {
public:
    void add(std::function<RawAnswer()> request) { m_calls.push_back(std::async(std::launch::async, std::move(request))); }
    std::vector<RawAnswer> answers()
    {
        std::vector<RawAnswer> out;
        for (auto& c : m_calls)
            out.push_back(c.get());
        m_calls.clear();
        return out;
    }

private:
    std::vector<std::future<RawAnswer>> m_calls;
};

// An open transaction of the test's own holding a row's lock; rolled back when it goes.
class RowLock {
public:
    RowLock(const TestBackend& b, const QString& sql, const QStringList& params) : m_sql(b)
    {
        m_pid = m_sql.value("select pg_backend_pid()");
        QVERIFY(m_sql.exec("begin").ok());
        QVERIFY(m_sql.exec(sql, params).ok());
    }
    ~RowLock() { m_sql.exec("rollback"); }
    const QString& pid() const { return m_pid; }

private:
    TestSql m_sql;
    QString m_pid;
};

// Sessions waiting, directly or behind one another, on the locks the test's transactions hold (those in a
// queue on one row wait on the one before them, the first on the holder).
int waitingBehind(const TestSql& observer, const QList<RowLock*>& holders)
{
    QStringList pids;
    for (const RowLock* h : holders)
        pids << h->pid();
    return observer
        .value("with recursive w(pid) as (select unnest($1::int[]) union "
               "select a.pid from pg_stat_activity a, w where w.pid = any(pg_blocking_pids(a.pid))) "
               "select count(*) - cardinality($1::int[]) from w",
               {"{" + pids.join(',') + "}"})
        .toInt();
}

// A new account as if signed up from `address` (its sign-up address set before its first request that
// takes a connection), with a school of its own.
TestOwner ownerSignedUpFrom(const TestBackend& b, const QString& address)
{
    TestOwner o = b.createUser();
    TestSql sql(b);
    sql.exec("update auth.users set signup_address = $2 where id = $1::uuid", {o.userId, address});
    const TestResponse r = b.request("POST", "/rest/v1/schools",
                                     Json{{"name", "مدرسة"}, {"owner_id", o.userId.toStdString()}}, o.accessToken,
                                     {{"Prefer", "return=representation"},
                                      {"Accept", "application/vnd.pgrst.object+json"}});
    if (r.status == 201)
        o.schoolId = QString::fromStdString(r.body.value("id", ""));
    return o;
}

}  // namespace

class TestRequestShares : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void savesQueuedOnTheirSchoolHoldNoConnections();
    void accountsAtTheirFullShareLeaveConnectionsToOthers_data();
    void accountsAtTheirFullShareLeaveConnectionsToOthers();
    void requestsPastTheCallersShareWaitThenAreRefused();
    void uploadsWaitingOnOneFileTakeOnlyTheCallersShare();
    void headAndObjectReadsStopEarly();
    void snapshotsAreBounded();

private:
    TestBackend m_b;
};

void TestRequestShares::initTestCase()
{
    m_b = TestBackend::fromEnv();
}

// Four owners each send six saves while something else holds their school's lock: one save a school waits
// on the lock in the database, the others wait in the server without a connection, and another school's
// read is answered meanwhile. Once the lock is free every save goes through.
void TestRequestShares::savesQueuedOnTheirSchoolHoldNoConnections()
{
    QList<TestOwner> owners;
    for (int i = 0; i < 4; ++i)
        owners << m_b.createOwner();
    const TestOwner other = m_b.createOwner();
    QList<RowLock*> locks;
    for (const TestOwner& o : owners)
        locks << new RowLock(m_b, "select 1 from public.schools where id = $1 for no key update", {o.schoolId});

    Batch saves;
    for (const TestOwner& o : owners)
        for (int i = 0; i < 6; ++i) {
            const QByteArray body = QByteArray::fromStdString(
                Json{{"p_school_id", str(o.schoolId)}, {"p_schedule_version", 1}, {"p_rows", Json::array()},
                     {"p_allow_empty", true}}
                    .dump());
            saves.add([this, o, body] {
                return call(m_b, "POST", "/rest/v1/rpc/replace_schedule_slots", body, o.accessToken);
            });
        }
    TestSql observer(m_b);
    QTRY_VERIFY_WITH_TIMEOUT(waitingBehind(observer, locks) >= 4, 60000);
    QTest::qWait(500);
    QCOMPARE(waitingBehind(observer, locks), 4);
    // The other school's read: well within the 20 s the saves may wait.
    const RawAnswer read = call(m_b, "GET", "/rest/v1/schools?select=id&id=eq." + other.schoolId, {},
                                other.accessToken, "application/json", 10);
    QCOMPARE(read.status, 200);

    qDeleteAll(locks);
    for (const RawAnswer& a : saves.answers())
        QCOMPARE(a.status, 200);
}

void TestRequestShares::accountsAtTheirFullShareLeaveConnectionsToOthers_data()
{
    QTest::addColumn<QStringList>("signedUpFrom");  // each account's sign-up address
    QTest::addColumn<QList<int>>("writes");         // each account's slow writes
    QTest::addRow("four accounts of four addresses")
        << QStringList{"10.1.0.1", "10.1.0.2", "10.1.0.3", "10.1.0.4"} << QList<int>{6, 6, 6, 6};
    QStringList one;
    for (int i = 0; i < 10; ++i)
        one << "10.2.0.1";
    QTest::addRow("ten accounts of one address") << one << QList<int>{6, 6, 6, 6, 1, 1, 1, 1, 1, 1};
}

// Free accounts, each writing from a machine of its own as many times as its share lets hold a database
// connection (writes of its school's row, which the test's transactions hold): together they would hold all
// 24. Accounts holding connections leave the last of them to accounts holding none whose sign-up address
// holds none either: another school's read, from another machine, is answered while they wait (before, only
// once they ended; with ten accounts of one address, not in 21 s); then theirs go through.
void TestRequestShares::accountsAtTheirFullShareLeaveConnectionsToOthers()
{
    QFETCH(QStringList, signedUpFrom);
    QFETCH(QList<int>, writes);
    QList<TestOwner> owners;
    for (const QString& address : signedUpFrom)
        owners << ownerSignedUpFrom(m_b, address);
    const TestOwner other = ownerSignedUpFrom(m_b, "10.9.0.1");
    QList<RowLock*> locks;
    for (const TestOwner& o : owners)
        locks << new RowLock(m_b, "select 1 from public.schools where id = $1 for no key update", {o.schoolId});
    static const char* const machines[] = {"127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24"};
    Batch batch;
    // Released before the writes are waited for, should a check fail on the way.
    const auto unlock = qScopeGuard([&] { qDeleteAll(locks); });
    for (int i = 0; i < owners.size(); ++i)
        for (int n = 0; n < writes[i]; ++n) {
            const QByteArray body = "{\"principal_name\":\"n" + QByteArray::number(n) + "\"}";
            batch.add([this, o = owners[i], body, source = machines[i % 4]] {
                return call(m_b, "PATCH", "/rest/v1/schools?id=eq." + o.schoolId, body, o.accessToken,
                            "application/json", 120, source);
            });
        }
    // As many as may hold a connection are waiting on the locks in the database (each owner's first at
    // least), the rest in the pool.
    TestSql observer(m_b);
    QTRY_VERIFY_WITH_TIMEOUT(waitingBehind(observer, locks) >= 18, 60000);
    QTest::qWait(500);
    const int waiting = waitingBehind(observer, locks);
    QVERIFY2(waiting < 24, qPrintable(QString::number(waiting)));

    const RawAnswer read = call(m_b, "GET", "/rest/v1/schools?select=id&id=eq." + other.schoolId, {},
                                other.accessToken, "application/json", 20, "127.0.0.31");
    QCOMPARE(read.status, 200);
    QVERIFY(read.body.contains(other.schoolId.toUtf8()));

    qDeleteAll(locks);
    locks.clear();
    for (const RawAnswer& a : batch.answers())
        QCOMPARE(a.status, 204);
}

// One owner's requests past its share and its waiting room are refused at once with 429 and Retry-After;
// those that waited are served once their turn comes, and another account is served all along.
void TestRequestShares::requestsPastTheCallersShareWaitThenAreRefused()
{
    const TestOwner owner = m_b.createOwner();
    const TestOwner other = m_b.createOwner();
    const QByteArray save = QByteArray::fromStdString(Json{{"p_school_id", str(owner.schoolId)},
                                                           {"p_schedule_version", 1},
                                                           {"p_rows", Json::array()},
                                                           {"p_allow_empty", true}}
                                                          .dump());
    auto lock = std::make_unique<RowLock>(m_b, "select 1 from public.schools where id = $1 for no key update",
                                          QStringList{owner.schoolId});
    Batch held;
    for (int i = 0; i < 18; ++i)
        held.add([&] { return call(m_b, "POST", "/rest/v1/rpc/replace_schedule_slots", save, owner.accessToken); });
    TestSql observer(m_b);
    QTRY_VERIFY_WITH_TIMEOUT(waitingBehind(observer, {lock.get()}) >= 1, 60000);
    QTest::qWait(500);

    const RawAnswer refused = call(m_b, "GET", "/rest/v1/schools?select=id", {}, owner.accessToken, "application/json", 5);
    QCOMPARE(refused.status, 429);
    QVERIFY(refused.head.contains("\r\nretry-after: "));
    // A refused request's body is never read: the client reads its 429, then the connection is closed
    // (its unread body must not be taken for the next request).
    {
        QTcpSocket refusedSave;
        refusedSave.connectToHost("127.0.0.1", static_cast<quint16>(QUrl(m_b.url()).port()));
        QVERIFY(refusedSave.waitForConnected(5000));
        const QByteArray head = "Host: 127.0.0.1\r\napikey: " + m_b.anonKey().toUtf8() +
                                "\r\nAuthorization: Bearer " + owner.accessToken.toUtf8() + "\r\n";
        const QByteArray bigSave = save.left(save.size() - 1) + ",\"p_pad\":\"" + QByteArray(200000, 'x') + "\"}";
        refusedSave.write("POST /rest/v1/rpc/replace_schedule_slots HTTP/1.1\r\n" + head +
                          "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(bigSave.size()) +
                          "\r\n\r\n" + bigSave);
        QByteArray answer;
        while (refusedSave.state() == QAbstractSocket::ConnectedState && refusedSave.waitForReadyRead(5000))
            answer += refusedSave.readAll();
        answer += refusedSave.readAll();
        // A loaded machine may take a while to close after the answer; a server that never does still fails.
        if (refusedSave.state() != QAbstractSocket::UnconnectedState)
            refusedSave.waitForDisconnected(20000);
        QVERIFY2(answer.startsWith("HTTP/1.1 429"), answer.left(200).constData());
        QVERIFY(answer.contains("Retry-After: 2"));
        QVERIFY(!answer.mid(1).contains("HTTP/1.1 "));  // nothing of its body answered as a request
        QCOMPARE(refusedSave.state(), QAbstractSocket::UnconnectedState);
    }
    QCOMPARE(call(m_b, "GET", "/rest/v1/schools?select=id", {}, other.accessToken, "application/json", 5).status, 200);

    // Those let in are served; those waiting too, unless a slow run kept them past their 10 s.
    lock.reset();
    int served = 0;
    for (const RawAnswer& a : held.answers()) {
        QVERIFY2(a.status == 200 || a.status == 429, a.head.constData());
        served += a.status == 200;
    }
    QVERIFY(served >= 6);
    QCOMPARE(call(m_b, "GET", "/rest/v1/schools?select=id", {}, owner.accessToken).status, 200);
}

// Uploads by one owner to one file whose row another transaction holds: they take the owner's six
// connections at most, and another school's read is answered meanwhile.
void TestRequestShares::uploadsWaitingOnOneFileTakeOnlyTheCallersShare()
{
    const TestOwner owner = m_b.createOwner();
    const TestOwner other = m_b.createOwner();
    const QString path = "/storage/v1/object/school-assets/schools/" + owner.schoolId + "/logo.png";
    const QByteArray picture = "\x89PNG\r\n\x1a\n" + QByteArray(1000, 'p');
    QCOMPARE(call(m_b, "POST", path, picture, owner.accessToken, "image/png").status, 200);
    auto lock = std::make_unique<RowLock>(
        m_b, "select 1 from storage.objects where bucket_id = 'school-assets' and name = $1 for update",
        QStringList{"schools/" + owner.schoolId + "/logo.png"});

    Batch uploads;
    for (int i = 0; i < 30; ++i)
        uploads.add([&] { return call(m_b, "PUT", path, picture, owner.accessToken, "image/png"); });
    TestSql observer(m_b);
    QTRY_VERIFY_WITH_TIMEOUT(waitingBehind(observer, {lock.get()}) >= 6, 60000);
    QTest::qWait(500);
    QCOMPARE(waitingBehind(observer, {lock.get()}), 6);
    const RawAnswer read = call(m_b, "GET", "/rest/v1/schools?select=id&id=eq." + other.schoolId, {},
                                other.accessToken, "application/json", 10);
    QCOMPARE(read.status, 200);

    lock.reset();
    int stored = 0;
    for (const RawAnswer& a : uploads.answers()) {
        QVERIFY2(a.status == 200 || a.status == 429, a.head.constData());
        stored += a.status == 200;
    }
    QVERIFY(stored >= 6);
}

// Rows of a megabyte each: a HEAD request over all of them builds no body and an object request stops at
// the second, though the whole answer would pass the bound; a plain read past the bound is refused.
void TestRequestShares::headAndObjectReadsStopEarly()
{
    const TestOwner owner = m_b.createOwner();
    const std::string notes(1 << 20, 'n');
    for (int batch = 0; batch < 2; ++batch) {
        Json rows = Json::array();
        for (int i = 0; i < 14; ++i)
            rows.push_back({{"school_id", str(owner.schoolId)}, {"name", std::to_string(batch * 14 + i)},
                            {"notes", notes}});
        QCOMPARE(m_b.request("POST", "/rest/v1/teachers", rows, owner.accessToken).status, 201);
    }
    // Six copies of the notes a row: 6 MB a row, 168 MB in all.
    const QString read = "/rest/v1/teachers?school_id=eq." + owner.schoolId +
                         "&select=name,a:notes,b:notes,c:notes,d:notes,e:notes,f:notes";

    const TestResponse head = m_b.request("HEAD", read, nullptr, owner.accessToken);
    QCOMPARE(head.status, 200);
    QCOMPARE(head.header("Content-Range"), QByteArray("0-27/*"));
    QVERIFY(head.raw.isEmpty());
    const TestResponse counted =
        m_b.request("HEAD", read, nullptr, owner.accessToken, {{"Prefer", "count=exact"}});
    QCOMPARE(counted.header("Content-Range"), QByteArray("0-27/28"));

    const TestResponse object = m_b.request("GET", read, nullptr, owner.accessToken, kSingleObject);
    QCOMPARE(object.status, 406);
    QCOMPARE(object.body["code"], Json("PGRST116"));
    const TestResponse one = m_b.request("GET", read + "&name=eq.3", nullptr, owner.accessToken, kSingleObject);
    QCOMPARE(one.status, 200);
    QCOMPARE(one.body["name"], Json("3"));

    // Eight rows, 48 MB: more than any read of the application.
    const TestResponse page = m_b.request("GET", read + "&limit=8", nullptr, owner.accessToken);
    QCOMPARE(page.status, 413);
    QCOMPARE(page.body["code"], Json("PGRST128"));
}

// A saved copy holds a version's rows; one far larger than any school's is refused (the database's check,
// so that no client stores one), one of a large school's size is kept.
void TestRequestShares::snapshotsAreBounded()
{
    const TestOwner owner = m_b.createOwner();
    const auto snapshot = [&](size_t rows) {
        Json data = Json::array();
        const Json slot = {{"id", "6f1c1c3e-0000-4000-8000-000000000000"}, {"school_id", str(owner.schoolId)},
                           {"lesson_id", "6f1c1c3e-0000-4000-8000-000000000001"}, {"day_index", 0},
                           {"period_index", 0}, {"assigned_room_id", nullptr}, {"schedule_version", 1},
                           {"is_locked", false}, {"created_at", "2026-01-01T00:00:00+00:00"}};
        for (size_t i = 0; i < rows; ++i)
            data.push_back(slot);
        return m_b.request("POST", "/rest/v1/schedule_snapshots",
                           {{"school_id", str(owner.schoolId)}, {"name", "نسخة"}, {"schedule_version", 1},
                            {"snapshot_data", data}, {"is_backup", false}, {"metadata", Json::object()}},
                           owner.accessToken);
    };
    // About 270 bytes a row: 12,000 rows are 3 MB, 48,000 rows 13 MB.
    QCOMPARE(snapshot(12000).status, 201);
    const TestResponse tooLarge = snapshot(48000);
    QCOMPARE(tooLarge.status, 400);
    QCOMPARE(tooLarge.body["code"], Json("23514"));
}

TAVRO_TEST_GUILESS_MAIN(TestRequestShares)
#include "test_request_shares.moc"
