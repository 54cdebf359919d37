// tavro-backend against requests a hostile or careless client sends: documents nested without end, calls
// without the project's key, ranges, odd filter texts, storage names a file system cannot hold, and rows
// that name another school's rows.

#include "rest_fixture.h"

#include <QUuid>
#include <QtTest>

namespace {

// `levels` objects inside one another: {"a":{"a":…{}…}}.
QByteArray nested(int levels)
{
    QByteArray s;
    s.reserve(levels * 6 + 2);
    for (int i = 0; i < levels; ++i)
        s += "{\"a\":";
    s += "{}";
    s += QByteArray(levels, '}');
    return s;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

class TestHostileRequests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void deepDocumentsAreRefusedAndTheServerLives_data();
    void deepDocumentsAreRefusedAndTheServerLives();
    void userMetadataIsBounded();
    void gatewayWantsTheProjectKey_data();
    void gatewayWantsTheProjectKey();
    void rangeHeadersNeverCutRestAnswers();
    void filterTextsReadAsTheServiceReadsThem();
    void storageNamesTheDiskCannotHoldAre400();
    void referencesToAnotherSchoolAreRefusedLikeMissingOnes_data();
    void referencesToAnotherSchoolAreRefusedLikeMissingOnes();

private:
    TestBackend _b;
    TestOwner _mine;
    TestOwner _theirs;
    TimetableRows _theirTimetable;
    Json _theirRoom;
};

void TestHostileRequests::initTestCase()
{
    _b = TestBackend::fromEnv();
    _mine = _b.createOwner();
    _theirs = _b.createOwner();
    _theirTimetable = makeTimetable(_b, _theirs, 1);
    _theirRoom = insertRows(_b, _theirs, "classrooms", {{"school_id", str(_theirs.schoolId)}, {"name", "مختبر"}}).at(0);
}

void TestHostileRequests::deepDocumentsAreRefusedAndTheServerLives_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("prefix");  // the deep document goes between prefix and suffix
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<bool>("signedIn");
    QTest::addRow("rpc arguments") << QByteArray("POST") << "/rest/v1/rpc/replace_schedule_slots"
                                   << QByteArray("{\"p_rows\":") << QByteArray("}") << true;
    QTest::addRow("table insert") << QByteArray("POST") << "/rest/v1/subjects" << QByteArray() << QByteArray()
                                  << true;
    QTest::addRow("sign-up data") << QByteArray("POST") << "/auth/v1/signup"
                                  << QByteArray("{\"email\":\"deep@example.test\",\"password\":\"secret-1\",\"data\":")
                                  << QByteArray("}") << false;
    QTest::addRow("user data") << QByteArray("PUT") << "/auth/v1/user" << QByteArray("{\"data\":") << QByteArray("}")
                               << true;
    QTest::addRow("function body") << QByteArray("POST") << "/functions/v1/manage-school-app-admin"
                                   << QByteArray("{\"action\":") << QByteArray("}") << true;
}

void TestHostileRequests::deepDocumentsAreRefusedAndTheServerLives()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, suffix);
    QFETCH(bool, signedIn);
    const TestResponse r = _b.requestRaw(method, path, prefix + nested(100000) + suffix, "application/json",
                                         signedIn ? _mine.accessToken : QString());
    QCOMPARE(r.status, 400);
    QCOMPARE(_b.request("GET", "/ready").status, 200);
    // A document of ordinary depth still goes through.
    QCOMPARE(_b.request("PUT", "/auth/v1/user", {{"data", json::parse(nested(40))}}, _mine.accessToken).status, 200);
}

void TestHostileRequests::userMetadataIsBounded()
{
    const std::string big(5000, 'x');
    const TestResponse signup = _b.request(
        "POST", "/auth/v1/signup",
        {{"email", str("big-" + newId() + "@example.test")}, {"password", "secret-1"}, {"data", {{"note", big}}}});
    QCOMPARE(signup.status, 400);
    QCOMPARE(signup.body.value("error_code", ""), "validation_failed");

    // Two updates that are each small but together too large: the second is refused and nothing of it kept.
    const std::string half(2500, 'y');
    QCOMPARE(_b.request("PUT", "/auth/v1/user", {{"data", {{"one", half}}}}, _mine.accessToken).status, 200);
    QCOMPARE(_b.request("PUT", "/auth/v1/user", {{"data", {{"two", half}}}}, _mine.accessToken).status, 400);
    const TestResponse user = _b.request("GET", "/auth/v1/user", nullptr, _mine.accessToken);
    QVERIFY(!user.body.at("user_metadata").contains("two"));
    QCOMPARE(_b.request("PUT", "/auth/v1/user", {{"data", {{"one", nullptr}}}}, _mine.accessToken).status, 200);
}

void TestHostileRequests::gatewayWantsTheProjectKey_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("apikey");  // "-": none at all
    QTest::addColumn<int>("status");
    const QByteArray forged = "eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl";
    QTest::addRow("rest, no key") << QByteArray("GET") << "/rest/v1/subjects" << QByteArray("-") << 401;
    QTest::addRow("rest, forged key") << QByteArray("GET") << "/rest/v1/subjects" << forged << 401;
    QTest::addRow("rpc, no key") << QByteArray("POST") << "/rest/v1/rpc/replace_schedule_slots" << QByteArray("-")
                                 << 401;
    QTest::addRow("auth, no key") << QByteArray("GET") << "/auth/v1/user" << QByteArray("-") << 401;
    QTest::addRow("auth, forged key") << QByteArray("POST") << "/auth/v1/token?grant_type=password" << forged << 401;
    QTest::addRow("storage upload, no key") << QByteArray("POST") << "/storage/v1/object/school-assets/x/y.png"
                                            << QByteArray("-") << 401;
    QTest::addRow("functions, no key") << QByteArray("POST") << "/functions/v1/manage-school-app-admin"
                                       << QByteArray("-") << 401;
    QTest::addRow("key as url parameter") << QByteArray("GET") << "/rest/v1/subjects?select=id&apikey={anon}"
                                          << QByteArray("-") << 200;
    QTest::addRow("public file, no key") << QByteArray("GET")
                                         << "/storage/v1/object/public/school-assets/schools/none.png"
                                         << QByteArray("-") << 404;
    QTest::addRow("ready, no key") << QByteArray("GET") << "/ready" << QByteArray("-") << 200;
    // The test-only routes read and write any school's rows: the service key alone opens them.
    const QString calls = "/test/v1/function-calls?school_id=" + _mine.schoolId;
    QTest::addRow("test route, no key") << QByteArray("GET") << calls << QByteArray("-") << 401;
    QTest::addRow("test route, anonymous key") << QByteArray("GET") << calls << QByteArray("{anon}") << 401;
    QTest::addRow("test route, service key") << QByteArray("GET") << calls << QByteArray("{service}") << 200;
    QTest::addRow("test insert, anonymous key") << QByteArray("POST") << "/test/v1/student-view-accounts"
                                                << QByteArray("{anon}") << 401;
    QTest::addRow("test script, anonymous key") << QByteArray("POST") << "/test/v1/report-page"
                                                << QByteArray("{anon}") << 401;
}

void TestHostileRequests::gatewayWantsTheProjectKey()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, apikey);
    QFETCH(int, status);
    // The owner's token as bearer: the key alone decides.
    apikey.replace("{anon}", _b.anonKey().toUtf8()).replace("{service}", _b.serviceKey().toUtf8());
    const TestHeaders headers = {{"apikey", apikey == "-" ? QByteArray() : apikey}};
    const TestResponse r = _b.requestRaw(method, QString(path).replace("{anon}", _b.anonKey()),
                                         method == "GET" ? QByteArray() : QByteArray("{}"), "application/json",
                                         _mine.accessToken, headers);
    QCOMPARE(r.status, status);
    if (status == 401)
        QVERIFY(r.body.contains("message"));
}

void TestHostileRequests::rangeHeadersNeverCutRestAnswers()
{
    insertRows(_b, _mine, "classes",
               Json::array({{{"school_id", str(_mine.schoolId)}, {"name", "أول"}},
                            {{"school_id", str(_mine.schoolId)}, {"name", "ثان"}}}));
    const QString path = "/rest/v1/classes?select=name&order=name&school_id=eq." + _mine.schoolId;
    for (const QByteArray range : {QByteArray("bytes=0-5"), QByteArray("bytes=0-1,4-6"), QByteArray("items=0-0"),
                                   QByteArray("0-0")}) {
        const TestResponse r = _b.request("GET", path, nullptr, _mine.accessToken, {{"Range", range}});
        QVERIFY2(r.status == 200, range.constData());
        QCOMPARE(r.body.size(), size_t(2));
        QCOMPARE(r.header("Content-Range"), QByteArray("0-1/*"));
    }
}

void TestHostileRequests::filterTextsReadAsTheServiceReadsThem()
{
    insertRows(_b, _mine, "subjects",
               Json::array({{{"school_id", str(_mine.schoolId)}, {"name", "a=b"}},
                            {{"school_id", str(_mine.schoolId)}, {"name", "x y"}},
                            {{"school_id", str(_mine.schoolId)}, {"name", "z"}}}));
    const QString base = "/rest/v1/subjects?select=name&order=name&school_id=eq." + _mine.schoolId + "&";
    const auto names = [&](const QString& filter) {
        const TestResponse r = _b.request("GET", base + filter, nullptr, _mine.accessToken);
        std::vector<std::string> out;
        if (r.status != 200) {
            out.push_back("status " + std::to_string(r.status));
            return out;
        }
        for (const auto& row : r.body)
            out.push_back(row["name"]);
        return out;
    };
    using Names = std::vector<std::string>;
    QCOMPARE(names("name=eq.a=b"), Names({"a=b"}));
    QCOMPARE(names("name=eq.a%3Db"), Names({"a=b"}));
    QCOMPARE(names("name=in.(%20%20%20)"), Names());
    QCOMPARE(names("name=in.()"), Names());
    QCOMPARE(names("name=in.(%20z%20,%20%22x%20y%22%20)"), Names({"x y", "z"}));
    QCOMPARE(names("name=in.(a=b,z)"), Names({"a=b", "z"}));
}

void TestHostileRequests::storageNamesTheDiskCannotHoldAre400()
{
    const QString folder = "/storage/v1/object/school-assets/schools/" + _mine.schoolId + "/";
    QCOMPARE(_b.requestRaw("POST", folder + "logo.png", "png", "image/png", _mine.accessToken).status, 200);
    for (const QString& name : {QString(300, 'n') + ".png", QString("logo.png/inner.png"), QString("a/") +
                                                                                             QString(250, 'n')}) {
        const TestResponse r = _b.requestRaw("POST", folder + name, "png", "image/png", _mine.accessToken);
        QVERIFY2(r.status == 400, qPrintable(name.left(40) + ": " + QString::number(r.status)));
        QCOMPARE(r.body.value("statusCode", ""), "400");
        QVERIFY(r.body.contains("error") && r.body.contains("message"));
    }
    // A folder where files already are cannot become a file.
    QCOMPARE(_b.requestRaw("POST", folder + "d/one.png", "png", "image/png", _mine.accessToken).status, 200);
    QCOMPARE(_b.requestRaw("POST", folder + "d", "png", "image/png", _mine.accessToken).status, 400);
}

void TestHostileRequests::referencesToAnotherSchoolAreRefusedLikeMissingOnes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("theirs");  // which of their rows the column names
    QTest::addRow("lesson's subject") << "lessons" << "subject_id" << "subject";
    QTest::addRow("lesson's room") << "lessons" << "specific_room_id" << "room";
    QTest::addRow("slot's lesson") << "schedule_slots" << "lesson_id" << "lesson";
    QTest::addRow("slot's room") << "schedule_slots" << "assigned_room_id" << "room";
}

void TestHostileRequests::referencesToAnotherSchoolAreRefusedLikeMissingOnes()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, theirs);
    const Json theirId = theirs == "subject" ? _theirTimetable.subject["id"]
                         : theirs == "lesson" ? _theirTimetable.lesson["id"]
                                              : _theirRoom["id"];
    // A complete row of my own, to which the column under test is then pointed elsewhere.
    const TimetableRows mine = makeTimetable(_b, _mine, 0);
    Json row = table == "lessons" ? Json{{"school_id", str(_mine.schoolId)}, {"subject_id", mine.subject["id"]}}
                                  : Json{{"school_id", str(_mine.schoolId)}, {"lesson_id", mine.lesson["id"]},
                                         {"day_index", 0}, {"period_index", 0}, {"schedule_version", 1}};

    const auto insertPointing = [&](const Json& id) {
        Json r = row;
        r[str(column)] = id;
        return _b.request("POST", "/rest/v1/" + table, r, _mine.accessToken);
    };
    const TestResponse foreign = insertPointing(theirId);
    const TestResponse missing = insertPointing(str(newId()));
    QCOMPARE(foreign.status, 409);
    QCOMPARE(foreign.body.value("code", ""), "23503");
    // Nothing tells their id from one that exists nowhere.
    QCOMPARE(foreign.status, missing.status);
    QCOMPARE(foreign.body.value("code", ""), missing.body.value("code", ""));

    // Pointing an existing row of mine there is refused alike.
    const Json own = insertRows(_b, _mine, table, row).at(0);
    const TestResponse patched = _b.request("PATCH", "/rest/v1/" + table + "?id=eq." + QString::fromStdString(own["id"]),
                                            {{str(column), theirId}}, _mine.accessToken);
    QCOMPARE(patched.status, 409);
    QCOMPARE(patched.body.value("code", ""), "23503");

    // Their rows stay theirs to delete.
    if (theirs == "room") {
        const Json room = insertRows(_b, _theirs, "classrooms", {{"school_id", str(_theirs.schoolId)}, {"name", "ق"}}).at(0);
        QCOMPARE(insertPointing(room["id"]).status, 409);
        QCOMPARE(_b.request("DELETE", "/rest/v1/classrooms?id=eq." + QString::fromStdString(room["id"]), nullptr,
                            _theirs.accessToken)
                     .status,
                 204);
    }
}

QTEST_GUILESS_MAIN(TestHostileRequests)
#include "test_hostile_requests.moc"
