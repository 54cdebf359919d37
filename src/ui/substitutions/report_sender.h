#pragma once

#include "data/models/school.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class Clipboard;
class HttpTransport;
struct HttpResponse;

// A daily report as the report page made it: where it is, and the PDF itself when the page answered
// with one (then the print tab needs no second request).
struct ReportDelivery {
    QString address;
    QByteArray pdf;
};

// The hand-over of a finished report to the print tab: (delivery, kind).
using PrintRequest = std::function<void(const ReportDelivery&, const QString&)>;

// Sends a day's report (kind "absences", "substitutes" or "swaps") to the report page, which renders it
// as a PDF. The JSON is put on the clipboard first, so a failed sending leaves it there.
class ReportSender {
public:
    // The report document's `header`.
    static Json reportHeader(const School& school, const QDate& reportDate);
    // {header, <kind>: rows} as JSON text.
    static QByteArray reportDocument(const School& school, const QDate& reportDate, const QString& kind,
                                     const Json& rows);

    // <base>/absencesreport.aspx?schoolId=…&action=<kind>
    static QUrl postAddress(const QString& reportPageBaseUrl, const QString& schoolId, const QString& kind);
    // What a 200 answer hands over: a PDF's bytes (any size) with the POST address; else an http(s)
    // address from the answer ({url} or text), else the POST address.
    static ReportDelivery deliveryOf(const HttpResponse& answer, const QUrl& postAddress);

    // Steps after the preparation: `clipboard`, blue message, POST, answer, hand-over and green message.
    // Messages and the hand-over happen only while `where` is shown. True when handed over.
    static QCoro::Task<bool> send(QPointer<QWidget> where, HttpTransport& transport, Clipboard& clipboard,
                                  QString reportPageBaseUrl, QString schoolId, QString kind, QByteArray jsonText,
                                  PrintRequest onPrintRequest);

    // The red message of a failed preparation ("❌ خطأ في تجهيز البيانات: " + text).
    static void showPreparationFailure(QWidget* where, const QString& error);
};
