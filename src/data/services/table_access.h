#pragma once

#include "platform/backend_error.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <stdexcept>

class BackendClient;
class FilterBuilder;
class QueryBuilder;

// What every repository stands on: the backend client and the table operations they share. Each
// repository holds one privately and offers named operations of its own, so that table and column names
// stay in data/services; it holds only the client, so copying a repository is cheap. The application
// makes each repository once (data/services/repositories.h) and hands the screens and providers the ones
// they use.
//
// Reads that screens only display are neutral: they log "Error …: " + the failure to the debug log
// and yield an empty list, a default record or null. Whoever writes after reading uses the `…Strict`
// form instead, which throws, so that a failed read is never taken for an empty timetable or for
// schedule version 1. Writes log and rethrow unless stated otherwise.
class TableAccess {
public:
    explicit TableAccess(BackendClient& client);

    BackendClient& client() const { return *m_client; }
    // A request on a table or a database function, as the client builds it.
    QueryBuilder from(const QString& table) const;
    FilterBuilder rpc(const QString& function, const Json& args = Json::object()) const;

    // Card-grid orders in one transaction (set_display_orders): (id, display_order) pairs of one table of
    // the list screens; every row must be the school's (the fixed subjects: the operator's), else nothing
    // changes. Throws.
    QCoro::Task<> setDisplayOrders(QString table, QString schoolId, QList<QPair<QString, int>> orders) const;

    // Writes or deletes one row by id. Both ask for the changed row back and throw RowNotChangedError when
    // none comes: the backend answers success when a row-level rule or a concurrent delete leaves nothing
    // to change. Every write by id goes through these two, so that "nothing changed" is never success.
    QCoro::Task<> updateRowById(QString table, QString id, Json values) const;
    QCoro::Task<> deleteRowById(QString table, QString id) const;

    // null for null; otherwise the text form trimmed, and null when that is empty.
    static Json _dbUuidOrNull(const Json& value);
    static Json _dbUuidOrNull(const std::optional<QString>& value);

    // The given version, or the school's active one read neutrally (version 1 when it cannot be read):
    // for reads that only display.
    QCoro::Task<int> _versionForRead(const QString& schoolId, std::optional<int> version) const;
    // The given version, or the school's active one read strictly: for writes and strict reads.
    QCoro::Task<int> _versionForWrite(const QString& schoolId, std::optional<int> version) const;
    // A read of `table` filtered by school, ordered by `orderColumn` ascending with nulls last.
    QCoro::Task<QList<Json>> _selectOrdered(const QString& table, const std::optional<QString>& schoolId,
                                            const QString& orderColumn,
                                            const QList<QPair<QString, int>>& extraEq = {}) const;
    QCoro::Task<Json> _insertReturningRow(const QString& table, const Json& row) const;

    // A new row under an id made here before its first send, so that the same insert sent again (the
    // transport's resend after an answer that never came, or this call's own when the first send's fate is
    // unknown) is refused on that key instead of stored twice, and such a refusal is taken as the row
    // stored. Answers the row's id (the one `row` carries, or the one made for it). Throws any other failure.
    QCoro::Task<QString> _insertOnce(QString table, Json row) const;
    // Whether an insert under an id made here was refused for that id: the row is stored already.
    static bool refusedOnOwnKey(const std::exception& error);

private:
    BackendClient* m_client;
};

// A write by id that found no row it may change (gone, or another school's).
class RowNotChangedError : public std::runtime_error {
public:
    RowNotChangedError() : std::runtime_error("لم يُحفظ أي تغيير: السجل غير موجود أو لا تملك صلاحية تعديله") {}
};

// {key: value}, for the one- and two-column writes. Brace-initialised JSON objects inside coroutines
// miscompile with GCC 12 ("array used as initializer"), so coroutines build their rows with this.
Json rowOf(const char* key, Json value);
Json rowOf(const char* key1, Json value1, const char* key2, Json value2);

// Writes one diagnostic line ("Error …: " + the failure) to the debug log.
void logDiagnostic(const QString& line);
