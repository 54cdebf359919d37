#pragma once

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

// Waits until `sender` emits `signal` or is destroyed, and yields true when it emitted, false when it
// went (or was gone already). An await on the signal alone (qCoro(sender, signal)) never ends for a
// sender that is destroyed first; this one ends in every case. As with qCoro, the waiting coroutine
// resumes from the event loop, never inside the signal or the sender's destructor.
//
//   while (self && m_busy)
//       co_await emittedOrGone(this, &Screen::writeFinished);   // then `self` says which it was
namespace emittedorgone {

struct State {
    bool emitted = false;
    bool settled = false;
    std::coroutine_handle<> waiting;
    QMetaObject::Connection signal;
    QMetaObject::Connection destroyed;

    void settle(bool byEmission) {
        if (settled)
            return;
        settled = true;
        QObject::disconnect(signal);
        QObject::disconnect(destroyed);
        emitted = byEmission;
        const std::coroutine_handle<> handle = waiting;
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

template <class Sender, class Signal>
class Awaiter {
public:
    Awaiter(Sender* sender, Signal signal) : m_sender(sender), m_signal(signal), m_state(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return m_sender.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        const std::shared_ptr<State> state = m_state;
        state->waiting = waiting;
        state->signal = QObject::connect(m_sender.data(), m_signal, [state] { state->settle(true); });
        state->destroyed = QObject::connect(m_sender.data(), &QObject::destroyed, [state] { state->settle(false); });
    }
    bool await_resume() const { return m_state->emitted; }

private:
    QPointer<Sender> m_sender;
    Signal m_signal;
    std::shared_ptr<State> m_state;
};

}  // namespace emittedorgone

template <class Sender, class Signal>
QCoro::Task<bool> emittedOrGone(Sender* sender, Signal signal) {
    emittedorgone::Awaiter<Sender, Signal> waiting(sender, signal);
    const bool emitted = co_await waiting;
    co_return emitted;
}
