#pragma once

// Answers the next access dialog as a user would, from inside the event loop that waits for it.

#include "ui/access/teacher_access_dialogs.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Waits for the visible access dialog named `name`, hands it to `inspect`, then presses `label` (or
// rejects the dialog when that button is missing or disabled).
inline void answerDialog(const QString& name, const QString& label, std::function<void(AccessDialog*)> inspect = {}) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<AccessDialog*>(w);
            if (!dialog || !dialog->isVisible() || dialog->objectName() != name)
                continue;
            timer->stop();
            timer->deleteLater();
            if (inspect)
                inspect(dialog);
            if (QPushButton* b = dialog->button(label); b && b->isEnabled())
                b->click();
            else
                dialog->reject();
            return;
        }
    });
    timer->start();
}
