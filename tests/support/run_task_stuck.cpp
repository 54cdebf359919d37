// A test program for test_run_task: its task never finishes in time, and is resumed after runTask gave up.

#include "run_task.h"

#include <QTimer>
#include <QtTest>

#include <coroutine>

namespace {

// Resumes the awaiting coroutine after `ms` milliseconds, from the event loop.
struct Later {
    int ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { QTimer::singleShot(ms, [h] { h.resume(); }); }
    int await_resume() const noexcept { return ms; }
};

QCoro::Task<int> slow(int ms)
{
    const int waited = co_await Later{ms};
    co_return waited;
}

}  // namespace

class RunTaskStuck : public QObject {
    Q_OBJECT

private slots:
    void taskLongerThanItsTimeout()
    {
        try {
            runTask(slow(600), std::chrono::milliseconds(200));
        } catch (const TaskTimedOut&) {
        }
        // The task resumes after runTask has returned: it must find nothing of runTask's gone.
        QTest::qWait(1000);
    }
    void taskWithinItsTimeout() { QCOMPARE(runTask(slow(10), std::chrono::milliseconds(5000)), 10); }
};

QTEST_GUILESS_MAIN(RunTaskStuck)
#include "run_task_stuck.moc"
