#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A spreadsheet workbook (Office Open XML) built in memory and encoded to bytes. libxlsxwriter writes
// files only, so the workbook lives in a private temporary file that close() reads back and removes.
// Every text goes in as a string cell, never as a formula: a name beginning with "=" stays text.
//
//   XlsxWorkbook book;
//   const int sheet = book.addSheet("المعلمين");
//   book.writeText(sheet, 0, 0, "الاسم", XlsxWorkbook::Style::Header);
//   const QByteArray bytes = book.close();
class XlsxWorkbook {
public:
    enum class Style {
        None,
        Centred,  // centred horizontally and vertically
        Header,   // bold, centred horizontally and vertically
        Bold,     // bold only
    };

    // Throws std::runtime_error when the temporary file or the workbook cannot be made.
    XlsxWorkbook();
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // Adds a sheet at the end and answers its index. Throws for a name the format refuses.
    int addSheet(const QString& name);
    // Rows and columns count from 0 (A1 is 0, 0).
    void writeText(int sheet, int row, int column, const QString& text, Style style = Style::None);
    void writeNumber(int sheet, int row, int column, double value, Style style = Style::None);

    // Finishes the workbook and answers its bytes. Throws std::runtime_error when the writer fails
    // or gives no bytes. The workbook cannot be written to afterwards.
    QByteArray close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
