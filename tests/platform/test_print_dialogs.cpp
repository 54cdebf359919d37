// Printing a report's PDF through the print dialog: to a PDF file the document goes as it is, its text
// kept and its size its own; to a printer (or a part of it) each page goes as a picture of bounded
// resolution, only the pages chosen.
#include "platform/print_dialogs.h"

#include <QBuffer>
#include <QFile>
#include <QPageRanges>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <qcoro/qcorotask.h>

#include "test_main.h"

namespace test_print_dialogs {

// The print dialog of a user who prints to a PDF file, the pages `pages` (all when empty).
class FilePrintDialogs : public PrintDialogs {
public:
    QString file;
    QPageRanges pages;

protected:
    QCoro::Task<bool> choosePrinter(QPrinter& printer, QWidget*) override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        if (!pages.isEmpty()) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setPageRanges(pages);
        }
        co_return true;
    }
};

// A daily report of `rows` rows, as the report page makes one: text on A4 pages.
QByteArray reportPdf(int rows) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QTextDocument document;
    QString html = QStringLiteral("<h1 dir=\"rtl\">تقرير الاحتياط</h1>");
    for (int i = 1; i <= rows; ++i)
        html += QStringLiteral("<p dir=\"rtl\">الحصة %1 — Row %1 covered</p>").arg(i);
    document.setHtml(html);
    document.print(&writer);
    buffer.close();
    return bytes;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace test_print_dialogs

using namespace test_print_dialogs;

class TestPrintDialogs : public QObject {
    Q_OBJECT

private slots:
    // Every page to a PDF file: the report's own pages, their text readable, its size its own (a picture of
    // each page at the printer's 1200 dpi held no text and took megabytes).
    void reportToPdfFileKeepsItsText() {
        QTemporaryDir dir;
        const QByteArray report = reportPdf(120);
        FilePrintDialogs dialogs;
        dialogs.file = dir.filePath(QStringLiteral("report.pdf"));
        QVERIFY(QCoro::waitFor(dialogs.printPdf(nullptr, report, QStringLiteral("Document"))));

        const QByteArray printed = readFile(dialogs.file);
        QVERIFY2(printed.size() < 2 * report.size(), qPrintable(QString::number(printed.size())));
        QPdfDocument document;
        QBuffer buffer(const_cast<QByteArray*>(&printed));
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
        QCOMPARE(document.status(), QPdfDocument::Status::Ready);
        QVERIFY(document.pageCount() > 1);
        const QString first = document.getAllText(0).text();
        const QString last = document.getAllText(document.pageCount() - 1).text();
        QVERIFY2(first.contains(QStringLiteral("Row 1 covered")), qPrintable(first));
        QVERIFY2(last.contains(QStringLiteral("Row 120 covered")), qPrintable(last));
    }

    // A page range goes through the printer's painting: only the pages chosen, each a picture of at most
    // kPdfPageDpi, so that a page stays a few hundred kilobytes.
    void chosenPagesPrintAtBoundedResolution() {
        QTemporaryDir dir;
        const QByteArray report = reportPdf(120);
        FilePrintDialogs dialogs;
        dialogs.file = dir.filePath(QStringLiteral("pages.pdf"));
        dialogs.pages.addRange(2, 2);
        QVERIFY(QCoro::waitFor(dialogs.printPdf(nullptr, report, QStringLiteral("Document"))));

        const QByteArray printed = readFile(dialogs.file);
        QPdfDocument document;
        QBuffer buffer(const_cast<QByteArray*>(&printed));
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
        QCOMPARE(document.status(), QPdfDocument::Status::Ready);
        QCOMPARE(document.pageCount(), 1);
        // An A4 page at 300 dpi is 2480 × 3508 pixels; at 1200 dpi sixteen times as many.
        static const QRegularExpression widthOf(QStringLiteral("/Width (\\d+)"));
        int pictures = 0;
        for (const QRegularExpressionMatch& m : widthOf.globalMatch(QString::fromLatin1(printed))) {
            ++pictures;
            QVERIFY2(m.captured(1).toInt() <= 2480 + 8, qPrintable(m.captured(0)));
        }
        QVERIFY2(pictures > 0, "the printed page holds no picture");
        QVERIFY2(printed.size() < 1024 * 1024, qPrintable(QString::number(printed.size())));
    }
};

TAVRO_TEST_MAIN(TestPrintDialogs)
#include "test_print_dialogs.moc"
