#pragma once

#include <QColor>
#include <QList>
#include <QString>

// The choices of the report style form: fonts (label shown, family stored), colours (label, value) and
// sizes 1 to 40, and the reading of a stored colour.
namespace ReportStyleConstants {

struct Choice {
    QString label;
    QString value;
};

const QList<Choice>& reportFontChoices();
const QList<Choice>& reportColorChoices();
QList<int> reportSizeChoices();

// One leading "#" removed; exactly six hexadecimal digits give that opaque colour, anything else black.
QColor colorFromHex(const QString& text);

}  // namespace ReportStyleConstants
