#include "ui/shell/main_window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

MainWindowPlacement placeMainWindow(const QRect& available, const QMargins& frame) {
    const QSize room = available.size().shrunkBy(frame);
    // Maximised, and the whole free area once the user restores it.
    if (room.width() < kMainWindowWorkingSize.width() || room.height() < kMainWindowWorkingSize.height())
        return {available.marginsRemoved(frame), true};
    // Nine tenths of a larger screen, never below the working size.
    const QSize size(std::max(kMainWindowWorkingSize.width(), room.width() * 9 / 10),
                     std::max(kMainWindowWorkingSize.height(), room.height() * 9 / 10));
    QRect outer(QPoint(0, 0), size.grownBy(frame));
    outer.moveCenter(available.center());
    return {outer.marginsRemoved(frame), false};
}

void showMainWindow(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window.resize(kMainWindowWorkingSize);
        window.show();
        return;
    }
    const MainWindowPlacement place = placeMainWindow(screen->availableGeometry());
    window.setGeometry(place.geometry);
    if (place.maximized)
        window.showMaximized();
    else
        window.show();
}
