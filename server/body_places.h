#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

// The bodies the edge is writing to files for signed-in accounts, as the server granted them when the edge
// asked about each request (before its body), until the edge says the request has ended (its post action,
// however it ended: answered, refused, cut or abandoned). The edge itself counts and bounds them (by
// account, by address and in all); what the server adds is whether a body's caller already had one in
// progress: a body whose account and client address both had none may take the last places of the total,
// others only the rest (NginxEdge's fileBodiesKept). So strangers' bodies, however many accounts they make,
// hold at most the rest plus one a client address, and a school's save finds a place.
class BodyPlaces {
public:
    struct Grant {
        std::string id;  // told back by the edge when the request ends
        bool fresh;      // neither the account nor the address had a body in progress
    };

    Grant take(const std::string& account, const std::string& address)
    {
        std::lock_guard lock(m_mutex);
        // A lost end (the edge cannot tell one) must not grow this without bound: the oldest goes first.
        if (m_places.size() >= kMostKept)
            forget(m_places.begin());
        const bool fresh = m_byAccount.count(account) == 0 && m_byAddress.count(address) == 0;
        const std::uint64_t id = ++m_counter;
        m_places.emplace(id, Place{account, address});
        ++m_byAccount[account];
        ++m_byAddress[address];
        return {std::to_string(id), fresh};
    }

    void leave(const std::string& id)
    {
        std::uint64_t number = 0;
        try {
            number = std::stoull(id);
        } catch (...) {
            return;
        }
        std::lock_guard lock(m_mutex);
        if (const auto it = m_places.find(number); it != m_places.end())
            forget(it);
    }

    // The edge was started again: the bodies it held are gone with it.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_places.clear();
        m_byAccount.clear();
        m_byAddress.clear();
    }

    size_t inProgress() const
    {
        std::lock_guard lock(m_mutex);
        return m_places.size();
    }

    // Far above what the edge lets be in progress at once (NginxEdge::Limits::fileBodies).
    static constexpr size_t kMostKept = 4096;

private:
    struct Place {
        std::string account;
        std::string address;
    };

    static void drop(std::unordered_map<std::string, int>& counts, const std::string& key)
    {
        if (const auto it = counts.find(key); it != counts.end() && --it->second <= 0)
            counts.erase(it);
    }

    void forget(std::map<std::uint64_t, Place>::iterator it)
    {
        drop(m_byAccount, it->second.account);
        drop(m_byAddress, it->second.address);
        m_places.erase(it);
    }

    mutable std::mutex m_mutex;
    std::uint64_t m_counter = 0;
    std::map<std::uint64_t, Place> m_places;  // by id, the oldest first
    std::unordered_map<std::string, int> m_byAccount;
    std::unordered_map<std::string, int> m_byAddress;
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
