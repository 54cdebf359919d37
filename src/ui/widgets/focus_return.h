#pragma once

#include <QPointer>
#include <QWidget>

// The keyboard's place across an operation that disables, hides or covers the control the user acted
// on. Qt hands the focus of a control that is disabled or hidden to the next control of the chain (a
// scroll area then scrolls there) and does not give it back when the control returns; a cover that took
// the focus leaves it nowhere when it goes, and a window without a focused control gives it to its first
// control when it is activated again: the keys act elsewhere, or do nothing until a click.
class FocusReturn {
public:
    // Notes the focused control when the focus of `region`'s window is on `region` or inside it, and
    // parks the focus meanwhile on `region`'s parent, which takes no key. Without the focus there,
    // nothing is noted.
    void hold(QWidget* region);
    // Notes `control` as the place to come back to whatever has the focus now (the control that started
    // an operation under a cover), and parks the focus on `park` meanwhile.
    void holdFor(QWidget* control, QWidget* park);
    // Gives the focus back to the noted control, unless the user has put it on another control meanwhile.
    // A control still disabled or hidden takes it once the caller has enabled or shown it again, in this
    // turn of the event loop. Nothing is noted afterwards.
    void release();

    bool isHolding() const { return !m_control.isNull(); }

private:
    QPointer<QWidget> m_control;
    QPointer<QWidget> m_park;
};

// True when the focus of `window` is on no control a user could have put it on: nowhere, parked on a
// widget that takes no key (FocusReturn's parking place, a cover), or on a control that can no longer
// take it.
bool focusIsAtRest(const QWidget* window);
