// What stored files may take on a tavro-backend of this test's own, with small bounds: the files of all
// accounts signed up from one client address share one bound, all files together another, whose last
// quarter only addresses holding at most a school's quota reach; an upload past either is refused with
// 413 and nothing is stored.

#include "test_backend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include "server_with_flags.h"
#include "test_main.h"

#include <cerrno>
#include <cstring>

namespace test_storage_bounds {

struct Answer {
    int status = 0;  // 0: no answer
    Json body;
    QByteArray raw;
};

// `tavro-backend serve` of this test's own, its answers read as documents.
class StorageServer : public ServerWithFlags {
public:
    StorageServer(const QString& binary, const QStringList& extra) : ServerWithFlags(binary, extra, "storage-bounds") {}

    // One request from `source` (an address of 127.0.0.0/8: a machine of its own) with the project's key
    // and, given one, a signed-in token.
    Answer call(const char* source, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                const QByteArray& token = {}, const QByteArray& type = "application/json") const
    {
        const QByteArray headers = (token.isEmpty() ? QByteArray() : "Authorization: Bearer " + token + "\r\n") +
                                   "Prefer: return=representation\r\n";
        const ServerAnswer got = ServerWithFlags::call(source, method, path, body, headers, type);
        Answer a{got.status, Json(), got.body};
        if (got.status)
            a.body = Json::parse(got.body.toStdString(), nullptr, false);
        return a;
    }
};

// An account signed up from `source`, with a school of its own.
struct Owner {
    const char* source;
    QByteArray token;
    QByteArray school;
};

QByteArray picture(int size)
{
    QByteArray p("\x89PNG\r\n\x1a\n");
    p += QByteArray(size - p.size(), 'p');
    return p;
}

}  // namespace test_storage_bounds

using namespace test_storage_bounds;

class TestStorageBounds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_binary = TestBackend::fromEnv().value("TAVRO_BACKEND_BIN");
        QVERIFY(QFile::exists(m_binary));
    }

    // A school's files may take 10,000 bytes, the accounts of one address 25,000, all files 40,000, the
    // last 10,000 of them only for addresses holding at most 10,000.
    void filesStayWithinTheAddressAndServerBounds()
    {
        StorageServer server(m_binary, {"--storage-quota", "10000", "--storage-per-address", "25000",
                                        "--storage-total", "40000"});
        QVERIFY2(server.waitReady(), server.output().constData());
        int made = 0;
        const auto owner = [&](const char* source) {
            const QByteArray email = "owner" + QByteArray::number(++made) + "@example.test";
            const Answer s = server.call(source, "POST", "/auth/v1/signup",
                                         R"({"email":")" + email + R"(","password":"secret-1"})");
            const QByteArray token = QByteArray::fromStdString(s.body.value("access_token", ""));
            const std::string user = s.body.contains("user") ? s.body["user"].value("id", "") : "";
            const Answer school = server.call(source, "POST", "/rest/v1/schools",
                                              QByteArray::fromStdString(Json{{"name", "s"}, {"owner_id", user}}.dump()),
                                              token);
            const QByteArray id = school.status == 201 ? QByteArray::fromStdString(school.body.at(0).value("id", ""))
                                                       : QByteArray();
            return Owner{source, token, id};
        };
        int named = 0;
        const auto upload = [&](const Owner& o, int size, QByteArray* path = nullptr) {
            const QByteArray at = "schools/" + o.school + "/p" + QByteArray::number(++named) + ".png";
            if (path)
                *path = at;
            return server.call(o.source, "POST", "/storage/v1/object/school-assets/" + at, picture(size), o.token,
                               "image/png");
        };
        const auto refused = [&](const Answer& a, const char* code, qint64 room, const QByteArray& path) {
            QVERIFY2(a.status == 413, qPrintable(QString::number(a.status) + " " + a.raw));
            QCOMPARE(a.body.value("code", ""), code);
            QCOMPARE(a.body.value("room", -1ll), room);
            for (const char* field : {"message", "details", "hint"})
                QVERIFY2(!a.body.value(field, "").empty(), field);
            // Nothing of it is stored.
            QCOMPARE(server.call("127.0.0.1", "GET", "/storage/v1/object/public/school-assets/" + path).status, 404);
        };

        // Three schools of one address: the third upload passes the address's bound; what is left still fits.
        const Owner x1 = owner("127.0.0.11"), x2 = owner("127.0.0.11"), x3 = owner("127.0.0.11");
        QVERIFY(!x1.school.isEmpty() && !x2.school.isEmpty() && !x3.school.isEmpty());
        QCOMPARE(upload(x1, 9000).status, 200);
        QCOMPARE(upload(x2, 9000).status, 200);
        QByteArray path;
        refused(upload(x3, 9000, &path), "storage_address_quota_exceeded", 7000, path);
        QCOMPARE(upload(x3, 7000).status, 200);

        // Another address, its own bound: 25,000 of the server's 40,000 are taken.
        const Owner y1 = owner("127.0.0.12"), y2 = owner("127.0.0.12"), y3 = owner("127.0.0.12");
        QCOMPARE(upload(y1, 9000).status, 200);
        QCOMPARE(upload(y2, 2000).status, 200);
        // 36,000 taken: an address holding more than a school's quota (11,000) no longer reaches the last
        // quarter.
        refused(upload(y3, 1000, &path), "storage_full", 0, path);
        // An address holding nothing still does, up to the server's bound.
        const Owner z = owner("127.0.0.13");
        QCOMPARE(upload(z, 3000).status, 200);
        refused(upload(z, 2000, &path), "storage_full", 1000, path);
        QCOMPARE(upload(z, 1000).status, 200);
        refused(upload(x1, 100, &path), "storage_full", 0, path);
    }

private:
    QString m_binary;
};

TAVRO_TEST_GUILESS_MAIN(TestStorageBounds)
#include "test_storage_bounds.moc"
