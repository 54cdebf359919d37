#pragma once

// TestSql: a connection to the PostgreSQL cluster of the shared tavro-backend fixture (its Unix socket lies
// under the fixture's data directory), as the database superuser. For what no HTTP request may do: store
// rows the server now refuses, as older data may hold them, or act as a request role directly.
//
//   TestSql sql(backend);
//   sql.actAs(owner);                       // SET ROLE authenticated, with the owner's claims
//   const TestSql::Result r = sql.exec("truncate public.classes");
//   QCOMPARE(r.sqlstate, QString("42501"));
//
// One connection per object; statements run one at a time, each in its own transaction unless the text
// holds several.

#include "test_backend.h"

#include <QList>
#include <QString>
#include <QStringList>

struct pg_conn;

class TestSql {
public:
    struct Result {
        QString sqlstate;  // empty on success
        QString message;
        QList<QStringList> rows;  // values as text; null as a null QString
        bool ok() const { return sqlstate.isEmpty(); }
    };

    // Aborts with a clear message when the cluster cannot be reached.
    explicit TestSql(const TestBackend& backend);
    // The cluster of a tavro-backend of the test's own, by its data directory.
    explicit TestSql(const QString& dataDir);
    ~TestSql();
    TestSql(const TestSql&) = delete;
    TestSql& operator=(const TestSql&) = delete;

    // One statement with $1… parameters (text), or, without parameters, several separated by ";".
    Result exec(const QString& sql, const QStringList& params = {}) const;
    // The first column of the first row; aborts the test program when the statement fails or has no row.
    QString value(const QString& sql, const QStringList& params = {}) const;

    // From now on as the request role `authenticated` with the claims of the owner's token, as the REST
    // interface runs a signed-in request; back to the superuser with asSuperuser().
    void actAs(const TestOwner& owner) const;
    void asSuperuser() const;

private:
    pg_conn* m_conn = nullptr;
};
