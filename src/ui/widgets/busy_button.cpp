#include "ui/widgets/busy_button.h"

#include "platform/busy_dialog.h"

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , m_label(text)
    , m_spinner(new BusySpinner(this, 18))
{
    m_spinner->hide();
}

void BusyButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    if (busy)
        m_label = text();
    m_busy = busy;
    setEnabled(!busy);
    // The label goes while the spinner turns; the button keeps its size.
    setText(busy ? QString() : m_label);
    m_spinner->setColor(palette().color(QPalette::ButtonText));
    m_spinner->setVisible(busy);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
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
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}
