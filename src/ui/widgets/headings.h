#pragma once

// The bold texts that head screens, dialogs and their sections.

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace headings {

// A bold label; `scale` enlarges its font (1.2 is a fifth larger).
QLabel* boldLabel(const QString& text, QWidget* parent, qreal scale = 1.0);

// A dialog's title: bold, two points above the dialog's font.
QLabel* dialogTitle(const QString& text, QWidget* parent);

// Keeps `label` at the start (right) edge of the right-to-left interface. Qt aligns a plain label by its
// own text's direction, so a text made of Latin names or a file name alone would go to the far left,
// away from the title or button it belongs to.
void alignToStart(QLabel* label);

// A screen's title bar: 56 high in the primary colour, `title` in white bold at its start. The caller
// places it; `objectName` names the bar (its style sheet selects by it).
QFrame* screenTitleBar(const QString& objectName, const QString& title, QWidget* parent);

}  // namespace headings
