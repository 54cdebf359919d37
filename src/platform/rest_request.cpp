#include "platform/rest_request.h"

#include <QUrl>

FilterValue::FilterValue(const Json& v) {
    if (v.is_null()) {
        m_text = QStringLiteral("null");
        m_isNull = true;
    } else {
        m_text = json::textOf(v).value_or(QString());
    }
}

namespace rest {

QString quoteListValue(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString inListOperand(const QList<FilterValue>& values) {
    QStringList parts;
    parts.reserve(values.size());
    for (const FilterValue& v : values)
        parts << (v.isNull() ? v.text() : quoteListValue(v.text()));
    return QStringLiteral("in.(") + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

void RestRequest::setParam(const QString& key, const QString& value) {
    for (auto& kv : query) {
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    }
    query.append({key, value});
}

void RestRequest::addParam(const QString& key, const QString& value) {
    query.append({key, value});
}

std::optional<QString> RestRequest::param(const QString& key) const {
    for (const auto& kv : query)
        if (kv.first == key)
            return kv.second;
    return std::nullopt;
}

QByteArray RestRequest::encodedQuery() const {
    QByteArray out;
    for (const auto& [key, value] : query) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key);
        out += '=';
        out += QUrl::toPercentEncoding(value);
    }
    return out;
}

QByteArray RestRequest::preferHeader() const {
    QStringList parts;
    switch (returning) {
    case Returning::Minimal:
        parts << QStringLiteral("return=minimal");
        break;
    case Returning::Representation:
        parts << QStringLiteral("return=representation");
        break;
    case Returning::Default:
        break;
    }
    parts << prefer;
    return parts.join(QLatin1Char(',')).toUtf8();
}

}  // namespace rest
