#pragma once

// TestBackend: the tests' handle on the one tavro-backend that the CTest fixture `tavro_backend` starts for
// the whole run (tests/support/CMakeLists.txt). The fixture writes <build>/tavro-test-backend/env; tests
// labelled `backend` get its path in TAVRO_TEST_BACKEND_ENV, and `TestBackend::fromEnv()` reads it.
//
//   const auto backend = TestBackend::fromEnv();
//   const TestOwner owner = backend.createOwner();          // a fresh account owning a fresh school
//   auto r = backend.request("GET", "/rest/v1/teachers?school_id=eq." + owner.schoolId, nullptr,
//                            owner.accessToken);
//   QCOMPARE(r.status, 200);  // r.body is the parsed JSON answer (ordered keys, integers stay integers)
//
// Every test makes its own owner, so tests never depend on one another's rows. `request` is synchronous
// (a local event loop) and never throws for an HTTP error status; status 0 means no answer at all.
// The fixture's server confirms addresses by mail, as a hosted project does: sign-up mails a six-digit code
// to the outbox (lastMail), and createUser/createOwner go through sign-up, the code and its verification.
// The env file also names TAVRO_BACKEND_OUTBOX, TAVRO_LOGIN_EMAIL_DOMAIN (school app admins' sign-in
// domain) and TAVRO_BACKEND_BIN (for `tavro-backend operator add`), read with value().

#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

struct TestResponse {
    int status = 0;                         // 0: no answer (connection refused, timeout)
    QMap<QByteArray, QByteArray> headers;   // names in lower case
    QByteArray raw;                         // the body as received
    Json body;                              // raw parsed as JSON; null when empty or not JSON

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct TestOwner {
    QString userId;
    QString email;
    QString password;
    QString accessToken;  // bearer token of the signed-in owner
    QString schoolId;     // the `schools` row owned by userId
};

using TestHeaders = QList<QPair<QByteArray, QByteArray>>;

class TestBackend {
public:
    // Reads the fixture's env file (TAVRO_TEST_BACKEND_ENV); aborts with a clear message when it is missing.
    static TestBackend fromEnv();

    QString url() const { return m_url; }          // http://127.0.0.1:<port>, no trailing slash
    QString anonKey() const { return m_anonKey; }  // token with role `anon`
    QString serviceKey() const { return m_env.value("TAVRO_SERVICE_KEY"); }  // token with role `service_role`
    QString dataDir() const { return m_dataDir; }  // the server's data directory (mail outbox lives under it)
    QString value(const QString& key) const { return m_env.value(key); }  // any other line of the env file

    // One HTTP request. `path` starts with "/" and may carry a query ("/rest/v1/x?select=*"); a null body
    // sends none, any other Json is sent as application/json. `bearer` empty means the anonymous key.
    // The `apikey` header is the anonymous key, as the application sends it, except on the server's test
    // endpoints (/test/v1/…), which take the service key. Extra headers (Prefer, Accept, …) replace defaults
    // of the same name.
    TestResponse request(const QByteArray& method, const QString& path, const Json& body = nullptr,
                         const QString& bearer = {}, const TestHeaders& headers = {}) const;

    // The same with a body of raw bytes (file uploads); an empty contentType sends none.
    TestResponse requestRaw(const QByteArray& method, const QString& path, const QByteArray& body,
                            const QByteArray& contentType, const QString& bearer = {},
                            const TestHeaders& headers = {}) const;

    // request(), sent again while the answer is a refusal the application waits out and sends again (429 or
    // 503 with a short Retry-After: the request was not run), for at most a minute: for what a test sets up
    // around the code under test, which a loaded machine must not fail. A test of such refusals themselves
    // uses request().
    TestResponse requestWhenServed(const QByteArray& method, const QString& path, const Json& body = nullptr,
                                   const QString& bearer = {}, const TestHeaders& headers = {}) const;

    // A new account (unique e-mail, random password) signed in, with one `schools` row it owns.
    TestOwner createOwner() const;

    // A new signed-in account without a school (for tests of school creation or of account-only rules).
    TestOwner createUser() const;

    // The newest message of the outbox sent to `to` (compared without case): {to, kind, subject, code, link,
    // text, sent_at}, kind being signup, recovery, magiclink, email_change or email_changed (the notice to the
// address an account left). Null when there is none.
    Json lastMail(const QString& to) const;

    // Makes the account the operator with `tavro-backend operator add` and answers a fresh access token
    // (password sign-in) that carries the right.
    QString makeOperator(const TestOwner& account) const;

    // Inserts the teacher app's student accounts (rows {school_id, scope, class_id, is_active}) through the
    // server's test endpoint, since no signed-in client may write them; answers the stored rows in order.
    Json seedStudentViewAccounts(const Json& rows) const;
    // The server-side function calls recorded for the school, oldest first: {function_name, user_id, body,
    // created_at}.
    QList<Json> functionCalls(const QString& schoolId) const;

private:
    QString m_url;
    QString m_anonKey;
    QString m_dataDir;
    QMap<QString, QString> m_env;
};
