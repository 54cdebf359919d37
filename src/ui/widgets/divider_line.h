#pragma once

// The thin horizontal line that parts a dialog's or a screen's sections.

#include <QColor>

class QFrame;
class QWidget;

// A horizontal line in `color` (the style's own line colour when invalid); `height`, when above 0, fixes
// the line's height so that it takes no more room than its pixels.
QFrame* dividerLine(QWidget* parent = nullptr, const QColor& color = QColor(), int height = 0);
