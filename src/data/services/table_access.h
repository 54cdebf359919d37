#pragma once

#include "platform/backend_error.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

class BackendClient;
class FilterBuilder;
class QueryBuilder;

// What a write against the stored row did.
struct CheckedRowWrite {
    enum class Status {
        Updated,  // written; `row` is the row as stored after it
        Changed,  // nothing written: the fields of `changed` no longer hold what was read; `row` as stored
        Missing,  // nothing written: the school holds no such row (deleted meanwhile)
    };
    Status status = Status::Missing;
    Json row;
    QStringList changed;

    // The answer of update_school_row or update_teacher_fields.
    static CheckedRowWrite fromAnswer(const Json& answer);
    // The fields of `values` that differ from `from` (absent there counts as different), with what `from`
    // holds of them (a field `from` lacks is not checked): the two halves of a checked write of an edit.
    static QPair<Json, Json> changedFields(const Json& from, const Json& values);
};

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
    // Writes the columns of `values` (those a screen changed) to the row `id` only where each still holds
    // its value in `loaded` (the row as the screen loaded it), so that another machine's change since is
    // never written over unsaid: updateRowChecked on the row's own school. A column that already holds the
    // value written is no conflict; a column `loaded` lacks is written unchecked. Throws StaleRowError
    // naming each column changed elsewhere (nothing written then), RowNotChangedError when the row is gone
    // or not the caller's. Empty `values` write nothing.
    QCoro::Task<> updateChangedFields(QString table, QString id, Json values, Json loaded) const;

    // Writes the fields of `values` into the school's row `id` of `table` (teachers, subjects, classes,
    // classrooms, lessons, teacher_absences, substitute_assignments; subjects_fixed with no school) only
    // while each field of `expected` is still stored as it was read, or already holds the value written
    // (update_school_row, under the school's lock, values compared as JSON): what another machine stored
    // meanwhile is neither written over unsaid nor put back. Send in `values` only the fields the writer
    // changes, and in `expected` what it read of those. An empty `schoolId`: the row's own school. Throws
    // the failure; a refused compare is an answer, not a failure.
    QCoro::Task<CheckedRowWrite> updateRowChecked(QString table, QString schoolId, QString id, Json expected,
                                                  Json values) const;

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

    // A new row under an id made here before its first send, so that the same insert sent again (this
    // call's own when the first send's answer never came) is refused on that key instead of stored twice, and such a refusal is taken as the row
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

// A column of a row that another machine changed since a screen loaded it.
struct StaleField {
    QString column;
    Json loaded;  // as the screen loaded it
    Json stored;  // as stored now
    Json wanted;  // what the screen writes
};

// A write of changed columns refused because another machine changed some of them first.
class StaleRowError : public std::runtime_error {
public:
    explicit StaleRowError(QList<StaleField> fields)
        : std::runtime_error("غيّر جهاز آخر هذا السجل منذ فتحه"), m_fields(std::move(fields)) {}
    const QList<StaleField>& fields() const { return m_fields; }
    // The stored value of `column`, when another machine changed it.
    std::optional<Json> storedOf(const QString& column) const;

private:
    QList<StaleField> m_fields;
};

// {key: value}, for the one- and two-column writes. Brace-initialised JSON objects inside coroutines
// miscompile with GCC 12 ("array used as initializer"), so coroutines build their rows with this.
Json rowOf(const char* key, Json value);
Json rowOf(const char* key1, Json value1, const char* key2, Json value2);

// Writes one diagnostic line ("Error …: " + the failure) to the debug log.
void logDiagnostic(const QString& line);
