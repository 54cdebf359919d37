#include "platform/query_builder.h"

rest::RestRequest QueryBuilder::_base(rest::Method method) const {
    rest::RestRequest r;
    r.path = m_table;
    r.method = method;
    if (method != rest::Method::Get)
        r.returning = rest::Returning::Minimal;
    return r;
}

FilterBuilder QueryBuilder::select(const QString& columns) const {
    FilterBuilder b(m_client, _base(rest::Method::Get));
    b.select(columns);
    return b;
}

FilterBuilder QueryBuilder::insert(const Json& values) const {
    auto r = _base(rest::Method::Post);
    r.body = values;
    return FilterBuilder(m_client, std::move(r));
}

FilterBuilder QueryBuilder::update(const Json& values) const {
    auto r = _base(rest::Method::Patch);
    r.body = values;
    return FilterBuilder(m_client, std::move(r));
}

FilterBuilder QueryBuilder::upsert(const Json& values, const QString& onConflict, bool ignoreDuplicates) const {
    auto r = _base(rest::Method::Post);
    r.body = values;
    r.prefer << (ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                  : QStringLiteral("resolution=merge-duplicates"));
    if (!onConflict.isEmpty())
        r.setParam(QStringLiteral("on_conflict"), onConflict);
    return FilterBuilder(m_client, std::move(r));
}

FilterBuilder QueryBuilder::remove() const {
    return FilterBuilder(m_client, _base(rest::Method::Delete));
}
