#pragma once

// Reads back a workbook that the application wrote (tests only): sheet names in order, and each cell's
// kind (shared string "s", number "n", blank ""), value and style (bold, centred).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

struct XlsxCell {
    QString kind;   // "s" (shared string), "n" (number), "" (blank), "str"/"inlineStr"/"f" otherwise
    QString value;  // the string, the number as written, or ""
    bool bold = false;
    bool centred = false;  // horizontally and vertically
    bool hasFormula = false;
};

struct XlsxSheet {
    QString name;
    QHash<QString, XlsxCell> cells;  // by reference, "B7"
    int rowCount = 0;                // highest row number holding a cell
    QString text(const QString& ref) const { return cells.value(ref).value; }
};

struct XlsxContent {
    QList<XlsxSheet> sheets;
    QStringList names() const;
    const XlsxSheet* sheet(const QString& name) const;
};

// Throws std::runtime_error when the bytes are not a readable workbook.
XlsxContent readXlsx(const QByteArray& bytes);
