#pragma once

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

// The extended floating button of the list screens: an icon and a label on the accent colour, standing
// at the bottom end corner of the screen (left in a right-to-left window).
QPushButton* floatingAddButton(const QString& icon, const QString& label, QWidget* screen);
void styleFloatingAddButton(QPushButton* button, const QColor& accent);
// Call from the screen's resizeEvent.
void placeFloatingAddButton(QPushButton* button);
