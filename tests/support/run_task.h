#pragma once

#include <QCoroTask>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <type_traits>

// Thrown by runTask when the task has not finished in time, after the failure is recorded for the test.
struct TaskTimedOut : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace run_task_detail {

template <class T>
struct State {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

// The task and the state travel in the coroutine's own frame: a task that outlives runTask (it timed out)
// may still resume later without touching runTask's stack.
template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            state->result.emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

template <class T>
std::shared_ptr<State<T>> run(QCoro::Task<T> task, std::chrono::milliseconds timeout, std::source_location where)
{
    auto state = std::make_shared<State<T>>();
    QEventLoop loop;
    state->loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto running = drive(std::move(task), state);
    if (!state->done) {
        timer.start(timeout);
        loop.exec();
    }
    state->loop = nullptr;
    if (!state->done) {
        const QByteArray message = "runTask: the task did not finish within " +
                                   QByteArray::number(timeout.count() / 1000.0) + " s";
        QTest::qFail(message.constData(), where.file_name(), static_cast<int>(where.line()));
        throw TaskTimedOut(message.toStdString());
    }
    if (state->error)
        std::rethrow_exception(state->error);
    return state;
}

}  // namespace run_task_detail

// Long enough for the slowest task under the sanitizers on a busy machine, well inside CTest's limit.
inline constexpr std::chrono::milliseconds kRunTaskTimeout{120000};

// Runs a task to its end in a nested event loop and returns its result or rethrows its exception
// (QCoro::waitFor of this QCoro version never returns when the task throws). A task that has not finished
// within `timeout` fails the test where runTask was called and throws TaskTimedOut, so that a coroutine that
// is never resumed ends the test instead of hanging the run.
template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = kRunTaskTimeout,
          std::source_location where = std::source_location::current())
{
    return std::move(*run_task_detail::run(std::move(task), timeout, where)->result);
}

inline void runTask(QCoro::Task<void> task, std::chrono::milliseconds timeout = kRunTaskTimeout,
                    std::source_location where = std::source_location::current())
{
    run_task_detail::run(std::move(task), timeout, where);
}
