#include "ui/widgets/busy_button.h"

#include "platform/busy_dialog.h"
#include "ui/theme/theme.h"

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
                                     "QPushButton:disabled { background: #9AA1B0; }")
                          .arg(primary));
        break;
    case Style::Outlined:
        setMinimumHeight(48);
        setStyleSheet(QStringLiteral("QPushButton { background: white; color: #1F1F1F; border: 1px solid #C4C7CF;"
                                     " border-radius: 10px; font-size: 15px; padding: 0 16px; }"
                                     "QPushButton:disabled { color: #9E9E9E; }"));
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
    setEnabled(!busy);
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
