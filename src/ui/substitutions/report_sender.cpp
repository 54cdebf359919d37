/*
 * Turns a prepared daily report into JSON, posts it to the report page and works out what the
 * answer hands to the print tab. reportDocument places the rows under the report's kind, beside a
 * header built from the school's row. send puts that text on the clipboard, posts it to the
 * address postAddress builds, rejects an unanswered or non-200 reply, and passes deliveryOf's
 * result to the print request while the widget still exists. Every failure is logged and, while
 * the widget lives, shown as a red message. showPreparationFailure does the same for errors raised
 * before anything is sent.
 */
#include "ui/substitutions/report_sender.h"
#include "ui/widgets/text_direction.h"

#include "platform/browser.h"
#include "platform/clipboard.h"
#include "platform/http_transport.h"
#include "ui/widgets/message_bar.h"


#include <stdexcept>
#include "utils/log_categories.h"

namespace {

// Only a logging threshold: a PDF of this size or more is still handed over whole, and its size is
// logged.
constexpr qsizetype embeddedPdfLimit = 10 * 1024 * 1024;

// Converts to the UTF-8 std::string that the Json members take.
std::string s(const QString& v) {
    return v.toStdString();
}
}  // namespace

Json ReportSender::reportHeader(const School& school, const QDate& reportDate) {
    Json header = Json::object();
    header["school_name"] = s(school.name);
    header["district_name"] = s(school.districtName);
    // An absent logo is written as an empty string rather than left out, so the header always
    // carries both logo keys.
    header["state_logo_url"] = s(school.stateLogoUrl.value_or(QString()));
    header["school_logo_url"] = s(school.logoUrl.value_or(QString()));
    header["principal_name"] = s(school.principalName);
    header["vice_principal_name"] = s(school.vicePrincipalName);
    // The report's day in ISO form (yyyy-MM-dd), not the day it is printed.
    header["print_date"] = s(reportDate.toString(Qt::ISODate));
    return header;
}

QByteArray ReportSender::reportDocument(const School& school, const QDate& reportDate, const QString& kind,
                                        const Json& rows) {
    Json document = Json::object();
    document["header"] = reportHeader(school, reportDate);
    // Rows that are not an array become an empty array, so the page always finds a list under the
    // kind's key, e.g. {"header": {...}, "swaps": []}.
    document[s(kind)] = rows.is_array() ? rows : Json::array();
    return json::dump(document);
}

QUrl ReportSender::postAddress(const QString& reportPageBaseUrl, const QString& schoolId, const QString& kind) {
    QString base = reportPageBaseUrl;
    // Trailing slashes are dropped, so a base ending in one slash or several gives exactly one
    // slash before the page name.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Both query values are percent-encoded, so an id holding '&' or a space cannot split the
    // query.
    return QUrl(base + QStringLiteral("/absencesreport.aspx?schoolId=") +
                QString::fromUtf8(QUrl::toPercentEncoding(schoolId)) + QStringLiteral("&action=") +
                QString::fromUtf8(QUrl::toPercentEncoding(kind)));
}

ReportDelivery ReportSender::deliveryOf(const HttpResponse& answer, const QUrl& postAddress) {
    // Starts with the POST address; the branches below replace it or add the PDF.
    ReportDelivery delivery{postAddress.toString(), {}};
    // The content type is matched case-insensitively and by substring, so "Application/PDF;
    // charset=..." also counts.
    if (answer.contentType.toLower().contains("application/pdf")) {
        // Any size is handed over as bytes. "Open in the browser" takes the report's own address when the
        // page names where it keeps it (a report is not served by the POST address), else the POST address.
        delivery.pdf = answer.body;
        if (!answer.contentLocation.isEmpty()) {
            // A relative Content-Location resolves against the POST address's directory; a
            // location StrictMode refuses gives an invalid address, which the check below drops.
            const QUrl kept = postAddress.resolved(QUrl(QString::fromUtf8(answer.contentLocation), QUrl::StrictMode));
            if (Browser::isWebAddress(kept))
                delivery.address = kept.toString();
        }
        if (answer.body.size() >= embeddedPdfLimit)
            qCDebug(lcSubstitution) << "large PDF handed over as bytes:" << answer.body.size();
        return delivery;
    }
    QString candidate;
    try {
        // A JSON object with a non-null "url" member supplies the candidate; any parse error is
        // swallowed, so the plain-text fallback below is tried.
        const Json parsed = json::parse(answer.body);
        if (parsed.is_object() && parsed.contains("url") && !parsed["url"].is_null())
            candidate = json::textOf(parsed["url"]).value_or(QString());
    } catch (const std::exception&) {
    }
    if (candidate.isEmpty()) {
        // Otherwise the whole body, trimmed, is a candidate if it starts with "http"; the
        // web-address check still decides.
        const QString text = QString::fromUtf8(answer.body).trimmed();
        if (text.startsWith(QLatin1String("http")))
            candidate = text;
    }
    // Only a web address is taken from the page: anything else could make the print tab or the
    // browser open a file or run a script.
    if (!candidate.isEmpty() && Browser::isWebAddress(QUrl(candidate, QUrl::StrictMode)))
        delivery.address = candidate;
    // When neither source gives a web address, the POST address set at the start remains.
    return delivery;
}

void ReportSender::showPreparationFailure(QWidget* where, const QString& error) {
    // Logged whether or not the widget still exists; the message shows only when it does.
    qCDebug(lcSubstitution).noquote() << "خطأ في تجهيز بيانات الطباعة: " + error;
    if (where)
        MessageBar::failure(where, QStringLiteral("❌ خطأ في تجهيز البيانات: ") + textdir::isolated(error));
}

QCoro::Task<bool> ReportSender::send(QPointer<QWidget> where, HttpTransport& transport, Clipboard& clipboard,
                                     QString reportPageBaseUrl, QString schoolId, QString kind, QByteArray jsonText,
                                     PrintRequest onPrintRequest) {
    // Set before anything can fail, so the JSON stays on the clipboard whatever happens next, as
    // the failure message tells the user.
    clipboard.setText(QString::fromUtf8(jsonText));
    try {
        if (where) {
            Message sending;
            sending.text = QStringLiteral("⏳ جاري إرسال البيانات وإنشاء التقرير...");
            sending.tone = MessageTone::Guidance;
            sending.durationMs = 2000;
            MessageBar::show(where, sending);
        }
        // Checked after the waiting message, so a missing base address shows as a send failure
        // like any other.
        if (reportPageBaseUrl.trimmed().isEmpty())
            throw std::runtime_error("عنوان صفحة التقارير غير مضبوط");
        const QUrl address = postAddress(reportPageBaseUrl, schoolId, kind);
        qCDebug(lcSubstitution).noquote() << "Report POST url: " + address.toString();
        qCDebug(lcSubstitution) << "Report JSON bytes: " << jsonText.size();
        const HttpTransport::Headers headers{{"Content-Type", "application/json; charset=utf-8"}};
        const QByteArray method("POST");
        // The only suspension in send; the widget may be gone once it resumes, hence the QPointer
        // checks after it.
        const HttpResponse answer = co_await transport.send(method, address, headers, jsonText);
        // The reasons in the interface's words alone: the message isolates each in its own direction, so
        // that an Arabic reason keeps its full stop at its end.
        if (!answer.answered())
            throw std::runtime_error(answer.networkError.toStdString());
        // Any status other than 200, redirects included, is a failure naming the status code.
        if (answer.status != 200)
            throw std::runtime_error((QStringLiteral("خطأ في الإرسال: ") + QString::number(answer.status)).toStdString());
        const ReportDelivery delivery = deliveryOf(answer, address);
        // The widget went away during the POST: no hand-over and no message, answered false.
        if (!where)
            co_return false;
        // Without a print request the hand-over is skipped, and the success message still shows.
        if (onPrintRequest)
            onPrintRequest(delivery, kind);
        MessageBar::success(where, QStringLiteral("✅ تم إنشاء التقرير بنجاح\nانتقل إلى تبويب التقارير المطبوعة"), 3000);
        co_return true;
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        qCDebug(lcSubstitution).noquote() << "خطأ في إرسال البيانات: " + error;
        if (where)
            MessageBar::failure(where, QStringLiteral("❌ خطأ في إرسال البيانات: ") + textdir::isolated(error) +
                                           QStringLiteral("\nتم حفظ البيانات في الحافظة"));
    }
    // Reached only after a caught failure.
    co_return false;
}
