/*
 * Implements three busy signs: a spinner that draws a partial arc turned by a looping animation, a
 * frameless modal dialog that holds one, and a dimmed overlay that covers a screen and swallows
 * its input. The spinner's animation runs only while the spinner is shown, so a hidden one causes
 * no repaints. The dialog's m_finishing flag is the only way through reject() and closeEvent(),
 * and finish() sets it before closing. The overlay follows its screen's size through an event
 * filter it installs on that screen, and hands the keyboard focus back through FocusReturn when it
 * is removed.
 */
#include "ui/widgets/busy_dialog.h"

#include "ui/theme/theme.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

BusySpinner::BusySpinner(QWidget* parent, int diameter)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_color(palette().color(QPalette::Highlight))
{
    setObjectName(QStringLiteral("busySpinner"));
    setFixedSize(diameter, diameter);
    // One turn from 0 to 360 every 1000 ms, repeated without end (loop count -1); each new value
    // is stored as the angle and triggers a repaint.
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toInt();
        update();
    });
}

void BusySpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize BusySpinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is a tenth of the diameter but at least 2: 36 gives 3.6, 28 gives 2.8, 12 gives 2.
    // The rect is inset by the whole pen, so the stroke stays inside the widget.
    const qreal pen = qMax(2.0, m_diameter / 10.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = m_color;
    // The full circle is drawn at 15% alpha as a faint track under the moving arc.
    track.setAlphaF(0.15);
    p.setPen(QPen(track, pen));
    p.drawEllipse(r);
    p.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    // QPainter takes angles in sixteenths of a degree, counterclockwise; negating the angle makes
    // the 100-degree arc turn clockwise as m_angle grows.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

// Starting on show and stopping on hide ties the animation to visibility.
void BusySpinner::showEvent(QShowEvent*)
{
    m_turn->start();
}

void BusySpinner::hideEvent(QHideEvent*)
{
    m_turn->stop();
}

// The dialog is parented to the parent's top-level window, so it sits over the whole window;
// frameless, it has no close button.
BusyDialog::BusyDialog(QWidget* parent, const QString& text)
    : QDialog(parent ? parent->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("busyDialog"));
    setModal(true);
    // Deletion is left to finish(), which calls deleteLater itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(12);
    column->addWidget(new BusySpinner(this), 0, Qt::AlignCenter);
    if (!text.isEmpty()) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
}

BusyDialog* BusyDialog::open(QWidget* parent, const QString& text)
{
    auto* dialog = new BusyDialog(parent, text);
    // The static open(QWidget*, QString) hides QDialog::open() by name, so the base call is
    // qualified. It shows the dialog modally and returns at once.
    dialog->QDialog::open();
    return dialog;
}

void BusyDialog::finish()
{
    // The flag must be set before done(), or the reject() and closeEvent() overrides would refuse
    // this close too. deleteLater defers deletion to the event loop, so the pointer stays usable
    // until then; BusyScope's QPointer turns null afterwards.
    m_finishing = true;
    QDialog::done(QDialog::Accepted);
    deleteLater();
}

// Escape reaches reject(); until finish() it does nothing.
void BusyDialog::reject()
{
    if (m_finishing)
        QDialog::reject();
}

// A close request from the window system is ignored until finish().
void BusyDialog::closeEvent(QCloseEvent* event)
{
    if (m_finishing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

BusyOverlay::BusyOverlay(QWidget* screen, const QString& text)
    : QWidget(screen)
{
    setObjectName(QStringLiteral("busyOverlay"));
    // Without this attribute a plain QWidget subclass does not paint its style-sheet background.
    setAttribute(Qt::WA_StyledBackground);
    // Alpha 89 of 255 is a black wash of about 35%.
    setStyleSheet(QStringLiteral("BusyOverlay { background: rgba(0, 0, 0, 89); }"));
    // The overlay can hold the keyboard focus while it covers the screen.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("busyOverlayCard"));
    card->setStyleSheet(QStringLiteral("#busyOverlayCard { background: white; border-radius: 14px; }"));
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(24, 18, 24, 18);
    auto* spinner = new BusySpinner(card, 28);
    spinner->setColor(theme::primary());
    cardLayout->addWidget(spinner);
    cardLayout->addWidget(new QLabel(text, card));
    layout->addStretch(1);
    layout->addWidget(card, 0, Qt::AlignCenter);
    layout->addStretch(1);
    hide();
    screen->installEventFilter(this);  // follows the screen's size
}

void BusyOverlay::cover(QWidget* returnTo)
{
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // A second cover() while the first still holds keeps the control noted by the first.
    if (m_return.isHolding())
        return;
    QWidget* back = returnTo ? returnTo : window()->focusWidget();
    // The overlay itself is never noted as the place to return to.
    m_return.holdFor(back == this ? nullptr : back, this);
}

void BusyOverlay::uncover()
{
    // A second uncover() does nothing, so release() runs once per cover.
    if (isHidden())
        return;
    // Let go before hiding: a focused widget that hides hands the focus to the next control.
    if (window()->focusWidget() == this)
        clearFocus();
    hide();
    m_return.release();
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The geometry is updated and the event passed on: the screen still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// Accepting these events keeps clicks, wheel turns and keys from reaching the screen below the
// cover.
void BusyOverlay::mousePressEvent(QMouseEvent* e) { e->accept(); }
void BusyOverlay::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void BusyOverlay::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void BusyOverlay::wheelEvent(QWheelEvent* e) { e->accept(); }
void BusyOverlay::keyPressEvent(QKeyEvent* e) { e->accept(); }
