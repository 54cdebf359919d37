#include "platform/dialog_closing.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace {

// Shared by the awaiter's copies and the two connections; whichever signal comes first settles it.
struct ClosingState {
    QPointer<QDialog> dialog;
    std::optional<int> result;
    std::coroutine_handle<> waiting;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;

    void settle(std::optional<int> value) {
        QObject::disconnect(finished);
        QObject::disconnect(destroyed);
        result = value;
        // Not from inside the signal: the dialog may be half destroyed, or its parent with it.
        const std::coroutine_handle<> handle = waiting;
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

class ClosingAwaiter {
public:
    explicit ClosingAwaiter(QDialog* dialog) : m_state(std::make_shared<ClosingState>()) { m_state->dialog = dialog; }

    bool await_ready() const noexcept { return m_state->dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        const std::shared_ptr<ClosingState> state = m_state;
        state->waiting = waiting;
        state->finished = QObject::connect(state->dialog.data(), &QDialog::finished,
                                           [state](int result) { state->settle(result); });
        state->destroyed = QObject::connect(state->dialog.data(), &QObject::destroyed,
                                            [state] { state->settle(std::nullopt); });
    }
    std::optional<int> await_resume() const { return m_state->result; }

private:
    std::shared_ptr<ClosingState> m_state;
};

}  // namespace

QCoro::Task<std::optional<int>> dialogClosing(QDialog* dialog) {
    ClosingAwaiter closing(dialog);
    std::optional<int> result = co_await closing;
    co_return result;
}
