#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

// Every row, document and request or answer body is an ordered JSON value: key order is kept as
// stored, and an integer (2) stays distinct from a fraction (2.0).
using Json = nlohmann::ordered_json;

// Thrown when a stored value has a type a record cannot take.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// A number's text without a fraction or exponent when it is whole (3.0 → "3", 1e21 → "1000000000000000000000").
QString numberText(const Json& v);

// The value as text: strings as they are, numbers through numberText, booleans as "true"/"false";
// null and missing values yield std::nullopt, containers their compact JSON.
std::optional<QString> textOf(const Json& v);
QString textOr(const Json& obj, const char* key, const QString& fallback = {});

// An integer value: integers as they are, a fraction only when it is whole (2.0 → 2) and
// allowFraction is set; any other type or a non-whole fraction yields std::nullopt.
std::optional<long long> intOf(const Json& v, bool allowFraction = false);

bool isInteger(const Json& v);   // an integer in the document, not a fraction
bool isFraction(const Json& v);  // a floating-point value, even 2.0

// Member access that tolerates a missing key or a non-object.
const Json& member(const Json& obj, const char* key);

QString toQString(const std::string& s);
std::string toStd(const QString& s);

// Parses text; throws FormatError with the parser's message on malformed input.
Json parse(const QByteArray& bytes);
QByteArray dump(const Json& v);

}  // namespace json
