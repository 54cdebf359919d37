#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class QPagedPaintDevice;
class QWidget;

// The system print dialog, for a PDF document or for a document painted onto the printer: this class is
// the system's; tests derive their own. Screens are handed the one they use.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    // Asks for a printer and prints every page of the PDF as the job `jobName`. False when the user
    // cancelled; throws std::runtime_error when the document cannot be read or printed.
    virtual QCoro::Task<bool> printPdf(QWidget* parent, QByteArray pdf, QString jobName);

    // Paints a document straight onto the chosen printer (text stays text): asks for a printer, then
    // sets it to `layout` whatever paper the dialog proposed and calls `paint` with it. False when the
    // user cancelled; a failure of `paint` reaches the caller.
    using PagePainter = std::function<void(QPagedPaintDevice&)>;
    virtual QCoro::Task<bool> printPainted(QWidget* parent, QString jobName, QPageLayout layout, PagePainter paint);
};
