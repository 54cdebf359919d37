// The settings screen's help card: the site's pages and the message to the operator.
#include "ui/settings/school_data_screen.h"

#include "data/services/contact_repository.h"
#include "logic/settings/account_rules.h"
#include "platform/auth_client.h"
#include "platform/browser.h"
#include "ui/widgets/confirm_dialog.h"
#include "platform/dialog_closing.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/headings.h"
#include "ui/widgets/stored_text.h"
#include "ui/widgets/text_direction.h"

#include <QFrame>
#include <QScrollArea>
#include <QToolButton>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <QCoroSignal>

namespace {

// Asks for a subject and a message; both must hold more than spaces.
class ContactDialog : public QDialog {
public:
    // Builds the form top to bottom: a title row, an intro note, the subject field and the message
    // box, each followed by its own hidden error label, then Cancel and Send. Pressing Send never
    // closes the dialog unless both fields pass the check.
    explicit ContactDialog(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("contactDialog"));
        setWindowTitle(QStringLiteral("تواصل معنا"));
        setLayoutDirection(Qt::RightToLeft);
        setMinimumWidth(480);
        auto* layout = new QVBoxLayout(this);
        // The window's own title bar may be drawn without a title: the dialog names itself.
        auto* titleRow = new QHBoxLayout;
        auto* titleIcon = new QLabel(this);
        // The navy mail icon is drawn at 24 pixels and turned into a 24 by 24 pixmap, so the label
        // holds an image, not an icon that could be rescaled.
        titleIcon->setPixmap(theme::icon(QStringLiteral("mail"), QColor(0x1A, 0x23, 0x7E), 24).pixmap(24, 24));
        // The label takes its text from windowTitle(), set a few lines above, so the in-dialog
        // title and the title bar always read the same.
        auto* title = new QLabel(windowTitle(), this);
        title->setObjectName(QStringLiteral("contactTitle"));
        QFont bold = title->font();
        bold.setBold(true);
        // The title is two points larger than the label's default font, and bold.
        bold.setPointSize(bold.pointSize() + 2);
        title->setFont(bold);
        titleRow->addWidget(titleIcon);
        titleRow->addWidget(title, 1);
        layout->addLayout(titleRow);
        auto* note = new QLabel(QStringLiteral("يسعدنا تواصلك معنا. يرجى ملء النموذج أدناه:"), this);
        note->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
        layout->addWidget(note);
        layout->addWidget(new QLabel(QStringLiteral("عنوان الرسالة"), this));
        subject = new QLineEdit(this);
        subject->setObjectName(QStringLiteral("contactSubject"));
        layout->addWidget(subject);
        // Each error label starts hidden and is only ever shown or hidden by the Send handler
        // below.
        subjectError = new QLabel(QStringLiteral("يرجى إدخال عنوان الرسالة"), this);
        subjectError->setStyleSheet(theme::styles::textIn(theme::colors::failure()));
        subjectError->hide();
        layout->addWidget(subjectError);
        layout->addWidget(new QLabel(QStringLiteral("الرسالة"), this));
        message = new QTextEdit(this);
        message->setObjectName(QStringLiteral("contactMessage"));
        textdir::plainTextBox(message);
        // The height is fixed at six lines plus 16 pixels, so the box neither grows with the
        // dialog nor shrinks below six lines; with a line spacing of 18 that is 18 × 6 + 16 = 124
        // pixels.
        message->setFixedHeight(message->fontMetrics().lineSpacing() * 6 + 16);
        layout->addWidget(message);
        messageError = new QLabel(QStringLiteral("يرجى إدخال نص الرسالة"), this);
        messageError->setStyleSheet(theme::styles::textIn(theme::colors::failure()));
        messageError->hide();
        layout->addWidget(messageError);
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        // Cancel shares its caption with the confirm dialog's Cancel, so the two stay worded
        // alike.
        auto* cancel = new QPushButton(ConfirmDialog::kCancel, this);
        auto* send = new QPushButton(theme::icon(QStringLiteral("send"), Qt::white, 18), QStringLiteral("إرسال"), this);
        send->setObjectName(QStringLiteral("contactSend"));
        send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                                           "padding: 6px 18px; }")
                                .arg(theme::css(theme::colors::deepBlue())));
        actions->addWidget(cancel);
        actions->addWidget(send);
        layout->addLayout(actions);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        // Both fields are checked on every press, and each error label is set either way, so a
        // field fixed since the last press loses its error. A subject of only spaces, such as "
        // ", trims to empty and fails. accept() runs only when both pass; otherwise the dialog
        // stays open showing the errors.
        connect(send, &QPushButton::clicked, this, [this] {
            const bool subjectOk = !subject->text().trimmed().isEmpty();
            const bool messageOk = !message->toPlainText().trimmed().isEmpty();
            subjectError->setVisible(!subjectOk);
            messageError->setVisible(!messageOk);
            if (subjectOk && messageOk)
                accept();
        });
    }

    // These are public so _showContactDialog can read the entered texts after the dialog has
    // closed; the dialog owns all four through their parent.
    QLineEdit* subject;
    QTextEdit* message;
    QLabel* subjectError;
    QLabel* messageError;
};

// A button made of the widgets laid out in it (an icon and lines of text), as big as they need.
class LaidOutButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // A plain QPushButton measures only its own text and icon, and this button has neither, so its
    // size is taken from the layout of child widgets installed on it. Without a layout it falls
    // back to the normal button size.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    // The minimum also comes from the layout, so the button cannot be squeezed smaller than the
    // labels inside it.
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }
};

// One of the owner's messages: subject and dates, opening to the message and the reply (or the wait). The
// head is a button, so that the keyboard opens and closes the card as a click does: Tab reaches it, Space or
// Enter presses it.
class MessageCard : public QFrame {
public:
    // Builds a head (icon, subject, dates, chevron) that is always shown and a body (the owner's
    // message plus the reply or the waiting note) that starts hidden. The row's "subject",
    // "created_at", "replied_at", "message" and "reply" members feed the texts.
    MessageCard(const Json& row, QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("messageCard"));
        setStyleSheet(QStringLiteral("QFrame#messageCard { background: white; border: 1px solid %1; "
                                     "border-radius: 10px; }")
                          .arg(theme::css(theme::colors::sectionBorder())));
        // Whether the row is answered is decided once here. It picks the head icon, whether the
        // reply date line appears, and whether the body shows the reply or the waiting note.
        const bool answered = account::isAnswered(row);
        auto* layout = new QVBoxLayout(this);
        // A missing subject, or one that is not text, falls back to a fixed placeholder title.
        const QString subject = json::textOf(json::member(row, "subject")).value_or(QStringLiteral("بدون عنوان"));
        m_head = new LaidOutButton(this);
        m_head->setObjectName(QStringLiteral("messageHead"));
        // The button has no text of its own, so the subject is given as its accessible name for
        // assistive tools.
        m_head->setAccessibleName(textdir::plain(subject));
        m_head->setCursor(Qt::PointingHandCursor);
        // With auto-default off, the head cannot become the dialog's default button, so Enter in
        // the messages dialog does not toggle some card.
        m_head->setAutoDefault(false);
        m_head->setStyleSheet(QStringLiteral("QPushButton#messageHead { border: none; background: transparent; padding: 0; }"));
        m_head->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The layout is installed on the button itself, and that is what LaidOutButton's size
        // hints read.
        auto* headLayout = new QHBoxLayout(m_head);
        headLayout->setContentsMargins(0, 0, 0, 0);
        auto* lead = new QLabel(m_head);
        lead->setPixmap((answered ? theme::icon(QStringLiteral("reply"), theme::green800(), 24)
                                  : theme::icon(QStringLiteral("mail"), theme::blue800(), 24))
                            .pixmap(24, 24));
        headLayout->addWidget(lead);
        auto* texts = new QVBoxLayout;
        QLabel* title = textdir::plainLabel(textdir::isolated(subject), m_head);
        title->setObjectName(QStringLiteral("messageTitle"));
        title->setStyleSheet(QStringLiteral("font-weight: bold;"));
        headings::alignToStart(title);
        texts->addWidget(title);
        auto* date = new QLabel(QStringLiteral("التاريخ: ") + textdir::isolated(account::timestampText(json::member(row, "created_at"))), m_head);
        date->setObjectName(QStringLiteral("messageDate"));
        texts->addWidget(date);
        // The reply date line exists only for answered rows; unanswered cards show just the
        // creation date.
        if (answered) {
            auto* replied =
                new QLabel(QStringLiteral("تم الرد: ") + textdir::isolated(account::timestampText(json::member(row, "replied_at"))), m_head);
            replied->setObjectName(QStringLiteral("messageRepliedAt"));
            replied->setStyleSheet(theme::styles::textIn(theme::colors::success()));
            texts->addWidget(replied);
        }
        headLayout->addLayout(texts, 1);
        auto* chevron = new QLabel(m_head);
        chevron->setPixmap(theme::icon(QStringLiteral("keyboard_arrow_down"), QColor(0x5F, 0x63, 0x68), 20).pixmap(20, 20));
        headLayout->addWidget(chevron);
        layout->addWidget(m_head);

        // The body is a child of the card, not of the head, so it sits below the head and toggling
        // it leaves the head's size alone.
        auto* body = new QWidget(this);
        body->setObjectName(QStringLiteral("messageBody"));
        auto* bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        // Each box: its heading, then the stored text with its lines kept, each in its own direction.
        const auto textBox = [body](const QString& name, const QColor& ground, QLabel* heading, const QString& text) {
            auto* box = new QFrame(body);
            box->setObjectName(name);
            // The style is keyed on the frame's own object name through the #id selector, so the
            // background and rounding reach only this box, not the labels inside it.
            box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }").arg(name, theme::css(ground)));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(10, 10, 10, 10);
            column->setSpacing(4);
            heading->setParent(box);
            column->addWidget(heading);
            if (!text.isNull()) {
                auto* stored = new StoredTextView(text, box);
                stored->setObjectName(name + QStringLiteral("Text"));
                column->addWidget(stored);
            }
            return box;
        };
        auto* mineHeading = new QLabel(QStringLiteral("رسالتك:"));
        mineHeading->setStyleSheet(QStringLiteral("font-weight: bold;"));
        // A missing message becomes an empty, non-null string, so the box still carries a text
        // view under its heading.
        bodyLayout->addWidget(textBox(QStringLiteral("messageMine"), theme::colors::neutralGround(), mineHeading,
                                      json::textOf(json::member(row, "message")).value_or(QStringLiteral(""))));
        if (answered) {
            auto* replyHeading = new QLabel(QStringLiteral("↩ الرد من فريق الدعم:"));
            replyHeading->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(theme::css(theme::colors::success())));
            bodyLayout->addWidget(textBox(QStringLiteral("messageReply"), theme::colors::successGround(), replyHeading,
                                          json::textOf(json::member(row, "reply")).value_or(QStringLiteral(""))));
        } else {
            auto* waiting = new QLabel(QStringLiteral("🕒 في انتظار الرد من فريق الدعم"));
            waiting->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::colors::warning())));
            // QString() is null, so this box holds only the waiting note and no text view.
            bodyLayout->addWidget(textBox(QStringLiteral("messageReply"), theme::colors::warningGround(), waiting, QString()));
        }
        body->hide();
        layout->addWidget(body);
        // Pressing the head opens and closes the card.
        connect(m_head, &QPushButton::clicked, this, [body, chevron] {
            body->setVisible(!body->isVisible());
            chevron->setPixmap(theme::icon(body->isVisible() ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"),
                                           QColor(0x5F, 0x63, 0x68), 20)
                                   .pixmap(20, 20));
        });
    }

private:
    QPushButton* m_head;
};

}  // namespace

// Lays out three page links and the contact button in a flow layout, which wraps them as the width
// allows. It then wraps them in a section card and adds that to the part of the screen under
// m_afterSave.
void SchoolDataScreen::_buildHelpSection() {
    auto* body = new QWidget;
    auto* flow = new FlowLayout(body);
    // This captures body, flow and this by reference, which is valid because it is only called in
    // this function; the page name also forms the object name, for example "link_" + "help.html".
    const auto linkButton = [&](const QString& icon, const QString& caption, const QString& page) {
        auto* button = new QPushButton(theme::icon(icon, theme::primary(), 18), caption, body);
        button->setObjectName(QStringLiteral("link_") + page);
        button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; "
                                             "padding: 6px 14px; background: white; }")
                                  .arg(theme::css(theme::colors::fieldBorder())));
        connect(button, &QPushButton::clicked, this, [this, page] {
            const QString host = webAppHost.trimmed();
            _openUrl(host.isEmpty() ? QString() : QStringLiteral("https://") + host + QLatin1Char('/') + page);
        });
        flow->addWidget(button);
    };
    linkButton(QStringLiteral("book"), QStringLiteral("دليل الاستخدام"), QStringLiteral("help.html"));
    linkButton(QStringLiteral("lock"), QStringLiteral("سياسة الخصوصية"), QStringLiteral("privacy.html"));
    linkButton(QStringLiteral("label"), QStringLiteral("شروط الاستخدام"), QStringLiteral("terms.html"));
    // Kept as a member because _showContactSheet positions its sheet against this button's
    // on-screen rectangle.
    m_contactButton = new QPushButton(theme::icon(QStringLiteral("mail"), QColor(0x1A, 0x23, 0x7E), 18),
                                      QStringLiteral("تواصل معنا"), body);
    m_contactButton->setObjectName(QStringLiteral("contactButton"));
    // Framed as the links beside it: a thick navy border would read as the keyboard's focus.
    m_contactButton->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %2; border-radius: 8px; "
                                                  "padding: 6px 14px; background: white; color: %1; }")
                                       .arg(theme::css(theme::colors::deepBlue()),
                                            theme::css(theme::colors::fieldBorder())));
    // A click opens the small choice sheet, not the message form directly.
    connect(m_contactButton, &QPushButton::clicked, this, [this] { _showContactSheet(); });
    flow->addWidget(m_contactButton);
    m_afterSave->addWidget(_buildSectionCard(body, QStringLiteral("help"), QStringLiteral("المساعدة والدعم")));
}

// Shows the failure bar if there is no browser service or it reports that the address did not
// open. Any std::exception thrown while building or opening the URL is caught and shown with its
// own text, so a bad address never escapes to the caller.
void SchoolDataScreen::_openUrl(const QString& address) {
    try {
        const QUrl url(address);
        if (!m_services.browser || !m_services.browser->open(url)) {
            MessageBar::failure(this, QStringLiteral("تعذر فتح الرابط"));
            return;
        }
    } catch (const std::exception& e) {
        MessageBar::failure(this, QStringLiteral("خطأ في فتح الرابط: ") + textdir::isolated(QString::fromUtf8(e.what())));
    }
}

// Opens the form without blocking, waits for it to close, and sends only when it was accepted. A
// close that yields no result counts as Rejected. The two QPointers catch the screen or the dialog
// being destroyed while this coroutine is suspended.
QCoro::Task<> SchoolDataScreen::_showContactDialog() {
    QPointer<SchoolDataScreen> self(this);
    // Deleted only after its texts are read: a dialog deleted on close is gone before this resumes.
    QPointer<ContactDialog> dialog = new ContactDialog(this);
    dialog->open();
    // Execution resumes here after the dialog closes, possibly after other events have removed the
    // screen or the dialog.
    const std::optional<int> closed = co_await dialogClosing(dialog.data());
    const int result = closed.value_or(QDialog::Rejected);
    if (!self || !dialog)
        co_return;
    // deleteLater defers the deletion to the event loop, so the field reads below still reach live
    // widgets.
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    const QString subject = dialog->subject->text().trimmed();
    const QString message = dialog->message->toPlainText().trimmed();
    // The send is awaited, so this task finishes only once the message has been stored or has
    // failed.
    co_await _sendContactMessage(message, subject);
}

// Sends one message under the current user's email, or under a fixed placeholder when the user has
// none. The repository is copied into the coroutine's frame before it suspends, so the insert does
// not reach back through the screen's m_services.
QCoro::Task<> SchoolDataScreen::_sendContactMessage(QString message, QString subject) {
    QPointer<SchoolDataScreen> self(this);
    const QString email = json::textOr(m_services.auth->currentUser(), "email");
    const ContactRepository db = *m_services.contact;
    // Named locals: GCC 12 destroys temporaries made inside a co_await expression twice.
    const QString sender = email.isEmpty() ? QStringLiteral("غير معروف") : email;
    const QString subjectText = subject.trimmed();
    const QString messageText = message.trimmed();
    // Loading is switched on before the insert and off after either the success or the caught
    // failure. When the screen is gone, the coroutine returns first, so it never touches a deleted
    // screen.
    setLoading(true);
    try {
        co_await db.insertContactMessage(sender, subjectText, messageText);
        // The success bar is shown only if the screen survived the wait.
        if (!self)
            co_return;
        MessageBar::success(this, QStringLiteral("تم إرسال رسالتك بنجاح. سنتواصل معك قريباً"));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        MessageBar::failure(this, QStringLiteral("خطأ في إرسال الرسالة: ") + textdir::isolated(errorText(e)));
    }
    setLoading(false);
}

// Builds a frameless menu with two entries, placed at the contact button, opens it and returns it.
// The sheet deletes itself on close. Each entry first closes the sheet, then starts the matching
// coroutine without awaiting it.
QDialog* SchoolDataScreen::_showContactSheet() {
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("contactSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setLayoutDirection(Qt::RightToLeft);
    sheet->setWindowTitle(QStringLiteral("تواصل معنا"));
    auto* layout = new QVBoxLayout(sheet);
    // This captures the sheet and layout by value, adds each entry to the sheet's column and
    // returns it, so the caller can connect it.
    const auto entry = [sheet, layout](const QString& icon, const QString& text, const QString& name) {
        auto* b = new QPushButton(theme::icon(icon, theme::primary(), 22), text, sheet);
        b->setObjectName(name);
        b->setFlat(true);
        // A style sheet's alignment is mirrored in right-to-left: "left" sets the entry at the start.
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px 16px; font-size: 15px; }"));
        layout->addWidget(b);
        return b;
    };
    QPushButton* compose = entry(QStringLiteral("add"), QStringLiteral("إرسال رسالة جديدة"), QStringLiteral("sheetNewMessage"));
    QPushButton* mine =
        entry(QStringLiteral("inbox"), QStringLiteral("عرض رسائلي والردود"), QStringLiteral("sheetMyMessages"));
    connect(compose, &QPushButton::clicked, this, [this, sheet] {
        sheet->close();
        _showContactDialog();
    });
    connect(mine, &QPushButton::clicked, this, [this, sheet] {
        sheet->close();
        _showMyMessages();
    });
    // A menu of the button, as wide as the content allows, framed off the screen under it.
    sheet->setWindowFlags(sheet->windowFlags() | Qt::FramelessWindowHint);
    sheet->setStyleSheet(QStringLiteral("#contactSheet { background: white; border: 1px solid %1; }")
                             .arg(theme::css(theme::colors::fieldBorder())));
    // The width is the smaller of 480 and the window's width, for example 400 in a window 400
    // pixels wide.
    sheet->setFixedWidth(qMin(480, window()->width()));
    // Measured with the entries' style sheets applied (they pad each entry), and kept inside both the
    // window and the screen: a sheet measured unpolished rose too little and ran past the bottom.
    sheet->ensurePolished();
    sheet->adjustSize();
    // The area starts as the window's rectangle and is cut to the screen's usable area when the
    // screen is known.
    QRect area = window()->geometry();
    if (const QScreen* screen = window()->screen())
        area = area.intersected(screen->availableGeometry());
    // Opened at its button, where it fits: under the button, else over it, its start edge at the button's,
    // and clear of the window's and the screen's edges (a sheet down to the edge of a low screen read as cut).
    constexpr int kGap = 4;
    constexpr int kEdge = 12;
    // A 12-pixel margin is kept on every side of that area.
    area = area.marginsRemoved(QMargins(kEdge, kEdge, kEdge, kEdge));
    // This uses global coordinates, because the sheet is a separate window and move() places it on
    // the screen.
    const QRect button(m_contactButton->mapToGlobal(QPoint(0, 0)), m_contactButton->size());
    // In right-to-left the sheet's right edge lines up with the button's: a button from 600 to 719
    // and a sheet 300 wide give x = 720 - 300 = 420.
    int x = isRightToLeft() ? button.right() + 1 - sheet->width() : button.left();
    // The max() keeps the upper bound at or above the lower one, which std::clamp requires; a
    // sheet wider than the area is then pinned to the area's left edge.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - sheet->width()));
    // The first choice is 4 pixels below the button: a button at y 100 that is 40 high ends at
    // 139, so y = 144.
    int y = button.bottom() + 1 + kGap;
    // If the sheet would run past the area's bottom, it flips to 4 pixels above the button's top.
    if (y + sheet->height() > area.bottom() + 1)
        y = button.top() - kGap - sheet->height();
    // This clamps again with the same guard, so even the flipped position stays inside the area.
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - sheet->height()));
    sheet->move(x, y);
    sheet->open();
    return sheet;
}

// Needs the current user's id; without one it shows a failure and fetches nothing. It fetches the
// user's messages, then builds a dialog that deletes itself on close. The dialog shows one card
// per row, or a centred note when there are none, plus Close and New message buttons.
QCoro::Task<> SchoolDataScreen::_showMyMessages() {
    QPointer<SchoolDataScreen> self(this);
    // The repository is copied, as in _sendContactMessage, before the first suspension.
    const ContactRepository db = *m_services.contact;
    const QString userId = json::textOr(m_services.auth->currentUser(), "id");
    if (userId.isEmpty()) {
        MessageBar::failure(this, QStringLiteral("لا يمكن تحديد هوية المستخدم"));
        co_return;
    }
    QList<Json> rows;
    try {
        // On failure the bar is shown only if the screen is still there, and the coroutine returns
        // either way.
        rows = co_await db.fetchOwnContactMessages(userId);
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(this, QStringLiteral("خطأ في جلب الرسائل: ") + textdir::isolated(errorText(e)));
        co_return;
    }
    if (!self)
        co_return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("myMessagesDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(QStringLiteral("رسائلي"));
    dialog->resize(520, 560);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(dialog);
    title->setText(QStringLiteral("رسائلي"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    auto* titleRow = new QHBoxLayout;
    auto* titleIcon = new QLabel(dialog);
    titleIcon->setPixmap(theme::icon(QStringLiteral("inbox"), theme::primary(), 22).pixmap(22, 22));
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    if (rows.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("لا توجد رسائل"), dialog);
        none->setObjectName(QStringLiteral("noMessages"));
        none->setAlignment(Qt::AlignCenter);
        layout->addWidget(none, 1);
    } else {
        auto* scroll = new QScrollArea(dialog);
        // A resizable widget makes the list follow the scroll area's width, so cards take the full
        // width and scroll only vertically.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The list starts without a parent; setWidget gives it to the scroll area.
        auto* list = new QWidget;
        auto* listLayout = new QVBoxLayout(list);
        for (const Json& row : rows)
            listLayout->addWidget(new MessageCard(row, list));
        // The trailing stretch keeps a short list packed at the top instead of spread over the
        // height.
        listLayout->addStretch(1);
        scroll->setWidget(list);
        layout->addWidget(scroll, 1);
    }
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("إغلاق"), dialog);
    auto* compose = new QPushButton(theme::icon(QStringLiteral("add"), Qt::white, 18), QStringLiteral("رسالة جديدة"), dialog);
    compose->setObjectName(QStringLiteral("messagesNew"));
    compose->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                                          "padding: 6px 18px; }")
                               .arg(theme::css(theme::colors::deepBlue())));
    actions->addWidget(close);
    actions->addWidget(compose);
    layout->addLayout(actions);
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    // The messages dialog closes, and so is deleted, before the form opens; the form's coroutine
    // is started without being awaited.
    connect(compose, &QPushButton::clicked, this, [this, dialog] {
        dialog->close();
        _showContactDialog();
    });
    dialog->open();
}
