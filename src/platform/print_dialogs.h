#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The system print dialog for a PDF document.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    // Asks for a printer and prints every page of the PDF as the job `jobName`. False when the user
    // cancelled; throws std::runtime_error when the document cannot be read or printed.
    virtual QCoro::Task<bool> printPdf(QWidget* parent, QByteArray pdf, QString jobName);

    static PrintDialogs& current();
    static void setCurrent(PrintDialogs* dialogs);
};
