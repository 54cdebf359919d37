#pragma once

#include <QCoroTask>

#include <optional>

class QDialog;

// Waits until `dialog` is closed and yields its result (QDialog::Accepted, Rejected or the code given to
// done()), or nothing when the dialog is destroyed without being closed (its parent went away) or is
// already gone. The dialog is neither opened nor deleted here.
//
// The wait is emittedOrGone's on QDialog::finished: it ends from the event loop, never inside the dialog's
// done() or a destructor, and it ends in every case. A caller that reads the dialog's fields afterwards
// keeps it alive (no Qt::WA_DeleteOnClose) and checks a QPointer first.
QCoro::Task<std::optional<int>> dialogClosing(QDialog* dialog);
