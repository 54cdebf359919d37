#include "platform/filter_builder.h"

#include "platform/backend_client.h"

namespace {

// Drops white space outside double quotes, as the service's own clients do, so that
// "*, lesson:lessons ( * )" and "*,lesson:lessons(*)" are the same selection.
QString cleanColumns(const QString& columns) {
    QString out;
    bool quoted = false;
    for (QChar c : columns) {
        if (c.isSpace() && !quoted)
            continue;
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        out += c;
    }
    return out;
}

}  // namespace

FilterBuilder& FilterBuilder::_filter(const QString& column, const char* op, const QString& operand) {
    m_request.addParam(column, QString::fromLatin1(op) + QLatin1Char('.') + operand);
    return *this;
}

FilterBuilder& FilterBuilder::eq(const QString& column, const FilterValue& value) {
    return _filter(column, "eq", value.text());
}
FilterBuilder& FilterBuilder::neq(const QString& column, const FilterValue& value) {
    return _filter(column, "neq", value.text());
}
FilterBuilder& FilterBuilder::gt(const QString& column, const FilterValue& value) {
    return _filter(column, "gt", value.text());
}
FilterBuilder& FilterBuilder::gte(const QString& column, const FilterValue& value) {
    return _filter(column, "gte", value.text());
}
FilterBuilder& FilterBuilder::lt(const QString& column, const FilterValue& value) {
    return _filter(column, "lt", value.text());
}
FilterBuilder& FilterBuilder::lte(const QString& column, const FilterValue& value) {
    return _filter(column, "lte", value.text());
}

FilterBuilder& FilterBuilder::in(const QString& column, const QList<FilterValue>& values) {
    m_request.addParam(column, rest::inListOperand(values));
    return *this;
}

FilterBuilder& FilterBuilder::in(const QString& column, const QStringList& values) {
    QList<FilterValue> list;
    list.reserve(values.size());
    for (const QString& v : values)
        list << FilterValue(v);
    return in(column, list);
}

FilterBuilder& FilterBuilder::in(const QString& column, const Json& values) {
    QList<FilterValue> list;
    if (values.is_array())
        for (const Json& v : values)
            list << FilterValue(v);
    return in(column, list);
}

FilterBuilder& FilterBuilder::is(const QString& column, const FilterValue& value) {
    return _filter(column, "is", value.text());
}

FilterBuilder& FilterBuilder::select(const QString& columns) {
    m_request.setParam(QStringLiteral("select"), cleanColumns(columns));
    if (m_request.method != rest::Method::Get)
        m_request.returning = rest::Returning::Representation;
    return *this;
}

FilterBuilder& FilterBuilder::order(const QString& column, SortOrder direction, NullsOrder nulls) {
    QString term = column + (direction == SortOrder::Ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nulls == NullsOrder::First)
        term += QStringLiteral(".nullsfirst");
    else if (nulls == NullsOrder::Last)
        term += QStringLiteral(".nullslast");
    if (auto existing = m_request.param(QStringLiteral("order")))
        term = *existing + QLatin1Char(',') + term;
    m_request.setParam(QStringLiteral("order"), term);
    return *this;
}

FilterBuilder& FilterBuilder::limit(long long count) {
    m_request.setParam(QStringLiteral("limit"), QString::number(count));
    return *this;
}

FilterBuilder& FilterBuilder::offset(long long count) {
    m_request.setParam(QStringLiteral("offset"), QString::number(count));
    return *this;
}

FilterBuilder& FilterBuilder::range(long long from, long long to) {
    offset(from);
    return limit(to - from + 1);
}

FilterBuilder& FilterBuilder::single() {
    m_request.accept = rest::Accept::Object;
    return *this;
}

FilterBuilder& FilterBuilder::maybeSingle() {
    m_request.accept = rest::Accept::MaybeObject;
    return *this;
}

QCoro::Task<Json> FilterBuilder::exec() const {
    return m_client->execute(m_request);
}
