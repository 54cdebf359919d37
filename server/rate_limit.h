#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Sliding-window counters of events by key (a client address, an account, the server's mail), kept in
// memory: a restart forgets them, as it may.
//
// Keys are whatever callers send, so the map is bounded: it holds at most `budgetBytes` (keys, their events
// and the bookkeeping, about), and past that the key used longest ago is dropped first. Keys whose window
// has passed are dropped as they come to the front, so that a quiet server holds nothing.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // 2 MB: some ten thousand keys of a client address and an e-mail address.
    static constexpr size_t kDefaultBudgetBytes = size_t(2) << 20;

    explicit RateLimiter(std::chrono::seconds window, size_t budgetBytes = kDefaultBudgetBytes)
        : m_window(window), m_budget(budgetBytes)
    {
    }
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // Records one event under `key` and answers whether it stays within `limit` events per window; an event
    // over the limit is not recorded, so that a client that keeps trying is let in again once the window has
    // moved on. A limit of 0 or less allows everything and records nothing.
    bool allow(const std::string& key, int limit, Clock::time_point now = Clock::now())
    {
        if (limit <= 0)
            return true;
        std::lock_guard lock(m_mutex);
        forgetBefore(now - m_window);
        Entry& e = touch(key, now);
        const size_t before = cost(e);
        size_t expired = 0;
        while (expired < e.times.size() && now - e.times[expired] >= m_window)
            ++expired;
        e.times.erase(e.times.begin(), e.times.begin() + static_cast<std::ptrdiff_t>(expired));
        const bool allowed = e.times.size() < static_cast<size_t>(limit);
        if (allowed)
            e.times.push_back(now);
        m_bytes = m_bytes - before + cost(e);
        // The key just used is the newest: it goes last, whatever the budget.
        while (m_bytes > m_budget && m_entries.size() > 1)
            dropFront();
        return allowed;
    }

    // Seconds until `key` may have an event again under `limit` (what a refusal's Retry-After says): until
    // enough of its events have left the window; at least 1.
    int secondsUntilAllowed(const std::string& key, int limit, Clock::time_point now = Clock::now()) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_index.find(key);
        if (limit <= 0 || found == m_index.end())
            return 1;
        const auto& times = found->second->times;
        if (times.size() < static_cast<size_t>(limit))
            return 1;
        const auto freed = times[times.size() - static_cast<size_t>(limit)] + m_window;
        return static_cast<int>(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(freed - now).count()));
    }

    // Takes back the newest event recorded under `key`: an attempt that turned out not to count.
    void takeBack(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_index.find(key);
        if (found != m_index.end() && !found->second->times.empty())
            found->second->times.pop_back();
    }

    size_t keys() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

    size_t bytes() const
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    struct Entry {
        std::string key;
        std::vector<Clock::time_point> times;  // oldest first
        Clock::time_point lastUsed;
    };
    using Entries = std::list<Entry>;

    // About what an entry holds: its list node, its index node and bucket, and what both point to.
    static size_t cost(const Entry& e)
    {
        constexpr size_t kNodes = sizeof(Entry) + 2 * sizeof(void*) + sizeof(std::string_view) +
                                  sizeof(Entries::iterator) + 4 * sizeof(void*);
        return kNodes + (e.key.size() > 15 ? e.key.capacity() + 1 : 0) +
               e.times.capacity() * sizeof(Clock::time_point);
    }

    Entry& touch(const std::string& key, Clock::time_point now)
    {
        const auto found = m_index.find(key);
        if (found != m_index.end()) {
            m_entries.splice(m_entries.end(), m_entries, found->second);
            found->second->lastUsed = now;
            return *found->second;
        }
        m_entries.push_back(Entry{key, {}, now});
        const auto added = std::prev(m_entries.end());
        m_index.emplace(std::string_view(added->key), added);
        m_bytes += cost(*added);
        return *added;
    }

    // Entries are in the order they were last used: those at the front used before `horizon` hold no event
    // that still counts.
    void forgetBefore(Clock::time_point horizon)
    {
        while (!m_entries.empty() && m_entries.front().lastUsed <= horizon)
            dropFront();
    }

    void dropFront()
    {
        const Entry& e = m_entries.front();
        m_bytes -= cost(e);
        m_index.erase(std::string_view(e.key));
        m_entries.pop_front();
    }

    const std::chrono::seconds m_window;
    const size_t m_budget;
    mutable std::mutex m_mutex;
    Entries m_entries;  // least recently used first
    std::unordered_map<std::string_view, Entries::iterator> m_index;
    size_t m_bytes = 0;
};
