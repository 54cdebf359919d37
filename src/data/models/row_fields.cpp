/*
 * Implements the typed column reads shared by the models' fromJson functions. Every failure ends
 * in refuse, which throws FormatError naming the column and what was expected; the optional
 * readers return nullopt for a missing or null key, and the ...Or readers wrap them with a
 * fallback.
 */
#include "data/models/row_fields.h"

#include <limits>
#include <string>

namespace rowfields {

void refuse(const char* key, const char* expected)
{
    throw FormatError(std::string("column ") + key + ": expected " + expected);
}

void requireObject(const Json& row, const char* what)
{
    if (!row.is_object())
        throw FormatError(std::string(what) + ": expected an object");
}

// Whether a value counts as an integer is json::intOf's decision; the result is then narrowed, so
// 3000000000 is refused as out of range.
int toInt(const Json& v, const char* key)
{
    const auto n = json::intOf(v);
    if (!n)
        refuse(key, "an integer");
    if (*n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        refuse(key, "an integer in range");
    return static_cast<int>(*n);
}

QString requiredText(const Json& row, const char* key)
{
    // A missing key, null or any non-string all throw here: required means present and text.
    const Json& v = json::member(row, key);
    if (!v.is_string())
        refuse(key, "text");
    return QString::fromStdString(v.get_ref<const std::string&>());
}

QString textOr(const Json& row, const char* key, const QString& fallback)
{
    return optionalText(row, key).value_or(fallback);
}

std::optional<QString> optionalText(const Json& row, const char* key)
{
    const Json& v = json::member(row, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        refuse(key, "text or null");
    return QString::fromStdString(v.get_ref<const std::string&>());
}

// Never throws itself; the conversion is left to json::textOf.
std::optional<QString> textForm(const Json& row, const char* key)
{
    return json::textOf(json::member(row, key));
}

int intOr(const Json& row, const char* key, int fallback)
{
    return optionalInt(row, key).value_or(fallback);
}

std::optional<int> optionalInt(const Json& row, const char* key)
{
    const Json& v = json::member(row, key);
    if (v.is_null())
        return std::nullopt;
    return toInt(v, key);
}

bool boolOr(const Json& row, const char* key, bool fallback)
{
    // Only a JSON boolean is accepted; 0 or 1 throws.
    const Json& v = json::member(row, key);
    if (v.is_null())
        return fallback;
    if (!v.is_boolean())
        refuse(key, "a boolean or null");
    return v.get<bool>();
}

QStringList textListOr(const Json& row, const char* key)
{
    const Json& v = json::member(row, key);
    QStringList out;
    if (v.is_null())
        return out;
    if (!v.is_array())
        refuse(key, "a list of texts");
    out.reserve(static_cast<qsizetype>(v.size()));
    // One non-text element throws for the whole list, naming the list's column.
    for (const Json& e : v) {
        if (!e.is_string())
            refuse(key, "a list of texts");
        out.append(QString::fromStdString(e.get_ref<const std::string&>()));
    }
    return out;
}

QList<int> intListOr(const Json& row, const char* key)
{
    return optionalIntList(row, key).value_or(QList<int>{});
}

std::optional<QList<int>> optionalIntList(const Json& row, const char* key)
{
    const Json& v = json::member(row, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_array())
        refuse(key, "a list of integers");
    QList<int> out;
    out.reserve(static_cast<qsizetype>(v.size()));
    // Each element goes through toInt, so a fractional element or one outside int's range throws
    // with the list's key.
    for (const Json& e : v)
        out.append(toInt(e, key));
    return out;
}

}  // namespace rowfields
