#pragma once

#include <libpq-fe.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A failure reported by PostgreSQL, with the fields the REST errors pass on.
class PgError : public std::runtime_error {
public:
    PgError(std::string sqlstate, const std::string& message, std::string detail = {}, std::string hint = {})
        : std::runtime_error(message), sqlstate(std::move(sqlstate)), detail(std::move(detail)), hint(std::move(hint))
    {
    }
    std::string sqlstate;
    std::string detail;
    std::string hint;
};

class PgResult {
public:
    explicit PgResult(PGresult* r = nullptr) : m_r(r, &PQclear) {}

    int rows() const { return m_r ? PQntuples(m_r.get()) : 0; }
    int columns() const { return m_r ? PQnfields(m_r.get()) : 0; }
    bool isNull(int row, int col) const { return PQgetisnull(m_r.get(), row, col); }
    std::string_view value(int row, int col) const
    {
        return {PQgetvalue(m_r.get(), row, col), static_cast<size_t>(PQgetlength(m_r.get(), row, col))};
    }
    std::string text(int row, int col) const { return std::string(value(row, col)); }
    std::string columnName(int col) const { return PQfname(m_r.get(), col); }
    long affected() const;

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> m_r;
};

using PgParams = std::vector<std::optional<std::string>>;

class PgConnection {
public:
    explicit PgConnection(std::string conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Throws PgError on failure. Values are sent as text with the types left for the server to infer.
    PgResult exec(const std::string& sql);
    PgResult exec(const std::string& sql, const PgParams& params);
    // Same, through a statement prepared once per connection and text, so that PostgreSQL plans it once.
    PgResult execPrepared(const std::string& sql, const PgParams& params);
    // The same, cancelling the statement (57014) as soon as `abandoned` answers true; asked every 100 ms.
    PgResult execPrepared(const std::string& sql, const PgParams& params, const std::function<bool()>& abandoned);

    bool healthy() const;
    void reconnect();
    void connect();
    // The largest message it has sent or received at once: libpq keeps its buffers as large as the largest
    // message for as long as the connection lives (a pool of such connections held hundreds of megabytes
    // after a few large saves and reads), so the pool keeps only a few of those past kLargeExchange.
    size_t largestExchange() const { return m_largest; }
    bool outgrown() const { return m_largest >= kLargeExchange; }
    static constexpr size_t kLargeExchange = 1u << 20;

    unsigned poolGeneration = 0;  // PgPool: the restart of the database this connection was made after

private:
    PgResult check(PGresult* r);
    const std::string& prepared(const std::string& sql, size_t paramCount);
    std::vector<const char*> values(const PgParams& params);

    std::string m_conninfo;
    PGconn* m_conn = nullptr;
    std::unordered_map<std::string, std::string> m_prepared;  // SQL text → statement name
    unsigned long m_statementCounter = 0;
    size_t m_largest = 0;
};

// A fixed set of connections shared by the HTTP worker threads. A caller (a key: the signed-in account) holds
// at most `perKey` of them at once and its further requests wait without one, so that requests queued on a
// lock of their own (one school's saves, one after the other) never take the pool from everyone else.
// The last `spare` connections go only to callers holding none whose group (the accounts signed up from one
// client address) holds none either (and to the server's own work, the empty key): however many callers
// hold their whole share, a further school's first request finds a connection as soon as it comes, not when
// theirs end, unless strangers come with as many accounts signed up from as many addresses.
// Waiters are served in the order they came, passing over those whose caller may not take one now.
class PgPool {
public:
    PgPool(std::string conninfo, int size, int perKey = 0, int spare = 0);  // perKey 0: no bound per caller

    // Of the connections that carried a large message (PgConnection::outgrown), the pool keeps this many
    // idle: a database session keeps what it has learned (its plans, the catalog it read, a function's
    // compiled code), and a school's save of its whole timetable, itself a large message, on a session
    // opened anew took a sixth longer. A connection that carried more than kLargestKept is never kept.
    static constexpr int kOutgrownKept = 4;
    static constexpr size_t kLargestKept = 8u << 20;

    class Lease {
    public:
        Lease(PgPool* pool, std::unique_ptr<PgConnection> c, std::string key, std::string group)
            : m_pool(pool), m_c(std::move(c)), m_key(std::move(key)), m_group(std::move(group))
        {
        }
        Lease(Lease&&) = default;
        ~Lease();
        PgConnection& operator*() { return *m_c; }
        PgConnection* operator->() { return m_c.get(); }

    private:
        PgPool* m_pool;
        std::unique_ptr<PgConnection> m_c;
        std::string m_key;
        std::string m_group;
    };

    // A connection for the caller `key` (empty: no caller's bound applies) of `group` (empty: of none).
    Lease acquire(const std::string& key = {}, const std::string& group = {});
    // Forgets every connection (the database was restarted): idle ones now, leased ones when they return.
    void reset();

private:
    friend class Lease;
    struct Waiter {
        const std::string* key;
        const std::string* group;
    };
    void release(std::unique_ptr<PgConnection> c, const std::string& key, const std::string& group);
    void leave(const std::string& key, const std::string& group);  // with m_mutex held
    bool mayTake(const std::string& key, const std::string& group) const;
    bool isNext(const Waiter* w) const;

    std::string m_conninfo;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
    std::vector<Waiter*> m_waiters;                 // in the order they came
    std::unordered_map<std::string, int> m_held;   // connections leased per caller (keys with any)
    std::unordered_map<std::string, int> m_heldByGroup;  // and per group (groups with any)
    int m_leased = 0;                               // over all callers, the empty key's too
    int m_created = 0;
    int m_size;
    int m_perKey;
    int m_spare;
    unsigned m_generation = 0;
};

// Runs `body` inside BEGIN … COMMIT on the connection; rolls back when it throws.
template <typename F>
auto inTransaction(PgConnection& c, F&& body)
{
    c.exec("begin");
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            c.exec("commit");
        } else {
            auto result = body();
            c.exec("commit");
            return result;
        }
    } catch (...) {
        try {
            c.exec("rollback");
        } catch (...) {
        }
        throw;
    }
}
