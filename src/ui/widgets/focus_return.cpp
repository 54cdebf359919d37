#include "ui/widgets/focus_return.h"

#include <QTimer>

#include <utility>

namespace {

bool takesFocus(const QWidget* w) {
    return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

// True when the focus of `control`'s window is nowhere the user put it.
bool focusIsFree(const QWidget* control, const QWidget* park) {
    const QWidget* now = control->window()->focusWidget();
    return now == control || now == park || focusIsAtRest(control->window());
}

void giveBack(const QPointer<QWidget>& control, const QPointer<QWidget>& park) {
    if (!control || !takesFocus(control) || !focusIsFree(control, park))
        return;
    control->setFocus(Qt::OtherFocusReason);
}

}  // namespace

bool focusIsAtRest(const QWidget* window) {
    const QWidget* now = window ? window->window()->focusWidget() : nullptr;
    return !now || !takesFocus(now);
}

void FocusReturn::hold(QWidget* region) {
    if (!region)
        return;
    QWidget* focus = region->window()->focusWidget();
    if (!focus || (focus != region && !region->isAncestorOf(focus)))
        return;
    holdFor(focus, region->parentWidget());
}

void FocusReturn::holdFor(QWidget* control, QWidget* park) {
    m_control = control;
    m_park = park;
    // Parked on a widget that stays, rather than let go: a window reactivated meanwhile (a dialog of the
    // operation closing) would give a window without focus to its first control.
    if (park)
        park->setFocus(Qt::OtherFocusReason);
    else if (control && control == control->window()->focusWidget())
        control->clearFocus();
}

void FocusReturn::release() {
    const QPointer<QWidget> control = std::exchange(m_control, nullptr);
    const QPointer<QWidget> park = std::exchange(m_park, nullptr);
    if (!control)
        return;
    if (takesFocus(control)) {
        giveBack(control, park);
        return;
    }
    QTimer::singleShot(0, control, [control, park] { giveBack(control, park); });
}
