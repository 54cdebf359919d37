#include "platform/dialog_closing.h"

#include "platform/emitted_or_gone.h"

#include <QDialog>

#include <memory>

QCoro::Task<std::optional<int>> dialogClosing(QDialog* dialog) {
    // The result is taken from the signal itself: a dialog deleted on close is gone by the time the wait
    // resumes from the event loop. The first closing counts.
    const auto result = std::make_shared<std::optional<int>>();
    QMetaObject::Connection keep;
    if (dialog)
        keep = QObject::connect(dialog, &QDialog::finished, [result](int code) {
            if (!*result)
                *result = code;
        });
    const bool closed = co_await emittedOrGone(dialog, &QDialog::finished);
    QObject::disconnect(keep);
    co_return closed ? *result : std::nullopt;
}
