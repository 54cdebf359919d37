#pragma once

#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Typed reads of one column of a backend row. A present value of the wrong type throws FormatError
// naming the column; a missing key and null read alike.
namespace rowfields {

void requireObject(const Json& row, const char* what);

QString requiredText(const Json& row, const char* key);
QString textOr(const Json& row, const char* key, const QString& fallback);
std::optional<QString> optionalText(const Json& row, const char* key);
// Any stored value as its text form (numbers without fraction or exponent); null stays null.
std::optional<QString> textForm(const Json& row, const char* key);

int intOr(const Json& row, const char* key, int fallback);
std::optional<int> optionalInt(const Json& row, const char* key);
bool boolOr(const Json& row, const char* key, bool fallback);

QStringList textListOr(const Json& row, const char* key);  // a list of texts; null gives an empty list
QList<int> intListOr(const Json& row, const char* key);
std::optional<QList<int>> optionalIntList(const Json& row, const char* key);

// Checks that a JSON integer fits an int.
int toInt(const Json& v, const char* key);
[[noreturn]] void refuse(const char* key, const char* expected);

inline Json textOrNull(const std::optional<QString>& v)
{
    return v ? Json(v->toStdString()) : Json(nullptr);
}

inline Json textList(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

}  // namespace rowfields
