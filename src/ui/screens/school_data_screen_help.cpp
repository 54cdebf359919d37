// The settings screen's help card: the site's pages and the message to the operator.
#include "ui/screens/school_data_screen.h"

#include "data/services/database_service.h"
#include "platform/backend_client.h"
#include "platform/browser.h"
#include "platform/confirm_dialog.h"
#include "platform/message_bar.h"
#include "platform/settings.h"
#include "ui/theme/theme.h"
#include "ui/widgets/flow_layout.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoroSignal>

namespace {

// Asks for a subject and a message; both must hold more than spaces.
class ContactDialog : public QDialog {
public:
    // Lays out a right-to-left form with an error label, hidden at first, under each field.
    // Nothing is sent from here; the caller reads subject and message after the dialog is
    // accepted.
    explicit ContactDialog(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("contactDialog"));
        setWindowTitle(QStringLiteral("تواصل معنا"));
        setLayoutDirection(Qt::RightToLeft);
        setMinimumWidth(480);
        auto* layout = new QVBoxLayout(this);
        auto* note = new QLabel(QStringLiteral("يسعدنا تواصلك معنا. يرجى ملء النموذج أدناه:"), this);
        note->setStyleSheet(QStringLiteral("color: #5F6368;"));
        layout->addWidget(note);
        layout->addWidget(new QLabel(QStringLiteral("عنوان الرسالة"), this));
        subject = new QLineEdit(this);
        subject->setObjectName(QStringLiteral("contactSubject"));
        layout->addWidget(subject);
        subjectError = new QLabel(QStringLiteral("يرجى إدخال عنوان الرسالة"), this);
        subjectError->setStyleSheet(QStringLiteral("color: #C62828;"));
        subjectError->hide();
        layout->addWidget(subjectError);
        layout->addWidget(new QLabel(QStringLiteral("الرسالة"), this));
        message = new QPlainTextEdit(this);
        message->setObjectName(QStringLiteral("contactMessage"));
        // The height is fixed to six text lines plus 16 pixels; with a line spacing of 17 that
        // gives 6 × 17 + 16 = 118 pixels.
        message->setFixedHeight(message->fontMetrics().lineSpacing() * 6 + 16);
        layout->addWidget(message);
        messageError = new QLabel(QStringLiteral("يرجى إدخال نص الرسالة"), this);
        messageError->setStyleSheet(QStringLiteral("color: #C62828;"));
        messageError->hide();
        layout->addWidget(messageError);
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        auto* cancel = new QPushButton(ConfirmDialog::kCancel, this);
        auto* send = new QPushButton(theme::icon(QStringLiteral("send"), Qt::white, 18), QStringLiteral("إرسال"), this);
        send->setObjectName(QStringLiteral("contactSend"));
        send->setStyleSheet(QStringLiteral("QPushButton { background: #1A237E; color: white; border-radius: 8px; "
                                           "padding: 6px 18px; }"));
        actions->addWidget(cancel);
        actions->addWidget(send);
        layout->addLayout(actions);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(send, &QPushButton::clicked, this, [this] {
            // Trimming makes a field holding only spaces or newlines count as empty. Each error
            // label follows its own field, so both can show at once, and the dialog closes only
            // when both fields pass.
            const bool subjectOk = !subject->text().trimmed().isEmpty();
            const bool messageOk = !message->toPlainText().trimmed().isEmpty();
            subjectError->setVisible(!subjectOk);
            messageError->setVisible(!messageOk);
            if (subjectOk && messageOk)
                accept();
        });
    }

    // Left public so _showContactDialog can read the entries after the dialog finishes.
    QLineEdit* subject;
    QPlainTextEdit* message;
    QLabel* subjectError;
    QLabel* messageError;
};

}  // namespace

void SchoolDataScreen::_buildHelpSection() {
    auto* body = new QWidget;
    auto* flow = new FlowLayout(body);
    // Captures by reference, which holds because the lambda is only called within this function;
    // the click handler inside captures this and page by value, since it runs later.
    const auto linkButton = [&](const QString& icon, const QString& caption, const QString& page) {
        auto* button = new QPushButton(theme::icon(icon, theme::primary(), 18), caption, body);
        button->setObjectName(QStringLiteral("link_") + page);
        button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #C4C7CF; border-radius: 8px; "
                                             "padding: 6px 14px; background: white; }"));
        connect(button, &QPushButton::clicked, this, [this, page] {
            const QString host = (webAppHost ? *webAppHost : Settings::global().webAppHost()).trimmed();
            // An empty host yields an empty address, which is still handed to _openUrl rather than
            // skipped.
            _openUrl(host.isEmpty() ? QString() : QStringLiteral("https://") + host + QLatin1Char('/') + page);
        });
        flow->addWidget(button);
    };
    linkButton(QStringLiteral("book"), QStringLiteral("دليل الاستخدام"), QStringLiteral("help.html"));
    linkButton(QStringLiteral("lock"), QStringLiteral("سياسة الخصوصية"), QStringLiteral("privacy.html"));
    linkButton(QStringLiteral("label"), QStringLiteral("شروط الاستخدام"), QStringLiteral("terms.html"));
    // Styled apart from the three link buttons and kept in a member; a click opens the contact
    // form instead of a page.
    m_contactButton = new QPushButton(theme::icon(QStringLiteral("mail"), QColor(0x1A, 0x23, 0x7E), 18),
                                      QStringLiteral("تواصل معنا"), body);
    m_contactButton->setObjectName(QStringLiteral("contactButton"));
    m_contactButton->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid #1A237E; border-radius: 8px; "
                                                  "padding: 6px 14px; background: white; color: #1A237E; }"));
    connect(m_contactButton, &QPushButton::clicked, this, [this] { _showContactDialog(); });
    flow->addWidget(m_contactButton);
    // The card is appended to m_afterSave under the id "help", so m_afterSave must already exist
    // when this runs.
    m_afterSave->addWidget(_buildSectionCard(body, QStringLiteral("help"), QStringLiteral("المساعدة والدعم")));
}

void SchoolDataScreen::_openUrl(const QString& address) {
    // Two ways to fail are reported: open returning false and an exception. Both show a message;
    // neither rethrows.
    try {
        const QUrl url(address);
        Browser& browser = Browser::current();
        if (!browser.open(url)) {
            MessageBar::failure(this, QStringLiteral("تعذر فتح الرابط"));
            return;
        }
    } catch (const std::exception& e) {
        MessageBar::failure(this, QStringLiteral("خطأ في فتح الرابط: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> SchoolDataScreen::_showContactDialog() {
    // The screen may be destroyed while the coroutine waits for the dialog, so it is watched
    // through a QPointer; the dialog is watched the same way.
    QPointer<SchoolDataScreen> self(this);
    QPointer<ContactDialog> dialog = new ContactDialog(this);
    // With WA_DeleteOnClose the dialog deletes itself once closed, so nothing else frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once; the coroutine then waits on finished instead of blocking in a nested
    // event loop.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // Stops when the screen or the dialog is gone, or when the form was cancelled or closed.
    if (!self || !dialog || result != QDialog::Accepted)
        co_return;
    // The texts are copied out before the next co_await, after which the dialog may no longer
    // exist.
    const QString subject = dialog->subject->text().trimmed();
    const QString message = dialog->message->toPlainText().trimmed();
    co_await _sendContactMessage(message, subject);
}

// The parameter order is message, then subject, the reverse of the form's order.
QCoro::Task<> SchoolDataScreen::_sendContactMessage(QString message, QString subject) {
    QPointer<SchoolDataScreen> self(this);
    BackendClient* client = m_services.client;
    // Reads the signed-in user's email; an empty result is stored as "غير معروف" instead.
    const QString email = json::textOr(client->auth().currentUser(), "email");
    Json row = Json::object();
    row["user_email"] = (email.isEmpty() ? QStringLiteral("غير معروف") : email).toStdString();
    // Trimmed again here, so text from any caller is stored trimmed.
    row["subject"] = subject.trimmed().toStdString();
    row["message"] = message.trimmed().toStdString();
    // Every new message is stored as unread.
    row["is_read"] = false;
    // Loading is switched on before the insert and off after either outcome, unless the screen is
    // destroyed during the insert, in which case the early returns leave it untouched.
    setLoading(true);
    try {
        co_await client->from(QStringLiteral("contact_messages")).insert(row);
        // After resuming, this may point to a destroyed widget, so self is checked before the
        // message bar uses it.
        if (!self)
            co_return;
        MessageBar::success(this, QStringLiteral("تم إرسال رسالتك بنجاح. سنتواصل معك قريباً"));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        MessageBar::failure(this, QStringLiteral("خطأ في إرسال الرسالة: ") + errorText(e));
    }
    setLoading(false);
}
