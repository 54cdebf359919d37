#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

// A dialog that writes and then closes. One write runs at a time; while it runs `m_busy` is set and
// refresh() lets the dialog's buttons show it. A failed write keeps the dialog open with the error.
class WritingDialog : public QDialog {
    Q_OBJECT
protected:
    using QDialog::QDialog;

    // Shows the dialog's state (buttons enabled or busy).
    virtual void refresh() = 0;

    void _beginWrite();
    // Ends the write; false after a failure, which is shown as `failurePrefix` + its text.
    bool _endWrite(const std::optional<QString>& failure, const QString& failurePrefix);

    bool m_busy = false;
};

// Awaits the write `dialog` asked for, then, while the dialog lives, closes it accepted, or keeps it open
// with the failure shown as `failurePrefix` + its text.
QCoro::Task<> acceptAfterWrite(QDialog* dialog, QCoro::Task<> writing, QString failurePrefix);
