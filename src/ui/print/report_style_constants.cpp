/*
 * Supplies the fixed choices of the report style form and reads stored colour text. Font and
 * colour choices are each built once, on first call, into function-local statics and handed out by
 * reference, so every drop-down filled from them lists the same order. Sizes are rebuilt on each
 * call. colorFromHex is used both to paint the colour swatches and to turn a stored value back
 * into a colour.
 */
#include "ui/print/report_style_constants.h"
#include "ui/theme/theme.h"

namespace ReportStyleConstants {

// Each entry pairs the label the drop-down shows with the font family stored in the style. The
// form's fontIndexFor falls back to index 0 when a stored family is not listed, so the first entry
// doubles as the default.
const QList<Choice>& reportFontChoices()
{
    static const QList<Choice> choices = {
        {QStringLiteral("Boutros News - عريض"), QStringLiteral("BoutrosNewsH1")},
        {QStringLiteral("Baloo Bhaijaan - عريض"), QStringLiteral("Baloo Bhaijaan 2")},
        {QStringLiteral("29LT Zarid Slab - عريض"), QStringLiteral("29LT Zarid Slab Bold")},
        {QStringLiteral("Cairo - أسود"), QStringLiteral("Cairo Black")},
        {QStringLiteral("Cairo - عريض"), QStringLiteral("Cairo Bold")},
        {QStringLiteral("Cairo - متوسط"), QStringLiteral("Cairo Medium")},
        {QStringLiteral("Almarai - عريض"), QStringLiteral("Almarai Bold")},
        {QStringLiteral("Almarai - عادي"), QStringLiteral("Almarai")},
        {QStringLiteral("Almarai - خفيف"), QStringLiteral("Almarai Light")},
        {QStringLiteral("Tajawal - أسود"), QStringLiteral("Tajawal Black")},
        {QStringLiteral("Tajawal - عادي"), QStringLiteral("Tajawal")},
        {QStringLiteral("Tajawal - خفيف"), QStringLiteral("Tajawal Light")},
        {QStringLiteral("Changa - متوسط"), QStringLiteral("Changa Medium")},
        {QStringLiteral("Noto Sans Arabic - متوسط"), QStringLiteral("Noto Sans Arabic Medium")},
        {QStringLiteral("Noto Sans Arabic - شبه عريض"), QStringLiteral("Noto Sans Arabic SemiBold")},
        {QStringLiteral("Noto Kufi Arabic - أسود"), QStringLiteral("Noto Kufi Arabic Black")},
        {QStringLiteral("Lateef - عادي"), QStringLiteral("Lateef")},
        {QStringLiteral("Lateef - متوسط"), QStringLiteral("Lateef Medium")},
        {QStringLiteral("Lateef - شبه عريض"), QStringLiteral("Lateef SemiBold")},
        {QStringLiteral("Majalla - عادي"), QStringLiteral("Sakkal Majalla")},
        {QStringLiteral("Helvetica"), QStringLiteral("HelveticaNeueLT Arabic 55 Roman")},
        {QStringLiteral("Frutiger Arabic"), QStringLiteral("Frutiger LT Arabic 65 Bold")},
    };
    return choices;
}

const QList<Choice>& reportColorChoices()
{
    // Values are lower-case "#rrggbb" strings from QColor::name(). The form's colorIndexFor
    // compares stored text with them exactly, so a stored upper-case hex string matches no entry.
    static const QList<Choice> choices = {
        {QStringLiteral("أسود"), QColor(Qt::black).name()},
        {QStringLiteral("أزرق داكن"), theme::colors::inkNavy().name()},
        {QStringLiteral("أزرق"), theme::colors::inkBlue().name()},
        {QStringLiteral("أزرق فاتح"), theme::blue700().name()},
        {QStringLiteral("أخضر داكن"), theme::green900().name()},
        {QStringLiteral("أخضر"), theme::green800().name()},
        {QStringLiteral("بني"), theme::brown700().name()},
        {QStringLiteral("رمادي داكن"), theme::grey800().name()},
        {QStringLiteral("رمادي"), theme::grey700().name()},
        {QStringLiteral("أحمر داكن"), theme::red900().name()},
        {QStringLiteral("أحمر"), theme::red800().name()},
        {QStringLiteral("بنفسجي"), theme::purple800().name()},
        {QStringLiteral("برتقالي داكن"), theme::orange900().name()},
        {QStringLiteral("أبيض (خلفية)"), QColor(Qt::white).name()},
    };
    return choices;
}

// Sizes 1 to 40 in order, so size n sits at index n - 1; the form's sizeIndexFor relies on that
// mapping.
QList<int> reportSizeChoices()
{
    QList<int> sizes;
    for (int i = 1; i <= 40; ++i)
        sizes.append(i);
    return sizes;
}

QColor colorFromHex(const QString& text)
{
    // Worked example: "#1A2B3C" loses its "#", keeps six characters and parses to 0x1A2B3C, giving
    // red 0x1A (26), green 0x2B (43) and blue 0x3C (60). "1A2B3" has five characters and gives
    // black.
    QString hex = text;
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    // Only one leading "#" is stripped, so "##123456" keeps seven characters and falls to black
    // here.
    if (hex.size() != 6)
        return QColor(0, 0, 0);
    bool ok = false;
    const uint rgb = hex.toUInt(&ok, 16);
    // toUInt accepts a sign or blanks; only six hexadecimal digits are a colour.
    for (const QChar c : hex)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            ok = false;
    if (!ok)
        return QColor(0, 0, 0);
    // The three bytes of the parsed value are split out by shifting; the result is always fully
    // opaque.
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace ReportStyleConstants
