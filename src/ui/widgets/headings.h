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

// A screen's title bar: 56 high in the primary colour, `title` in white bold at its start. The caller
// places it; `objectName` names the bar (its style sheet selects by it).
QFrame* screenTitleBar(const QString& objectName, const QString& title, QWidget* parent);

}  // namespace headings
