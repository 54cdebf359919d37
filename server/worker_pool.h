#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The application server's workers (httplib's task queue): a thread starts when a request finds none idle,
// up to `maxThreads` (more wait for one), and a thread idle for `idleEnd` ends, down to `keptThreads`. After a
// flood the server is back to a few threads, not hundreds each holding its stack.
//
// Memory freed by the requests goes back to the system: glibc keeps what a thread freed in its arena for
// the next request, so a flood of large requests would leave the server hundreds of megabytes larger for
// good. Once no request has run for `quietBefore`, and at most every `trimEvery` while requests keep
// coming, the free memory of every arena is given back (malloc_trim).
class WorkerPool : public httplib::TaskQueue {
public:
    struct Options {
        size_t maxThreads = 256;
        size_t keptThreads = 4;
        std::chrono::milliseconds idleEnd{10000};
        std::chrono::milliseconds quietBefore{1000};
        std::chrono::milliseconds trimEvery{10000};
    };

    explicit WorkerPool(Options options);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

private:
    void work();
    void housekeep();
    void reapEnded(std::unique_lock<std::mutex>& lock);

    const Options m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::condition_variable m_changed;  // a thread ended, the pool went quiet, or shutdown
    std::deque<std::function<void()>> m_jobs;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread::id> m_ended;  // returned from work(), to be joined
    size_t m_idle = 0;
    size_t m_busy = 0;
    bool m_stopping = false;
    bool m_ranSinceTrim = false;  // a request ran since memory was last given back
    std::chrono::steady_clock::time_point m_lastBusy;
    std::chrono::steady_clock::time_point m_lastTrim;
    std::thread m_housekeeper;  // last: started once everything above is set
};
