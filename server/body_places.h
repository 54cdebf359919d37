#pragma once

#include <cstdint>
#include <filesystem>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

// The bodies the edge is writing to files for signed-in accounts, as the server granted them when the edge
// asked about each request (before its body), until the edge says the request has ended (its log line,
// however it ended: answered, refused, cut or abandoned). The edge itself counts and bounds them (by
// account, by address and in all); what the server adds is whether a body's caller already had one in
// progress: a body whose account and client address both had none may take the last places of the total,
// others only the rest (NginxEdge's fileBodiesKept). So strangers' bodies, however many accounts they make,
// hold at most the rest plus one a client address, and a school's save finds a place.
//
// A place is named by the edge's own id of the request, which it has before it asks and logs at the end
// whatever happened meanwhile: a request cut while the server was still answering about it ends before its
// place is taken, and that end is kept (the most recent ones) so that the place is never taken.
class BodyPlaces {
public:
    struct Grant {
        bool kept;   // false: the request had already ended, nothing is held for it
        bool fresh;  // neither the account nor the address had a body in progress
    };

    Grant take(const std::string& id, const std::string& account, const std::string& address)
    {
        std::lock_guard lock(m_mutex);
        if (m_ended.erase(id) != 0)
            return {false, false};
        if (m_places.count(id) != 0)
            return {true, false};  // asked about twice: still one place
        // A lost end must not grow this without bound: the oldest goes first.
        if (m_places.size() >= kMostKept)
            forget(m_places.find(m_order.begin()->second));
        const bool fresh = m_byAccount.count(account) == 0 && m_byAddress.count(address) == 0;
        m_places.emplace(id, Place{account, address, ++m_counter});
        m_order.emplace(m_counter, id);
        ++m_byAccount[account];
        ++m_byAddress[address];
        return {true, fresh};
    }

    void leave(const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_places.find(id); it != m_places.end()) {
            forget(it);
            return;
        }
        // Not taken (yet): the server may still be answering about it. Kept until its place is asked for,
        // the oldest forgotten first (most were refused and are never asked for).
        if (!m_ended.insert(id).second)
            return;
        m_endedOrder.push_back(id);
        while (m_endedOrder.size() > kMostEnded) {
            m_ended.erase(m_endedOrder.front());
            m_endedOrder.pop_front();
        }
    }

    // The edge was started again: the bodies it held are gone with it.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_places.clear();
        m_order.clear();
        m_byAccount.clear();
        m_byAddress.clear();
    }

    // Whether the end of request `id` was heard before its place was taken (for tests).
    bool endedUntaken(const std::string& id) const
    {
        std::lock_guard lock(m_mutex);
        return m_ended.count(id) != 0;
    }

    size_t inProgress() const
    {
        std::lock_guard lock(m_mutex);
        return m_places.size();
    }

    // Far above what the edge lets be in progress at once (NginxEdge::Limits::fileBodies).
    static constexpr size_t kMostKept = 4096;
    static constexpr size_t kMostEnded = 4096;

private:
    struct Place {
        std::string account;
        std::string address;
        std::uint64_t number;  // the order taken, for m_order
    };

    static void drop(std::unordered_map<std::string, int>& counts, const std::string& key)
    {
        if (const auto it = counts.find(key); it != counts.end() && --it->second <= 0)
            counts.erase(it);
    }

    void forget(std::unordered_map<std::string, Place>::iterator it)
    {
        drop(m_byAccount, it->second.account);
        drop(m_byAddress, it->second.address);
        m_order.erase(it->second.number);
        m_places.erase(it);
    }

    mutable std::mutex m_mutex;
    std::uint64_t m_counter = 0;
    std::unordered_map<std::string, Place> m_places;  // by the edge's request id
    std::map<std::uint64_t, std::string> m_order;     // the ids held, the oldest first
    std::unordered_map<std::string, int> m_byAccount;
    std::unordered_map<std::string, int> m_byAddress;
    std::unordered_set<std::string> m_ended;  // ends heard before their places were taken
    std::deque<std::string> m_endedOrder;
};

// Hears the edge tell that a request whose body took a place has ended: nginx logs such a request ("body-end
// ID", a line) into a pipe of the server's in DIR/edge, and its place is left. A pipe, not datagrams: a burst
// of ends (two hundred saves refused at once) is queued, not dropped, and read as fast as it comes.
class BodyEndListener {
public:
    // Makes the pipe (owner-only) and listens on a thread of its own; throws when it cannot. Made before
    // nginx starts: nginx opens it for writing, which needs a reader.
    BodyEndListener(const std::filesystem::path& pipe, BodyPlaces& places);
    ~BodyEndListener();
    BodyEndListener(const BodyEndListener&) = delete;
    BodyEndListener& operator=(const BodyEndListener&) = delete;

private:
    void listen();

    BodyPlaces& m_places;
    int m_read = -1;
    int m_write = -1;  // held, so that the pipe never reads as ended while nginx is started again
    std::thread m_thread;
};
