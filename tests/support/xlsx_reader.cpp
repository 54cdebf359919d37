/*
 * Reads an xlsx workbook from memory as a zip of XML parts in four passes: shared strings, then
 * styles turned into one bold/centred entry per cell format, then the workbook's relationships
 * from id to part, then every sheet in the workbook's order. Each sheet's cells are looked up
 * against the earlier tables: a cell's "s" attribute indexes the formats and an "s"-kind value
 * indexes the shared strings. The shared strings part may be absent; a missing styles,
 * relationships, workbook or sheet part throws std::runtime_error, as do bytes that are not a zip
 * archive.
 */
#include "xlsx_reader.h"

#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <stdexcept>

namespace {

// Read-only libzip archive over the caller's bytes.
class Archive {
public:
    // m_bytes keeps the buffer alive for the archive's life, since with freep 0 libzip neither
    // copies nor frees it.
    explicit Archive(const QByteArray& bytes) : m_bytes(bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &error);
        if (!source)
            throw std::runtime_error("cannot read the workbook bytes");
        // On success the archive owns the source; on failure it is freed here.
        m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!m_zip) {
            zip_source_free(source);
            throw std::runtime_error("not a zip archive");
        }
    }
    ~Archive() {
        if (m_zip)
            zip_discard(m_zip);
    }
    bool has(const QString& name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }
    QByteArray read(const QString& name) const {
        // zip_stat gives the uncompressed size, used to size the buffer.
        zip_stat_t st;
        if (zip_stat(m_zip, name.toUtf8().constData(), 0, &st) != 0)
            throw std::runtime_error(("missing part " + name).toStdString());
        zip_file_t* file = zip_fopen(m_zip, name.toUtf8().constData(), 0);
        QByteArray out(qsizetype(st.size), '\0');
        const zip_int64_t n = zip_fread(file, out.data(), st.size);
        zip_fclose(file);
        // A short or failed read throws rather than returning a truncated part.
        if (n < 0 || zip_uint64_t(n) != st.size)
            throw std::runtime_error(("cannot read part " + name).toStdString());
        return out;
    }

private:
    QByteArray m_bytes;
    zip_t* m_zip = nullptr;
};

// The two style properties read from one entry of cellXfs.
struct Xf {
    bool bold = false;
    bool centred = false;
};

}  // namespace

QStringList XlsxContent::names() const {
    QStringList out;
    for (const XlsxSheet& s : sheets)
        out << s.name;
    return out;
}

const XlsxSheet* XlsxContent::sheet(const QString& name) const {
    for (const XlsxSheet& s : sheets)
        if (s.name == name)
            return &s;
    return nullptr;
}

XlsxContent readXlsx(const QByteArray& bytes) {
    Archive zip(bytes);

    // Shared strings.
    QStringList shared;
    if (zip.has("xl/sharedStrings.xml")) {
        QXmlStreamReader x(zip.read("xl/sharedStrings.xml"));
        QString current;
        bool inSi = false;
        while (!x.atEnd()) {
            x.readNext();
            // All t texts inside one si are joined, so a string written in several runs reads back
            // whole.
            if (x.isStartElement() && x.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (x.isStartElement() && x.name() == QLatin1String("t") && inSi) {
                current += x.readElementText();
            } else if (x.isEndElement() && x.name() == QLatin1String("si")) {
                shared << current;
                inSi = false;
            }
        }
    }

    // Styles: fonts (bold) and cell formats.
    QList<bool> fontBold;
    QList<Xf> xfs;
    {
        // Fonts are numbered by their order in fonts, the index a format's fontId refers to; a b
        // element marks the font currently open as bold.
        QXmlStreamReader x(zip.read("xl/styles.xml"));
        bool inFonts = false, inCellXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == QLatin1String("fonts"))
                    inFonts = true;
                else if (x.name() == QLatin1String("cellXfs"))
                    inCellXfs = true;
                else if (inFonts && x.name() == QLatin1String("font"))
                    fontBold << false;
                else if (inFonts && x.name() == QLatin1String("b") && !fontBold.isEmpty())
                    fontBold.last() = true;
                else if (inCellXfs && x.name() == QLatin1String("xf")) {
                    Xf xf;
                    // A fontId outside the fonts read gives not bold.
                    xf.bold = fontBold.value(x.attributes().value("fontId").toInt(), false);
                    xfs << xf;
                } else if (inCellXfs && x.name() == QLatin1String("alignment") && !xfs.isEmpty()) {
                    // Centred only when both horizontal and vertical alignment are center.
                    xfs.last().centred = x.attributes().value("horizontal") == QLatin1String("center") &&
                                         x.attributes().value("vertical") == QLatin1String("center");
                }
            } else if (x.isEndElement()) {
                if (x.name() == QLatin1String("fonts"))
                    inFonts = false;
                else if (x.name() == QLatin1String("cellXfs"))
                    inCellXfs = false;
            }
        }
    }

    // Relationship id → part.
    QHash<QString, QString> targets;
    {
        QXmlStreamReader x(zip.read("xl/_rels/workbook.xml.rels"));
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("Relationship"))
                targets.insert(x.attributes().value("Id").toString(), x.attributes().value("Target").toString());
        }
    }

    XlsxContent content;
    QXmlStreamReader wb(zip.read("xl/workbook.xml"));
    QList<QPair<QString, QString>> order;
    while (!wb.atEnd()) {
        wb.readNext();
        if (wb.isStartElement() && wb.name() == QLatin1String("sheet")) {
            QString rid;
            // The relationship id is a namespaced attribute (r:id), so it is found by its local
            // name "id".
            for (const QXmlStreamAttribute& a : wb.attributes())
                if (a.name() == QLatin1String("id"))
                    rid = a.value().toString();
            // An id with no relationship gives an empty target, and the later read of "xl/" then
            // throws.
            order.append({wb.attributes().value("name").toString(), targets.value(rid)});
        }
    }
    // The row number is the trailing digits of a reference: "B7" gives 7.
    static const QRegularExpression rowOf(QStringLiteral("(\\d+)$"));
    for (const auto& [name, target] : order) {
        XlsxSheet sheet;
        sheet.name = name;
        QXmlStreamReader x(zip.read(QStringLiteral("xl/") + target));
        XlsxCell cell;
        QString ref;
        bool inCell = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("c")) {
                inCell = true;
                ref = x.attributes().value("r").toString();
                cell = XlsxCell{};
                cell.kind = x.attributes().value("t").toString();
                // A cell with no t attribute is a number.
                if (cell.kind.isEmpty())
                    cell.kind = QStringLiteral("n");
                // A missing s reads as format 0; an index beyond the formats gives a plain,
                // unbolded, uncentred cell.
                const Xf xf = xfs.value(x.attributes().value("s").toInt());
                cell.bold = xf.bold;
                cell.centred = xf.centred;
            } else if (inCell && x.isStartElement() && x.name() == QLatin1String("v")) {
                const QString v = x.readElementText();
                // A shared string index out of range gives an empty value.
                cell.value = cell.kind == QLatin1String("s") ? shared.value(v.toInt()) : v;
            } else if (inCell && x.isStartElement() && x.name() == QLatin1String("f")) {
                cell.hasFormula = true;
            } else if (inCell && x.isEndElement() && x.name() == QLatin1String("c")) {
                inCell = false;
                // A number cell with no v is only formatted, so its kind becomes blank.
                if (cell.kind == QLatin1String("n") && cell.value.isEmpty())
                    cell.kind.clear();  // a blank, formatted cell
                sheet.cells.insert(ref, cell);
                sheet.rowCount = qMax(sheet.rowCount, rowOf.match(ref).captured(1).toInt());
            }
        }
        content.sheets << sheet;
    }
    return content;
}
