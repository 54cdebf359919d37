// What stored files may take on a tavro-backend of this test's own, with small bounds: the files of all
// accounts signed up from one client address share one bound, all files together another, whose last
// quarter only addresses holding at most a school's quota reach; each file counts its disk blocks and an
// account holds a bounded number of files; an upload past a bound is refused with 413 and nothing is stored;
// pictures no row refers to make room only once a day old (or replaced at their place), and only when that
// makes enough.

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
#include "test_sql.h"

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
    QByteArray email;
};

QByteArray picture(int size)
{
    QByteArray p("\x89PNG\r\n\x1a\n");
    p += QByteArray(size - p.size(), 'p');
    return p;
}

constexpr int kBlock = 4096;  // what a stored file counts for, in whole blocks

QString blocks(int n)
{
    return QString::number(qint64(n) * kBlock);
}

// Accounts signed up from given addresses, each with a school of its own, and their uploads of pictures.
class Owners {
public:
    explicit Owners(const StorageServer& server) : m_server(server) {}

    Owner make(const char* source)
    {
        const QByteArray email = "owner" + QByteArray::number(++m_made) + "@example.test";
        const Answer s = m_server.call(source, "POST", "/auth/v1/signup",
                                       R"({"email":")" + email + R"(","password":"secret-1"})");
        const QByteArray token = QByteArray::fromStdString(s.body.value("access_token", ""));
        const std::string user = s.body.contains("user") ? s.body["user"].value("id", "") : "";
        const Answer school = m_server.call(source, "POST", "/rest/v1/schools",
                                            QByteArray::fromStdString(Json{{"name", "s"}, {"owner_id", user}}.dump()),
                                            token);
        const QByteArray id = school.status == 201 ? QByteArray::fromStdString(school.body.at(0).value("id", ""))
                                                   : QByteArray();
        return Owner{source, token, id, email};
    }

    // The same account signed in on another machine, at `source`.
    Owner signIn(const Owner& o, const char* source) const
    {
        const Answer s = m_server.call(source, "POST", "/auth/v1/token?grant_type=password",
                                       R"({"email":")" + o.email + R"(","password":"secret-1"})");
        return Owner{source, QByteArray::fromStdString(s.body.value("access_token", "")), o.school, o.email};
    }

    // A file of `size` bytes at `path` that no row refers to (a logo uploaded, its settings not saved yet).
    Answer uploadUnsaved(const Owner& o, const QByteArray& path, int size) const
    {
        return m_server.call(o.source, "POST", "/storage/v1/object/school-assets/" + path, picture(size), o.token,
                             "image/png");
    }

    // A new file of `size` bytes under the owner's school; its path in `path` when given. A subject of the
    // school shows it (its row written first): only pictures in use count, those no row refers to are
    // freed for a new one.
    Answer upload(const Owner& o, int size, QByteArray* path = nullptr)
    {
        const QByteArray at = "schools/" + o.school + "/p" + QByteArray::number(++m_named) + ".png";
        if (path)
            *path = at;
        const Json subject = {{"school_id", o.school.toStdString()},
                              {"name", "p" + std::to_string(m_named)},
                              {"image_url", "http://127.0.0.1/storage/v1/object/public/school-assets/" + at.toStdString()}};
        const Answer shown = m_server.call(o.source, "POST", "/rest/v1/subjects", QByteArray::fromStdString(subject.dump()),
                                           o.token);
        if (shown.status != 201)
            return shown;
        return m_server.call(o.source, "POST", "/storage/v1/object/school-assets/" + at, picture(size), o.token,
                             "image/png");
    }

private:
    const StorageServer& m_server;
    int m_made = 0;
    int m_named = 0;
};

// An upload refused with 413 for `code`, naming the room left, and nothing of it stored.
void refusedAndNotStored(const StorageServer& server, const Answer& a, const char* code, qint64 room,
                         const QByteArray& path)
{
    QVERIFY2(a.status == 413, qPrintable(QString::number(a.status) + " " + a.raw));
    QVERIFY2(a.body.value("code", "") == code, a.raw.constData());
    QCOMPARE(a.body.value("room", -1ll), room);
    for (const char* field : {"message", "details", "hint"})
        QVERIFY2(!a.body.value(field, "").empty(), field);
    QCOMPARE(server.call("127.0.0.1", "GET", "/storage/v1/object/public/school-assets/" + path).status, 404);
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

    // In disk blocks of 4,096 bytes (what a file counts for, whole blocks): a school's files may take 10
    // blocks, the accounts of one address 25, all files 40, the last 10 of them only for addresses holding at
    // most 10.
    void filesStayWithinTheAddressAndServerBounds()
    {
        StorageServer server(m_binary, {"--storage-quota", blocks(10), "--storage-per-address", blocks(25),
                                        "--storage-total", blocks(40)});
        QVERIFY2(server.waitReady(), server.output().constData());
        Owners owners(server);
        const auto upload = [&](const Owner& o, int blockCount, QByteArray* path = nullptr) {
            return owners.upload(o, blockCount * kBlock - 100, path);  // a file short of its last block's end
        };
        const auto refused = [&](const Answer& a, const char* code, qint64 roomBlocks, const QByteArray& path) {
            refusedAndNotStored(server, a, code, roomBlocks * kBlock, path);
        };

        // Three schools of one address: the third upload passes the address's bound; what is left still fits.
        const Owner x1 = owners.make("127.0.0.11"), x2 = owners.make("127.0.0.11"), x3 = owners.make("127.0.0.11");
        QVERIFY(!x1.school.isEmpty() && !x2.school.isEmpty() && !x3.school.isEmpty());
        QCOMPARE(upload(x1, 9).status, 200);
        QCOMPARE(upload(x2, 9).status, 200);
        QByteArray path;
        refused(upload(x3, 9, &path), "storage_address_quota_exceeded", 7, path);
        QCOMPARE(upload(x3, 7).status, 200);

        // Another address, its own bound: 25 of the server's 40 are taken.
        const Owner y1 = owners.make("127.0.0.12"), y2 = owners.make("127.0.0.12"), y3 = owners.make("127.0.0.12");
        QCOMPARE(upload(y1, 9).status, 200);
        QCOMPARE(upload(y2, 2).status, 200);
        // 36 taken: an address holding more than a school's quota (11) no longer reaches the last quarter.
        refused(upload(y3, 1, &path), "storage_full", 0, path);
        // An address holding nothing still does, up to the server's bound.
        const Owner z = owners.make("127.0.0.13");
        QCOMPARE(upload(z, 3).status, 200);
        refused(upload(z, 2, &path), "storage_full", 1, path);
        QCOMPARE(upload(z, 1).status, 200);
        refused(upload(x1, 1, &path), "storage_full", 0, path);
    }

    // A file counts the disk blocks it takes, at least one, and an account holds at most as many files as
    // the server lets it (here 3): many small files cost the quota what they cost the disk, and a file
    // past the number is refused while a file replaced in place still goes.
    void smallFilesCountTheirBlocksAndTheirNumber()
    {
        StorageServer server(m_binary, {"--storage-quota", blocks(5), "--storage-files", "3"});
        QVERIFY2(server.waitReady(), server.output().constData());
        Owners owners(server);
        const Owner o = owners.make("127.0.0.21");
        QByteArray first, path;
        QCOMPARE(owners.upload(o, 20, &first).status, 200);
        QCOMPARE(owners.upload(o, 20).status, 200);
        // Two files of 20 bytes take two blocks of the five: a file of four blocks has no room.
        refusedAndNotStored(server, owners.upload(o, 3 * kBlock + 1, &path), "storage_quota_exceeded", 3 * kBlock,
                            path);
        QCOMPARE(owners.upload(o, 20).status, 200);
        // The fourth file: the account holds its three, though the quota has a block left.
        const Answer fourth = owners.upload(o, 20, &path);
        refusedAndNotStored(server, fourth, "storage_files_exceeded", 0, path);
        QCOMPARE(fourth.body.value("quota", 0ll), 3ll);
        // Replacing a file adds none, and counts its own blocks instead of the old one's.
        const Answer replaced = server.call(o.source, "PUT", "/storage/v1/object/school-assets/" + first,
                                            picture(2 * kBlock), o.token, "image/png");
        QVERIFY2(replaced.status == 200, replaced.raw.constData());
        refusedAndNotStored(server, owners.upload(o, 20, &path), "storage_files_exceeded", 0, path);
    }

    // A logo uploaded on one machine waits for the save of the school's settings, which writes its address
    // into the school's row: another machine of the school uploading pictures to the quota meanwhile frees
    // nothing of it (the newest picture at its place is freed for room only once it is a day old), and the
    // save shows the logo.
    void aLogoNotYetSavedStaysForItsSave()
    {
        StorageServer server(m_binary, {"--storage-quota", blocks(10)});
        QVERIFY2(server.waitReady(), server.output().constData());
        Owners owners(server);
        const Owner here = owners.make("127.0.0.31");
        const Owner there = owners.signIn(here, "127.0.0.32");
        QVERIFY(!here.school.isEmpty() && !there.token.isEmpty());
        const QByteArray logo = "schools/" + here.school + "/school_logo_1.png";
        QCOMPARE(owners.uploadUnsaved(here, logo, 2 * kBlock - 100).status, 200);

        int stored = 0;
        Answer last;
        while ((last = owners.upload(there, kBlock - 100)).status == 200 && stored < 20)
            ++stored;
        QCOMPARE(stored, 8);
        QCOMPARE(last.status, 413);
        QCOMPARE(last.body.value("code", ""), "storage_quota_exceeded");

        const Json saved = {{"logo_url", "http://127.0.0.1/storage/v1/object/public/school-assets/" + logo.toStdString()}};
        QCOMPARE(server.call(here.source, "PATCH", "/rest/v1/schools?id=eq." + here.school,
                             QByteArray::fromStdString(saved.dump()), here.token)
                     .status,
                 200);
        const Answer shown = server.call("127.0.0.33", "GET", "/storage/v1/object/public/school-assets/" + logo);
        QCOMPARE(shown.status, 200);
        QCOMPARE(shown.raw, picture(2 * kBlock - 100));
    }

    // Pictures no row has referred to for a day make room for an upload only when freeing them makes enough:
    // an upload refused anyway frees none of them, and one that then fits frees the oldest, as many as it
    // needs.
    void onlyAnUploadThatThenFitsFreesPictures()
    {
        StorageServer server(m_binary, {"--storage-quota", blocks(10)});
        QVERIFY2(server.waitReady(), server.output().constData());
        Owners owners(server);
        const Owner o = owners.make("127.0.0.41");
        QVERIFY(!o.school.isEmpty());
        QByteArrayList unused;
        for (int i = 1; i <= 3; ++i) {
            unused << "schools/" + o.school + "/old_logo_" + QByteArray::number(i) + ".png";
            QCOMPARE(owners.uploadUnsaved(o, unused.last(), 2 * kBlock - 100).status, 200);
        }
        QCOMPARE(owners.upload(o, 4 * kBlock - 100).status, 200);  // the quota is full
        const TestSql sql(server.dataDir());
        for (int i = 0; i < 3; ++i)
            QVERIFY(sql.exec("update storage.objects set updated_at = now() - make_interval(hours => $2::int) "
                             "where name = $1",
                             {QString::fromUtf8(unused[i]), QString::number(27 - i)})
                        .ok());
        const auto stored = [&] {
            return sql.value("select string_agg(name, ',' order by name) from storage.objects");
        };
        const QString before = stored();

        // Seven blocks: the six of the unused pictures would not make room.
        QByteArray path;
        refusedAndNotStored(server, owners.upload(o, 7 * kBlock - 100, &path), "storage_quota_exceeded", 0, path);
        QCOMPARE(stored(), before);

        // Three blocks: the two oldest make room, the third stays.
        QCOMPARE(owners.upload(o, 3 * kBlock - 100, &path).status, 200);
        const QString after = stored();
        QVERIFY2(!after.contains(QString::fromUtf8(unused[0])) && !after.contains(QString::fromUtf8(unused[1])) &&
                     after.contains(QString::fromUtf8(unused[2])) && after.contains(QString::fromUtf8(path)),
                 qPrintable(after));
    }

private:
    QString m_binary;
};

TAVRO_TEST_GUILESS_MAIN(TestStorageBounds)
#include "test_storage_bounds.moc"
