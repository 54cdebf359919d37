#include "data/services/table_access.h"

#include <QUuid>

#include "data/services/school_repository.h"

#include "platform/backend_client.h"
#include "platform/transport_failure.h"
#include "utils/log_categories.h"

TableAccess::TableAccess(BackendClient& client) : m_client(&client) {}

QueryBuilder TableAccess::from(const QString& table) const {
    return m_client->from(table);
}

FilterBuilder TableAccess::rpc(const QString& function, const Json& args) const {
    return m_client->rpc(function, args);
}

void logDiagnostic(const QString& line) {
    qCDebug(lcData).noquote() << line;
}

Json rowOf(const char* key, Json value) {
    Json row = Json::object();
    row[key] = std::move(value);
    return row;
}

Json rowOf(const char* key1, Json value1, const char* key2, Json value2) {
    Json row = rowOf(key1, std::move(value1));
    row[key2] = std::move(value2);
    return row;
}

Json TableAccess::_dbUuidOrNull(const Json& value) {
    const std::optional<QString> text = json::textOf(value);
    if (!text)
        return nullptr;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    return trimmed.toStdString();
}

Json TableAccess::_dbUuidOrNull(const std::optional<QString>& value) {
    return value ? _dbUuidOrNull(Json(value->toStdString())) : Json(nullptr);
}

QCoro::Task<> TableAccess::updateRowById(QString table, QString id, Json values) const {
    const Json changed = co_await m_client->from(table).update(values).eq(QStringLiteral("id"), id).select(QStringLiteral("id"));
    if (!changed.is_array() || changed.empty())
        throw RowNotChangedError();
}

std::optional<Json> StaleRowError::storedOf(const QString& column) const {
    for (const StaleField& f : m_fields)
        if (f.column == column)
            return f.stored;
    return std::nullopt;
}

QCoro::Task<> TableAccess::updateChangedFields(QString table, QString id, Json values, Json loaded) const {
    if (!values.is_object() || values.empty())
        co_return;
    // Checked against what the screen loaded of the columns it writes; a column it did not load is
    // written unchecked rather than taken for one changed elsewhere.
    Json expected = Json::object();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (loaded.is_object() && loaded.contains(it.key()))
            expected[it.key()] = loaded.at(it.key());
    const CheckedRowWrite written = co_await updateRowChecked(table, QString(), id, expected, values);
    if (written.status == CheckedRowWrite::Status::Missing)
        throw RowNotChangedError();
    if (written.status == CheckedRowWrite::Status::Updated)
        co_return;
    QList<StaleField> stale;
    for (const QString& column : written.changed) {
        const std::string key = column.toStdString();
        stale.append(StaleField{column, json::member(expected, key.c_str()), json::member(written.row, key.c_str()),
                                json::member(values, key.c_str())});
    }
    throw StaleRowError(stale);
}

QCoro::Task<CheckedRowWrite> TableAccess::updateRowChecked(QString table, QString schoolId, QString id, Json expected,
                                                          Json values) const {
    Json args = Json::object();
    args["p_school_id"] = schoolId.isEmpty() ? Json(nullptr) : Json(schoolId.toStdString());
    args["p_table"] = table.toStdString();
    args["p_id"] = id.toStdString();
    args["p_expected"] = std::move(expected);
    args["p_values"] = std::move(values);
    const Json answer = co_await rpc(QStringLiteral("update_school_row"), args);
    co_return CheckedRowWrite::fromAnswer(answer);
}

CheckedRowWrite CheckedRowWrite::fromAnswer(const Json& answer) {
    CheckedRowWrite result;
    const QString status = json::textOf(json::member(answer, "status")).value_or(QString());
    if (status == QLatin1String("updated"))
        result.status = Status::Updated;
    else if (status == QLatin1String("changed"))
        result.status = Status::Changed;
    else if (status == QLatin1String("missing"))
        result.status = Status::Missing;
    else
        throw FormatError("a checked row write answered no status: " + answer.dump());
    result.row = json::member(answer, "row");
    const Json& changed = json::member(answer, "changed");
    if (changed.is_array())
        for (const Json& c : changed)
            if (const auto name = json::textOf(c))
                result.changed.append(*name);
    return result;
}

QPair<Json, Json> CheckedRowWrite::changedFields(const Json& from, const Json& values) {
    Json expected = Json::object();
    Json changed = Json::object();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const bool held = from.is_object() && from.contains(it.key());
        if (held && from.at(it.key()) == it.value())
            continue;
        changed[it.key()] = it.value();
        // A field `from` does not hold was never read: written without a check, not taken as null.
        if (held)
            expected[it.key()] = from.at(it.key());
    }
    return {expected, changed};
}

QCoro::Task<> TableAccess::deleteRowById(QString table, QString id) const {
    const Json deleted = co_await m_client->from(table).remove().eq(QStringLiteral("id"), id).select(QStringLiteral("id"));
    if (!deleted.is_array() || deleted.empty())
        throw RowNotChangedError();
}

QCoro::Task<QList<Json>> TableAccess::_selectOrdered(const QString& table, const std::optional<QString>& schoolId,
                                                        const QString& orderColumn,
                                                        const QList<QPair<QString, int>>& extraEq) const {
    FilterBuilder query = m_client->from(table).select();
    if (schoolId)
        query.eq(QStringLiteral("school_id"), *schoolId);
    for (const auto& [column, value] : extraEq)
        query.eq(column, value);
    query.order(orderColumn, SortOrder::Ascending, NullsOrder::Last);
    // Rows without a display order (or with equal ones) come in creation order, the same at every read.
    if (orderColumn != QLatin1String("created_at"))
        query.order(QStringLiteral("created_at"), SortOrder::Ascending, NullsOrder::Last);
    query.order(QStringLiteral("id"));
    const Json rows = co_await query;
    co_return QList<Json>(rows.begin(), rows.end());
}

QCoro::Task<Json> TableAccess::_insertReturningRow(const QString& table, const Json& row) const {
    auto result = co_await m_client->from(table).insert(row).select().single();
    co_return result;
}

QCoro::Task<int> TableAccess::_versionForRead(const QString& schoolId, std::optional<int> version) const {
    if (version)
        co_return *version;
    const SchoolRepository schools(*m_client);
    const School school = co_await schools.fetchSchoolData(schoolId);
    co_return school.activeScheduleVersion;
}

QCoro::Task<int> TableAccess::_versionForWrite(const QString& schoolId, std::optional<int> version) const {
    if (version)
        co_return *version;
    const SchoolRepository schools(*m_client);
    auto result = co_await schools.fetchActiveScheduleVersion(schoolId);
    co_return result;
}

QCoro::Task<> TableAccess::setDisplayOrders(QString table, QString schoolId,
                                           QList<QPair<QString, int>> orders) const {
    Json rows = Json::array();
    for (const auto& [id, order] : orders) {
        Json row = Json::object();
        row["id"] = id.toStdString();
        row["display_order"] = order;
        rows.push_back(std::move(row));
    }
    Json args = Json::object();
    args["p_table"] = table.toStdString();
    args["p_school_id"] = schoolId.isEmpty() ? Json(nullptr) : Json(schoolId.toStdString());
    args["p_orders"] = std::move(rows);
    co_await m_client->rpc(QStringLiteral("set_display_orders"), args);
}

bool TableAccess::refusedOnOwnKey(const std::exception& error) {
    const auto* refusal = dynamic_cast<const BackendError*>(&error);
    return refusal && refusal->code() == QLatin1String("23505") && refusal->message().contains(QLatin1String("_pkey"));
}

QCoro::Task<QString> TableAccess::_insertOnce(QString table, Json row) const {
    QString id = json::textOf(json::member(row, "id")).value_or(QString());
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        row["id"] = id.toStdString();
    }
    for (int send = 1;; ++send) {
        std::exception_ptr failure;
        try {
            co_await m_client->from(table).insert(row);
            co_return id;
        } catch (const std::exception& e) {
            if (refusedOnOwnKey(e))
                co_return id;
            // A send whose answer never came whole may or may not have been stored: once more, under its id.
            if (send > 1 || !transportfailure::isUnanswered(e))
                throw;
            failure = std::current_exception();
        }
        logDiagnostic(QStringLiteral("An insert into %1 had no whole answer; sent again: ").arg(table) + errorText(failure));
    }
}
