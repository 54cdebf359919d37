// tavro-backend against requests a hostile or careless client sends: documents nested without end, calls
// without the project's key, ranges, odd filter texts, storage names a file system cannot hold, and rows
// that name another school's rows.

#include "rest_fixture.h"
#include "test_sql.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUuid>
#include "test_main.h"

#include <tuple>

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
    void storedReferencesAreCheckedOnlyWhenChanged();
    void bodiesAndEmbeddingAreBounded();
    void answersStopAsTheyPassTheBound();
    void statementsOfClientsThatHungUpAreCancelled();

private:
    TestBackend m_b;
    TestOwner m_mine;
    TestOwner m_theirs;
    TimetableRows m_theirTimetable;
    Json m_theirRoom;
    Json m_theirTeacher;
    Json m_theirClass;
    Json m_theirAbsence;
    Json m_theirSnapshot;
    TimetableRows m_myTimetable;
    Json m_myRoom;
    Json m_myTeacher;
    Json m_myClass;
    Json m_myAbsence;
    Json m_mySnapshot;
};

void TestHostileRequests::initTestCase()
{
    m_b = TestBackend::fromEnv();
    m_mine = m_b.createOwner();
    m_theirs = m_b.createOwner();
    m_theirTimetable = makeTimetable(m_b, m_theirs, 1);
    m_theirRoom = insertRows(m_b, m_theirs, "classrooms", {{"school_id", str(m_theirs.schoolId)}, {"name", "مختبر"}}).at(0);
    m_myTimetable = makeTimetable(m_b, m_mine, 1);
    m_myRoom = insertRows(m_b, m_mine, "classrooms", {{"school_id", str(m_mine.schoolId)}, {"name", "مختبر"}}).at(0);
    for (auto [owner, teacher, cls, absence, snapshot] :
         {std::tuple{&m_theirs, &m_theirTeacher, &m_theirClass, &m_theirAbsence, &m_theirSnapshot},
          std::tuple{&m_mine, &m_myTeacher, &m_myClass, &m_myAbsence, &m_mySnapshot}}) {
        const std::string school = str(owner->schoolId);
        *snapshot = insertRows(m_b, *owner, "schedule_snapshots",
                               {{"school_id", school}, {"name", "نسخة"}, {"schedule_version", 1}})
                        .at(0);
        *teacher = insertRows(m_b, *owner, "teachers", {{"school_id", school}, {"name", "معلم"}}).at(0);
        *cls = insertRows(m_b, *owner, "classes", {{"school_id", school}, {"name", "1/أ"}}).at(0);
        *absence = insertRows(m_b, *owner, "teacher_absences",
                              {{"school_id", school}, {"teacher_id", (*teacher)["id"]}, {"absence_date", "2025-03-02"},
                               {"status", "confirmed"}})
                       .at(0);
    }
}

void TestHostileRequests::deepDocumentsAreRefusedAndTheServerLives_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("prefix");  // the deep document goes between prefix and suffix
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("status");  // the auth interface's bodies are small: such a document is too large first
    QTest::addRow("rpc arguments") << QByteArray("POST") << "/rest/v1/rpc/replace_schedule_slots"
                                   << QByteArray("{\"p_rows\":") << QByteArray("}") << true << 400;
    QTest::addRow("table insert") << QByteArray("POST") << "/rest/v1/subjects" << QByteArray() << QByteArray()
                                  << true << 400;
    QTest::addRow("sign-up data") << QByteArray("POST") << "/auth/v1/signup"
                                  << QByteArray("{\"email\":\"deep@example.test\",\"password\":\"secret-1\",\"data\":")
                                  << QByteArray("}") << false << 413;
    QTest::addRow("user data") << QByteArray("PUT") << "/auth/v1/user" << QByteArray("{\"data\":") << QByteArray("}")
                               << true << 413;
    QTest::addRow("function body") << QByteArray("POST") << "/functions/v1/manage-school-app-admin"
                                   << QByteArray("{\"action\":") << QByteArray("}") << true << 400;
}

void TestHostileRequests::deepDocumentsAreRefusedAndTheServerLives()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, suffix);
    QFETCH(bool, signedIn);
    QFETCH(int, status);
    const TestResponse r = m_b.requestRaw(method, path, prefix + nested(100000) + suffix, "application/json",
                                         signedIn ? m_mine.accessToken : QString());
    QCOMPARE(r.status, status);
    QCOMPARE(m_b.request("GET", "/ready").status, 200);
    // A document of ordinary depth still goes through.
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"data", json::parse(nested(40))}}, m_mine.accessToken).status, 200);
}

void TestHostileRequests::userMetadataIsBounded()
{
    const std::string big(5000, 'x');
    const TestResponse signup = m_b.request(
        "POST", "/auth/v1/signup",
        {{"email", str("big-" + newId() + "@example.test")}, {"password", "secret-1"}, {"data", {{"note", big}}}});
    QCOMPARE(signup.status, 400);
    QCOMPARE(signup.body.value("error_code", ""), "validation_failed");

    // Two updates that are each small but together too large: the second is refused and nothing of it kept.
    const std::string half(2500, 'y');
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"data", {{"one", half}}}}, m_mine.accessToken).status, 200);
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"data", {{"two", half}}}}, m_mine.accessToken).status, 400);
    const TestResponse user = m_b.request("GET", "/auth/v1/user", nullptr, m_mine.accessToken);
    QVERIFY(!user.body.at("user_metadata").contains("two"));
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"data", {{"one", nullptr}}}}, m_mine.accessToken).status, 200);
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
    const QString calls = "/test/v1/function-calls?school_id=" + m_mine.schoolId;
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
    apikey.replace("{anon}", m_b.anonKey().toUtf8()).replace("{service}", m_b.serviceKey().toUtf8());
    const TestHeaders headers = {{"apikey", apikey == "-" ? QByteArray() : apikey}};
    const TestResponse r = m_b.requestRaw(method, QString(path).replace("{anon}", m_b.anonKey()),
                                         method == "GET" ? QByteArray() : QByteArray("{}"), "application/json",
                                         m_mine.accessToken, headers);
    QCOMPARE(r.status, status);
    if (status == 401)
        QVERIFY(r.body.contains("message"));
}

void TestHostileRequests::rangeHeadersNeverCutRestAnswers()
{
    const TestOwner o = m_b.createOwner();
    insertRows(m_b, o, "classes",
               Json::array({{{"school_id", str(o.schoolId)}, {"name", "أول"}},
                            {{"school_id", str(o.schoolId)}, {"name", "ثان"}}}));
    const QString path = "/rest/v1/classes?select=name&order=name&school_id=eq." + o.schoolId;
    for (const QByteArray range : {QByteArray("bytes=0-5"), QByteArray("bytes=0-1,4-6"), QByteArray("items=0-0"),
                                   QByteArray("0-0")}) {
        const TestResponse r = m_b.request("GET", path, nullptr, o.accessToken, {{"Range", range}});
        QVERIFY2(r.status == 200, range.constData());
        QCOMPARE(r.body.size(), size_t(2));
        QCOMPARE(r.header("Content-Range"), QByteArray("0-1/*"));
    }
}

void TestHostileRequests::filterTextsReadAsTheServiceReadsThem()
{
    insertRows(m_b, m_mine, "subjects",
               Json::array({{{"school_id", str(m_mine.schoolId)}, {"name", "a=b"}},
                            {{"school_id", str(m_mine.schoolId)}, {"name", "x y"}},
                            {{"school_id", str(m_mine.schoolId)}, {"name", "z"}}}));
    const QString base = "/rest/v1/subjects?select=name&order=name&school_id=eq." + m_mine.schoolId + "&";
    const auto names = [&](const QString& filter) {
        const TestResponse r = m_b.request("GET", base + filter, nullptr, m_mine.accessToken);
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
    const QString folder = "/storage/v1/object/school-assets/schools/" + m_mine.schoolId + "/";
    const QByteArray png = "\x89PNG\r\n\x1a\n";
    QCOMPARE(m_b.requestRaw("POST", folder + "logo.png", png, "image/png", m_mine.accessToken).status, 200);
    for (const QString& name : {QString(300, 'n') + ".png", QString("logo.png/inner.png"), QString("a/") +
                                                                                             QString(250, 'n')}) {
        const TestResponse r = m_b.requestRaw("POST", folder + name, png, "image/png", m_mine.accessToken);
        QVERIFY2(r.status == 400, qPrintable(name.left(40) + ": " + QString::number(r.status)));
        QCOMPARE(r.body.value("statusCode", ""), "400");
        QVERIFY(r.body.contains("error") && r.body.contains("message"));
    }
    // A folder where files already are cannot become a file.
    QCOMPARE(m_b.requestRaw("POST", folder + "d/one.png", png, "image/png", m_mine.accessToken).status, 200);
    QCOMPARE(m_b.requestRaw("POST", folder + "d", png, "image/png", m_mine.accessToken).status, 400);
}

void TestHostileRequests::referencesToAnotherSchoolAreRefusedLikeMissingOnes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("names");    // which kind of row the column names
    QTest::addColumn<bool>("list");        // the column is a list of ids
    QTest::addColumn<bool>("history");     // ids that exist nowhere (any more) are kept
    QTest::addRow("lesson's subject") << "lessons" << "subject_id" << "subject" << false << false;
    QTest::addRow("lesson's room") << "lessons" << "specific_room_id" << "room" << false << false;
    QTest::addRow("lesson's teacher") << "lessons" << "teacher_id" << "teacher" << false << false;
    QTest::addRow("lesson's partner") << "lessons" << "partner_teacher_id" << "teacher" << false << false;
    QTest::addRow("lesson's classes") << "lessons" << "class_ids" << "class" << true << true;
    QTest::addRow("slot's lesson") << "schedule_slots" << "lesson_id" << "lesson" << false << false;
    QTest::addRow("slot's room") << "schedule_slots" << "assigned_room_id" << "room" << false << false;
    QTest::addRow("teacher's main subject") << "teachers" << "subjects_id" << "subject" << false << false;
    QTest::addRow("teacher's older subjects") << "teachers" << "subject_ids" << "subject" << true << true;
    QTest::addRow("teacher's department") << "teachers" << "department_head_subject_ids" << "subject" << true << true;
    QTest::addRow("availability's teacher") << "teacher_schedule_overrides" << "teacher_id" << "teacher" << false
                                            << false;
    QTest::addRow("absent teacher") << "teacher_absences" << "teacher_id" << "teacher" << false << true;
    // A cover is stored only for an absence of the school that is there (and confirmed).
    QTest::addRow("cover's absence") << "substitute_assignments" << "absence_id" << "absence" << false << false;
    QTest::addRow("cover's absent teacher") << "substitute_assignments" << "original_teacher_id" << "teacher" << false
                                            << true;
    QTest::addRow("cover's substitute") << "substitute_assignments" << "substitute_teacher_id" << "teacher" << false
                                        << true;
    QTest::addRow("cover's slot") << "substitute_assignments" << "slot_id" << "slot" << false << true;
    QTest::addRow("swap's first slot") << "lesson_swaps" << "first_slot_id" << "slot" << false << true;
    QTest::addRow("swap's second slot") << "lesson_swaps" << "second_slot_id" << "slot" << false << true;
    QTest::addRow("notification's teacher") << "teacher_notifications" << "recipient_teacher_id" << "teacher" << false
                                            << true;
    QTest::addRow("statistics' saved copy") << "schedule_statistics" << "snapshot_id" << "snapshot" << false << true;
    QTest::addRow("notification log's class") << "schedule_notification_logs" << "target_class_id" << "class" << false
                                              << true;
}

// Owner B's rows may name B's rows only, in every id column and list, inserted or changed; for a foreign
// key's column another school's id and one that exists nowhere are refused alike (23503). The substitution
// history and the id lists may keep ids that no longer exist, never another school's.
void TestHostileRequests::referencesToAnotherSchoolAreRefusedLikeMissingOnes()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, names);
    QFETCH(bool, list);
    QFETCH(bool, history);
    const auto idOf = [&](bool theirs) -> Json {
        if (names == "subject")
            return (theirs ? m_theirTimetable : m_myTimetable).subject["id"];
        if (names == "lesson")
            return (theirs ? m_theirTimetable : m_myTimetable).lesson["id"];
        if (names == "slot")
            return (theirs ? m_theirTimetable : m_myTimetable).slotRows.at(0)["id"];
        if (names == "room")
            return (theirs ? m_theirRoom : m_myRoom)["id"];
        if (names == "teacher")
            return (theirs ? m_theirTeacher : m_myTeacher)["id"];
        if (names == "class")
            return (theirs ? m_theirClass : m_myClass)["id"];
        if (names == "snapshot")
            return (theirs ? m_theirSnapshot : m_mySnapshot)["id"];
        return (theirs ? m_theirAbsence : m_myAbsence)["id"];
    };
    const std::string school = str(m_mine.schoolId);
    // A complete row of mine, to which the column under test is then pointed.
    Json row = Json{{"school_id", school}};
    if (table == "lessons")
        row["subject_id"] = m_myTimetable.subject["id"];
    else if (table == "schedule_slots")
        row.update({{"lesson_id", m_myTimetable.lesson["id"]}, {"day_index", 0}, {"period_index", 0},
                    {"schedule_version", 1}});
    else if (table == "teachers")
        row["name"] = "معلم آخر";
    else if (table == "teacher_schedule_overrides")
        row["schedule_version"] = 2;

    const auto value = [&](const Json& id) { return list ? Json::array({id}) : id; };
    const auto insertPointing = [&](const Json& id) {
        Json r = row;
        r[str(column)] = value(id);
        return m_b.request("POST", "/rest/v1/" + table, r, m_mine.accessToken, kRepresentation);
    };
    const TestResponse foreign = insertPointing(idOf(true));
    QCOMPARE(foreign.status, 409);
    QCOMPARE(foreign.body.value("code", ""), "23503");
    const TestResponse missing = insertPointing(str(newId()));
    if (history) {
        QCOMPARE(missing.status, 201);
    } else {
        // Nothing tells their id from one that exists nowhere.
        QCOMPARE(missing.status, foreign.status);
        QCOMPARE(missing.body.value("code", ""), foreign.body.value("code", ""));
    }
    if (list) {
        // Their id written otherwise (upper case, braces) is still theirs.
        const QString loud = "{" + QString::fromStdString(idOf(true).get<std::string>()).toUpper() + "}";
        QCOMPARE(insertPointing(str(loud)).body.value("code", ""), "23503");
    }

    // My own id is taken; pointing that row of mine at theirs afterwards is refused alike.
    const TestResponse own = insertPointing(idOf(false));
    QCOMPARE(own.status, 201);
    const QString ownRow = "/rest/v1/" + table + "?id=eq." + QString::fromStdString(own.body.at(0)["id"]);
    const TestResponse patched = m_b.request("PATCH", ownRow, {{str(column), value(idOf(true))}}, m_mine.accessToken);
    QCOMPARE(patched.status, 409);
    QCOMPARE(patched.body.value("code", ""), "23503");
    if (list) {
        // A list that keeps what it held and adds one of mine is taken; adding theirs is not.
        const Json both = Json::array({idOf(false), str(newId())});
        QCOMPARE(m_b.request("PATCH", ownRow, {{str(column), both}}, m_mine.accessToken).status, 204);
        Json more = both;
        more.push_back(idOf(true));
        QCOMPARE(m_b.request("PATCH", ownRow, {{str(column), more}}, m_mine.accessToken).status, 409);
    }

    // Their rows stay theirs to delete.
    if (names == "room") {
        const Json room = insertRows(m_b, m_theirs, "classrooms", {{"school_id", str(m_theirs.schoolId)}, {"name", "ق"}}).at(0);
        QCOMPARE(insertPointing(room["id"]).status, 409);
        QCOMPARE(m_b.request("DELETE", "/rest/v1/classrooms?id=eq." + QString::fromStdString(room["id"]), nullptr,
                            m_theirs.accessToken)
                     .status,
                 204);
    }
}

// A row stored before these checks, naming another school's teacher, is still written when that column
// keeps its value (a lesson edit writes every column): a column is checked when it changes.
void TestHostileRequests::storedReferencesAreCheckedOnlyWhenChanged()
{
    const TimetableRows mine = makeTimetable(m_b, m_mine, 0);
    const QString lesson = QString::fromStdString(mine.lesson["id"]);
    TestSql sql(m_b);
    // Refused to the superuser too while the checks are on; stored with them off, as older data may hold it.
    QCOMPARE(sql.exec("update public.lessons set teacher_id = $1 where id = $2",
                      {QString::fromStdString(m_theirTeacher["id"]), lesson})
                 .sqlstate,
             QString("23503"));
    const TestSql::Result stored = sql.exec(
        "begin; set local session_replication_role = replica; update public.lessons set teacher_id = '" +
        QString::fromStdString(m_theirTeacher["id"]) + "' where id = '" + lesson + "'; commit");
    QVERIFY2(stored.ok(), qPrintable(stored.message));
    const TestResponse edit = m_b.request("PATCH", "/rest/v1/lessons?id=eq." + lesson,
                                         {{"teacher_id", m_theirTeacher["id"]}, {"periods_count", 2}},
                                         m_mine.accessToken);
    QCOMPARE(edit.status, 204);
    QCOMPARE(m_b.request("PATCH", "/rest/v1/lessons?id=eq." + lesson, {{"teacher_id", m_myTeacher["id"]}},
                        m_mine.accessToken)
                 .status,
             204);
    QCOMPARE(m_b.request("PATCH", "/rest/v1/lessons?id=eq." + lesson, {{"teacher_id", m_theirTeacher["id"]}},
                        m_mine.accessToken)
                 .status,
             409);
}

// Each interface takes bodies up to what the application sends to it (413 past that, before the body is
// parsed), and a selection embeds a few levels at most: the server cannot be made to spend a gigabyte on a
// body or minutes on an answer that multiplies rows level by level.
void TestHostileRequests::bodiesAndEmbeddingAreBounded()
{
    const QByteArray signup = R"({"email":"big@example.test","password":"secret-1","data":{"note":")" +
                              QByteArray(100 * 1024, 'x') + R"("}})";
    QCOMPARE(m_b.requestRaw("POST", "/auth/v1/signup", signup, "application/json").status, 413);
    QByteArray rows = "[";
    const QByteArray row = R"({"lesson_id":")" + QByteArray::fromStdString(m_myTimetable.lesson["id"]) +
                           R"(","day_index":0,"period_index":0,"assigned_room_id":null,"is_locked":false},)";
    while (rows.size() < (17 << 20))
        rows += row;
    rows.back() = ']';
    const QByteArray save = R"({"p_school_id":")" + m_mine.schoolId.toUtf8() + R"(","p_schedule_version":3,"p_rows":)" +
                            rows + "}";
    const TestResponse tooLarge =
        m_b.requestRaw("POST", "/rest/v1/rpc/replace_schedule_slots", save, "application/json", m_mine.accessToken);
    QCOMPARE(tooLarge.status, 413);
    QCOMPARE(m_b.request("GET", "/ready").status, 200);

    const TestResponse deep = m_b.request(
        "GET", "/rest/v1/lessons?select=id,schedule_slots(id,lessons(id,schedule_slots(id)))", nullptr,
        m_mine.accessToken);
    QCOMPARE(deep.status, 400);
    QCOMPARE(deep.body.value("code", ""), "PGRST100");
    // The application's deepest selection still reads.
    QCOMPARE(m_b.request("GET", "/rest/v1/schedule_slots?select=*,lesson:lessons(*,subject:subjects(*))", nullptr,
                         m_mine.accessToken)
                 .status,
             200);
}

// A client that hangs up while its statement runs has the statement cancelled: what the statement waited
// for or held (here its school's row, locked from outside) is free at once, not when the timeout ends it.
// An answer past the server's bound (128 MB) is refused as it is built, not once it is whole: a read whose
// later rows could not even be made is refused 413 all the same. Fourteen teachers with notes of 1 MB,
// each read twelve times over (12 MB a row), the last one's name no number.
void TestHostileRequests::answersStopAsTheyPassTheBound()
{
    const TestOwner owner = m_b.createOwner();
    Json rows = Json::array();
    const std::string notes(1 << 20, 'n');
    for (int i = 0; i < 14; ++i)
        rows.push_back({{"school_id", str(owner.schoolId)}, {"name", i < 13 ? std::to_string(1001 + i) : "x"},
                        {"notes", notes}});
    QCOMPARE(m_b.request("POST", "/rest/v1/teachers", rows, owner.accessToken).status, 201);

    const QString read = "/rest/v1/teachers?school_id=eq." + owner.schoolId + "&order=name.asc&select=n:name::int4";
    const TestResponse few = m_b.request("GET", read + ",a:notes&limit=2", nullptr, owner.accessToken);
    QCOMPARE(few.status, 200);
    QCOMPARE(few.body.size(), size_t(2));
    QCOMPARE(few.body.at(1)["n"].get<int>(), 1002);

    QString twelveTimes;
    for (char c = 'a'; c < 'a' + 12; ++c)
        twelveTimes += QString(",%1:notes").arg(c);
    const TestResponse all = m_b.request("GET", read + twelveTimes, nullptr, owner.accessToken);
    QCOMPARE(all.status, 413);
    QCOMPARE(all.body["code"], Json("PGRST128"));
    QCOMPARE(m_b.request("GET", "/ready").status, 200);
}

void TestHostileRequests::statementsOfClientsThatHungUpAreCancelled()
{
    const TestOwner owner = m_b.createOwner();
    TestSql locker(m_b);
    const QString lockerPid = locker.value("select pg_backend_pid()");
    QVERIFY(locker.exec("begin").ok());
    QVERIFY(locker.exec("select 1 from public.schools where id = $1 for update", {owner.schoolId}).ok());

    const QUrl url(m_b.url());
    QTcpSocket client;
    client.connectToHost(url.host(), static_cast<quint16>(url.port()));
    QVERIFY(client.waitForConnected(5000));
    const QByteArray body = R"({"name":"مدرسة أخرى"})";
    client.write("PATCH /rest/v1/schools?id=eq." + owner.schoolId.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                 m_b.anonKey().toUtf8() + "\r\nAuthorization: Bearer " + owner.accessToken.toUtf8() +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
    QVERIFY(client.waitForBytesWritten(5000));

    TestSql observer(m_b);
    const auto waitingOnTheLock = [&] {
        return observer.value("select count(*) from pg_stat_activity where $1::int = any(pg_blocking_pids(pid))",
                              {lockerPid});
    };
    QTRY_COMPARE_WITH_TIMEOUT(waitingOnTheLock(), QString("1"), 20000);
    client.abort();
    QTRY_COMPARE_WITH_TIMEOUT(waitingOnTheLock(), QString("0"), 20000);
    QVERIFY(locker.exec("rollback").ok());
}

TAVRO_TEST_GUILESS_MAIN(TestHostileRequests)
#include "test_hostile_requests.moc"
