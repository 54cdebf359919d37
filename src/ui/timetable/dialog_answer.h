#pragma once

#include "platform/dialog_closing.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>


#include <functional>

// Opens `dialog` without blocking the event loop and yields what `read` takes from it once it is
// closed, or `gone` when the dialog was destroyed meanwhile (its parent went away). The dialog is
// deleted later.
template <typename Dialog, typename Read, typename Answer>
QCoro::Task<Answer> answerOnClose(QPointer<Dialog> dialog, Read read, Answer gone) {
    dialog->open();
    co_await dialogClosing(dialog.data());
    if (!dialog)
        co_return gone;
    const Answer answer = std::invoke(read, *dialog);
    dialog->deleteLater();
    co_return answer;
}
