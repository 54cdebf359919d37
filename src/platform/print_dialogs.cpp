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
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

QCoro::Task<bool> PrintDialogs::choosePrinter(QPrinter& printer, QWidget* parent) {
    QPointer<QPrintDialog> dialog = new QPrintDialog(&printer, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const std::optional<int> closed = co_await dialogClosing(dialog.data());
    if (dialog)
        dialog->deleteLater();
    co_return closed.value_or(QDialog::Rejected) == QDialog::Accepted;
}

QCoro::Task<bool> PrintDialogs::printPdf(QWidget* parent, QByteArray pdf, QString jobName) {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0)
        throw std::runtime_error("لا يمكن قراءة ملف PDF");

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    if (!co_await choosePrinter(printer, parent))
        co_return false;

    const bool allPages = printer.printRange() != QPrinter::PageRange || printer.pageRanges().isEmpty();
    if (allPages && printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // A PDF file: the document itself, not a picture of it.
        QSaveFile file(printer.outputFileName());
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        co_return true;
    }

    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("تعذر بدء الطباعة");
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Each page is drawn from a picture of at most kPdfPageDpi, made and dropped page by page: at the
    // printer's own resolution (1200 dpi) one page's picture alone takes half a gigabyte.
    const qreal scale = std::min<qreal>(1.0, qreal(kPdfPageDpi) / printer.resolution());
    bool first = true;
    for (int i = 0; i < document.pageCount(); ++i) {
        if (!allPages && !printer.pageRanges().contains(i + 1))
            continue;
        if (!first && !printer.newPage())
            throw std::runtime_error("تعذر بدء صفحة جديدة");
        first = false;
        const QSize target = document.pagePointSize(i).scaled(page.size(), Qt::KeepAspectRatio).toSize();
        const QImage image = document.render(i, (QSizeF(target) * scale).toSize());
        painter.drawImage(QRect(QPoint((page.width() - target.width()) / 2, 0), target), image);
    }
    painter.end();
    co_return true;
}

QCoro::Task<bool> PrintDialogs::printPainted(QWidget* parent, QString jobName, QPageLayout layout, PagePainter paint) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setPageLayout(layout);
    if (!co_await choosePrinter(printer, parent))
        co_return false;
    // The document is laid out for its own paper, not the one the dialog proposed (a printer that
    // cannot take it keeps its own, and the pages are painted onto that).
    printer.setPageLayout(layout);
    paint(printer);
    co_return true;
}
