/*
 * Connects to the fixture's PostgreSQL cluster as the postgres superuser and runs statements,
 * returning rows as text or the SQLSTATE and message of a failure. actAs and asSuperuser switch
 * the same session between the request role and the superuser, so every later exec runs under
 * whichever was set last. A failure that leaves a test without its database ends the whole program
 * through fail instead of failing one test function.
 */
#include "test_sql.h"

#include <libpq-fe.h>

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Flushed before abort so the message is out when the process ends.
[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "TestSql: %s\n", qPrintable(text));
    std::fflush(stderr);
    std::abort();
}

// Quotes a value for a libpq connection string: backslashes are doubled before quotes are escaped,
// so the escapes added for quotes are not doubled again; a'b becomes 'a\'b'.
QByteArray quoted(const QString& value)
{
    QByteArray v = value.toUtf8();
    v.replace("\\", "\\\\").replace("'", "\\'");
    return "'" + v + "'";
}

}  // namespace

TestSql::TestSql(const TestBackend& backend) : TestSql(backend.dataDir())
{
}

TestSql::TestSql(const QString& dataDir)
{
    // A host that is a path names the directory of the server's Unix socket;
    // client_min_messages=warning keeps notices out of the test output.
    const QByteArray info = "host=" + quoted(dataDir + "/pg") + " dbname=postgres user=postgres"
                            " application_name=tavro-tests options='-c client_min_messages=warning'";
    m_conn = PQconnectdb(info.constData());
    if (PQstatus(m_conn) != CONNECTION_OK)
        fail("cannot connect to the fixture's database: " + QString::fromUtf8(PQerrorMessage(m_conn)));
}

TestSql::~TestSql()
{
    PQfinish(m_conn);
}

TestSql::Result TestSql::exec(const QString& sql, const QStringList& params) const
{
    const QByteArray text = sql.toUtf8();
    PGresult* res = nullptr;
    // Without parameters PQexec may run several statements; PQexecParams takes exactly one.
    if (params.isEmpty()) {
        res = PQexec(m_conn, text.constData());
    } else {
        std::vector<QByteArray> values;
        std::vector<const char*> pointers;
        values.reserve(size_t(params.size()));
        for (const QString& p : params) {
            values.push_back(p.toUtf8());
            // A null QString is sent as SQL NULL, while an empty one is sent as ''.
            pointers.push_back(p.isNull() ? nullptr : values.back().constData());
        }
        // Null types, lengths and formats let the server infer each parameter's type and read it
        // as text; the final 0 asks for text results.
        res = PQexecParams(m_conn, text.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr,
                           nullptr, 0);
    }
    Result r;
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(res); ++i) {
            QStringList row;
            for (int j = 0; j < PQnfields(res); ++j)
                row << (PQgetisnull(res, i, j) ? QString() : QString::fromUtf8(PQgetvalue(res, i, j)));
            r.rows << row;
        }
    } else {
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        r.sqlstate = QString::fromLatin1(state ? state : "?????");
        r.message = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
    }
    PQclear(res);
    return r;
}

QString TestSql::value(const QString& sql, const QStringList& params) const
{
    const Result r = exec(sql, params);
    if (!r.ok() || r.rows.isEmpty() || r.rows.front().isEmpty())
        fail(sql + ": " + (r.ok() ? QStringLiteral("no row") : r.message));
    return r.rows.front().front();
}

void TestSql::actAs(const TestOwner& owner) const
{
    const QString claims = QStringLiteral(R"({"sub":"%1","role":"authenticated","email":"%2"})")
                               .arg(owner.userId, owner.email);
    // false makes the setting last for the session, not just this statement's transaction; the
    // claims are set while still superuser, before the role changes.
    value("select set_config('request.jwt.claims', $1, false)", {claims});
    if (const Result r = exec("set role authenticated"); !r.ok())
        fail(r.message);
}

void TestSql::asSuperuser() const
{
    if (const Result r = exec("reset role; reset request.jwt.claims"); !r.ok())
        fail(r.message);
}
