#include "ui/widgets/message_bar.h"

#include "ui/theme/theme.h"
#include "utils/log_categories.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace {

constexpr int kFloatingMargin = 16;
// The property that marks a widget kept beside the bar of whatever window holds it.
constexpr char kKeptBeside[] = "tavroMessageBarKeptBeside";
// The property that marks a strip reserved for the bar of whatever window holds it.
constexpr char kReservedStrip[] = "tavroMessageBarStrip";
constexpr int kBarMarginX = 16;
constexpr int kBarMarginY = 6;
constexpr int kTextPixelSize = 14;
constexpr int kIconSize = 20;

QRect rectIn(QWidget* window, const QWidget* w) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// The shown strip reserved in the window, if any.
QWidget* reservedStripOf(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->property(kReservedStrip).toBool() && w->isVisible() && w->window() == window)
            return w;
    return nullptr;
}

// The visible modal dialog that stands over `window` (its own or one of its dialogs' dialog), topmost
// first; null when none does.
QDialog* modalDialogOver(QWidget* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (!dialog || dialog == window || !dialog->isVisible())
        return nullptr;
    for (QWidget* w = dialog->parentWidget(); w; w = w->parentWidget())
        if (w == window)
            return dialog;
    return nullptr;
}

Message plain(const QString& text, MessageTone tone, int durationMs)
{
    Message m;
    m.text = text;
    m.tone = tone;
    m.durationMs = durationMs;
    return m;
}

}  // namespace

MessageBar* MessageBar::of(QWidget* anyWidget)
{
    QWidget* window = anyWidget ? anyWidget->window() : QApplication::activeWindow();
    // A shown dialog has a bar of its own, below its buttons; a dialog not shown (not yet, or closed) has
    // its messages in the window it stands over.
    while (window && qobject_cast<QDialog*>(window) && !window->isVisible() && window->parentWidget())
        window = window->parentWidget()->window();
    if (!window)
        return nullptr;
    if (auto* bar = window->findChild<MessageBar*>(QString(), Qt::FindDirectChildrenOnly))
        return bar;
    return new MessageBar(window);
}

MessageBar* MessageBar::shownFor(QWidget* where)
{
    MessageBar* bar = of(where);
    // A modal dialog over the window would hide its message, or the message its dialog's refusal: the
    // user reads it in the dialog, and in the window again should the dialog close before its time.
    if (bar)
        if (QDialog* over = modalDialogOver(bar->parentWidget()))
            return of(over);
    return bar;
}

void MessageBar::show(QWidget* where, const Message& message)
{
    MessageBar* bar = shownFor(where);
    if (!bar) {
        qCDebug(lcUi).noquote() << "message without a window:" << message.text;
        return;
    }
    bar->showMessage(message);
    bar->m_fromBeneath = bar != of(where);
}

void MessageBar::failure(QWidget* where, const QString& text, int durationMs)
{
    show(where, plain(text, MessageTone::Failure, durationMs));
}

void MessageBar::success(QWidget* where, const QString& text, int durationMs)
{
    show(where, plain(text, MessageTone::Success, durationMs));
}

void MessageBar::missingInput(QWidget* where, const QString& text, int durationMs)
{
    show(where, plain(text, MessageTone::MissingInput, durationMs));
}

void MessageBar::guidance(QWidget* where, const QString& text, int durationMs)
{
    show(where, plain(text, MessageTone::Guidance, durationMs));
}

void MessageBar::info(QWidget* where, const QString& text, int durationMs)
{
    show(where, plain(text, MessageTone::Neutral, durationMs));
}

QColor MessageBar::colorFor(MessageTone tone)
{
    // The darker Material shades, so that white text stays readable on every tone.
    switch (tone) {
    case MessageTone::Failure: return theme::red700();
    case MessageTone::Success: return theme::green700();
    case MessageTone::MissingInput: return theme::orange700();
    case MessageTone::Guidance: return theme::blue700();
    case MessageTone::Neutral: break;
    }
    return QColor(0x32, 0x32, 0x32);
}

MessageBar::MessageBar(QWidget* window)
    : QFrame(window)
{
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kBarMarginX, kBarMarginY, kBarMarginX, kBarMarginY);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("messageIcon"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("messageText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("messageClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    m_action = new QToolButton(this);
    m_action->setObjectName(QStringLiteral("messageAction"));
    m_action->setAutoRaise(true);
    m_action->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_action);
    row->addWidget(m_close);
    connect(m_close, &QToolButton::clicked, this, &MessageBar::dismiss);
    connect(m_action, &QToolButton::clicked, this, [this] {
        const std::function<void()> action = m_current.action;
        dismiss();
        if (action)
            action();
    });

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &MessageBar::dismiss);

    window->installEventFilter(this);
    if (auto* dialog = qobject_cast<QDialog*>(window))
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            const std::optional<Message> rest = std::exchange(m_passedOn, std::nullopt);
            if (rest && dialog->parentWidget())
                show(dialog->parentWidget(), *rest);
        });
    hide();
}

void MessageBar::showMessage(const Message& message)
{
    m_current = message;
    m_fromBeneath = false;
    const QColor bg = currentBackground();
    const QString radius = message.floating ? QStringLiteral("8px") : QStringLiteral("0px");
    setStyleSheet(QStringLiteral("#messageBar { background: %1; border-radius: %2; }"
                                 "#messageText { color: white; font-size: 14px; font-weight: %3; }"
                                 "#messageClose { color: white; border: none; font-size: 14px; }"
                                 "#messageAction { color: white; border: none; font-size: 14px; font-weight: bold; }")
                      .arg(bg.name(), radius, message.bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    m_text->setText(message.text);
    // Every line from the bar's start edge, a service's English message above an Arabic hint too: a
    // selectable label would put each line at the edge of its own direction.
    m_text->setAlignment(Qt::AlignAbsolute | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // The height is measured with the text's own font (set by the style sheet above).
    ensurePolished();
    m_icon->setVisible(!message.icon.isNull());
    if (!message.icon.isNull())
        m_icon->setPixmap(message.icon.pixmap(20, 20));
    m_close->setVisible(message.closable);
    m_action->setText(message.actionText);
    m_action->setVisible(!message.actionText.isEmpty());

    place();
    QFrame::show();
    raise();
    m_timer->start(qMax(0, message.durationMs));
    emit messageShown(message.text);
}

void MessageBar::dismiss()
{
    m_timer->stop();
    if (!isVisible())
        return;
    hide();
    giveRoom(Qt::Edges(), 0);
    emit dismissed();
}

QColor MessageBar::currentBackground() const
{
    return m_current.background.isValid() ? m_current.background : colorFor(m_current.tone);
}

bool MessageBar::isShowing() const
{
    return isVisible() && m_timer->isActive();
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Hide:
            if (auto* dialog = qobject_cast<QDialog*>(parentWidget()))
                passOnFrom(dialog);
            break;
        case QEvent::Resize:
        case QEvent::LayoutRequest:
            if (isVisible())
                place();
            break;
        case QEvent::ChildAdded:
            // Pages added to the window later must not cover the bar.
            if (isVisible())
                QTimer::singleShot(0, this, [this] { raise(); });
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void MessageBar::place()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    const int margin = m_current.floating ? kFloatingMargin : 0;
    // A screen that keeps a strip for messages has them there, over it, taking no room.
    const QWidget* reserved = reservedStripOf(window);
    // Otherwise a bar across a laid-out window takes its own strip of it: the window's content gives
    // it room instead of lying under it (a screen's title at the top, its cards at the bottom). A
    // floating message is a short note over the content.
    const bool ownStrip = !reserved && !m_current.floating && window->layout();
    // The columns kept beside the bar (the sidebar) narrow the span it may take; a bar in its own
    // strip has them above or below it, a reserved strip lies beside them already.
    int spanLeft = 0, spanRight = window->width();
    const QRect stripRect = reserved ? rectIn(window, reserved) : QRect();
    if (reserved) {
        spanLeft = stripRect.left();
        spanRight = stripRect.right() + 1;
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (reserved)
            break;
        if (ownStrip || !w->property(kKeptBeside).toBool() || !w->isVisible() || w->window() != window)
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (r.bottom() < window->height() - 1 || r.width() >= window->width() / 2)
            continue;
        if (r.right() >= window->width() - 1)
            spanRight = qMin(spanRight, r.left());
        else if (r.left() <= 0)
            spanLeft = qMax(spanLeft, r.right() + 1);
    }
    const int span = spanRight - spanLeft;
    const int width = qMin(span - 2 * margin, m_current.floating ? 720 : span);
    int height = compactHeight(width);
    const int x = spanLeft + (span - width) / 2;
    const int bottom = reserved ? stripRect.bottom() + 1 : window->height() - margin;
    QRect rect(x, bottom - height, width, height);
    m_keptClear.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
    if (reserved) {
        // A widget kept clear over the strip (the floating save button) keeps its place and its side
        // of the strip: the bar takes the rest, beside it.
        for (int pass = 0; pass < 2; ++pass)
            for (const QPointer<QWidget>& w : std::as_const(m_keptClear)) {
                if (!w->isVisible() || w->window() != window)
                    continue;
                const QRect r = rectIn(window, w);
                if (!r.intersects(rect))
                    continue;
                if (r.center().x() < rect.center().x())
                    rect.setLeft(r.right() + 1 + kBarMarginX / 2);
                else
                    rect.setRight(r.left() - 1 - kBarMarginX / 2);
                height = compactHeight(rect.width());
                rect.setTop(bottom - height);
            }
    }
    // A dialog open over the window that reaches down to the bar would hide it, or have its buttons
    // covered if the bar were above it; a widget kept clear (a log) would lose its last lines: the
    // message then goes to the top of the window.
    bool top = false;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window && modal->isVisible()) {
        const QRect global(window->mapToGlobal(rect.topLeft()), rect.size());
        top = modal->frameGeometry().intersects(global);
    }
    for (const QPointer<QWidget>& w : std::as_const(m_keptClear))
        if (!reserved && w->isVisible() && w->window() == window && rectIn(window, w).intersects(rect))
            top = true;
    if (top)
        rect.moveTop(margin);
    setGeometry(rect);
    giveRoom(ownStrip ? (top ? Qt::TopEdge : Qt::BottomEdge) : Qt::Edges(), height);
}

void MessageBar::passOnFrom(QDialog* dialog)
{
    m_passedOn.reset();
    if (!isShowing())
        return;
    // A message the window beneath raised, or the word a dialog gave as it closed with an answer
    // ("saved"), outlives the dialog; what the dialog refused or failed is over with it.
    const bool refusal = m_current.tone == MessageTone::MissingInput || m_current.tone == MessageTone::Failure;
    const bool passOn = m_fromBeneath || (dialog->result() != QDialog::Rejected && !refusal);
    Message rest = m_current;
    rest.durationMs = m_timer->remainingTime();
    dismiss();
    // Shown once the dialog has finished: a dialog hidden as it is destroyed (with its window, it may
    // be) passes nothing on.
    if (passOn && rest.durationMs > 0)
        m_passedOn = rest;
}

void MessageBar::giveRoom(Qt::Edges edge, int height)
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    QMargins margins = window->contentsMargins() - m_room;
    const QMargins before = m_room;
    const int heightBefore = window->height();
    m_room = QMargins(0, edge == Qt::TopEdge ? height : 0, 0, edge == Qt::BottomEdge ? height : 0);
    window->setContentsMargins(margins + m_room);
    // A dialog grows by its message's strip and shrinks back after, so that its fields and buttons keep
    // their place and their size. Its layout takes the new margins first: the minimum size it sets would
    // otherwise grow the dialog once more, or keep it from shrinking.
    const int grow = (m_room.top() + m_room.bottom()) - (before.top() + before.bottom());
    if (grow != 0 && qobject_cast<QDialog*>(window) &&
        !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        if (QLayout* layout = window->layout())
            layout->activate();
        window->resize(window->width(), heightBefore + grow);
    }
}

void MessageBar::reserveStrip(QWidget* strip)
{
    if (!strip)
        return;
    strip->setProperty(kReservedStrip, true);
    strip->setFixedHeight(oneLineHeight(strip));
}

bool MessageBar::holdsStrip(const QWidget* widget)
{
    if (!widget)
        return false;
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(),
                       [](const QWidget* w) { return w->property(kReservedStrip).toBool(); });
}

int MessageBar::oneLineHeight(const QWidget* any)
{
    // As compactHeight measures one line of an Arabic message in the text's font (its style sheet's size), or
    // the icon: a line laid out may be taller than the font's height (its leading), and the strip must hold it.
    QFont font = any ? any->font() : QApplication::font();
    font.setPixelSize(kTextPixelSize);
    const int line = QFontMetrics(font).boundingRect(QRect(0, 0, 100000, 100000), Qt::TextWordWrap,
                                                     QStringLiteral("تم الحفظ")).height();
    return 2 * kBarMarginY + qMax(qMax(line, QFontMetrics(font).height()) + 4, kIconSize);
}

void MessageBar::keepBeside(QWidget* widget)
{
    if (widget)
        widget->setProperty(kKeptBeside, true);
}

int MessageBar::compactHeight(int width) const
{
    // As tall as the text's lines at the width the text gets, and no taller: a layout's height for a
    // selectable, wrapping label counts the text's lines several times over.
    const QMargins m = layout()->contentsMargins();
    int textWidth = width - m.left() - m.right();
    int controls = 0;
    for (QWidget* w : {static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_action), static_cast<QWidget*>(m_close)}) {
        if (w->isVisibleTo(this)) {
            textWidth -= w->sizeHint().width() + layout()->spacing();
            controls = qMax(controls, w->sizeHint().height());
        }
    }
    const QFontMetrics fm(m_text->font());
    const int text = fm.boundingRect(QRect(0, 0, qMax(1, textWidth), 100000), Qt::TextWordWrap, m_text->text()).height();
    return m.top() + m.bottom() + qMax(text + 4, controls);
}

void MessageBar::keepClear(QWidget* widget)
{
    MessageBar* bar = of(widget);
    if (bar && !bar->m_keptClear.contains(widget))
        bar->m_keptClear.append(widget);
}
