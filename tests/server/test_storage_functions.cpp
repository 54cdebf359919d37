// /storage/v1 and /functions/v1 against the shared tavro-backend: who may write which object path, public
// reads, path traversal, and the two server-side functions' ownership checks and work.

#include "rest_fixture.h"
#include "test_sql.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <QScopeGuard>
#include <QThread>
#include <QTcpSocket>
#include <QUrl>
#include "loopback_socket.h"
#include "test_main.h"

#include <future>
#include <vector>

namespace {

const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

// One upload on a connection of its own (plain sockets: usable from any thread): `framing` is the body's
// header ("Content-Length: N" or "Transfer-Encoding: chunked"), `body` what is sent after the head.
QByteArray rawUpload(const TestBackend& b, const QString& token, const QString& path, const QByteArray& framing,
                     const QByteArray& body, const QByteArray& method = "POST")
{
    const QByteArray request = method + " /storage/v1/object/school-assets/" + path.toUtf8() +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + b.anonKey().toUtf8() +
                               "\r\nAuthorization: Bearer " + token.toUtf8() + "\r\nContent-Type: image/png\r\n" +
                               framing + "\r\nConnection: close\r\n\r\n" + body;
    const auto got = exchangeLoopback(QUrl(b.url()).port(), request.toStdString(), {.timeoutMs = 20000});
    return got ? QByteArray::fromStdString(*got) : QByteArray();
}

int uploadStatus(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

Json uploadAnswerBody(const QByteArray& answer)
{
    return Json::parse(answer.mid(answer.indexOf("\r\n\r\n") + 4).toStdString(), nullptr, false);
}

}  // namespace

class TestStorageFunctions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ownerUploadsAndAnyoneReads();
    void secondUploadNeedsUpsert();
    void onlyPicturesAreStored_data();
    void onlyPicturesAreStored();
    void earlierFilesOfOtherTypesAreNotServedAsTheirType();
    void writesOutsideOwnPrefixAreRefused_data();
    void writesOutsideOwnPrefixAreRefused();
    void operatorWritesCataloguePictures();
    void uploadsStayWithinTheSchoolsQuota();
    void picturesNoRowRefersToMakeRoom();
    void notifyChecksSchoolAndTeachers();
    void onlyTheLastCallsOfASchoolAreKept();
    void adminAccountsAreManagedForOwnSchoolOnly();
    void adminAccountLifecycle();
    void adminDisplayNameIsBounded();

private:
    TestResponse upload(const QString& path, const QByteArray& data, const QString& token, bool upsert = false) const
    {
        TestHeaders h;
        if (upsert)
            h.append(qMakePair(QByteArray("x-upsert"), QByteArray("true")));
        return m_b.requestRaw("POST", "/storage/v1/object/school-assets/" + path, data, "image/png", token, h);
    }
    TestResponse manage(const Json& body, const QString& token) const
    {
        return m_b.request("POST", "/functions/v1/manage-school-app-admin", body, token);
    }

    TestBackend m_b;
    TestOwner m_first;
    TestOwner m_second;
};

void TestStorageFunctions::initTestCase()
{
    m_b = TestBackend::fromEnv();
    m_first = m_b.createOwner();
    m_second = m_b.createOwner();
}

void TestStorageFunctions::ownerUploadsAndAnyoneReads()
{
    const QString path = "schools/" + m_first.schoolId + "/logo.png";
    const TestResponse up = upload(path, kPng, m_first.accessToken);
    QCOMPARE(up.status, 200);
    QCOMPARE(up.body["Key"].get<std::string>(), "school-assets/" + str(path));

    // Public: no key, no token needed.
    const TestResponse read = m_b.requestRaw("GET", "/storage/v1/object/public/school-assets/" + path, {}, {}, {},
                                            {{"apikey", ""}, {"Authorization", ""}});
    QCOMPARE(read.status, 200);
    QCOMPARE(read.raw, kPng);
    QCOMPARE(read.header("Content-Type"), QByteArray("image/png"));
    QCOMPARE(m_b.request("GET", "/storage/v1/object/public/school-assets/schools/none.png").status, 404);
}

void TestStorageFunctions::secondUploadNeedsUpsert()
{
    const QString path = "subjects/" + m_first.schoolId + "/math.png";
    QCOMPARE(upload(path, kPng, m_first.accessToken).status, 200);
    const TestResponse again = upload(path, kPng + "other", m_first.accessToken);
    QCOMPARE(again.status, 409);
    QCOMPARE(upload(path, kPng + "replaced", m_first.accessToken, true).status, 200);
    QCOMPARE(m_b.request("GET", "/storage/v1/object/public/school-assets/" + path).raw, kPng + "replaced");
    QCOMPARE(m_b.requestRaw("PUT", "/storage/v1/object/school-assets/" + path, kPng + "put", "image/png",
                            m_first.accessToken)
                 .status,
             200);
}

// Pictures are told by their first bytes, not by the type their upload declares: a picture is stored and
// served as what it is, and bytes that are no picture (a page, random bytes) are refused whatever they
// claim, as is a declared type other than a picture's.
void TestStorageFunctions::onlyPicturesAreStored_data()
{
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a464946");
    const QByteArray webp = QByteArray("RIFF\x24\x00\x00\x00WEBPVP8 ", 16);
    const QByteArray gif = "GIF89a\x01\x00\x01\x00";
    const QByteArray page = "<html><script>alert(document.cookie)</script></html>";
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("served");  // empty: refused
    QTest::addRow("png") << QByteArray("image/png") << kPng << QByteArray("image/png");
    QTest::addRow("jpeg") << QByteArray("image/jpeg") << jpeg << QByteArray("image/jpeg");
    QTest::addRow("webp") << QByteArray("image/webp") << webp << QByteArray("image/webp");
    QTest::addRow("gif") << QByteArray("image/gif") << gif << QByteArray("image/gif");
    QTest::addRow("case and parameters") << QByteArray("Image/PNG; q=1") << kPng << QByteArray("image/png");
    QTest::addRow("a jpeg declared png") << QByteArray("image/png") << jpeg << QByteArray("image/jpeg");
    QTest::addRow("a page declared png") << QByteArray("image/png") << page << QByteArray();
    QTest::addRow("random bytes declared png") << QByteArray("image/png") << random << QByteArray();
    QTest::addRow("a png signature cut short") << QByteArray("image/png") << kPng.left(7) << QByteArray();
    QTest::addRow("html") << QByteArray("text/html") << page << QByteArray();
    QTest::addRow("svg") << QByteArray("image/svg+xml") << page << QByteArray();
    QTest::addRow("html with an image parameter") << QByteArray("text/html; x=image/png") << page << QByteArray();
    QTest::addRow("a png declared as any bytes") << QByteArray("application/octet-stream") << kPng << QByteArray();
    QTest::addRow("no type") << QByteArray() << kPng << QByteArray();
}

void TestStorageFunctions::onlyPicturesAreStored()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, served);
    const QString path = "schools/" + m_first.schoolId + "/typed-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const TestResponse up =
        m_b.requestRaw("POST", "/storage/v1/object/school-assets/" + path, bytes, contentType, m_first.accessToken);
    const TestResponse read = m_b.requestRaw("GET", "/storage/v1/object/public/school-assets/" + path, {}, {}, {},
                                            {{"apikey", ""}, {"Authorization", ""}});
    if (served.isEmpty()) {
        QCOMPARE(up.status, 415);
        QCOMPARE(up.body["error"].get<std::string>(), std::string("invalid_mime_type"));
        QCOMPARE(read.status, 404);
        return;
    }
    QCOMPARE(up.status, 200);
    QCOMPARE(read.status, 200);
    QCOMPARE(read.raw, bytes);
    QCOMPARE(read.header("Content-Type"), served);
    QCOMPARE(read.header("X-Content-Type-Options"), QByteArray("nosniff"));
}

void TestStorageFunctions::earlierFilesOfOtherTypesAreNotServedAsTheirType()
{
    // A file stored before only pictures were accepted.
    const QString path = "schools/" + m_first.schoolId + "/old-page.html";
    QVERIFY(QDir().mkpath(m_b.dataDir() + "/storage/school-assets/schools/" + m_first.schoolId));
    QFile file(m_b.dataDir() + "/storage/school-assets/" + path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html></html>");
    file.close();
    TestSql sql(m_b);
    QVERIFY(sql.exec("insert into storage.objects (bucket_id, name, metadata) values ('school-assets', $1, "
                     "'{\"mimetype\": \"text/html\"}')",
                     {path})
                .ok());
    const TestResponse read = m_b.request("GET", "/storage/v1/object/public/school-assets/" + path);
    QCOMPARE(read.status, 200);
    QCOMPARE(read.header("Content-Type"), QByteArray("application/octet-stream"));
    QCOMPARE(read.header("X-Content-Type-Options"), QByteArray("nosniff"));
}

void TestStorageFunctions::writesOutsideOwnPrefixAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<int>("status");
    QTest::addRow("another school") << "schools/{theirs}/logo.png" << false << 403;
    QTest::addRow("another school's subjects") << "subjects/{theirs}/a.png" << false << 403;
    QTest::addRow("outside the two folders") << "other/{mine}/a.png" << false << 403;
    QTest::addRow("catalogue folder") << "subjects/catalogue/a.png" << false << 403;
    QTest::addRow("dot-dot into another school") << "schools/{mine}/../{theirs}/logo.png" << false << 400;
    QTest::addRow("encoded dot-dot") << "schools/{mine}/%2e%2e/{theirs}/logo.png" << false << 400;
    QTest::addRow("dot segment") << "schools/{mine}/./logo.png" << false << 400;
    QTest::addRow("empty segment") << "schools/{mine}//logo.png" << false << 400;
    QTest::addRow("backslash") << "schools/{mine}/..%5c{theirs}%5clogo.png" << false << 400;
    QTest::addRow("anonymous") << "schools/{mine}/anon.png" << true << 403;
}

void TestStorageFunctions::writesOutsideOwnPrefixAreRefused()
{
    QFETCH(QString, path);
    QFETCH(bool, anonymous);
    QFETCH(int, status);
    const QString concrete = QString(path).replace("{mine}", m_first.schoolId).replace("{theirs}", m_second.schoolId);
    // Sent as written: a client library would tidy "../" away before the server could refuse it.
    const QByteArray token = (anonymous ? m_b.anonKey() : m_first.accessToken).toUtf8();
    QTcpSocket socket;
    socket.connectToHost(QUrl(m_b.url()).host(), QUrl(m_b.url()).port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("POST /storage/v1/object/school-assets/" + concrete.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "apikey: " + m_b.anonKey().toUtf8() + "\r\nAuthorization: Bearer " + token +
                 "\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(kPng.size()) +
                 "\r\nConnection: close\r\n\r\n" + kPng);
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.constData());
    QVERIFY(answer.contains("\"message\""));
    QCOMPARE(m_b.request("GET", "/storage/v1/object/public/school-assets/schools/" + m_second.schoolId + "/logo.png").status,
             404);
}

// The operator's catalogue pictures go under the operator's own school; being the operator opens no other
// school's folder, nor one of no school.
void TestStorageFunctions::operatorWritesCataloguePictures()
{
    const TestOwner op = m_b.createOwner();
    const QString token = m_b.makeOperator(op);
    QCOMPARE(upload("subjects/" + op.schoolId + "/catalogue/physics.png", kPng, token).status, 200);
    QCOMPARE(upload("subjects/" + op.schoolId + "/catalogue/physics.png", kPng, token, true).status, 200);
    const QString theirs = "subjects/" + m_first.schoolId + "/s1/subject_1.png";
    QCOMPARE(upload(theirs, kPng, m_first.accessToken).status, 200);
    QCOMPARE(upload(theirs, kPng + "other", token, true).status, 403);
    QCOMPARE(m_b.request("GET", "/storage/v1/object/public/school-assets/" + theirs).raw, kPng);
    QCOMPARE(upload("subjects/catalogue/physics.png", kPng, token).status, 403);
    QCOMPARE(upload("schools/" + m_first.schoolId + "/x.png", kPng, token).status, 403);
}

// A school's files take at most the server's quota (100 MB by default, each file counting the 4,096-byte
// disk blocks it takes; here a row of the test's own takes all but three blocks of it). The upload that
// would pass it is refused with 413 and a JSON message: before its body is read when its length says so, as
// soon as what the server reads passes it when it has none (chunks, which nginx takes whole first), and when
// uploads sent at once would pass it together. A file that replaces another counts what it adds.
void TestStorageFunctions::uploadsStayWithinTheSchoolsQuota()
{
    const TestOwner o = m_b.createOwner();
    const qint64 quota = 100ll << 20;
    const QString folder = "schools/" + o.schoolId + "/";
    // Every picture here is in use (a row refers to it, before it is stored): only pictures no row refers to
    // are freed for a new one.
    const QString pictures = m_b.url() + "/storage/v1/object/public/school-assets/" + folder;
    QVERIFY(TestSql(m_b).exec("update public.schools set logo_url = $1 where id = $2::uuid",
                              {pictures + "filler.png", o.schoolId}).ok());
    Json subjects = Json::array();
    for (const QString& name : {"at-once-0", "at-once-1", "at-once-2", "at-once-3", "at-once-4", "one-more"})
        subjects.push_back({{"school_id", str(o.schoolId)}, {"name", str(name)}, {"image_url", str(pictures + name + ".png")}});
    insertRows(m_b, o, "subjects", subjects);
    QVERIFY(TestSql(m_b)
                .exec("insert into storage.objects (bucket_id, name, owner, metadata) values ('school-assets', $1, "
                      "$2::uuid, jsonb_build_object('mimetype', 'image/png', 'size', $3::bigint))",
                      {folder + "filler.png", o.userId, QString::number(quota - 3 * 4096)})
                .ok());
    const auto overQuota = [](const QByteArray& answer, qint64 room) {
        QCOMPARE(uploadStatus(answer), 413);
        const Json body = uploadAnswerBody(answer);
        QCOMPARE(body.value("code", ""), "storage_quota_exceeded");
        for (const char* field : {"message", "details", "hint"})
            QVERIFY2(!body.value(field, "").empty(), field);
        QCOMPARE(body.value("room", -1ll), room);
    };

    // A length past the room is answered at once: the body is never sent.
    overQuota(rawUpload(m_b, o.accessToken, folder + "large.png", "Content-Length: 12289", {}), 3 * 4096);
    // Chunks: the reading stops as soon as they pass the room.
    const QByteArray chunk = "1f40\r\n" + QByteArray(8000, 'c') + "\r\n";
    overQuota(rawUpload(m_b, o.accessToken, folder + "chunked.png", "Transfer-Encoding: chunked",
                        chunk + chunk + "0\r\n\r\n"),
              3 * 4096);

    // Five uploads of 1,000 bytes (a block each) at once: each fits alone, three of them together.
    std::vector<std::future<QByteArray>> uploads;
    for (int i = 0; i < 5; ++i)
        uploads.push_back(std::async(std::launch::async, [&, i] {
            return rawUpload(m_b, o.accessToken, folder + QString("at-once-%1.png").arg(i), "Content-Length: 1000",
                             kPng + QByteArray(1000 - kPng.size(), 'p'));
        }));
    int stored = 0;
    for (auto& u : uploads) {
        const QByteArray answer = u.get();
        if (uploadStatus(answer) == 200)
            ++stored;
        else
            overQuota(answer, 0);
    }
    QCOMPARE(stored, 3);
    QCOMPARE(uploadStatus(rawUpload(m_b, o.accessToken, folder + "one-more.png", "Content-Length: 1", "p")), 413);

    // Replacing the large file with a small one frees what it took.
    QCOMPARE(uploadStatus(rawUpload(m_b, o.accessToken, folder + "filler.png", "Content-Length: 4000",
                                kPng + QByteArray(4000 - kPng.size(), 'p'), "PUT")),
             200);
    QCOMPARE(uploadStatus(rawUpload(m_b, o.accessToken, folder + "one-more.png",
                                "Content-Length: " + QByteArray::number(kPng.size()), kPng)),
             200);
}

// Thirty changes of a school's logo, a photo of 4 MB each (120 MB, past the school's 100 MB), saved one
// after another as the application makes them: a new object each time, its address then saved in the
// school's row. Every one is stored: the logos replaced at their place are freed for the new ones, though
// written within the day, and a stranger's subjects naming them keep none of them. What the school's rows
// and the catalogue show stays: the state logo, a subject's picture (its address escaped, as a browser may
// write it), a catalogue picture filed under the school. Then a logo uploaded and not yet saved waits for its
// save while the school's other machine fills the quota with subjects' pictures.
void TestStorageFunctions::picturesNoRowRefersToMakeRoom()
{
    const TestOwner o = m_b.createOwner(), stranger = m_b.createOwner();
    const QString pictures = m_b.url() + "/storage/v1/object/public/school-assets/";
    const QByteArray photo = kPng + QByteArray((4 << 20) - kPng.size(), 'p');
    // Sent as the application sends it: a busy answer (the suite's other tests share the server) is waited
    // out and sent again; any other answer is what the upload got, its head kept for the failure's text.
    QByteArray lastHead;
    const auto upload = [&](const QString& path) {
        const QDeadlineTimer deadline(60000);
        for (;;) {
            const QByteArray answer =
                rawUpload(m_b, o.accessToken, path, "Content-Length: " + QByteArray::number(photo.size()), photo);
            lastHead = answer.left(answer.indexOf("\r\n\r\n") + 1).left(400);
            const int status = uploadStatus(answer);
            const QByteArray headers = answer.left(answer.indexOf("\r\n\r\n"));
            const int at = headers.toLower().indexOf("\r\nretry-after: ");
            const QByteArray retryAfter = at < 0 ? QByteArray() : headers.mid(at + 15).split('\r').value(0).trimmed();
            if (status != 503 && status != 429)
                return status;
            const qint64 wait = qBound(qint64(100), retryAfter.toLongLong() * 1000, qint64(5000));
            if (deadline.remainingTime() < wait)
                return status;
            QThread::msleep(static_cast<unsigned long>(wait));
        }
    };
    const QString stateLogo = "schools/" + o.schoolId + "/state_logo_1.png";
    const QString subjectPicture = "subjects/" + o.schoolId + "/s/subject_1.png";
    const QString catalogued = "subjects/" + o.schoolId + "/c/subject_1.png";
    for (const QString& path : {stateLogo, subjectPicture, catalogued})
        QCOMPARE(upload(path), 200);
    insertRows(m_b, o, "subjects",
               {{"school_id", str(o.schoolId)}, {"name", "a"},
                {"image_url", str(pictures + QString(subjectPicture).replace("subject_1", "subject%5F1") + "?t=1")}});
    const TestSql sql(m_b);
    const QString catalogue = sql.value("insert into public.subjects_fixed (name, image_url) values ('c', $1) "
                                        "returning id::text",
                                        {pictures + catalogued});
    const auto dropCatalogue = qScopeGuard([&] {
        sql.exec("delete from public.subjects_fixed where id = $1::uuid", {catalogue});
    });
    const auto save = [&](const char* column, const QString& path) {
        return m_b.request("PATCH", "/rest/v1/schools?id=eq." + o.schoolId, {{column, str(pictures + path)}},
                           o.accessToken).status;
    };
    QCOMPARE(save("state_logo_url", stateLogo), 204);
    const auto logoAt = [&](int change) { return "schools/" + o.schoolId + "/school_logo_" + QString::number(change) + ".png"; };
    for (int change = 1; change <= 30; ++change) {
        QVERIFY2(upload(logoAt(change)) == 200, qPrintable(QString("change %1: %2").arg(change).arg(QString::fromUtf8(lastHead))));
        QCOMPARE(save("logo_url", logoAt(change)), 204);
        if (change > 1)
            insertRows(m_b, stranger, "subjects",
                       {{"school_id", str(stranger.schoolId)}, {"name", "x" + std::to_string(change)},
                        {"image_url", str(pictures + logoAt(change - 1))}});
    }
    for (const QString& path : {logoAt(30), stateLogo, subjectPicture, catalogued})
        QVERIFY2(m_b.request("GET", "/storage/v1/object/public/school-assets/" + path).raw == photo, qPrintable(path));
    const auto held = [&] {
        return sql.value("select bytes from storage.usage where kind = 'school' and key = $1", {o.schoolId}).toLongLong();
    };
    QVERIFY2(held() <= 100ll << 20, qPrintable(QString::number(held())));

    // The next logo, not saved yet; the other machine's pictures, each saved with its subject, to the quota.
    QCOMPARE(upload(logoAt(31)), 200);
    int stored = 0;
    for (int status = 200; status == 200 && stored < 30;) {
        const QString id = QString::fromStdString(
            insertRows(m_b, o, "subjects", {{"school_id", str(o.schoolId)}, {"name", "n" + std::to_string(stored)}})
                .at(0)["id"]
                .get<std::string>());
        const QString path = "subjects/" + o.schoolId + "/" + id + "/subject_1.png";
        status = upload(path);
        if (status == 200) {
            ++stored;
            QCOMPARE(m_b.request("PATCH", "/rest/v1/subjects?id=eq." + id,
                                 {{"image_url", str(pictures + path)}}, o.accessToken)
                         .status,
                     204);
        }
    }
    QVERIFY2(stored > 0 && stored < 30, qPrintable(QString::number(stored)));
    QVERIFY2(held() <= 100ll << 20, qPrintable(QString::number(held())));
    QCOMPARE(save("logo_url", logoAt(31)), 204);
    QVERIFY(m_b.request("GET", "/storage/v1/object/public/school-assets/" + logoAt(31)).raw == photo);
}

void TestStorageFunctions::notifyChecksSchoolAndTeachers()
{
    const Json mine = insertRows(m_b, m_first, "teachers", {{"school_id", str(m_first.schoolId)}, {"name", "t"}}).at(0);
    const Json theirs = insertRows(m_b, m_second, "teachers", {{"school_id", str(m_second.schoolId)}, {"name", "u"}}).at(0);
    const auto notify = [&](const QString& school, const Json& teachers, const QString& token) {
        return m_b.request("POST", "/functions/v1/notify-substitution-fcm",
                          {{"school_id", str(school)}, {"kind", "substitution"}, {"title", "t"}, {"body", "b"},
                           {"teacher_ids", teachers}},
                          token);
    };
    const TestResponse ok = notify(m_first.schoolId, Json::array({mine["id"]}), m_first.accessToken);
    QCOMPARE(ok.status, 200);
    QCOMPARE(ok.body, Json::parse(R"({"sent":0,"sent_teachers":0,"sent_students":0})"));

    const TestResponse foreignSchool = notify(m_second.schoolId, Json::array({theirs["id"]}), m_first.accessToken);
    QCOMPARE(foreignSchool.status, 403);
    QVERIFY(foreignSchool.body["error"].is_string());
    QCOMPARE(notify(m_first.schoolId, Json::array({mine["id"], theirs["id"]}), m_first.accessToken).status, 403);
    QCOMPARE(notify(m_first.schoolId, Json::array({"x'; drop table teachers;--"}), m_first.accessToken).status, 400);
    QCOMPARE(notify(m_first.schoolId, Json::array({mine["id"]}), QString()).status, 401);
}

// A test run keeps what the functions were called with for the tests to read: the last 20 calls of a
// school, not every body ever sent.
void TestStorageFunctions::onlyTheLastCallsOfASchoolAreKept()
{
    const TestOwner owner = m_b.createOwner();
    const Json teacher = insertRows(m_b, owner, "teachers", {{"school_id", str(owner.schoolId)}, {"name", "t"}}).at(0);
    for (int i = 0; i < 25; ++i) {
        const Json call = {{"school_id", str(owner.schoolId)}, {"kind", "substitution"}, {"title", std::to_string(i)},
                           {"body", "b"}, {"teacher_ids", Json::array({teacher["id"]})}};
        QCOMPARE(m_b.request("POST", "/functions/v1/notify-substitution-fcm", call, owner.accessToken).status, 200);
    }
    const QList<Json> calls = m_b.functionCalls(owner.schoolId);
    QCOMPARE(calls.size(), 20);
    QCOMPARE(calls.first()["body"]["title"], Json("5"));
    QCOMPARE(calls.last()["body"]["title"], Json("24"));
}

void TestStorageFunctions::adminAccountsAreManagedForOwnSchoolOnly()
{
    const Json create = {{"action", "create"}, {"school_id", str(m_second.schoolId)}, {"full_name", "x"},
                         {"username", "intruder_" + str(QUuid::createUuid().toString(QUuid::Id128).left(8))},
                         {"password", "secret1"}, {"role", "manager"}};
    const TestResponse r = manage(create, m_first.accessToken);
    QCOMPARE(r.status, 403);
    QVERIFY(r.body["error"].is_string());

    Json own = create;
    own["school_id"] = str(m_second.schoolId);
    const TestResponse made = manage(own, m_second.accessToken);
    QCOMPARE(made.status, 200);
    // A row of another school, named with one's own school id, is not found.
    const TestResponse del = manage({{"action", "delete"}, {"school_id", str(m_first.schoolId)}, {"id", made.body["id"]}},
                                    m_first.accessToken);
    QCOMPARE(del.status, 404);
    QCOMPARE(m_b.request("GET", "/rest/v1/school_app_admins?select=id", nullptr, m_second.accessToken).body.size(), size_t(1));
}

void TestStorageFunctions::adminAccountLifecycle()
{
    const TestOwner o = m_b.createOwner();
    const std::string name = "Manager_" + str(QUuid::createUuid().toString(QUuid::Id128).left(10));
    const Json create = {{"action", "create"}, {"school_id", str(o.schoolId)}, {"full_name", " مدير المدرسة "},
                         {"username", name}, {"password", "secret1"}, {"role", "manager"}};
    for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{
             {"password", "12345"}, {"role", "owner"}, {"username", "bad name@x"}, {"full_name", " "}}) {
        Json bad = create;
        bad[key] = value;
        QCOMPARE(manage(bad, o.accessToken).status, 400);
    }
    const TestResponse made = manage(create, o.accessToken);
    QCOMPARE(made.status, 200);
    QCOMPARE(manage(create, o.accessToken).status, 409);  // the login name is taken

    const TestResponse rows =
        m_b.request("GET", "/rest/v1/school_app_admins?select=id,full_name,username,role", nullptr, o.accessToken);
    QCOMPARE(rows.body.size(), size_t(1));
    QCOMPARE(rows.body[0]["full_name"].get<std::string>(), std::string("مدير المدرسة"));
    const std::string login = QString::fromStdString(name).toLower().toStdString() + "@" +
                              str(m_b.value("TAVRO_LOGIN_EMAIL_DOMAIN"));
    const auto signIn = [&](const std::string& password) {
        return m_b.request("POST", "/auth/v1/token?grant_type=password", {{"email", login}, {"password", password}});
    };
    const TestResponse admin = signIn("secret1");
    QCOMPARE(admin.status, 200);
    QCOMPARE(admin.body["user"]["user_metadata"]["app_only_admin"].get<bool>(), true);
    // An app-only account owns no school.
    QCOMPARE(m_b.request("POST", "/rest/v1/schools", {{"name", "s"}, {"owner_id", admin.body["user"]["id"]}},
                        QString::fromStdString(admin.body["access_token"]))
                 .status,
             403);

    const Json id = made.body["id"];
    QCOMPARE(manage({{"action", "update"}, {"school_id", str(o.schoolId)}, {"id", id}, {"role", "assistant"},
                     {"password", "changed1"}},
                    o.accessToken)
                 .status,
             200);
    QCOMPARE(signIn("secret1").status, 400);
    QCOMPARE(signIn("changed1").status, 200);
    const TestResponse updated = m_b.request("GET", "/rest/v1/school_app_admins?select=role,full_name", nullptr, o.accessToken);
    QCOMPARE(updated.body, Json::parse(R"([{"role":"assistant","full_name":"مدير المدرسة"}])"));

    QCOMPARE(manage({{"action", "delete"}, {"school_id", str(o.schoolId)}, {"id", id}}, o.accessToken).status, 200);
    QCOMPARE(signIn("changed1").status, 400);
    QCOMPARE(m_b.request("GET", "/rest/v1/school_app_admins", nullptr, o.accessToken).body, Json::array());
}

// A display name stops at 200 characters like the other names: it travels in each of the account's tokens,
// and a longer one made every request of the account too large to be read.
void TestStorageFunctions::adminDisplayNameIsBounded()
{
    const TestOwner o = m_b.createOwner();
    const std::string longest = QString(200, QChar(u'م')).toStdString();
    const std::string tooLong = QString(201, QChar(u'م')).toStdString();
    const auto create = [&](const std::string& fullName) {
        return manage({{"action", "create"}, {"school_id", str(o.schoolId)}, {"full_name", fullName},
                       {"username", "named_" + str(QUuid::createUuid().toString(QUuid::Id128).left(10))},
                       {"password", "secret1"}, {"role", "manager"}},
                      o.accessToken);
    };
    const TestResponse refused = create(tooLong);
    QCOMPARE(refused.status, 400);
    QVERIFY(refused.body["error"].is_string());
    QCOMPARE(create(QString(20000, QLatin1Char('x')).toStdString()).status, 400);
    const TestResponse made = create(longest);
    QCOMPARE(made.status, 200);
    const Json update = {{"action", "update"}, {"school_id", str(o.schoolId)}, {"id", made.body["id"]}};
    Json longer = update;
    longer["full_name"] = tooLong;
    QCOMPARE(manage(longer, o.accessToken).status, 400);
    const TestResponse rows = m_b.request("GET", "/rest/v1/school_app_admins?select=full_name", nullptr, o.accessToken);
    QCOMPARE(rows.body, Json::array({{{"full_name", longest}}}));

    // The table holds the bound too, whoever writes it.
    TestSql sql(m_b);
    const TestSql::Result r = sql.exec("insert into public.school_app_admins (school_id, full_name, username) "
                                       "values ($1, repeat('م', 201), $2)",
                                       {o.schoolId, "direct_" + QUuid::createUuid().toString(QUuid::Id128).left(10)});
    QCOMPARE(r.sqlstate, QString("23514"));
}

TAVRO_TEST_GUILESS_MAIN(TestStorageFunctions)
#include "test_storage_functions.moc"
