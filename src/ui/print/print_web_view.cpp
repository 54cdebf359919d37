#include "ui/print/print_web_view.h"

#include "platform/browser.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"

#include <QHBoxLayout>
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

PrintWebView::PrintWebView(QString key, QString url, Browser& browser, std::function<void()> onOpened,
                           std::function<void()> onReady, QWidget* parent)
    : QWidget(parent), m_key(std::move(key)), m_url(std::move(url)), m_browser(browser),
      m_onOpened(std::move(onOpened)) {
    setObjectName(QStringLiteral("printWebView"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    auto* column = new QWidget;
    // The column is capped at 420 px, and the stretches added below centre it in any wider space.
    column->setMaximumWidth(420);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(theme::icon(QStringLiteral("open_in_browser"), theme::primary(), 64).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    // The platform's display name from `operatingSystemName()` completes the sentence, followed by
    // a full stop.
    auto* text = new QLabel(QStringLiteral("معاينة الطباعة داخل التطبيق غير متوفرة على ") + operatingSystemName() +
                            QStringLiteral("."));
    text->setObjectName(QStringLiteral("printPreviewUnavailable"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    QFont f = text->font();
    f.setPointSize(f.pointSize() + 2);
    f.setBold(true);
    text->setFont(f);
    layout->addWidget(text);
    auto* hint = new QLabel(QStringLiteral("افتح صفحة الطباعة في المتصفح الافتراضي."));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    layout->addWidget(hint);
    m_open = new QPushButton(theme::icon(QStringLiteral("open_in_new"), Qt::white, 20), QStringLiteral("فتح صفحة الطباعة"));
    m_open->setObjectName(QStringLiteral("openPrintPage"));
    m_open->setMinimumHeight(42);
    m_open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; "
                                         "padding: 8px 22px; font-weight: bold; }")
                              .arg(theme::primary().name()));
    layout->addWidget(m_open, 0, Qt::AlignCenter);
    // Shown when no browser took the address: the address itself, to be copied by hand. An address has no
    // blanks to wrap at, so a label would show one line cut at the column's width: the box breaks it
    // anywhere and grows to hold all of it. Left to right as an address reads, without marks around it
    // that a copy would carry.
    m_address = new QTextEdit(column);
    m_address->setObjectName(QStringLiteral("printPageAddress"));
    m_address->setReadOnly(true);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_address->setLineWrapMode(QTextEdit::WidgetWidth);
    m_address->setWordWrapMode(QTextOption::WrapAnywhere);
    m_address->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_address->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_address->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QTextOption option = m_address->document()->defaultTextOption();
    option.setAlignment(Qt::AlignCenter);
    option.setTextDirection(Qt::LeftToRight);
    m_address->document()->setDefaultTextOption(option);
    m_address->setStyleSheet(QStringLiteral("QTextEdit { background: %1; border: 1px solid %2; border-radius: 8px;"
                                            " padding: 4px; color: %3; }")
                                 .arg(theme::css(theme::colors::insetGround()), theme::css(theme::colors::hairline()), theme::css(theme::colors::text())));
    // The layout reports a new document size whenever the text reflows, for example when the box's
    // width changes. The height is refit each time, so a long address wrapped onto more lines is
    // never cut off.
    connect(m_address->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitAddressHeight(); });
    // The address box stays hidden until an open fails.
    m_address->hide();
    layout->addWidget(m_address);
    // Centred by stretches, not by alignment: an aligned item is asked its height for the whole width,
    // which gives the wrapped texts one line each and cuts their second line off.
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addWidget(column, 1);
    centred->addStretch();
    outer->addLayout(centred);
    outer->addStretch();

    connect(m_open, &QPushButton::clicked, this, [this] { _openInBrowser(); });
    // `onReady` is moved into the lambda and called only if set. Because the timer is bound to
    // `this`, it is dropped if the widget is destroyed before the event loop runs it.
    QTimer::singleShot(0, this, [ready = std::move(onReady)] {
        if (ready)
            ready();
    });
}

QCoro::Task<> PrintWebView::_openInBrowser() {
    // With no address configured, only a message naming the missing setting is shown and nothing
    // is opened.
    if (m_url.isEmpty()) {
        MessageBar::missingInput(this, QStringLiteral("عنوان صفحة الطباعة غير مضبوط: اضبط الإعداد print_page_base_url"));
        co_return;
    }
    // `self` becomes null if the widget is deleted while `open` runs, and then no member is
    // touched.
    QPointer<PrintWebView> self = this;
    // The address is parsed in strict mode before it is handed to the browser.
    const bool opened = m_browser.open(QUrl(m_url, QUrl::StrictMode));
    if (!self)
        co_return;
    // Failure fills and shows the address box, sizes it to its text, and tells the user to copy
    // the address.
    if (!opened) {
        m_address->setPlainText(m_url);
        m_address->show();
        fitAddressHeight();
        MessageBar::failure(this, QStringLiteral("تعذّر فتح المتصفح. انسخ عنوان صفحة الطباعة الظاهر وافتحه في متصفح."));
        co_return;
    }
    // A success hides any address left visible by an earlier failure, then notifies the caller.
    m_address->hide();
    if (m_onOpened)
        m_onOpened();
}

void PrintWebView::fitAddressHeight() {
    // The frame and padding around the text: what the box has beyond its viewport.
    const int around = m_address->height() - m_address->viewport()->height();
    m_address->setFixedHeight(int(std::ceil(m_address->document()->size().height())) + around);
}

QString PrintWebView::operatingSystemName() {
    // The product type picks the Arabic name for Windows and for macOS, which is reported as
    // either "macos" or "osx". Any other system with a Linux kernel is named as Linux.
    const QString type = QSysInfo::productType();
    if (type == QLatin1String("windows"))
        return QStringLiteral("ويندوز");
    if (type == QLatin1String("macos") || type == QLatin1String("osx"))
        return QStringLiteral("ماك");
    if (QSysInfo::kernelType() == QLatin1String("linux"))
        return QStringLiteral("لينكس");
    // Any other platform gets its full product name, passed through `textdir::isolated`.
    return textdir::isolated(QSysInfo::prettyProductName());
}
