#pragma once
// The timetable screens' messages take no room: shown and gone, they leave the controls under the
// pointer where they were.
#include "ui/widgets/message_bar.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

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
