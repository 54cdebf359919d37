/*
 * Reads, writes and derives report styles and the map of them by report type.
 * ReportStyle::fromJson starts from the default style and overwrites it member by member through
 * readText and readSize, which leave a member untouched when its key is missing or null; copyWith
 * overlays a Changes on a copy. ReportStylesMap keeps its styles in an OrderedMap, seeds defaults
 * from reportTypes and falls back to the default style on lookup.
 */
#include "data/models/report_style.h"

#include <cmath>
#include <limits>

namespace {

// Leaves `field` at its default on a missing or null key; any other non-string throws, naming the
// key.
void readText(const Json& object, const char* key, QString& field)
{
    const Json& v = json::member(object, key);
    if (v.is_null())
        return;
    if (!v.is_string())
        throw FormatError(std::string("report style ") + key + ": expected text");
    field = QString::fromStdString(v.get<std::string>());
}

void readSize(const Json& object, const char* key, int& field)
{
    const Json& v = json::member(object, key);
    if (v.is_null())
        return;
    if (!v.is_number())
        throw FormatError(std::string("report style ") + key + ": expected a number");
    // Any JSON number is accepted: 13.8 becomes 13 and -2.5 becomes -2; the truncated value must
    // then fit int, and infinity or NaN fail as well.
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        throw FormatError(std::string("report style ") + key + ": out of range");
    field = static_cast<int>(d);
}

}  // namespace

ReportStyle ReportStyle::fromJson(const Json& object)
{
    if (!object.is_object())
        throw FormatError("report style: expected an object");
    ReportStyle s;
    readText(object, "titleFont", s.titleFont);
    readText(object, "titleColor", s.titleColor);
    readSize(object, "titleSize", s.titleSize);
    readText(object, "headerFont", s.headerFont);
    readText(object, "headerColor", s.headerColor);
    readSize(object, "headerSize", s.headerSize);
    readText(object, "tableFont", s.tableFont);
    readText(object, "tableColor", s.tableColor);
    readSize(object, "tableSize", s.tableSize);
    readText(object, "footerFont", s.footerFont);
    readText(object, "footerColor", s.footerColor);
    readSize(object, "footerSize", s.footerSize);
    // tableColored has no helper of its own but follows the same rule: null keeps the default, a
    // non-boolean throws.
    const Json& colored = json::member(object, "tableColored");
    if (!colored.is_null()) {
        if (!colored.is_boolean())
            throw FormatError("report style tableColored: expected a boolean");
        s.tableColored = colored.get<bool>();
    }
    readSize(object, "cellHeight", s.cellHeight);
    return s;
}

// Defaults are written too, so reading the result back with fromJson gives an equal style.
Json ReportStyle::toJson() const
{
    Json out = Json::object();
    out["titleFont"] = titleFont.toStdString();
    out["titleColor"] = titleColor.toStdString();
    out["titleSize"] = titleSize;
    out["headerFont"] = headerFont.toStdString();
    out["headerColor"] = headerColor.toStdString();
    out["headerSize"] = headerSize;
    out["tableFont"] = tableFont.toStdString();
    out["tableColor"] = tableColor.toStdString();
    out["tableSize"] = tableSize;
    out["footerFont"] = footerFont.toStdString();
    out["footerColor"] = footerColor.toStdString();
    out["footerSize"] = footerSize;
    out["tableColored"] = tableColored;
    out["cellHeight"] = cellHeight;
    return out;
}

ReportStyle ReportStyle::copyWith(const Changes& c) const
{
    // Starting from a copy of *this is what carries tableColored over, since Changes has no member
    // for it.
    ReportStyle s = *this;
    s.titleFont = c.titleFont.value_or(titleFont);
    s.titleColor = c.titleColor.value_or(titleColor);
    s.titleSize = c.titleSize.value_or(titleSize);
    s.headerFont = c.headerFont.value_or(headerFont);
    s.headerColor = c.headerColor.value_or(headerColor);
    s.headerSize = c.headerSize.value_or(headerSize);
    s.tableFont = c.tableFont.value_or(tableFont);
    s.tableColor = c.tableColor.value_or(tableColor);
    s.tableSize = c.tableSize.value_or(tableSize);
    s.footerFont = c.footerFont.value_or(footerFont);
    s.footerColor = c.footerColor.value_or(footerColor);
    s.footerSize = c.footerSize.value_or(footerSize);
    s.cellHeight = c.cellHeight.value_or(cellHeight);
    return s;
}

const QStringList& ReportStylesMap::reportTypes()
{
    // Built once on the first call and returned by reference; defaultMap inserts the types in this
    // order.
    static const QStringList types = {
        QStringLiteral("الجدول العام - طولي"), QStringLiteral("الجدول العام - عرضي"), QStringLiteral("جدول الفصول"),
        QStringLiteral("جدول الفصول اليومي"),  QStringLiteral("جدول الأقسام"),        QStringLiteral("جدول المعلمين"),
        QStringLiteral("جدول مخصص")};
    return types;
}

ReportStylesMap ReportStylesMap::defaultMap()
{
    ReportStylesMap m;
    for (const QString& type : reportTypes())
        m.styles.insert(type, ReportStyle::defaultStyle());
    return m;
}

ReportStylesMap ReportStylesMap::fromJson(const Json& document)
{
    if (!document.is_object())
        throw FormatError("report styles: expected an object");
    ReportStylesMap m;
    // A non-object member is skipped, but an object with a bad member throws and aborts the whole
    // read; members come in the Json type's own iteration order.
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!it.value().is_object())
            continue;
        m.styles.insert(QString::fromStdString(it.key()), ReportStyle::fromJson(it.value()));
    }
    return m;
}

Json ReportStylesMap::toJson() const
{
    Json out = Json::object();
    for (const auto& [type, style] : styles)
        out[type.toStdString()] = style.toJson();
    return out;
}

ReportStyle ReportStylesMap::getStyle(const QString& type) const
{
    // An unknown type gets a fresh default on each call and the map stays unchanged.
    return styles.value(type, ReportStyle::defaultStyle());
}

void ReportStylesMap::setStyle(const QString& type, const ReportStyle& style)
{
    // Replacing a type keeps its place in the order; a new type is appended.
    styles.insert(type, style);
}
