#include "ui/widgets/writing_dialog.h"

#include "ui/widgets/message_bar.h"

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
