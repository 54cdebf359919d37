#include "ui/widgets/writing_dialog.h"
#include "ui/widgets/text_direction.h"

#include "ui/widgets/message_bar.h"

#include "platform/backend_error.h"

#include <QPointer>

void WritingDialog::_beginWrite() {
    m_busy = true;
    refresh();
}

bool WritingDialog::_endWrite(const std::optional<QString>& failure, const QString& failurePrefix) {
    m_busy = false;
    refresh();
    if (failure) {
        MessageBar::failure(this, failurePrefix + *failure);
        return false;
    }
    return true;
}

QCoro::Task<> acceptAfterWrite(QDialog* dialog, QCoro::Task<> writing, QString failurePrefix) {
    const QPointer<QDialog> self(dialog);
    std::optional<QString> failure;
    try {
        co_await writing;
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self)
        co_return;
    if (failure) {
        MessageBar::failure(dialog, failurePrefix + *failure);
        co_return;
    }
    dialog->accept();
}
