/*
 * Implements the tests' backend handle. fromEnv parses the fixture's key=value file. request and
 * requestRaw each send one HTTP request and block in a local event loop until it finishes.
 * requestWhenServed repeats request while busyRetryWait names a wait. The account helpers build on
 * it: createOwner starts from createUser, which signs up, reads the code from the outbox mail and
 * verifies it. A setup failure ends the process through fail or qFatal.
 */
#include "test_backend.h"

#include "platform/http_transport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

namespace {

QNetworkAccessManager& manager()
{
    // One manager per thread keeps connections alive between the requests of a test.
    thread_local QNetworkAccessManager m;
    return m;
}

[[noreturn]] void fail(const QString& text)
{
    // The flush puts the message out before abort, which ends the process at once.
    std::fprintf(stderr, "TestBackend: %s\n", qPrintable(text));
    std::fflush(stderr);
    std::abort();
}

}  // namespace

TestBackend TestBackend::fromEnv()
{
    const QString path = qEnvironmentVariable("TAVRO_TEST_BACKEND_ENV");
    if (path.isEmpty())
        fail("TAVRO_TEST_BACKEND_ENV is not set: register the test with LABELS backend");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read " + path + ": did the tavro_backend fixture start?");
    TestBackend b;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        // A line with no "=" or one that starts with "=" is skipped; only the value is trimmed, so
        // "A=b\r" stores "b" under "A".
        if (eq > 0)
            b.m_env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    b.m_url = b.m_env.value("TAVRO_BACKEND_URL");
    b.m_anonKey = b.m_env.value("TAVRO_ANON_KEY");
    b.m_dataDir = b.m_env.value("TAVRO_BACKEND_DATA");
    if (b.m_url.isEmpty() || b.m_anonKey.isEmpty())
        fail(path + " lacks TAVRO_BACKEND_URL or TAVRO_ANON_KEY");
    return b;
}

TestResponse TestBackend::request(const QByteArray& method, const QString& path, const Json& body,
                                  const QString& bearer, const TestHeaders& headers) const
{
    // A null body sends neither a payload nor a Content-Type header.
    if (body.is_null())
        return requestRaw(method, path, {}, {}, bearer, headers);
    return requestRaw(method, path, json::dump(body), "application/json", bearer, headers);
}

TestResponse TestBackend::requestRaw(const QByteArray& method, const QString& path, const QByteArray& payload,
                                     const QByteArray& contentType, const QString& bearer,
                                     const TestHeaders& headers) const
{
    QNetworkRequest req(QUrl(m_url + path));
    // On /test/v1/ paths this is serviceKey(), which is empty when the env file has no
    // TAVRO_SERVICE_KEY line.
    req.setRawHeader("apikey", (path.startsWith(QLatin1String("/test/v1/")) ? serviceKey() : m_anonKey).toUtf8());
    req.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? m_anonKey : bearer).toUtf8());
    if (!contentType.isEmpty())
        req.setRawHeader("Content-Type", contentType);
    // Set after the defaults, so a caller's header of the same name replaces the default one.
    for (const auto& [name, value] : headers)
        req.setRawHeader(name, value);
    // A transfer stalled for 60 seconds is aborted and ends with status 0.
    req.setTransferTimeout(60000);
    // Redirects are answers to look at, not to follow.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply* reply = manager().sendCustomRequest(req, method, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks until the reply finishes; other events of the thread are handled meanwhile.
    loop.exec();

    TestResponse r;
    // With no HTTP answer (refused, timed out) the attribute is absent and toInt() gives 0.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Names are lowered here so that TestResponse::header finds them whatever their case.
    for (const auto& [name, value] : reply->rawHeaderPairs())
        r.headers.insert(name.toLower(), value);
    r.raw = reply->readAll();
    if (!r.raw.isEmpty()) {
        try {
            r.body = json::parse(r.raw);
        } catch (const FormatError&) {
            // A body that is not JSON leaves body null; raw still holds the bytes.
            r.body = nullptr;
        }
    }
    // Deferred deletion keeps the reply readable for errorString() below.
    reply->deleteLater();
    if (r.status == 0)
        std::fprintf(stderr, "TestBackend: no answer from %s%s: %s\n", qPrintable(m_url), qPrintable(path),
                     qPrintable(reply->errorString()));
    return r;
}

TestResponse TestBackend::requestWhenServed(const QByteArray& method, const QString& path, const Json& body,
                                            const QString& bearer, const TestHeaders& headers) const
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        TestResponse r = request(method, path, body, bearer, headers);
        const auto wait = busyRetryWait(r.status, r.header("Retry-After"));
        // Stops when there is no wait to honour, or when the wait would pass a minute in all:
        // after 59.5 s, a 1 s Retry-After hands back the refusal itself.
        if (!wait || clock.elapsed() + wait->count() > 60000)
            return r;
        QEventLoop loop;
        QTimer::singleShot(*wait, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

TestOwner TestBackend::createUser() const
{
    TestOwner o;
    // A fresh UUID per call keeps each account's e-mail unique.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    o.email = "owner-" + tag + "@example.test";
    o.password = "pw-" + tag;
    const TestResponse signup = requestWhenServed("POST", "/auth/v1/signup",
                                        Json{{"email", json::toStd(o.email)}, {"password", json::toStd(o.password)}});
    if (signup.status != 200)
        fail("sign-up failed: " + QString::number(signup.status) + " " + QString::fromUtf8(signup.raw));
    // The outbox is read as soon as sign-up answers 200.
    const Json mail = lastMail(o.email);
    if (mail.is_null())
        fail("no confirmation mail for " + o.email);
    const TestResponse verified = requestWhenServed("POST", "/auth/v1/verify",
                                          Json{{"type", "signup"}, {"email", json::toStd(o.email)}, {"token", mail["code"]}});
    if (verified.status != 200)
        fail("verification failed: " + QString::number(verified.status) + " " + QString::fromUtf8(verified.raw));
    o.userId = json::toQString(verified.body.at("user").at("id").get<std::string>());
    o.accessToken = json::toQString(verified.body.at("access_token").get<std::string>());
    return o;
}

Json TestBackend::lastMail(const QString& to) const
{
    // TAVRO_BACKEND_OUTBOX when the env file names it, else "outbox" under the data directory.
    const QDir outbox(m_env.value("TAVRO_BACKEND_OUTBOX", m_dataDir + "/outbox"));
    // Names start with the time in milliseconds and a counter: the last in name order is the newest.
    QStringList names = outbox.entryList({"*.json"}, QDir::Files, QDir::Name);
    // Newest file first; unreadable files and files that are not JSON are skipped.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QFile f(outbox.filePath(*it));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        try {
            const Json mail = json::parse(f.readAll());
            // A mail without "to" compares as an empty string and matches no real address.
            if (json::toQString(mail.value("to", "")).compare(to, Qt::CaseInsensitive) == 0)
                return mail;
        } catch (const FormatError&) {
        }
    }
    return nullptr;
}

QString TestBackend::makeOperator(const TestOwner& account) const
{
    QProcess p;
    p.start(m_env.value("TAVRO_BACKEND_BIN"), {"operator", "add", account.email, "--data", m_dataDir});
    // A run longer than 60 seconds or a nonzero exit code both end the process.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        fail("operator add failed: " + QString::fromUtf8(p.readAllStandardError()));
    // A password sign-in after the command yields the token that carries the operator right.
    const TestResponse r = requestWhenServed("POST", "/auth/v1/token?grant_type=password",
                                   Json{{"email", json::toStd(account.email)}, {"password", json::toStd(account.password)}});
    if (r.status != 200)
        fail("operator sign-in failed: " + QString::number(r.status) + " " + QString::fromUtf8(r.raw));
    return json::toQString(r.body.at("access_token").get<std::string>());
}

TestOwner TestBackend::createOwner() const
{
    TestOwner o = createUser();
    const Json school = {{"name", "مدرسة الاختبار"}, {"owner_id", json::toStd(o.userId)}};
    const TestResponse r = requestWhenServed("POST", "/rest/v1/schools", school, o.accessToken,
                                   {{"Prefer", "return=representation"},
                                    {"Accept", "application/vnd.pgrst.object+json"}});
    // "return=representation" with the object Accept type makes the answer the inserted row
    // itself, so its "id" is read directly.
    if (r.status != 201)
        fail("school insert failed: " + QString::number(r.status) + " " + QString::fromUtf8(r.raw));
    o.schoolId = json::toQString(r.body.at("id").get<std::string>());
    return o;
}

Json TestBackend::seedStudentViewAccounts(const Json& rows) const
{
    // Sent with no bearer: the anonymous key goes in Authorization, and the /test/v1/ path makes
    // the apikey the service key.
    const TestResponse r = requestWhenServed("POST", QStringLiteral("/test/v1/student-view-accounts"), rows);
    if (r.status != 201)
        qFatal("seeding student accounts failed: %d %s", r.status, r.raw.constData());
    return r.body;
}

QList<Json> TestBackend::functionCalls(const QString& schoolId) const
{
    // Plain request, not requestWhenServed: a busy refusal here is fatal. The school id is
    // appended to the query as it is.
    const TestResponse r = request("GET", QStringLiteral("/test/v1/function-calls?school_id=") + schoolId);
    if (r.status != 200 || !r.body.is_array())
        qFatal("reading function calls failed: %d %s", r.status, r.raw.constData());
    // Copies the array's elements in order into the list.
    return QList<Json>(r.body.begin(), r.body.end());
}
