#pragma once
// The timetable screens' messages take no room: shown and gone, they leave the controls under the
// pointer where they were.
#include "ui/widgets/message_bar.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

// A window laid out as the home shell's, holding `screen`: the window's bar and layout are what a
// message would take room from.
struct HostWindow {
    explicit HostWindow(QWidget* screen) {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(screen);
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1500, 900);
        window.show();
    }
    QWidget window;
};

// Where the widget stands in its window.
inline QRect placeInWindow(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// A message of one line, then one of three: while each shows and after it goes, every control stands
// where it stood, and none of `uncovered` lies under the message.
inline void checkMessagesMoveNothing(QWidget* screen, const QList<QWidget*>& controls,
                                     const QList<QWidget*>& uncovered) {
    QTest::qWait(50);
    QList<QRect> before;
    for (const QWidget* w : controls)
        before << placeInWindow(w);
    MessageBar* bar = MessageBar::of(screen);
    QVERIFY(bar);
    for (const QString& text : {QStringLiteral("✅ تم حفظ الجدول بالكامل"),
                                QStringLiteral("أُخرجت إلى المخزن:\n• رياضيات\n• علوم")}) {
        Message message;
        message.text = text;
        message.tone = MessageTone::Success;
        message.durationMs = 60000;
        bar->showMessage(message);
        QTest::qWait(50);
        QVERIFY(bar->isVisible());
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            screen->window()->grab().save(folder + QStringLiteral("/message-strip-%1-%2.png")
                                                       .arg(screen->objectName())
                                                       .arg(text.count(QLatin1Char('\n')) + 1));
        for (qsizetype i = 0; i < controls.size(); ++i)
            QCOMPARE(placeInWindow(controls.at(i)), before.at(i));
        for (const QWidget* w : uncovered)
            QVERIFY2(!placeInWindow(bar).intersects(placeInWindow(w)), qPrintable(text));
        bar->dismiss();
        QTest::qWait(50);
        for (qsizetype i = 0; i < controls.size(); ++i)
            QCOMPARE(placeInWindow(controls.at(i)), before.at(i));
    }
}

// Runs `showMessage` (which shows a message in `shell`'s window) and checks that while the message shows
// every one of `controls` and of the sidebar's controls stands where it stood, and that the message lies
// over none of them; `shot` names the screenshot taken meanwhile (TAVRO_SCREENSHOTS).
template <class Shell>
void checkShellMessageMovesNothing(Shell& host, const QList<QWidget*>& controls, const std::function<void()>& showMessage,
                                   const QString& shot) {
    QTest::qWait(50);
    QList<QWidget*> all = controls;
    all << host.sidebarControls();
    QList<QRect> before;
    QList<bool> shown;
    for (const QWidget* w : all) {
        before << placeInWindow(w);
        shown << w->isVisible();
    }
    showMessage();
    MessageBar* bar = MessageBar::of(host.shell);
    QTRY_VERIFY(bar->isShowing());
    QTest::qWait(50);
    if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
        host.shell->window()->grab().save(folder + QLatin1Char('/') + shot + QStringLiteral(".png"));
    for (qsizetype i = 0; i < all.size(); ++i) {
        QVERIFY2(placeInWindow(all.at(i)) == before.at(i) && all.at(i)->isVisible() == shown.at(i),
                 qPrintable(all.at(i)->objectName()));
        if (shown.at(i))
            QVERIFY2(!placeInWindow(bar).intersects(placeInWindow(all.at(i))), qPrintable(all.at(i)->objectName()));
    }
}
