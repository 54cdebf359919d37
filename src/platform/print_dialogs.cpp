#include "platform/print_dialogs.h"
#include "platform/dialog_closing.h"

#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>


#include <stdexcept>

namespace {

// Shows the system print dialog for `printer`; true once the user accepted it.
QCoro::Task<bool> printerChosen(QPrinter& printer, QWidget* parent) {
    QPointer<QPrintDialog> dialog = new QPrintDialog(&printer, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const std::optional<int> closed = co_await dialogClosing(dialog.data());
    if (dialog)
        dialog->deleteLater();
    co_return closed.value_or(QDialog::Rejected) == QDialog::Accepted;
}

}  // namespace

QCoro::Task<bool> PrintDialogs::printPdf(QWidget* parent, QByteArray pdf, QString jobName) {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0)
        throw std::runtime_error("لا يمكن قراءة ملف PDF");

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    if (!co_await printerChosen(printer, parent))
        co_return false;

    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("تعذر بدء الطباعة");
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    for (int i = 0; i < document.pageCount(); ++i) {
        if (i > 0)
            printer.newPage();
        const QSizeF points = document.pagePointSize(i);
        QSize size = points.scaled(page.size(), Qt::KeepAspectRatio).toSize();
        const QImage image = document.render(i, size);
        painter.drawImage(QPoint((page.width() - size.width()) / 2, 0), image);
    }
    painter.end();
    co_return true;
}

QCoro::Task<bool> PrintDialogs::printPainted(QWidget* parent, QString jobName, QPageLayout layout, PagePainter paint) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setPageLayout(layout);
    if (!co_await printerChosen(printer, parent))
        co_return false;
    // The document is laid out for its own paper, not the one the dialog proposed (a printer that
    // cannot take it keeps its own, and the pages are painted onto that).
    printer.setPageLayout(layout);
    paint(printer);
    co_return true;
}
