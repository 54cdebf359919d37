#include "worker_pool.h"

#include <malloc.h>

#include <system_error>
#include <utility>

WorkerPool::WorkerPool(Options options)
    : m_options(options), m_lastBusy(std::chrono::steady_clock::now()), m_lastTrim(m_lastBusy),
      m_housekeeper([this] { housekeep(); })
{
}

WorkerPool::~WorkerPool()
{
    shutdown();
}

void WorkerPool::enqueue(std::function<void()> job)
{
    std::unique_lock lock(m_mutex);
    reapEnded(lock);
    m_jobs.push_back(std::move(job));
    if (m_idle >= m_jobs.size() || m_threads.size() >= m_options.maxThreads) {
        m_jobReady.notify_one();
        return;
    }
    try {
        std::thread t([this] { work(); });
        m_threads.emplace(t.get_id(), std::move(t));
    } catch (const std::system_error&) {
        // No thread to be had now (the system's limit): the job waits for one of those running, or for the
        // next request's try.
        m_jobReady.notify_one();
    }
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        const bool woken = m_jobReady.wait_for(lock, m_options.idleEnd, [&] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
        if (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            ++m_busy;
            m_ranSinceTrim = true;
            lock.unlock();
            job();
            job = nullptr;  // what it holds is freed before the pool may count itself quiet
            lock.lock();
            --m_busy;
            m_lastBusy = std::chrono::steady_clock::now();
            if (m_busy == 0)
                m_changed.notify_all();
            continue;
        }
        if (m_stopping || (!woken && m_threads.size() - m_ended.size() > m_options.keptThreads))
            break;
    }
    m_ended.push_back(std::this_thread::get_id());
    m_changed.notify_all();
}

void WorkerPool::reapEnded(std::unique_lock<std::mutex>& lock)
{
    if (m_ended.empty())
        return;
    std::vector<std::thread> ended;
    for (const std::thread::id id : m_ended)
        if (const auto it = m_threads.find(id); it != m_threads.end()) {
            ended.push_back(std::move(it->second));
            m_threads.erase(it);
        }
    m_ended.clear();
    // Each has left work() and holds nothing of the pool: joining it takes no time.
    lock.unlock();
    for (std::thread& t : ended)
        t.join();
    lock.lock();
}

void WorkerPool::housekeep()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        reapEnded(lock);
        const auto now = std::chrono::steady_clock::now();
        const bool quiet = m_busy == 0 && m_jobs.empty() && now - m_lastBusy >= m_options.quietBefore;
        if (m_ranSinceTrim && (quiet || now - m_lastTrim >= m_options.trimEvery)) {
            m_ranSinceTrim = false;
            lock.unlock();
            malloc_trim(0);
            lock.lock();
            m_lastTrim = std::chrono::steady_clock::now();
            continue;
        }
        m_changed.wait_for(lock, m_options.quietBefore);
    }
}

void WorkerPool::shutdown()
{
    std::unique_lock lock(m_mutex);
    if (m_stopping && !m_housekeeper.joinable())
        return;
    m_stopping = true;
    m_jobReady.notify_all();
    m_changed.notify_all();
    // Queued requests are still served (their connections are open), then every thread ends.
    while (m_ended.size() < m_threads.size())
        m_changed.wait(lock);
    reapEnded(lock);
    lock.unlock();
    if (m_housekeeper.joinable())
        m_housekeeper.join();
}
