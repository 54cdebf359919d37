#pragma once
// Whether a widget shows a stored text as typed: what it paints, and the shortcut a button took from it.
#include "painted_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QKeySequence>
#include <QTest>
#include <QToolTip>
#include <QWidget>

// Every text run the widget paints, line after line (the direction marks left out).
inline QString paintedTextOf(QWidget* widget) {
    PaintedText device;
    widget->render(&device);
    return device.linesLeftToRight().join(QLatin1Char('\n'));
}

// A button shows `text` as typed when it paints it whole (an "&" as itself) and took no letter of it for
// its shortcut.
inline bool buttonShowsAsTyped(QAbstractButton* button, const QString& text) {
    return paintedTextOf(button).contains(text) && button->shortcut().isEmpty();
}

// What the tooltip a view's viewport shows at `at` paints; empty when none shows.
inline QString toolTipPaintedAt(QWidget* viewport, QPoint at) {
    QToolTip::hideText();
    (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000))
        return {};
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            tip = w;
    const QString painted = tip ? paintedTextOf(tip) : QString();
    QToolTip::hideText();
    return painted;
}
