/*
 * Shows a daily report PDF in a stack of four pages (a prompt, a loading spinner, the viewer and
 * an error page), added in the order of Page so an index casts straight to the enum. loadReport
 * checks the delivery, switches to Loading and starts _showBytes, which takes the delivered bytes
 * or fetches them through loadPdfBytes. It then feeds them through a QBuffer into the QPdfDocument
 * and picks the viewer or the error page. A generation counter lets only the latest load finish
 * the view. Printing and saving act on the bytes last stored in m_pdf.
 */
#include "ui/substitutions/substitutions_print_screen.h"
#include "ui/widgets/text_direction.h"
#include "ui/theme/theme.h"

#include "platform/browser.h"
#include "platform/file_dialogs.h"
#include "platform/http_transport.h"
#include "ui/widgets/message_bar.h"
#include "platform/print_dialogs.h"

#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <stdexcept>
#include "utils/log_categories.h"

namespace {

// Only an address that starts with exactly this prefix is decoded locally instead of being
// requested.
const QString dataPrefix = QStringLiteral("data:application/pdf;base64,");

// The text goes in as UTF-8 through toStdString; readers turn what() back with fromUtf8.
std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

// Strict Base64: an empty or malformed text is no PDF.
std::optional<QByteArray> base64(const QByteArray& text) {
    // With AbortOnBase64DecodingErrors any character outside the alphabet fails the whole decode
    // instead of being skipped, and the result then tests false.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

// Plain text: the error line quotes a failure's message.
QLabel* centred(const QString& text, QWidget* parent) {
    QLabel* label = textdir::plainLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

SubstitutionsPrintScreen::SubstitutionsPrintScreen(HttpTransport& transport, Browser& browser,
                                                   PrintDialogs& printDialogs, FileDialogs& fileDialogs, QWidget* parent)
    : QWidget(parent), m_transport(transport), m_browser(browser), m_printDialogs(printDialogs),
      m_fileDialogs(fileDialogs) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("التقارير المطبوعة"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);

    // The pages must be added in Page order (Prompt, Loading, Viewer, Error); page() and _setPage
    // cast indexes directly.
    auto* prompt = new QWidget(m_pages);
    auto* promptLayout = new QVBoxLayout(prompt);
    auto* icon = centred(QStringLiteral("🖨"), prompt);
    QFont iconFont = icon->font();
    iconFont.setPointSize(48);
    icon->setFont(iconFont);
    icon->setStyleSheet(theme::styles::textIn(theme::colors::disabledText()));
    promptLayout->addStretch();
    promptLayout->addWidget(icon);
    promptLayout->addWidget(centred(QStringLiteral("اضغط على زر الطباعة في أي من الشاشات لإظهار التقرير هنا"), prompt));
    promptLayout->addStretch();
    m_pages->addWidget(prompt);

    auto* loading = new QWidget(m_pages);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* spinner = new QProgressBar(loading);
    // A 0–0 range makes the bar an indeterminate busy indicator.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(200);
    loadingLayout->addStretch();
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    loadingLayout->addWidget(centred(QStringLiteral("جاري تحميل التقرير..."), loading));
    loadingLayout->addStretch();
    m_pages->addWidget(loading);

    auto* viewer = new QWidget(m_pages);
    auto* viewerLayout = new QVBoxLayout(viewer);
    auto* actions = new QHBoxLayout;
    m_printButton = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("طباعة"), viewer);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    m_shareButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("مشاركة"), viewer);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    actions->addWidget(m_printButton);
    actions->addWidget(m_shareButton);
    actions->addStretch();
    viewerLayout->addLayout(actions);
    // The document and its buffer belong to the screen itself, not to the viewer page.
    m_document = new QPdfDocument(this);
    m_buffer = new QBuffer(this);
    m_view = new QPdfView(viewer);
    m_view->setDocument(m_document);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    viewerLayout->addWidget(m_view, 1);
    m_pages->addWidget(viewer);

    auto* error = new QWidget(m_pages);
    auto* errorLayout = new QVBoxLayout(error);
    auto* errorIcon = centred(QStringLiteral("⛔"), error);
    // The error icon reuses the 48-point font set on the prompt's icon.
    errorIcon->setFont(iconFont);
    m_error = centred(QString(), error);
    m_error->setObjectName(QStringLiteral("pdfError"));
    m_error->setStyleSheet(theme::styles::textIn(theme::colors::failure()));
    auto* openInBrowser = new QPushButton(QStringLiteral("فتح في المتصفح"), error);
    openInBrowser->setObjectName(QStringLiteral("openInBrowser"));
    errorLayout->addStretch();
    errorLayout->addWidget(errorIcon);
    errorLayout->addWidget(m_error);
    errorLayout->addWidget(openInBrowser, 0, Qt::AlignCenter);
    errorLayout->addStretch();
    m_pages->addWidget(error);

    connect(openInBrowser, &QPushButton::clicked, this, [this] {
        // Opens the address of the last loadReport call, kept in m_reportUrl.
        if (!m_browser.open(QUrl(m_reportUrl)))
            MessageBar::failure(this, QStringLiteral("تعذر فتح العنوان في المتصفح"));
    });
    connect(m_printButton, &QPushButton::clicked, this, [this] { _print(); });
    connect(m_shareButton, &QPushButton::clicked, this, [this] { _share(); });
}

SubstitutionsPrintScreen::~SubstitutionsPrintScreen() {
    // The view is detached before the document is closed, so during destruction it never refers to
    // a closed document.
    m_view->setDocument(nullptr);
    m_document->close();
}

SubstitutionsPrintScreen::Page SubstitutionsPrintScreen::page() const {
    return static_cast<Page>(m_pages->currentIndex());
}

QString SubstitutionsPrintScreen::errorText() const {
    return m_error->text();
}

void SubstitutionsPrintScreen::_setPage(Page page) {
    m_pages->setCurrentIndex(static_cast<int>(page));
}

void SubstitutionsPrintScreen::loadReport(const ReportDelivery& delivery, const QString& kind) {
    Q_UNUSED(kind);
    // Each call takes a new generation, which makes any earlier load still awaiting its bytes drop
    // its result: load A gets 1, load B gets 2, and A, finishing later, sees 1 ≠ 2 and returns.
    const int generation = ++m_generation;
    m_isLoading = true;
    m_reportUrl = delivery.address;
    _setPage(Page::Loading);
    // An empty delivery ends on the prompt page and still emits reportShown, so anything waiting
    // for a finished load is released; the generation bump has already dropped any earlier load in
    // flight.
    if (delivery.address.isEmpty() && delivery.pdf.isEmpty()) {
        m_isLoading = false;
        m_hasReport = false;
        _setPage(Page::Prompt);
        MessageBar::failure(this, QStringLiteral("❌ خطأ في تحميل التقرير: عنوان التقرير غير صحيح"));
        emit reportShown();
        return;
    }
    m_hasReport = true;
    MessageBar::success(this, QStringLiteral("✅ تم تحميل التقرير بنجاح"), 2000);
    // The task is not awaited: it runs to its first suspension and then finishes on its own.
    _showBytes(delivery, generation);
}

QCoro::Task<> SubstitutionsPrintScreen::_showBytes(ReportDelivery delivery, int generation) {
    QPointer<SubstitutionsPrintScreen> self(this);
    // Delivered bytes take precedence over the address; only when none came is the address
    // fetched.
    QByteArray bytes = delivery.pdf;
    QString error;
    if (bytes.isEmpty()) {
        try {
            bytes = co_await loadPdfBytes(m_transport, delivery.address);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    // A newer report, or a closed tab, takes precedence over this one.
    if (!self || generation != m_generation)
        co_return;
    m_isLoading = false;
    if (error.isEmpty()) {
        // The document reads from the buffer, so it is closed before the buffer's data is
        // replaced, and the buffer is refilled while closed, then reopened read-only.
        m_document->close();
        m_pdf = bytes;
        m_buffer->close();
        m_buffer->setData(m_pdf);
        m_buffer->open(QIODevice::ReadOnly);
        m_document->load(m_buffer);
        // Bytes that do not load as a PDF lead to the error page with this message.
        if (m_document->status() != QPdfDocument::Status::Ready)
            error = QStringLiteral("الملف ليس PDF صالحاً");
    }
    if (error.isEmpty()) {
        _setPage(Page::Viewer);
    } else {
        m_error->setText(QStringLiteral("خطأ في تحميل PDF: ") + error);
        _setPage(Page::Error);
    }
    emit reportShown();
}

QCoro::Task<QByteArray> SubstitutionsPrintScreen::loadPdfBytes(HttpTransport& transport, QString address) {
    if (address.startsWith(dataPrefix)) {
        // The first comma of a data address is the one ending dataPrefix, so everything after it
        // is the Base64 payload.
        const qsizetype comma = address.indexOf(QLatin1Char(','));
        const std::optional<QByteArray> bytes = base64(address.mid(comma + 1).toLatin1());
        // This check is outside the try below, so a bad data address is thrown without being
        // logged.
        if (!bytes)
            throw failure(QStringLiteral("خطأ في فك ترميز Base64: ") + QStringLiteral("نص غير صالح"));
        co_return *bytes;
    }
    try {
        const QUrl url(address);
        // An address that is not a web address is rejected before any request is sent.
        if (!Browser::isWebAddress(url))
            throw failure(QStringLiteral("عنوان التقرير غير صحيح"));
        const QByteArray method("GET");
        const HttpResponse answer = co_await transport.send(method, url, {});
        if (!answer.answered())
            throw failure(answer.networkError);
        // A non-success answer's message carries its status, as in "رمز الاستجابة 404".
        if (!answer.ok())
            throw failure(QStringLiteral("رمز الاستجابة ") + QString::number(answer.status));
        // The content type is lower-cased and searched with contains, so a value such as
        // "Application/PDF; charset=binary" still counts as a PDF.
        const QByteArray type = answer.contentType.toLower();
        if (type.contains("application/pdf"))
            co_return answer.body;
        // Only the part after the last comma is decoded, so both
        // "data:application/pdf;base64,JVBE…" and a bare Base64 body decode.
        QByteArray text = answer.body.trimmed();
        if (const qsizetype comma = text.lastIndexOf(','); comma >= 0)
            text = text.mid(comma + 1);
        const std::optional<QByteArray> decoded = base64(text);
        if (decoded)
            co_return *decoded;
        // Undecodable text under an empty or text content type is returned unchanged; the document
        // load then decides whether it is a PDF.
        if (type.isEmpty() || type.contains("text/plain") || type.contains("text/html"))
            co_return answer.body;
        throw failure(QStringLiteral("تنسيق غير مدعوم. المتوقع: PDF أو Base64 string"));
    } catch (const std::exception& e) {
        qCDebug(lcSubstitution).noquote() << QStringLiteral("خطأ في تحميل PDF: ") + QString::fromUtf8(e.what());
        throw;
    }
}

QCoro::Task<> SubstitutionsPrintScreen::_print() {
    QPointer<SubstitutionsPrintScreen> self(this);
    // The button stays disabled while the print dialog is open, which prevents overlapping print
    // jobs; it is re-enabled only if the screen still exists.
    m_printButton->setEnabled(false);
    try {
        const QString job = QStringLiteral("Document");
        co_await m_printDialogs.printPdf(this, m_pdf, job);
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(this, QStringLiteral("❌ فشل الطباعة: ") + textdir::isolated(QString::fromUtf8(e.what())));
    }
    if (self)
        m_printButton->setEnabled(true);
}

QCoro::Task<> SubstitutionsPrintScreen::_share() {
    QPointer<SubstitutionsPrintScreen> self(this);
    // The bytes are copied before the dialog opens, so a report loaded while it is open does not
    // change what is saved.
    const QByteArray pdf = m_pdf;
    const QString title = QStringLiteral("حفظ التقرير");
    const QString name = QStringLiteral("document.pdf");
    const QString extension = QStringLiteral("pdf");
    const QString path = co_await m_fileDialogs.askSavePath(this, title, name, extension);
    // An empty path means the dialog was cancelled.
    if (!self || path.isEmpty())
        co_return;
    QFile file(path);
    // A short write counts as a failure just like a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pdf) != pdf.size()) {
        MessageBar::failure(this, QStringLiteral("فشل حفظ الملف: ") + file.errorString());
        co_return;
    }
    MessageBar::success(this, QStringLiteral("✅ تم حفظ التقرير"));
}
