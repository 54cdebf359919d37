#include "ui/admin/admin_contact_messages_screen.h"

#include "platform/auth_client.h"
#include "ui/widgets/busy_dialog.h"
#include "platform/dialog_closing.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/headings.h"
#include "ui/widgets/text_direction.h"
#include "ui/widgets/stored_text.h"

#include <qcoro/qcorosignal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

Q_LOGGING_CATEGORY(lcInbox, "tavro.operator.inbox", QtInfoMsg)

QString textOf(const Json& row, const char* key) {
    return json::textOf(json::member(row, key)).value_or(QString());
}

// The same as the screen shows it, isolated in the Arabic lines.
QString shownOf(const Json& row, const char* key) {
    return textdir::isolated(textOf(row, key));
}

// Folds and unfolds a card when it is tapped anywhere but on its buttons. Watches the card and each of its
// widgets, since a selectable text takes the click for itself; a press dragged to select text is no tap.
// A click handed on from a child to its parent is the same tap (same time stamp) and counts once.
class CardTap : public QObject {
public:
    CardTap(QWidget* card, std::function<void()> onTap) : QObject(card), m_onTap(std::move(onTap)) {
        card->installEventFilter(this);
        for (QWidget* w : card->findChildren<QWidget*>())
            if (!qobject_cast<QAbstractButton*>(w))
                w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPoint at = mouse->globalPosition().toPoint();
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressAt = at;
            return false;
        }
        if (mouse->timestamp() == m_lastTap || (at - m_pressAt).manhattanLength() > QApplication::startDragDistance())
            return false;
        if (auto* label = qobject_cast<QLabel*>(watched); label && label->hasSelectedText())
            return false;
        m_lastTap = mouse->timestamp();
        if (m_onTap)
            m_onTap();
        return false;
    }

private:
    std::function<void()> m_onTap;
    QPoint m_pressAt;
    quint64 m_lastTap = 0;
};

// Dates stay left to right inside Arabic lines (else "2026-03-05" reads as "05-03-2026").

QLabel* wrapped(const QString& text, const QString& style = {}) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At the right edge under the Arabic headings, whatever the letters of a message or reply.
    headings::alignToStart(label);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

}  // namespace

// --- Reply dialog

ContactReplyDialog::ContactReplyDialog(QWidget* parent, const Json& message) : QDialog(parent) {
    setWindowTitle(QStringLiteral("الرد على الرسالة"));
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(520);
    auto* column = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(theme::icon(QStringLiteral("reply"), theme::primary(), 24).pixmap(24, 24));
    auto* title = new QLabel(windowTitle());
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("replyContext"));
    box->setStyleSheet(QStringLiteral("#replyContext { background: %1; border-radius: 8px; }")
                           .arg(theme::css(theme::colors::quoteGround())));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->addWidget(wrapped(QStringLiteral("من: ") + shownOf(message, "user_email"), QStringLiteral("font-weight: bold;")));
    boxColumn->addWidget(wrapped(QStringLiteral("الموضوع: ") + shownOf(message, "subject"), QStringLiteral("font-weight: bold;")));
    // The message as stored: its lines kept, each in its own direction.
    boxColumn->addWidget(wrapped(QStringLiteral("الرسالة:")));
    boxColumn->addWidget(new StoredTextView(textOf(message, "message")));
    // A long message scrolls inside its box, as in "رسائلي": the reply field and "إرسال الرد" stay on screen.
    auto* quoted = new QScrollArea;
    quoted->setObjectName(QStringLiteral("replyContextScroll"));
    quoted->setWidgetResizable(true);
    quoted->setFrameShape(QFrame::NoFrame);
    quoted->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    quoted->setWidget(box);
    quoted->setMaximumHeight(fontMetrics().lineSpacing() * 14 + 40);
    column->addWidget(quoted, 1);

    column->addWidget(new QLabel(QStringLiteral("الرد")));
    m_field = new QTextEdit;
    m_field->setObjectName(QStringLiteral("replyField"));
    textdir::plainTextBox(m_field);
    m_field->setPlainText(textOf(message, "reply"));
    m_field->setFixedHeight(m_field->fontMetrics().lineSpacing() * 6 + 16);
    column->addWidget(m_field);
    m_error = new QLabel;
    m_error->setStyleSheet(theme::styles::textIn(theme::colors::failure()));
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"));
    auto* send = new QPushButton(theme::icon(QStringLiteral("send"), Qt::white, 18), QStringLiteral("إرسال الرد"));
    send->setObjectName(QStringLiteral("replySend"));
    send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 16px; }")
                            .arg(theme::primary().name()));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(send, &QPushButton::clicked, this, &ContactReplyDialog::trySend);
    buttons->addWidget(cancel);
    buttons->addWidget(send);
    column->addLayout(buttons);
}

void ContactReplyDialog::trySend() {
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty()) {
        m_error->setText(QStringLiteral("يرجى إدخال نص الرد"));
        m_error->show();
        return;
    }
    m_result = text;
    accept();
}

// --- Screen

AdminContactMessagesScreen::AdminContactMessagesScreen(const ContactRepository& contact, AuthClient& auth,
                                                       const QString& supportEmail, QWidget* parent)
    : QWidget(parent), m_contact(contact), m_auth(auth), m_supportEmail(supportEmail) {
    setObjectName(QStringLiteral("adminContactMessagesScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("إدارة الرسائل"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 4);
    title->setFont(titleFont);
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("inboxRefresh"));
    refresh->setIcon(theme::icon(QStringLiteral("refresh"), theme::primary(), 24));
    refresh->setToolTip(QStringLiteral("تحديث"));
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, [this] { _loadMessages(); });
    titleRow->addWidget(title, 1);
    titleRow->addWidget(refresh);
    column->addLayout(titleRow);

    // The four filter segments.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_filters = new QButtonGroup(this);
    m_filters->setExclusive(true);
    const QList<QPair<QString, QString>> filters = {{QStringLiteral("all"), QStringLiteral("الكل")},
                                                     {QStringLiteral("unread"), QStringLiteral("غير مقروء")},
                                                     {QStringLiteral("unreplied"), QStringLiteral("بدون رد")},
                                                     {QStringLiteral("replied"), QStringLiteral("تم الرد")}};
    for (int i = 0; i < filters.size(); ++i) {
        auto* b = new QToolButton;
        b->setObjectName(QStringLiteral("filter_") + filters[i].first);
        b->setText(filters[i].second);
        b->setCheckable(true);
        b->setChecked(i == 0);
        b->setMinimumSize(110, 34);
        b->setStyleSheet(QStringLiteral(
            "QToolButton { border: 1px solid %1; background: white; color: %1; padding: 4px 12px; }"
            "QToolButton:checked { background: %1; color: white; }").arg(theme::primary().name()));
        m_filters->addButton(b, i);
        segments->addWidget(b);
        const QString value = filters[i].first;
        connect(b, &QToolButton::clicked, this, [this, value] { setFilter(value); });
    }
    segments->addStretch();
    column->addLayout(segments);

    m_states = new QStackedWidget;
    auto* spinnerPage = new QWidget;
    auto* spinnerRow = new QHBoxLayout(spinnerPage);
    spinnerRow->addStretch();
    spinnerRow->addWidget(new BusySpinner(spinnerPage, 36));
    spinnerRow->addStretch();
    auto* emptyPage = new QWidget;
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->addStretch();
    auto* inboxIcon = new QLabel;
    inboxIcon->setAlignment(Qt::AlignCenter);
    inboxIcon->setPixmap(theme::icon(QStringLiteral("inbox"), theme::colors::hintText(), 64).pixmap(64, 64));
    auto* emptyText = new QLabel(QStringLiteral("لا توجد رسائل"));
    emptyText->setObjectName(QStringLiteral("inboxEmpty"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    emptyColumn->addWidget(inboxIcon);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_cardsHost = new QWidget;
    m_cards = new QVBoxLayout(m_cardsHost);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    scroll->setWidget(m_cardsHost);
    m_states->addWidget(spinnerPage);
    m_states->addWidget(emptyPage);
    m_states->addWidget(scroll);
    column->addWidget(m_states, 1);

    m_askReply = [](QWidget* parent, const Json& message) -> QCoro::Task<std::optional<QString>> {
        QPointer<ContactReplyDialog> dialog = new ContactReplyDialog(parent, message);
        dialog->open();
        const std::optional<int> closed = co_await dialogClosing(dialog.data());
        const int result = closed.value_or(QDialog::Rejected);
        std::optional<QString> text;
        if (dialog && result == QDialog::Accepted)
            text = dialog->replyText();
        if (dialog)
            dialog->deleteLater();
        co_return text;
    };
    rebuild();
    _loadMessages();
}

bool AdminContactMessagesScreen::hasReply(const Json& row) {
    const Json& reply = json::member(row, "reply");
    return !reply.is_null() && !json::textOf(reply).value_or(QString()).isEmpty();
}

bool AdminContactMessagesScreen::isRead(const Json& row) {
    const Json& read = json::member(row, "is_read");
    return read.is_boolean() && read.get<bool>();
}

QString AdminContactMessagesScreen::_formatDate(const Json& value) {
    if (value.is_null())
        return QStringLiteral("غير محدد");
    const QString text = json::textOf(value).value_or(QString());
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return text;
    // Western digits: the C locale formats the pattern.
    return QLocale::c().toString(parsed.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString AdminContactMessagesScreen::replyFailureText(const BackendError& error) {
    // No answer at all (no connection, timeout): not a refusal of the REST interface.
    if (error.status() == 0)
        return QStringLiteral("خطأ في إرسال الرد: ") + error.text();
    const QString message = error.message();
    if (message.contains(QLatin1String("permission")) || message.contains(QLatin1String("policy")))
        return QStringLiteral("خطأ في الصلاحيات. تأكد من أن لديك صلاحية التحديث على جدول contact_messages");
    if (message.contains(QLatin1String("column")) || message.contains(QLatin1String("does not exist")))
        return QStringLiteral("خطأ: أحد الأعمدة غير موجود. تأكد من تنفيذ migration script");
    return QStringLiteral("خطأ: ") + error.text();
}

void AdminContactMessagesScreen::setFilter(const QString& filter) {
    if (filter == m_filter)
        return;
    m_filter = filter;
    for (QAbstractButton* b : m_filters->buttons())
        b->setChecked(b->objectName() == QStringLiteral("filter_") + filter);
    _loadMessages();
}

// Folding shows or hides the card's body in place: the card under the click stays, so nothing is
// deleted while its head handles the click, and the list keeps its geometry and scroll position.
void AdminContactMessagesScreen::setExpanded(const QString& messageId, bool expanded) {
    if (expanded)
        m_expanded.insert(messageId);
    else
        m_expanded.remove(messageId);
    for (QObject* child : m_cardsHost->children()) {
        auto* card = qobject_cast<QWidget*>(child);
        // Cards of an earlier build wait for their deletion outside the layout.
        if (!card || m_cards->indexOf(card) < 0 || card->property("messageId").toString() != messageId)
            continue;
        if (auto* body = card->findChild<QWidget*>(QStringLiteral("messageBody")))
            body->setVisible(expanded);
    }
}

QCoro::Task<> AdminContactMessagesScreen::_loadMessages() {
    QPointer<AdminContactMessagesScreen> self = this;
    // Loads may overlap (a filter change, a mark): the one started last decides the list.
    const int serial = ++m_loadSerial;
    m_isLoading = true;
    rebuild();
    const QString filter = m_filter;
    const ContactRepository db = m_contact;
    try {
        const QList<Json> rows = co_await db.fetchContactMessages(filter == QLatin1String("unread"));
        if (!self || serial != m_loadSerial)
            co_return;
        QList<Json> kept;
        for (const Json& row : rows) {
            if (filter == QLatin1String("replied") && !hasReply(row))
                continue;
            if (filter == QLatin1String("unreplied") && hasReply(row))
                continue;
            kept.append(row);
        }
        m_messages = kept;
    } catch (const std::exception& e) {
        if (!self || serial != m_loadSerial)
            co_return;
        const QString text = QStringLiteral("خطأ في جلب الرسائل: ") + textdir::isolated(QString::fromUtf8(e.what()));
        qCDebug(lcInbox).noquote() << text;
        MessageBar::failure(this, text);
    }
    m_isLoading = false;
    rebuild();
}

QCoro::Task<> AdminContactMessagesScreen::_markAsRead(QString messageId, bool read) {
    QPointer<AdminContactMessagesScreen> self = this;
    const ContactRepository db = m_contact;
    try {
        co_await db.setContactMessageRead(messageId, !read);
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(this, QStringLiteral("خطأ في تحديث حالة الرسالة: ") + textdir::isolated(QString::fromUtf8(e.what())));
        co_return;
    }
    if (self)
        _loadMessages();
}

QCoro::Task<> AdminContactMessagesScreen::_replyToMessage(Json message) {
    QPointer<AdminContactMessagesScreen> self = this;
    const ContactRepository db = m_contact;
    const ReplyAsker asker = m_askReply;
    const std::optional<QString> answer = co_await asker(this, message);
    if (!self || !answer || answer->isEmpty())
        co_return;
    const QString reply = *answer;
    try {
        QString repliedBy = json::textOf(json::member(m_auth.currentUser(), "email")).value_or(QString());
        if (repliedBy.isEmpty())
            repliedBy = m_supportEmail;
        const QString id = textOf(message, "id");
        if (id.isEmpty())
            throw std::runtime_error("Exception: معرف الرسالة غير صحيح");
        // The column holds a moment: it carries its offset so that it reads back as the time it was written.
        const QDateTime now = QDateTime::currentDateTime();
        const QString repliedAt = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
        Json values = Json::object();
        values["reply"] = json::toStd(reply);
        values["replied_at"] = json::toStd(repliedAt);
        values["replied_by"] = json::toStd(repliedBy);
        values["is_read"] = true;
        qCDebug(lcInbox).noquote() << "💾 [REPLY] بدء حفظ الرد";
        qCDebug(lcInbox).noquote() << "💾 [REPLY] معرف الرسالة: " + id;
        qCDebug(lcInbox).noquote() << "💾 [REPLY] نص الرد: " + reply;
        qCDebug(lcInbox).noquote() << "💾 [REPLY] من: " + repliedBy;
        qCDebug(lcInbox).noquote() << "💾 [REPLY] تاريخ الرد: " + repliedAt;
        qCDebug(lcInbox).noquote() << "💾 [REPLY] بيانات التحديث: " + QString::fromUtf8(json::dump(values));
        const Json row = co_await db.updateContactMessage(id, values);
        qCDebug(lcInbox).noquote() << "✅ [REPLY] تم الحفظ بنجاح";
        qCDebug(lcInbox).noquote() << "✅ [REPLY] النتيجة: " + QString::fromUtf8(json::dump(row));
        if (!self)
            co_return;
        if (textOf(row, "reply") != reply || json::member(row, "replied_at").is_null())
            throw std::runtime_error("Exception: تم التحديث لكن البيانات غير متطابقة");
        MessageBar::success(this, QStringLiteral("تم إرسال الرد بنجاح"), 3000);
        co_await _loadMessages();
    } catch (const BackendError& e) {
        if (e.status() == 0) {
            qCDebug(lcInbox).noquote() << "❌ [REPLY] خطأ عام في حفظ الرد: " + e.text();
        } else {
            qCDebug(lcInbox).noquote() << "❌ [REPLY] BackendError: " + e.message();
            qCDebug(lcInbox).noquote() << "❌ [REPLY] Code: " + e.code();
            qCDebug(lcInbox).noquote() << "❌ [REPLY] Details: " + e.details();
            qCDebug(lcInbox).noquote() << "❌ [REPLY] Hint: " + e.hint();
        }
        if (self)
            MessageBar::failure(this, replyFailureText(e), 5000);
    } catch (const std::exception& e) {
        qCDebug(lcInbox).noquote() << "❌ [REPLY] خطأ عام في حفظ الرد: " + textdir::isolated(QString::fromUtf8(e.what()));
        if (self)
            MessageBar::failure(this, QStringLiteral("خطأ في إرسال الرد: ") + textdir::isolated(QString::fromUtf8(e.what())), 5000);
    }
}

void AdminContactMessagesScreen::rebuild() {
    if (m_isLoading) {
        m_states->setCurrentIndex(0);
        return;
    }
    if (m_messages.isEmpty()) {
        m_states->setCurrentIndex(1);
        return;
    }
    // The cards go later: a reload may follow a click of one of their buttons.
    clearLayout(m_cards);
    for (const Json& row : m_messages)
        m_cards->addWidget(makeCard(row));
    m_cards->addStretch();
    m_states->setCurrentIndex(2);
}

QWidget* AdminContactMessagesScreen::makeCard(const Json& row) {
    const QString id = textOf(row, "id");
    const bool replied = hasReply(row);
    const bool read = isRead(row);
    const bool expanded = m_expanded.contains(id);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("messageCard"));
    card->setProperty("messageId", id);
    card->setStyleSheet(theme::styles::card(QStringLiteral("#messageCard")));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 10);

    auto* head = new QWidget;
    head->setObjectName(QStringLiteral("messageHead"));
    card->setCursor(Qt::PointingHandCursor);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    const QString iconName = replied ? QStringLiteral("reply") : QStringLiteral("mail");
    const QColor iconColor = replied ? theme::colors::success() : (read ? theme::colors::hintText() : theme::colors::accentText());
    icon->setPixmap(theme::icon(iconName, iconColor, 28).pixmap(28, 28));
    headRow->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    const Json& subject = json::member(row, "subject");
    auto* title = new QLabel(subject.is_null() ? QStringLiteral("بدون عنوان") : shownOf(row, "subject"));
    title->setObjectName(QStringLiteral("messageTitle"));
    title->setTextFormat(Qt::PlainText);
    headings::alignToStart(title);
    QFont titleFont = title->font();
    titleFont.setBold(!read);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    if (!read) {
        auto* dot = new QLabel;
        dot->setObjectName(QStringLiteral("unreadDot"));
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                               .arg(theme::colors::accentText().name()));
        titleRow->addWidget(dot);
    }
    titleRow->addStretch();
    texts->addLayout(titleRow);
    texts->addWidget(wrapped(QStringLiteral("من: ") + shownOf(row, "user_email"), theme::styles::textIn(theme::colors::mutedText())));
    texts->addWidget(wrapped(QStringLiteral("التاريخ: ") + textdir::isolated(_formatDate(json::member(row, "created_at"))),
                             theme::styles::textIn(theme::colors::mutedText())));
    if (replied)
        texts->addWidget(wrapped(QStringLiteral("تم الرد: ") + textdir::isolated(_formatDate(json::member(row, "replied_at"))),
                                 QStringLiteral("color: %1;").arg(theme::colors::success().name())));
    headRow->addLayout(texts, 1);
    column->addWidget(head);

    // What unfolding shows.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("messageBody"));
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    body->setVisible(expanded);
    column->addWidget(body);

    auto* messageBox = new QFrame;
    messageBox->setObjectName(QStringLiteral("messageText"));
    messageBox->setStyleSheet(QStringLiteral("#messageText { background: %1; border-radius: 8px; }")
                                  .arg(theme::css(theme::colors::quoteGround())));
    auto* messageColumn = new QVBoxLayout(messageBox);
    messageColumn->addWidget(wrapped(QStringLiteral("الرسالة:"), QStringLiteral("font-weight: bold;")));
    messageColumn->addWidget(new StoredTextView(textOf(row, "message")));
    bodyColumn->addWidget(messageBox);

    if (replied) {
        auto* replyBox = new QFrame;
        replyBox->setObjectName(QStringLiteral("replyBody"));
        replyBox->setStyleSheet(QStringLiteral("#replyBody { background: %1; border-radius: 8px; }")
                                    .arg(theme::css(theme::colors::successGround())));
        auto* replyColumn = new QVBoxLayout(replyBox);
        auto* replyHead = new QHBoxLayout;
        auto* replyIcon = new QLabel;
        replyIcon->setPixmap(theme::icon(QStringLiteral("reply"), theme::colors::success(), 20).pixmap(20, 20));
        replyHead->addWidget(replyIcon);
        replyHead->addWidget(wrapped(QStringLiteral("الرد:"), QStringLiteral("font-weight: bold; color: %1;")
                                                                  .arg(theme::css(theme::colors::success()))), 1);
        replyHead->addWidget(new QLabel(textdir::isolated(_formatDate(json::member(row, "replied_at")))));
        replyColumn->addLayout(replyHead);
        replyColumn->addWidget(new StoredTextView(textOf(row, "reply")));
        bodyColumn->addWidget(replyBox);
    }

    auto* actions = new QHBoxLayout;
    if (!replied) {
        auto* reply = new QPushButton(theme::icon(QStringLiteral("reply"), Qt::white, 18), QStringLiteral("رد"));
        reply->setObjectName(QStringLiteral("replyButton"));
        reply->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 5px 16px; }")
                                 .arg(theme::primary().name()));
        connect(reply, &QPushButton::clicked, this, [this, row] { _replyToMessage(row); });
        actions->addWidget(reply);
    }
    auto* mark = new QPushButton(theme::icon(read ? QStringLiteral("mark_email_unread") : QStringLiteral("mark_email_read"),
                                             theme::primary(), 18),
                                 read ? QStringLiteral("تعليم غير مقروء") : QStringLiteral("تعليم مقروء"));
    mark->setObjectName(QStringLiteral("markButton"));
    mark->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; color: %1; border-radius: 8px; padding: 5px 14px; background: white; }")
                            .arg(theme::primary().name()));
    connect(mark, &QPushButton::clicked, this, [this, id, read] { _markAsRead(id, read); });
    actions->addWidget(mark);
    actions->addStretch();
    bodyColumn->addLayout(actions);
    new CardTap(card, [this, id] { setExpanded(id, !m_expanded.contains(id)); });
    return card;
}
