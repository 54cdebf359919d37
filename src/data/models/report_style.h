#pragma once

#include "data/models/ordered_map.h"
#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// The style of one printed report type: font, colour and size of the title, the table's header, the
// table and the footer, whether the table is coloured, and the cell height. An immutable value: a change
// makes a changed copy. The member names are those of the stored document, which the print page reads.
struct ReportStyle {
    QString titleFont = QStringLiteral("BoutrosNewsH1");
    QString titleColor = QStringLiteral("#000000");
    int titleSize = 14;
    QString headerFont = QStringLiteral("BoutrosNewsH1");
    QString headerColor = QStringLiteral("#000000");
    int headerSize = 12;
    QString tableFont = QStringLiteral("BoutrosNewsH1");
    QString tableColor = QStringLiteral("#000000");
    int tableSize = 11;
    QString footerFont = QStringLiteral("BoutrosNewsH1");
    QString footerColor = QStringLiteral("#000000");
    int footerSize = 10;
    bool tableColored = true;
    int cellHeight = 25;

    static ReportStyle defaultStyle() { return {}; }
    // Missing or null members take their defaults; a fractional size is truncated toward zero. A font or
    // colour that is not text, a size that is not a number or tableColored not a boolean throws FormatError.
    static ReportStyle fromJson(const Json& object);
    // All fourteen members, in the order above.
    Json toJson() const;

    struct Changes {
        std::optional<QString> titleFont, titleColor;
        std::optional<int> titleSize;
        std::optional<QString> headerFont, headerColor;
        std::optional<int> headerSize;
        std::optional<QString> tableFont, tableColor;
        std::optional<int> tableSize;
        std::optional<QString> footerFont, footerColor;
        std::optional<int> footerSize;
        std::optional<int> cellHeight;
    };
    // Each field given replaces its value; tableColored is always kept.
    ReportStyle copyWith(const Changes& changes) const;

    bool operator==(const ReportStyle&) const = default;
};

// The styles of the school's report types, in the order their keys were first put in. Keys outside the
// seven known types are kept and written back.
struct ReportStylesMap {
    OrderedMap<QString, ReportStyle> styles;

    // The seven report types, in the order of their cards.
    static const QStringList& reportTypes();
    static ReportStylesMap defaultMap();
    // A member whose value is not an object is skipped; throws FormatError for a document that is not an
    // object or a style with a member of the wrong type.
    static ReportStylesMap fromJson(const Json& document);
    Json toJson() const;

    // The stored style, or the default (not put into the map).
    ReportStyle getStyle(const QString& type) const;
    void setStyle(const QString& type, const ReportStyle& style);

    bool operator==(const ReportStylesMap&) const = default;
};
