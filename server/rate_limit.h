#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

// Sliding-window counters of events by key (a client address, an account, the server's mail), kept in
// memory: a restart forgets them, as it may.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // Records one event under `key` and answers whether it stays within `limit` events per `window`; an
    // event over the limit is not recorded, so that a client that keeps trying is let in again once the
    // window has moved on. A limit of 0 or less allows everything.
    bool allow(const std::string& key, int limit, std::chrono::seconds window, Clock::time_point now = Clock::now())
    {
        if (limit <= 0)
            return true;
        std::lock_guard lock(m_mutex);
        if (++m_calls % 4096 == 0)
            forgetOld(now);
        auto& times = m_events[key];
        while (!times.empty() && now - times.front() >= window)
            times.pop_front();
        if (static_cast<int>(times.size()) >= limit)
            return false;
        times.push_back(now);
        return true;
    }

    // Takes back the newest event recorded under `key`: an attempt that turned out not to count.
    void takeBack(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_events.find(key);
        if (it != m_events.end() && !it->second.empty())
            it->second.pop_back();
    }

private:
    // Keys whose last event lies an hour back (the longest window in use) hold nothing that counts.
    void forgetOld(Clock::time_point now)
    {
        for (auto it = m_events.begin(); it != m_events.end();) {
            if (it->second.empty() || now - it->second.back() >= std::chrono::hours(1))
                it = m_events.erase(it);
            else
                ++it;
        }
    }

    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<Clock::time_point>> m_events;
    unsigned long m_calls = 0;
};
