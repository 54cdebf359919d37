#pragma once

// A wheel turned over a widget as the window system delivers it: to the widget under the pointer, which
// Qt may give the focus by its focus policy, and on to its parents while each ignores it. An event sent
// straight to a widget is delivered to that widget alone.

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

// Turns the wheel `notches` notches (negative: towards the user, scrolling down) over the middle of `over`.
inline void turnWheelOver(QWidget* over, int notches = -1) {
    QWidget* window = over->window();
    const QPoint inWindow = over->mapTo(window, over->rect().center());
    QWidget* under = window->childAt(inWindow);
    if (!under)
        under = window;
    const QPointF at = under->mapFrom(window, inWindow);
    QWheelEvent wheel(at, under->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // As QtTest sends its key events: sendEvent() would take the mark off again.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(under, &wheel);
}
