#pragma once

#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// Requests in progress under one key (a caller, a caller's school), at most `share` at once. Further ones
// wait, at most `maxWaiting` of them (0: any number) and each for at most `maxWait`; past either bound
// enter() answers nothing and the request is refused. A key is kept only while it has requests.
//
// Every request held here, in progress or waiting, holds a thread of the server. Over all keys together,
// at most `held` are held and at most `waiting` of them wait (limitTotals; no bound unless set), so that
// however many keys come (accounts cost nothing), threads are left for a further key's first request.
// One key waits in at most half of that waiting room: a flood from one caller leaves room for another
// caller's requests to wait their turn. The last `spare` of the held places go only to keys holding fewer
// than `few`: however many keys flood, a further key's first requests find a place.
class KeyedShare {
public:
    KeyedShare(int share, int maxWaiting, std::chrono::milliseconds maxWait)
        : m_share(share), m_maxWaiting(maxWaiting), m_maxWait(maxWait)
    {
    }
    KeyedShare(const KeyedShare&) = delete;
    KeyedShare& operator=(const KeyedShare&) = delete;

    // Set before requests come.
    void limitTotals(int held, int waiting, int spare = 0, int few = 0)
    {
        std::lock_guard lock(m_mutex);
        m_maxHeld = held;
        m_maxWaitingAll = waiting;
        m_spare = spare;
        m_few = few;
    }

    // Held while the request runs; leaving its place lets the next one of its key in.
    class Place {
    public:
        Place(KeyedShare* owner, std::string key) : m_owner(owner), m_key(std::move(key)) {}
        Place(Place&& other) noexcept : m_owner(other.m_owner), m_key(std::move(other.m_key))
        {
            other.m_owner = nullptr;
        }
        Place& operator=(Place&& other) noexcept
        {
            if (this != &other) {
                if (m_owner)
                    m_owner->leave(m_key);
                m_owner = other.m_owner;
                m_key = std::move(other.m_key);
                other.m_owner = nullptr;
            }
            return *this;
        }
        ~Place()
        {
            if (m_owner)
                m_owner->leave(m_key);
        }

    private:
        KeyedShare* m_owner;
        std::string m_key;
    };

    std::optional<Place> enter(const std::string& key) { return enter(key, m_share, m_maxWaiting); }

    // The same under a share and a waiting room of the key's own (a kind of caller that may need more).
    std::optional<Place> enter(const std::string& key, int share, int maxWaiting)
    {
        std::unique_lock lock(m_mutex);
        if (m_held >= m_maxHeld)
            return std::nullopt;
        Entry& e = m_entries[key];
        if (m_held >= m_maxHeld - m_spare && e.active + e.waiting >= m_few)
            return refuse(key, e);
        if (e.active < share) {
            ++e.active;
            ++m_held;
            return Place(this, key);
        }
        if ((maxWaiting > 0 && e.waiting >= maxWaiting) || m_waiting >= m_maxWaitingAll ||
            2ll * e.waiting >= m_maxWaitingAll)
            return refuse(key, e);
        ++e.waiting;
        ++m_waiting;
        ++m_held;
        const auto until = std::chrono::steady_clock::now() + m_maxWait;
        const bool got = e.freed.wait_until(lock, until, [&] { return e.active < share; });
        --e.waiting;
        --m_waiting;
        if (!got) {
            --m_held;
            return refuse(key, e);
        }
        ++e.active;
        return Place(this, key);
    }

    // Keys with requests in progress or waiting (for tests and the benchmark's curiosity).
    size_t keys() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

private:
    struct Entry {
        int active = 0;
        int waiting = 0;
        std::condition_variable freed;
    };

    std::optional<Place> refuse(const std::string& key, Entry& e)
    {
        if (e.active == 0 && e.waiting == 0)
            m_entries.erase(key);
        return std::nullopt;
    }

    void leave(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return;
        Entry& e = it->second;
        --e.active;
        --m_held;
        if (e.active == 0 && e.waiting == 0)
            m_entries.erase(it);
        else
            e.freed.notify_one();
    }

    const int m_share;
    const int m_maxWaiting;
    const std::chrono::milliseconds m_maxWait;
    int m_maxHeld = INT_MAX;
    int m_maxWaitingAll = INT_MAX;
    int m_spare = 0;
    int m_few = 0;
    mutable std::mutex m_mutex;
    int m_held = 0;     // over all keys, in progress and waiting
    int m_waiting = 0;  // over all keys
    // Node-based: an entry stays where it is while others come and go (its waiters hold a reference).
    std::unordered_map<std::string, Entry> m_entries;
};
