#include "ui/widgets/busy_button.h"

#include "platform/busy_dialog.h"
#include "ui/theme/theme.h"

#include <QStyleOptionButton>
#include <algorithm>
#include <QStylePainter>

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

void BusyButton::paintEvent(QPaintEvent* event)
{
    // Qt's own label for an icon with text mirrors the text's alignment a second time under right-to-left,
    // which throws the text to the far edge away from its icon. So the pair is laid out here: centred
    // together, the icon on the side the text starts from. The background and border still come from the
    // style (and any style sheet).
    if (icon().isNull() || text().isEmpty() || menu()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QIcon::Mode mode = !isEnabled()                          ? QIcon::Disabled
                             : (option.state & QStyle::State_HasFocus) ? QIcon::Active
                                                                       : QIcon::Normal;
    const QPixmap pixmap =
        option.icon.pixmap(option.iconSize, devicePixelRatio(), mode, isChecked() ? QIcon::On : QIcon::Off);
    const QSize iconSize = pixmap.deviceIndependentSize().toSize();
    const int spacing = 4;  // what QPushButton::sizeHint reserves between icon and text
    const int room = std::max(0, contents.width() - iconSize.width() - spacing);
    const QString shown = option.fontMetrics.elidedText(option.text, Qt::ElideRight, room, Qt::TextShowMnemonic);
    const int textWidth = std::min(room, option.fontMetrics.horizontalAdvance(shown));
    const int left = contents.x() + (contents.width() - iconSize.width() - spacing - textWidth) / 2;
    const QRect iconRect(left, contents.y() + (contents.height() - iconSize.height()) / 2, iconSize.width(),
                         iconSize.height());
    const QRect textRect(left + iconSize.width() + spacing, contents.y(), textWidth, contents.height());
    const Qt::LayoutDirection direction = layoutDirection();
    style()->drawItemPixmap(&painter, QStyle::visualRect(direction, contents, iconRect), Qt::AlignCenter, pixmap);
    style()->drawItemText(&painter, QStyle::visualRect(direction, contents, textRect),
                          Qt::AlignCenter | Qt::TextShowMnemonic, option.palette, isEnabled(), shown,
                          QPalette::ButtonText);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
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
