#include "platform/xlsx_workbook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <stdexcept>
#include <vector>

struct XlsxWorkbook::Impl {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tavro-xlsx-XXXXXX")};
    QString path;
    lxw_workbook* workbook = nullptr;
    std::vector<lxw_worksheet*> sheets;
    lxw_format* centred = nullptr;
    lxw_format* header = nullptr;
    lxw_format* bold = nullptr;

    lxw_format* format(Style style) const {
        switch (style) {
        case Style::Centred:
            return centred;
        case Style::Header:
            return header;
        case Style::Bold:
            return bold;
        case Style::None:
            break;
        }
        return nullptr;
    }
    lxw_worksheet* sheet(int index) const {
        if (!workbook || index < 0 || index >= int(sheets.size()))
            throw std::out_of_range("no such sheet");
        return sheets[size_t(index)];
    }
};

XlsxWorkbook::XlsxWorkbook() : d(std::make_unique<Impl>()) {
    if (!d->dir.isValid())
        throw std::runtime_error("cannot create a temporary folder for the workbook");
    d->path = d->dir.filePath(QStringLiteral("workbook.xlsx"));
    const QByteArray path = QFile::encodeName(d->path);
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    d->workbook = workbook_new_opt(path.constData(), &options);
    if (!d->workbook)
        throw std::runtime_error("cannot create the workbook");
    d->centred = workbook_add_format(d->workbook);
    format_set_align(d->centred, LXW_ALIGN_CENTER);
    format_set_align(d->centred, LXW_ALIGN_VERTICAL_CENTER);
    d->header = workbook_add_format(d->workbook);
    format_set_bold(d->header);
    format_set_align(d->header, LXW_ALIGN_CENTER);
    format_set_align(d->header, LXW_ALIGN_VERTICAL_CENTER);
    d->bold = workbook_add_format(d->workbook);
    format_set_bold(d->bold);
}

XlsxWorkbook::~XlsxWorkbook() {
    // An unfinished workbook is dropped without writing it (its file goes with the folder).
    if (d->workbook)
        workbook_close(d->workbook);
}

int XlsxWorkbook::addSheet(const QString& name) {
    if (!d->workbook)
        throw std::logic_error("the workbook is closed");
    const QByteArray utf8 = name.toUtf8();
    if (workbook_validate_sheet_name(d->workbook, utf8.constData()) != LXW_NO_ERROR)
        throw std::runtime_error(("invalid sheet name: " + name).toStdString());
    lxw_worksheet* sheet = workbook_add_worksheet(d->workbook, utf8.constData());
    if (!sheet)
        throw std::runtime_error(("cannot add the sheet " + name).toStdString());
    d->sheets.push_back(sheet);
    return int(d->sheets.size()) - 1;
}

void XlsxWorkbook::writeText(int sheet, int row, int column, const QString& text, Style style) {
    lxw_worksheet* ws = d->sheet(sheet);
    const QByteArray utf8 = text.toUtf8();
    // An empty string is stored as a blank (formatted) cell by the writer; the text stays a string.
    const lxw_error error =
        worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(column), utf8.constData(), d->format(style));
    if (error != LXW_NO_ERROR && !(utf8.isEmpty() && error == LXW_ERROR_NULL_PARAMETER_IGNORED))
        throw std::runtime_error(lxw_strerror(error));
}

void XlsxWorkbook::writeNumber(int sheet, int row, int column, double value, Style style) {
    lxw_worksheet* ws = d->sheet(sheet);
    const lxw_error error = worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(column), value, d->format(style));
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(lxw_strerror(error));
}

QByteArray XlsxWorkbook::close() {
    if (!d->workbook)
        throw std::logic_error("the workbook is closed");
    const lxw_error error = workbook_close(d->workbook);
    d->workbook = nullptr;
    d->sheets.clear();
    QFile file(d->path);
    QByteArray bytes;
    if (error == LXW_NO_ERROR && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    file.close();
    QFile::remove(d->path);
    if (error != LXW_NO_ERROR || bytes.isEmpty())
        throw std::runtime_error(error != LXW_NO_ERROR ? lxw_strerror(error) : "the workbook came out empty");
    return bytes;
}
