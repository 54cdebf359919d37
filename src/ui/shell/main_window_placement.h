#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Where the main window opens on a screen whose area free of panels is `available`: at its working size
// (1280 × 800) or larger, most of a large screen, centred, with its frame (`frame`, the title bar and
// borders the window system adds) inside the area; maximised when the area has no room for the working
// size and its frame.
struct MainWindowPlacement {
    QRect geometry;  // the window's own area, its frame excluded (maximised: once the user restores it)
    bool maximized = false;
};

inline constexpr QSize kMainWindowWorkingSize{1280, 800};

MainWindowPlacement placeMainWindow(const QRect& available, const QMargins& frame = QMargins(8, 36, 8, 8));

// Places `window` by placeMainWindow on the screen it belongs to (the primary one before it is shown)
// and shows it.
void showMainWindow(QWidget& window);
