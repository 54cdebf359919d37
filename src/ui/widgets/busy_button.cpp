#include "ui/widgets/busy_button.h"

#include "ui/widgets/busy_dialog.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

int spinnerDiameter(BusyButton::Style style)
{
    switch (style) {
    case BusyButton::Style::Plain:
        return 18;
    case BusyButton::Style::Link:
        return 16;
    case BusyButton::Style::Filled:
    case BusyButton::Style::Outlined:
        break;
    }
    return 24;
}

}  // namespace

BusyButton::BusyButton(const QString& text, QWidget* parent) : BusyButton(text, Style::Plain, parent) {}

BusyButton::BusyButton(const QString& text, Style style, QWidget* parent)
    : QPushButton(text, parent)
    , m_style(style)
    , m_label(text)
    , m_spinner(new BusySpinner(this, spinnerDiameter(style)))
{
    m_spinner->hide();
    if (style == Style::Plain)
        return;
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    const QString primary = theme::primary().name();
    switch (style) {
    case Style::Filled:
        setMinimumHeight(48);
        setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                     " font-size: 16px; font-weight: bold; padding: 0 16px; }"
                                     "QPushButton:disabled { background: %2; }")
                          .arg(primary, theme::css(theme::colors::busyDisabled())));
        break;
    case Style::Outlined:
        setMinimumHeight(48);
        setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2;"
                                     " border-radius: 10px; font-size: 15px; padding: 0 16px; }"
                                     "QPushButton:disabled { color: %3; }")
                          .arg(theme::css(theme::colors::outlinedText()), theme::css(theme::colors::fieldBorder()), theme::css(theme::colors::disabledText())));
        break;
    case Style::Link:
        setFlat(true);
        setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent;"
                                     " font-weight: bold; padding: 2px 4px; }")
                          .arg(primary));
        break;
    case Style::Plain:
        break;
    }
    m_spinner->setColor(style == Style::Filled ? QColor(Qt::white) : theme::primary());
}

void BusyButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    if (busy) {
        m_label = text();
        m_icon = icon();
    }
    m_busy = busy;
    // A focused widget that is disabled hands its focus to the next one, and a scroll area around it
    // then scrolls that one into view: the page would jump away from the button just pressed. The
    // focus is let go instead, and comes back when the operation ends if nothing else took it.
    if (busy)
        m_focus.hold(this);
    setEnabled(!busy);
    if (!busy)
        m_focus.release();
    // The label (and icon) go while the spinner turns; the button keeps its size.
    setText(busy ? m_busyText : m_label);
    setIcon(busy ? QIcon() : m_icon);
    if (m_style == Style::Plain)
        m_spinner->setColor(palette().color(QPalette::ButtonText));
    m_spinner->setVisible(busy);
    centreSpinner();
}

void BusyButton::setLabel(const QString& label)
{
    m_label = label;
    if (!m_busy)
        setText(label);
}

QSize BusyButton::sizeHint() const
{
    // Sized for the label even while it is hidden, so the layout does not jump.
    QSize hint = QPushButton::sizeHint();
    if (m_busy)
        hint = hint.expandedTo(QSize(fontMetrics().horizontalAdvance(m_label) + 32, hint.height()));
    // A busy text stands centred with the spinner beside it (centreSpinner): room for both on each side.
    if (m_busy && !m_busyText.isEmpty())
        hint = hint.expandedTo(QSize(fontMetrics().horizontalAdvance(m_busyText) + 2 * (8 + m_spinner->width()) + 8,
                                     hint.height()));
    return hint;
}

void BusyButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    centreSpinner();
}

void BusyButton::centreSpinner()
{
    const int y = (height() - m_spinner->height()) / 2;
    if (!m_busy || m_busyText.isEmpty()) {
        m_spinner->move((width() - m_spinner->width()) / 2, y);
        return;
    }
    // Beside the busy text, on the side it starts from.
    const int textWidth = fontMetrics().horizontalAdvance(m_busyText);
    const int gap = 8;
    const int x = isRightToLeft() ? width() / 2 + textWidth / 2 + gap
                                  : width() / 2 - textWidth / 2 - gap - m_spinner->width();
    m_spinner->move(x, y);
}

IconSpinner::IconSpinner(QAbstractButton* button, const QColor& color)
    : QObject(button), m_button(button), m_color(color), m_timer(new QTimer(this))
{
    m_idle = button->icon();
    m_timer->setInterval(60);
    connect(m_timer, &QTimer::timeout, this, &IconSpinner::drawFrame);
}

void IconSpinner::setIdleIcon(const QIcon& icon)
{
    m_idle = icon;
    if (!isRunning() && m_button)
        m_button->setIcon(icon);
}

bool IconSpinner::isRunning() const
{
    return m_timer->isActive();
}

void IconSpinner::setRunning(bool running)
{
    if (running == isRunning() || !m_button)
        return;
    if (running) {
        m_angle = 0;
        m_timer->start();
        drawFrame();
    } else {
        m_timer->stop();
        m_button->setIcon(m_idle);
    }
}

void IconSpinner::drawFrame()
{
    if (!m_button)
        return;
    // Three quarters of a ring, turned a step each frame, in the icon's place and size.
    const QSize size = m_button->iconSize();
    const qreal dpr = m_button->devicePixelRatioF();
    QPixmap frame(size * dpr);
    frame.setDevicePixelRatio(dpr);
    frame.fill(Qt::transparent);
    {
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal pen = std::max<qreal>(2.0, size.width() / 9.0);
        p.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(pen + 1, pen + 1, -pen - 1, -pen - 1);
        p.drawArc(ring, -m_angle * 16, 270 * 16);
    }
    QIcon icon;
    icon.addPixmap(frame, QIcon::Normal);
    icon.addPixmap(frame, QIcon::Disabled);
    m_button->setIcon(icon);
    m_angle = (m_angle + 30) % 360;
}
