// Who may touch what: row-level security through /rest/v1 under each caller's token, and the tokens
// themselves (signature, expiry, role).

#include "rest_fixture.h"
#include "test_sql.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include "test_main.h"

namespace {

QByteArray b64url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString signToken(const Json& claims, const QByteArray& secret)
{
    const QByteArray input = b64url(R"({"alg":"HS256","typ":"JWT"})") + "." + b64url(json::dump(claims));
    return QString::fromLatin1(input + "." +
                               b64url(QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256)));
}

}  // namespace

class TestRestAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void otherOwnerCannotReadChangeOrDeleteRows();
    void otherOwnerCannotWriteIntoSchool();
    void schoolBelongsToItsOwnerOnly();
    void anonymousReachesNoTable();
    void anonymousCallsNoFunction();
    void requestRolesHoldOnlyWhatTheyUse();
    void badTokensAreRefused_data();
    void badTokensAreRefused();
    void operatorCatalogueIsWrittenByOperatorOnly();
    void contactMessagesAreSeenByTheirSenderAndOperator();
    void contactMessagesStayWithTheAccountNotTheAddress();
    void appAdminsAreReadOnlyForOwner();

private:
    TestBackend m_b;
    TestOwner m_first;
    TestOwner m_second;
    Json m_teacher;
};

void TestRestAccess::initTestCase()
{
    m_b = TestBackend::fromEnv();
    m_first = m_b.createOwner();
    m_second = m_b.createOwner();
    m_teacher = insertRows(m_b, m_first, "teachers", {{"school_id", str(m_first.schoolId)}, {"name", "معلم"}}).at(0);
}

void TestRestAccess::otherOwnerCannotReadChangeOrDeleteRows()
{
    const QString byId = "/rest/v1/teachers?id=eq." + QString::fromStdString(m_teacher["id"]);
    QCOMPARE(m_b.request("GET", byId, nullptr, m_second.accessToken).body, Json::array());
    QCOMPARE(m_b.request("GET", "/rest/v1/schools?id=eq." + m_first.schoolId, nullptr, m_second.accessToken).body,
             Json::array());

    const TestResponse patch = m_b.request("PATCH", byId, {{"name", "x"}}, m_second.accessToken, kRepresentation);
    QCOMPARE(patch.status, 200);
    QCOMPARE(patch.body, Json::array());
    const TestResponse del = m_b.request("DELETE", byId, nullptr, m_second.accessToken, kRepresentation);
    QCOMPARE(del.body, Json::array());
    // Moving a row of one's own into the other school is refused too.
    const Json mine = insertRows(m_b, m_second, "classes", {{"school_id", str(m_second.schoolId)}, {"name", "c"}}).at(0);
    const TestResponse move = m_b.request("PATCH", "/rest/v1/classes?id=eq." + QString::fromStdString(mine["id"]),
                                         {{"school_id", str(m_first.schoolId)}}, m_second.accessToken);
    QCOMPARE(move.status, 403);
    QCOMPARE(move.body["code"].get<std::string>(), std::string("42501"));

    const TestResponse still = m_b.request("GET", byId, nullptr, m_first.accessToken);
    QCOMPARE(still.body.size(), size_t(1));
    QCOMPARE(still.body[0]["name"].get<std::string>(), std::string("معلم"));
}

void TestRestAccess::otherOwnerCannotWriteIntoSchool()
{
    for (const char* table : {"teachers", "classes", "subjects", "classrooms"}) {
        const TestResponse r = m_b.request("POST", QString("/rest/v1/") + table,
                                          {{"school_id", str(m_first.schoolId)}, {"name", "intruder"}},
                                          m_second.accessToken);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.body["code"].get<std::string>(), std::string("42501"));
    }
    const TestResponse school = m_b.request("PATCH", "/rest/v1/schools?id=eq." + m_first.schoolId,
                                           {{"owner_id", str(m_second.userId)}}, m_second.accessToken, kRepresentation);
    QCOMPARE(school.body, Json::array());
}

void TestRestAccess::schoolBelongsToItsOwnerOnly()
{
    const TestOwner u = m_b.createUser();
    const TestResponse forOther = m_b.request("POST", "/rest/v1/schools",
                                             {{"name", "s"}, {"owner_id", str(m_first.userId)}}, u.accessToken);
    QCOMPARE(forOther.status, 403);
    const TestResponse second = m_b.request("POST", "/rest/v1/schools", {{"name", "s2"}, {"owner_id", str(m_first.userId)}},
                                           m_first.accessToken);
    QCOMPARE(second.status, 409);
    QCOMPARE(second.body["code"].get<std::string>(), std::string("23505"));
    // The owner may move the school to nobody else.
    const TestResponse give = m_b.request("PATCH", "/rest/v1/schools?id=eq." + m_first.schoolId,
                                         {{"owner_id", str(u.userId)}}, m_first.accessToken);
    QCOMPARE(give.status, 403);
}

void TestRestAccess::anonymousReachesNoTable()
{
    for (const char* table : {"schools", "teachers", "schedule_slots", "subjects_fixed", "contact_messages"}) {
        const TestResponse r = m_b.request("GET", QString("/rest/v1/") + table, nullptr);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.body["code"].get<std::string>(), std::string("42501"));
    }
    QCOMPARE(m_b.request("POST", "/rest/v1/classes", {{"school_id", str(m_first.schoolId)}, {"name", "x"}}).status, 401);
}

// Every call needs a signed-in account: the application's functions and the helpers alike.
void TestRestAccess::anonymousCallsNoFunction()
{
    for (const auto& [function, args] :
         {std::pair{"delete_study_plan", Json{{"p_school_id", str(m_first.schoolId)}, {"p_schedule_version", 1}}},
          std::pair{"tavro_require_school_owner", Json{{"p_school_id", str(m_first.schoolId)}}},
          std::pair{"tavro_normalize_phone", Json{{"phone", "0551234567"}}}}) {
        const TestResponse r = m_b.request("POST", QString("/rest/v1/rpc/") + function, args);
        QVERIFY2(r.status == 401, function);
        QCOMPARE(r.body.value("code", ""), "42501");
    }
}

// authenticated reads and writes rows (no TRUNCATE, which row-level security does not govern, nor
// REFERENCES or TRIGGER) and calls what the application calls; no function is open to PUBLIC or anon, the
// trigger functions to nobody, and a function created later starts closed.
void TestRestAccess::requestRolesHoldOnlyWhatTheyUse()
{
    const Json cls = insertRows(m_b, m_first, "classes", {{"school_id", str(m_first.schoolId)}, {"name", "1/أ"}}).at(0);
    TestSql sql(m_b);
    sql.actAs(m_first);
    QCOMPARE(sql.exec("truncate public.classes").sqlstate, QString("42501"));
    QCOMPARE(sql.exec("truncate public.schedule_slots cascade").sqlstate, QString("42501"));
    QCOMPARE(sql.value("select count(*) from public.classes where id = $1", {QString::fromStdString(cls["id"])}),
             QString("1"));
    QVERIFY(sql.exec("select public.delete_study_plan($1, 3)", {m_first.schoolId}).ok());
    sql.asSuperuser();

    QCOMPARE(sql.value("select count(*) from information_schema.table_privileges "
                       "where table_schema = 'public' and grantee in ('anon', 'PUBLIC') "
                       "   or (table_schema = 'public' and grantee = 'authenticated' "
                       "       and privilege_type not in ('SELECT', 'INSERT', 'UPDATE', 'DELETE'))"),
             QString("0"));
    const TestSql::Result open = sql.exec(
        "select p.oid::regprocedure::text from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
        "where n.nspname = 'public' and (has_function_privilege('anon', p.oid, 'execute') "
        "  or exists (select 1 from aclexplode(coalesce(p.proacl, acldefault('f', p.proowner))) a "
        "             where a.grantee = 0 and a.privilege_type = 'EXECUTE') "
        "  or (p.prorettype = 'trigger'::regtype and has_function_privilege('authenticated', p.oid, 'execute')))");
    QVERIFY2(open.ok(), qPrintable(open.message));
    QVERIFY2(open.rows.isEmpty(), qPrintable(open.rows.value(0).join(' ')));
    for (const char* rpc : {"replace_schedule_slots", "save_school_settings", "delete_teacher", "delete_classroom",
                            "delete_subject", "tavro_require_school_owner"})
        QVERIFY2(sql.value("select bool_and(has_function_privilege('authenticated', p.oid, 'execute'))::text "
                           "from pg_proc p where p.pronamespace = 'public'::regnamespace and p.proname = $1",
                           {rpc}) == "true",
                 rpc);

    QVERIFY(sql.exec("begin").ok());
    QVERIFY(sql.exec("create function public.tavro_probe() returns int language sql as 'select 1'").ok());
    QCOMPARE(sql.value("select has_function_privilege('anon', 'public.tavro_probe()', 'execute')::text || "
                       "has_function_privilege('authenticated', 'public.tavro_probe()', 'execute')::text"),
             QString("falsefalse"));
    QVERIFY(sql.exec("rollback").ok());
}

void TestRestAccess::badTokensAreRefused_data()
{
    QFile f(m_b.dataDir() + "/jwt_secret");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray secret = f.readAll().trimmed();
    const long long now = QDateTime::currentSecsSinceEpoch();
    const Json claims = {{"sub", str(m_first.userId)}, {"role", "authenticated"}, {"exp", now + 600}};
    Json expired = claims;
    expired["exp"] = now - 10;
    Json service = claims;
    service["role"] = "service_role";
    Json superuser = claims;
    superuser["role"] = "postgres";

    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("code");
    QTest::addRow("valid") << signToken(claims, secret) << "";
    QTest::addRow("wrong secret") << signToken(claims, "not-the-secret-not-the-secret-xx") << "PGRST301";
    QTest::addRow("forged role, wrong secret") << signToken(service, "guess") << "PGRST301";
    QTest::addRow("expired") << signToken(expired, secret) << "PGRST303";
    QTest::addRow("role that is no request role") << signToken(superuser, secret) << "PGRST301";
    QTest::addRow("garbage") << "abc.def" << "PGRST301";
    QString tampered = signToken(claims, secret);
    tampered.replace(tampered.indexOf('.') + 2, 1, tampered[tampered.indexOf('.') + 2] == 'A' ? "B" : "A");
    QTest::addRow("tampered payload") << tampered << "PGRST301";
}

void TestRestAccess::badTokensAreRefused()
{
    QFETCH(QString, token);
    QFETCH(QString, code);
    const TestResponse r = m_b.request("GET", "/rest/v1/schools?select=id", nullptr, token);
    if (code.isEmpty()) {
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.size(), size_t(1));
        return;
    }
    QCOMPARE(r.status, 401);
    QCOMPARE(QString::fromStdString(r.body["code"]), code);
}

void TestRestAccess::operatorCatalogueIsWrittenByOperatorOnly()
{
    const Json subject = {{"name", "فيزياء"}, {"default_color", "#112233"}};
    const TestResponse owner = m_b.request("POST", "/rest/v1/subjects_fixed", subject, m_first.accessToken);
    QCOMPARE(owner.status, 403);

    // user_metadata is the user's own to write: it grants nothing, even once it is in a fresh token.
    const TestOwner claimer = m_b.createUser();
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"data", {{"operator", true}, {"role", "operator"}}}},
                        claimer.accessToken)
                 .status,
             200);
    const TestResponse resigned = m_b.request("POST", "/auth/v1/token?grant_type=password",
                                             {{"email", str(claimer.email)}, {"password", str(claimer.password)}});
    QCOMPARE(resigned.body["user"]["user_metadata"]["operator"].get<bool>(), true);
    const TestResponse refused = m_b.request("POST", "/rest/v1/subjects_fixed", subject,
                                            QString::fromStdString(resigned.body["access_token"]));
    QCOMPARE(refused.status, 403);

    const TestOwner op = m_b.createUser();
    const QString opToken = m_b.makeOperator(op);
    const TestResponse written = m_b.request("POST", "/rest/v1/subjects_fixed", subject, opToken, kRepresentation);
    QCOMPARE(written.status, 201);
    const TestResponse read = m_b.request("GET", "/rest/v1/subjects_fixed?id=eq." +
                                                    QString::fromStdString(written.body[0]["id"]),
                                         nullptr, m_second.accessToken);
    QCOMPARE(read.body.size(), size_t(1));
    const TestResponse del = m_b.request("DELETE", "/rest/v1/subjects_fixed?id=eq." +
                                                      QString::fromStdString(written.body[0]["id"]),
                                        nullptr, m_second.accessToken, kRepresentation);
    QCOMPARE(del.body, Json::array());
}

void TestRestAccess::contactMessagesAreSeenByTheirSenderAndOperator()
{
    const TestResponse forged = m_b.request("POST", "/rest/v1/contact_messages",
                                           {{"user_email", str(m_second.email)}, {"subject", "s"}, {"message", "m"}},
                                           m_first.accessToken);
    QCOMPARE(forged.status, 403);
    const TestResponse sent = m_b.request("POST", "/rest/v1/contact_messages",
                                         {{"user_email", str(m_first.email)}, {"subject", "s"}, {"message", "m"},
                                          {"is_read", false}},
                                         m_first.accessToken, kRepresentation);
    QCOMPARE(sent.status, 201);
    const QString byId = "/rest/v1/contact_messages?id=eq." + QString::fromStdString(sent.body[0]["id"]);
    QCOMPARE(m_b.request("GET", byId, nullptr, m_first.accessToken).body.size(), size_t(1));
    QCOMPARE(m_b.request("GET", byId, nullptr, m_second.accessToken).body, Json::array());
    // Only the operator answers.
    QCOMPARE(m_b.request("PATCH", byId, {{"reply", "r"}}, m_first.accessToken, kRepresentation).body, Json::array());

    const QString opToken = m_b.makeOperator(m_b.createUser());
    const TestResponse answered = m_b.request("PATCH", byId, {{"reply", "r"}, {"is_read", true}}, opToken, kRepresentation);
    QCOMPARE(answered.body.size(), size_t(1));
    QCOMPARE(answered.body[0]["reply"].get<std::string>(), std::string("r"));
}

namespace {

// An account signed up and confirmed with the given address.
TestOwner signUpAs(const TestBackend& b, const QString& email)
{
    TestOwner o;
    o.email = email.toLower();
    o.password = "secret-1";
    b.request("POST", "/auth/v1/signup", {{"email", str(o.email)}, {"password", str(o.password)}});
    const TestResponse v = b.request("POST", "/auth/v1/verify",
                                     {{"type", "signup"}, {"email", str(o.email)}, {"token", b.lastMail(o.email)["code"]}});
    if (v.status == 200) {
        o.userId = QString::fromStdString(v.body["user"]["id"]);
        o.accessToken = QString::fromStdString(v.body["access_token"]);
    }
    return o;
}

}  // namespace

void TestRestAccess::contactMessagesStayWithTheAccountNotTheAddress()
{
    const auto send = [&](const TestOwner& o, const char* subject, Json extra = Json::object()) {
        extra.update({{"user_email", str(o.email)}, {"subject", subject}, {"message", "m"}});
        return m_b.request("POST", "/rest/v1/contact_messages", extra, o.accessToken, kRepresentation).status;
    };
    // What a signed-in user reads, as the settings screen asks (by the account's address).
    const auto read = [&](const TestOwner& o) {
        QStringList subjects;
        const TestResponse r = m_b.request(
            "GET", "/rest/v1/contact_messages?select=subject&order=created_at&user_email=eq." + o.email, nullptr,
            o.accessToken);
        for (const Json& row : r.body)
            subjects << QString::fromStdString(row["subject"]);
        return subjects;
    };
    TestSql sql(m_b);

    // An account is deleted (an app administrator removed by the owner); another account takes its address.
    const QString reused = "assistant1-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.test";
    const TestOwner first = signUpAs(m_b, reused);
    QVERIFY(!first.userId.isEmpty());
    QCOMPARE(send(first, "first holder"), 201);
    QVERIFY(sql.exec("delete from auth.users where id = $1", {first.userId}).ok());
    const TestOwner second = signUpAs(m_b, reused);
    QVERIFY(!second.userId.isEmpty());
    QCOMPARE(read(second), QStringList());
    QCOMPARE(send(second, "second holder"), 201);
    QCOMPARE(read(second), QStringList{"second holder"});
    // The deleted account's message stays in the operator's inbox, without an author.
    const QString opToken = m_b.makeOperator(m_b.createUser());
    const TestResponse inbox = m_b.request(
        "GET", "/rest/v1/contact_messages?select=subject,user_id&order=created_at&user_email=eq." + reused.toLower(),
        nullptr, opToken);
    QCOMPARE(inbox.body.size(), size_t(2));
    QCOMPARE(inbox.body[0]["subject"].get<std::string>(), std::string("first holder"));
    QVERIFY(inbox.body[0]["user_id"].is_null());
    QCOMPARE(inbox.body[1]["user_id"].get<std::string>(), str(second.userId));

    // An owner moves to another address; whoever takes the old one reads nothing of theirs.
    const TestOwner mover = m_b.createUser();
    QCOMPARE(send(mover, "before the move"), 201);
    const QString next = "moved-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.test";
    QCOMPARE(m_b.request("PUT", "/auth/v1/user", {{"email", str(next)}}, mover.accessToken).status, 200);
    QCOMPARE(m_b.request("POST", "/auth/v1/verify",
                         {{"type", "email_change"}, {"email", str(next)}, {"token", m_b.lastMail(next)["code"]}})
                 .status,
             200);
    const TestResponse moved = m_b.request(
        "POST", "/auth/v1/verify",
        {{"type", "email_change"}, {"email", str(mover.email)}, {"token", m_b.lastMail(mover.email)["code"]}});
    QCOMPARE(moved.status, 200);
    const TestOwner successor = signUpAs(m_b, mover.email);
    QVERIFY(!successor.userId.isEmpty());
    QCOMPARE(read(successor), QStringList());
    const TestResponse own = m_b.request("GET", "/rest/v1/contact_messages?select=subject", nullptr,
                                        QString::fromStdString(moved.body["access_token"]));
    QCOMPARE(own.body, Json::array({{{"subject", "before the move"}}}));

    // A message is written under the writer's own account and address only.
    QCOMPARE(send(successor, "as someone else", {{"user_id", str(second.userId)}}), 403);
    QCOMPARE(send(successor, "as nobody", {{"user_id", nullptr}}), 403);
}

void TestRestAccess::appAdminsAreReadOnlyForOwner()
{
    const TestResponse r = m_b.request("POST", "/rest/v1/school_app_admins",
                                      {{"school_id", str(m_first.schoolId)}, {"username", "u"}, {"role", "manager"}},
                                      m_first.accessToken);
    QCOMPARE(r.status, 403);
    QCOMPARE(m_b.request("GET", "/rest/v1/school_app_admins", nullptr, m_first.accessToken).status, 200);

    // Accounts flagged as app-only by their own metadata own no school either.
    const TestOwner appOnly = m_b.createUser();
    m_b.request("PUT", "/auth/v1/user", {{"data", {{"app_only_admin", true}}}}, appOnly.accessToken);
    const TestResponse token = m_b.request("POST", "/auth/v1/token?grant_type=password",
                                          {{"email", str(appOnly.email)}, {"password", str(appOnly.password)}});
    const TestResponse school = m_b.request("POST", "/rest/v1/schools", {{"name", "s"}, {"owner_id", str(appOnly.userId)}},
                                           QString::fromStdString(token.body["access_token"]));
    QCOMPARE(school.status, 403);
}

TAVRO_TEST_GUILESS_MAIN(TestRestAccess)
#include "test_rest_access.moc"
