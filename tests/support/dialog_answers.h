#pragma once

// Answers the next confirmation dialog as a user would, from inside the event loop that waits for it.

#include "ui/widgets/confirm_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTimer>

// Clicks `label` in the first visible ConfirmDialog (or rejects it when `label` is empty, as Escape
// would); `seen` receives the dialog's title.
inline void answerNextDialog(const QString& label, QString* seen = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, label, seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<ConfirmDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            if (seen)
                *seen = dialog->windowTitle();
            timer->stop();
            timer->deleteLater();
            if (label.isEmpty()) {
                dialog->reject();
            } else if (QAbstractButton* b = dialog->button(label)) {
                b->click();
            } else {
                qWarning("no button %s", qPrintable(label));
                dialog->reject();
            }
            return;
        }
    });
    timer->start();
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
