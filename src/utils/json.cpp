#include "utils/json.h"

#include <cmath>
#include <cstdio>

namespace json {

namespace {
const Json& nullJson()
{
    static const Json n;
    return n;
}
}  // namespace

QString numberText(const Json& v)
{
    if (v.is_number_integer())
        return v.is_number_unsigned() ? QString::number(v.get<unsigned long long>())
                                      : QString::number(v.get<long long>());
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::floor(d)) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        QString s = QString::fromLatin1(buf);
        return s == QLatin1String("-0") ? QStringLiteral("0") : s;
    }
    // Shortest text that reads back as the same double, in plain notation.
    QString s = QString::number(d, 'g', 17);
    for (int prec = 1; prec <= 17; ++prec) {
        const QString t = QString::number(d, 'g', prec);
        if (t.toDouble() == d) {
            s = t;
            break;
        }
    }
    if (s.contains(QLatin1Char('e'))) {
        s = QString::number(d, 'f', 17);
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

std::optional<QString> textOf(const Json& v)
{
    if (v.is_null() || v.is_discarded())
        return std::nullopt;
    if (v.is_string())
        return QString::fromStdString(v.get_ref<const std::string&>());
    if (v.is_number())
        return numberText(v);
    if (v.is_boolean())
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromStdString(v.dump());
}

QString textOr(const Json& obj, const char* key, const QString& fallback)
{
    return textOf(member(obj, key)).value_or(fallback);
}

std::optional<long long> intOf(const Json& v, bool allowFraction)
{
    if (v.is_number_integer())
        return v.is_number_unsigned() ? static_cast<long long>(v.get<unsigned long long>())
                                      : v.get<long long>();
    if (allowFraction && v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
            return static_cast<long long>(d);
    }
    return std::nullopt;
}

bool isInteger(const Json& v) { return v.is_number_integer(); }
bool isFraction(const Json& v) { return v.is_number_float(); }

const Json& member(const Json& obj, const char* key)
{
    if (!obj.is_object())
        return nullJson();
    auto it = obj.find(key);
    return it == obj.end() ? nullJson() : *it;
}

QString toQString(const std::string& s) { return QString::fromStdString(s); }
std::string toStd(const QString& s) { return s.toStdString(); }

Json parse(const QByteArray& bytes)
{
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::parse_error& e) {
        throw FormatError(e.what());
    }
}

QByteArray dump(const Json& v)
{
    return QByteArray::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace json
