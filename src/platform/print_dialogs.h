#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

// The system print dialog, for a PDF document or for a document painted onto the printer: this class is
// the system's; tests derive their own. Screens are handed the one they use.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    // Asks for a printer and prints the PDF's pages (those the user chose) as the job `jobName`. Printed to
    // a PDF file, the document is written as it is (its text stays text); on a printer each page goes as a
    // picture of at most kPdfPageDpi, one page at a time. False when the user cancelled; throws
    // std::runtime_error when the document cannot be read or printed.
    virtual QCoro::Task<bool> printPdf(QWidget* parent, QByteArray pdf, QString jobName);
    static constexpr int kPdfPageDpi = 300;

    // Paints a document straight onto the chosen printer (text stays text): asks for a printer, then
    // sets it to `layout` whatever paper the dialog proposed and calls `paint` with it. False when the
    // user cancelled; a failure of `paint` reaches the caller.
    using PagePainter = std::function<void(QPagedPaintDevice&)>;
    virtual QCoro::Task<bool> printPainted(QWidget* parent, QString jobName, QPageLayout layout, PagePainter paint);

protected:
    // The system print dialog for `printer`: true once the user accepted it, the printer then set as chosen.
    virtual QCoro::Task<bool> choosePrinter(QPrinter& printer, QWidget* parent);
};
