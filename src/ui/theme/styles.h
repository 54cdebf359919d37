#pragma once

// The few looks that recur across the screens, as style sheet text made of the role colours.

#include <QColor>
#include <QString>

#include "ui/theme/colors.h"

namespace theme::styles {

// "color: #RRGGBB;": a label in one colour.
QString textIn(const QColor& color);

// A white card with a thin border: `selector` is the style sheet selector, e.g. "#messageCard".
QString card(const QString& selector, int radius = 12);

// A pale red banner that holds a failure (its text in colors::failureInk()).
QString failureBanner(const QString& selector);

// A white bar above a screen's content with a grey rule under it.
QString toolbar(const QString& selector);

// A round toggle chip (a push button that checks): white with a grey border, and `checkedGround` with a
// `checkedBorder` when checked; `checkedText` colours its label then, when valid.
QString chip(const QColor& checkedGround, const QColor& checkedBorder, const QColor& checkedText = QColor());

// The round dialog buttons: a label in `color` on no ground (a pale shade under the mouse), and a white
// label on `fill` (`hover` under the mouse).
QString textButton(const QColor& color);
QString filledButton(const QColor& fill, const QColor& hover);

}  // namespace theme::styles
