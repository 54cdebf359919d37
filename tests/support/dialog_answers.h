#pragma once

// Answers the next confirmation dialog as a user would, from inside the event loop that waits for it.

#include "ui/widgets/confirm_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QPointer>
#include <QTimer>

// Runs `act` on the first visible ConfirmDialog once one shows; `seen` receives the dialog's title, `text`
// its question.
template <typename Act>
void onNextConfirmDialog(Act act, QString* seen, QString* text)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, seen, text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<ConfirmDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            if (seen)
                *seen = dialog->windowTitle();
            if (text)
                if (auto* body = dialog->findChild<QLabel*>(QStringLiteral("confirmText")))
                    *text = body->text();
            timer->stop();
            timer->deleteLater();
            act(dialog);
            return;
        }
    });
    timer->start();
}

// Clicks `label` in the first visible ConfirmDialog (or rejects it when `label` is empty, as Escape
// would); `seen` receives the dialog's title, `text` its question.
inline void answerNextDialog(const QString& label, QString* seen = nullptr, QString* text = nullptr)
{
    onNextConfirmDialog(
        [label](ConfirmDialog* dialog) {
            if (label.isEmpty()) {
                dialog->reject();
            } else if (QAbstractButton* b = dialog->button(label)) {
                b->click();
            } else {
                qWarning("no button %s", qPrintable(label));
                dialog->reject();
            }
        },
        seen, text);
}

// Presses `key` (Enter, Escape) on the first visible ConfirmDialog as a user would: to the control that
// holds the keyboard in it, else to the dialog. `seen` receives its title, `text` its question.
inline void pressOnNextDialog(Qt::Key key, QString* seen = nullptr, QString* text = nullptr)
{
    onNextConfirmDialog(
        [key](ConfirmDialog* dialog) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && dialog->isAncestorOf(focus) ? focus : dialog, key);
        },
        seen, text);
}

inline int visibleConfirmDialogs()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ConfirmDialog*>(w) && w->isVisible())
            ++n;
    return n;
}

// The visible top-level dialog of that type; null when none is open.
template <typename T>
T* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}
