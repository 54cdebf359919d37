// Where the main window opens: inside the screen's free area with its frame, maximised on a screen that
// has no room for its working size, larger than that on a large screen.
#include "ui/shell/main_window_placement.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include "test_main.h"

class TestMainWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void placement_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("1280x800") << QRect(0, 0, 1280, 800) << true;
        QTest::newRow("1280x800 with a panel") << QRect(0, 27, 1280, 773) << true;
        QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << true;
        QTest::newRow("1600x1000") << QRect(0, 0, 1600, 1000) << false;
        QTest::newRow("1920x1080 right of another") << QRect(1920, 0, 1920, 1040) << false;
        QTest::newRow("2560x1440") << QRect(0, 0, 2560, 1440) << false;
    }
    void placement() {
        QFETCH(QRect, available);
        QFETCH(bool, maximized);
        const QMargins frame(8, 36, 8, 8);
        const MainWindowPlacement place = placeMainWindow(available, frame);
        QCOMPARE(place.maximized, maximized);
        // Frame and all inside the free area (also where a maximised window is restored to)...
        const QRect outer = place.geometry.marginsAdded(frame);
        QVERIFY2(available.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(outer.x()).arg(outer.y())
                                                           .arg(outer.width()).arg(outer.height())));
        if (maximized)
            return;
        // ...centred, and never below the working size.
        QVERIFY(qAbs(outer.center().x() - available.center().x()) <= 1);
        QVERIFY(place.geometry.width() >= kMainWindowWorkingSize.width());
        QVERIFY(place.geometry.height() >= kMainWindowWorkingSize.height());
        // Most of a large screen, not the working size in its middle.
        QVERIFY(outer.width() >= available.width() * 8 / 10);
        QVERIFY(outer.height() >= available.height() * 8 / 10);
    }

    // On the test platform's small screen the window opens maximised, not larger than the screen.
    void shownOnTheScreen() {
        QMainWindow window;
        showMainWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        QTRY_VERIFY(available.contains(window.frameGeometry()));
    }
};

TAVRO_TEST_MAIN(TestMainWindowPlacement)
#include "test_main_window_placement.moc"
