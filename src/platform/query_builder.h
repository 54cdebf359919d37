#pragma once

#include "platform/filter_builder.h"
#include "utils/json.h"

#include <QString>

class BackendClient;

// The start of a request on one table: what to do (read, insert, update, upsert, delete).
// Each returns a FilterBuilder for the filters and transforms. Writes return nothing unless
// select() is called on the result, which asks for the written rows back.
class QueryBuilder {
public:
    QueryBuilder(BackendClient* client, QString table) : m_client(client), m_table(std::move(table)) {}

    // Reads `columns` (embedding allowed: "*, lesson:lessons(*, subject:subjects(*))";
    // white space outside quotes is dropped).
    FilterBuilder select(const QString& columns = QStringLiteral("*")) const;
    // One row (an object) or several (an array, inserted in the order given).
    FilterBuilder insert(const Json& values) const;
    FilterBuilder update(const Json& values) const;
    // Inserts, or on a conflict over `onConflict` (comma-separated columns) merges into the
    // existing row (or leaves it, with ignoreDuplicates).
    FilterBuilder upsert(const Json& values, const QString& onConflict = {}, bool ignoreDuplicates = false) const;
    // DELETE (named remove(): `delete` is a C++ keyword). Always give a filter.
    FilterBuilder remove() const;

    const QString& table() const { return m_table; }

private:
    rest::RestRequest _base(rest::Method method) const;

    BackendClient* m_client;
    QString m_table;
};
