#pragma once

#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// A value given to a filter. Texts are taken as they are; numbers in their plain decimal form;
// booleans as true/false; null as null.
class FilterValue {
public:
    FilterValue(const QString& v) : m_text(v) {}
    FilterValue(const char* v) : m_text(QString::fromUtf8(v)) {}
    FilterValue(int v) : m_text(QString::number(v)) {}
    FilterValue(long v) : m_text(QString::number(v)) {}
    FilterValue(long long v) : m_text(QString::number(v)) {}
    FilterValue(unsigned v) : m_text(QString::number(v)) {}
    FilterValue(double v) : m_text(json::numberText(Json(v))) {}
    FilterValue(bool v) : m_text(v ? QStringLiteral("true") : QStringLiteral("false")) {}
    FilterValue(std::nullptr_t) : m_text(QStringLiteral("null")), m_isNull(true) {}
    // A JSON scalar; null gives null, containers their compact JSON text.
    FilterValue(const Json& v);

    const QString& text() const { return m_text; }
    bool isNull() const { return m_isNull; }

private:
    QString m_text;
    bool m_isNull = false;
};

namespace rest {

// Encodes one element of an `in.(…)` list: always double-quoted, with `\` and `"` escaped by a
// backslash, so that commas, parentheses and quotes in data stay part of the value.
QString quoteListValue(const QString& value);
// "in.(…)" for the given values.
QString inListOperand(const QList<FilterValue>& values);

enum class Method { Get, Post, Patch, Delete };
enum class Returning { Default, Minimal, Representation };
enum class Accept { Array, Object, MaybeObject };

// Everything one request to /rest/v1 carries. The builders fill it; the client sends it.
struct RestRequest {
    QString path;                                // "schedule_slots" or "rpc/<function>"
    Method method = Method::Get;
    QList<QPair<QString, QString>> query;        // decoded key/value pairs, in order
    QStringList prefer;                          // parts of the Prefer header
    Returning returning = Returning::Default;
    Accept accept = Accept::Array;
    std::optional<Json> body;

    void setParam(const QString& key, const QString& value);  // replaces an existing key
    void addParam(const QString& key, const QString& value);  // keeps an existing key
    std::optional<QString> param(const QString& key) const;

    // The query string, every key and value percent-encoded except the unreserved characters.
    QByteArray encodedQuery() const;
    // The Prefer header value ("" when none).
    QByteArray preferHeader() const;
};

}  // namespace rest
