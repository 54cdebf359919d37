#pragma once
// Whether a widget shows a stored text as typed: what it paints, and the shortcut a button took from it.
#include "painted_text.h"

#include <QAbstractButton>
#include <QKeySequence>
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
