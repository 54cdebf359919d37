// The application server's workers: no more run at once than the pool allows, every request queued beyond
// them is served, and threads started for a flood end once it is over. Driven by jobs the test holds
// itself, so that nothing depends on the machine's speed.

#include "worker_pool.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>
#include "test_main.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace test_worker_pool {

// The threads of this process.
int processThreads()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace test_worker_pool

using namespace test_worker_pool;

class TestWorkerPool : public QObject {
    Q_OBJECT

private slots:
    void floodsAreServedWithinTheBoundAndItsThreadsEnd()
    {
        const int before = processThreads();
        // What the jobs wait on outlives the pool, whose end waits for them.
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int running = 0, most = 0, done = 0;
        WorkerPool::Options options;
        options.maxThreads = 3;
        options.keptThreads = 1;
        options.idleEnd = std::chrono::milliseconds(100);
        WorkerPool pool(options);
        // A check that fails while the jobs are held lets them go, so that the pool ends and the test fails
        // rather than waiting for them.
        const auto release = qScopeGuard([&] {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        });
        constexpr int kJobs = 20;
        for (int i = 0; i < kJobs; ++i)
            pool.enqueue([&] {
                std::unique_lock lock(mutex);
                most = std::max(most, ++running);
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
                --running;
                ++done;
                changed.notify_all();
            });
        {
            // Three start (one thread each), the others wait for them.
            std::unique_lock lock(mutex);
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(30), [&] { return running == 3; }));
        }
        QCOMPARE(processThreads(), before + 1 + 3);  // the housekeeper and three workers
        {
            std::unique_lock lock(mutex);
            released = true;
            changed.notify_all();
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(30), [&] { return done == kJobs; }));
            QCOMPARE(most, 3);
        }
        // Idle, the workers end down to the one kept.
        for (int i = 0; i < 300 && processThreads() > before + 1 + 1; ++i)
            QTest::qWait(50);
        QCOMPARE(processThreads(), before + 1 + 1);

        // A job after that is served as before.
        std::atomic<bool> served{false};
        pool.enqueue([&] { served = true; });
        QTRY_VERIFY_WITH_TIMEOUT(served.load(), 30000);
        pool.shutdown();
        QCOMPARE(processThreads(), before);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestWorkerPool)
#include "test_worker_pool.moc"
