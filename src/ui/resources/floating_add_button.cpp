/*
 * Creates a floating button with a white icon, gives it a rounded accent-coloured style, and keeps
 * it in the screen's bottom corner. placeFloatingAddButton must run again on every resize of the
 * screen.
 */
#include "ui/resources/floating_add_button.h"

#include "ui/theme/theme.h"

#include <QPushButton>

// raise puts the button above the siblings already created.
QPushButton* floatingAddButton(const QString& icon, const QString& label, QWidget* screen) {
    auto* button = new QPushButton(theme::icon(icon, Qt::white), label, screen);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(22, 22));
    button->raise();
    return button;
}

void styleFloatingAddButton(QPushButton* button, const QColor& accent) {
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px;"
                                         " padding: 10px 20px; font-weight: bold; }")
                              .arg(accent.name()));
    // Sized to its hint before placing, since the position is worked out from that hint.
    button->resize(button->sizeHint());
    placeFloatingAddButton(button);
}

// For a 800×600 left-to-right screen with a 150×44 hint: x = 800 − 150 − 24 = 626 and y = 600 − 44
// − 24 = 532. Right to left, x is 24. Without a parent widget, nothing moves.
void placeFloatingAddButton(QPushButton* button) {
    QWidget* screen = button->parentWidget();
    if (!screen)
        return;
    const QSize hint = button->sizeHint();
    const int x = screen->layoutDirection() == Qt::RightToLeft ? 24 : screen->width() - hint.width() - 24;
    button->setGeometry(x, screen->height() - hint.height() - 24, hint.width(), hint.height());
    button->raise();
}
