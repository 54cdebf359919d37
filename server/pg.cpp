/*
 * Wraps libpq for the server. PgConnection runs plain, parameterized and prepared statements,
 * turns every failed result into a PgError carrying SQLSTATE, message, detail and hint, and
 * records the largest message it has sent or received. PgPool hands out connections as Leases
 * under one mutex and condition variable. acquire queues a Waiter, waits until isNext lets it
 * through, counts the lease by key and group, then reuses an idle connection or opens a new one
 * outside the lock. A Lease's destructor returns the connection through release, which closes it
 * if it predates a reset or grew too large.
 */
#include "pg.h"

#include <algorithm>
#include <cstdlib>

#include <poll.h>

long PgResult::affected() const
{
    // PQcmdTuples gives an empty string when a command reports no row count, so the result is 0;
    // "3" after updating three rows gives 3.
    const char* n = m_r ? PQcmdTuples(m_r.get()) : "";
    return *n ? std::atol(n) : 0;
}

PgConnection::PgConnection(std::string conninfo) : m_conninfo(std::move(conninfo))
{
    connect();
}

PgConnection::~PgConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

void PgConnection::connect()
{
    // A new session has none of the old prepared statements and fresh buffers, so the name cache
    // and the size record start over.
    m_prepared.clear();
    m_largest = 0;
    if (m_conn)
        PQfinish(m_conn);
    m_conn = PQconnectdb(m_conninfo.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError("08006", "could not connect to the database: " + message);
    }
}

bool PgConnection::healthy() const
{
    // Requiring an idle transaction status means a connection returned inside an open or failed
    // transaction counts as unhealthy, and acquire reconnects it.
    return m_conn && PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

void PgConnection::reconnect()
{
    connect();
}

std::vector<const char*> PgConnection::values(const PgParams& params)
{
    std::vector<const char*> values;
    values.reserve(params.size());
    // Null parameters count as 0 bytes: "abc", null and "hello" give 8.
    size_t bytes = 0;
    for (const auto& p : params) {
        values.push_back(p ? p->c_str() : nullptr);
        bytes += p ? p->size() : 0;
    }
    m_largest = std::max(m_largest, bytes);
    return values;
}

PgResult PgConnection::check(PGresult* r)
{
    // The record keeps the larger of the parameters sent and the result received.
    if (r)
        m_largest = std::max(m_largest, PQresultMemorySize(r));
    const auto status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
        return PgResult(r);
    const auto field = [&](int code) {
        const char* v = PQresultErrorField(r, code);
        return std::string(v ? v : "");
    };
    std::string state = field(PG_DIAG_SQLSTATE);
    std::string message = field(PG_DIAG_MESSAGE_PRIMARY);
    // r is null only when sending failed, so the message then comes from the connection.
    if (message.empty())
        message = r ? PQresultErrorMessage(r) : PQerrorMessage(m_conn);
    // A result without a SQLSTATE is reported as a connection failure.
    if (state.empty())
        state = "08006";
    PgError error(state, message, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
    // No PgResult took ownership of r, so it is freed here before throwing.
    PQclear(r);
    throw error;
}

PgResult PgConnection::exec(const std::string& sql)
{
    if (!m_conn)
        connect();
    return check(PQexec(m_conn, sql.c_str()));
}

PgResult PgConnection::exec(const std::string& sql, const PgParams& params)
{
    if (!m_conn)
        connect();
    const std::vector<const char*> given = values(params);
    return check(PQexecParams(m_conn, sql.c_str(), static_cast<int>(given.size()), nullptr, given.data(),
                              nullptr, nullptr, 0));
}

PgPool::PgPool(std::string conninfo, int size, int perKey, int spare)
    : m_conninfo(std::move(conninfo)), m_size(size), m_perKey(perKey), m_spare(std::clamp(spare, 0, size - 1))
{
}

PgPool::Lease::~Lease()
{
    if (m_c)
        m_pool->release(std::move(m_c), m_key, m_group);
}

bool PgPool::mayTake(const std::string& key, const std::string& group) const
{
    // The empty key is the server's own work: it has no bound and may take the spare places.
    if (key.empty())
        return true;
    const auto it = m_held.find(key);
    const int held = it == m_held.end() ? 0 : it->second;
    if (m_perKey > 0 && held >= m_perKey)
        return false;
    // With size 10 and spare 2, any caller under its share may take one while fewer than 8 are
    // leased. At 8 or 9, only a key holding none whose group also holds none may take one.
    if (m_leased < m_size - m_spare)
        return true;
    return held == 0 && (group.empty() || m_heldByGroup.count(group) == 0);
}

// The first waiter whose caller may take another connection is served next.
bool PgPool::isNext(const Waiter* w) const
{
    // Nobody is next while no connection is idle and no new one may be opened.
    if (m_idle.empty() && m_created >= m_size)
        return false;
    // Waiters are scanned in arrival order, and only the first one allowed now is served, so w
    // waits if an earlier waiter may go.
    for (const Waiter* other : m_waiters)
        if (mayTake(*other->key, *other->group))
            return other == w;
    return false;
}

void PgPool::leave(const std::string& key, const std::string& group)
{
    --m_leased;
    if (key.empty())
        return;
    const auto drop = [](std::unordered_map<std::string, int>& counts, const std::string& k) {
        const auto it = counts.find(k);
        // Zero counts are erased, so the maps hold only keys and groups that have leases, which
        // mayTake's count(group) relies on.
        if (it != counts.end() && --it->second <= 0)
            counts.erase(it);
    };
    drop(m_held, key);
    if (!group.empty())
        drop(m_heldByGroup, group);
}

PgPool::Lease PgPool::acquire(const std::string& key, const std::string& group)
{
    std::unique_lock lock(m_mutex);
    Waiter self{&key, &group};
    m_waiters.push_back(&self);
    // The waiter holds pointers to key and group, which stay valid because self lives on this
    // stack until it is erased below.
    m_available.wait(lock, [&] { return isNext(&self); });
    m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &self));
    ++m_leased;
    if (!key.empty()) {
        ++m_held[key];
        if (!group.empty())
            ++m_heldByGroup[group];
    }
    // Another waiter (of another caller) may be served by what is left.
    m_available.notify_all();
    if (!m_idle.empty()) {
        auto c = std::move(m_idle.back());
        m_idle.pop_back();
        lock.unlock();
        if (!c->healthy()) {
            try {
                c->reconnect();
            } catch (...) {
                // release puts the connection back among the idle ones and undoes this lease's
                // counts.
                release(std::move(c), key, group);
                throw;
            }
        }
        return Lease(this, std::move(c), key, group);
    }
    // The connection is counted before connecting, so acquirers running meanwhile cannot open more
    // than m_size.
    ++m_created;
    // The generation is read under the lock. If reset runs while connecting, release discards this
    // connection on its return.
    const unsigned generation = m_generation;
    lock.unlock();
    try {
        auto c = std::make_unique<PgConnection>(m_conninfo);
        c->poolGeneration = generation;
        return Lease(this, std::move(c), key, group);
    } catch (...) {
        std::lock_guard relock(m_mutex);
        --m_created;
        leave(key, group);
        m_available.notify_all();
        throw;
    }
}

void PgPool::release(std::unique_ptr<PgConnection> c, const std::string& key, const std::string& group)
{
    std::unique_lock lock(m_mutex);
    leave(key, group);
    m_available.notify_all();
    // A connection that carried 9 MB is always closed. One that carried 2 MB is closed when 4
    // outgrown connections are already idle.
    const bool tooLarge =
        c->largestExchange() >= kLargestKept ||
        (c->outgrown() && std::count_if(m_idle.begin(), m_idle.end(), [](const auto& idle) {
                              return idle->outgrown();
                          }) >= kOutgrownKept);
    if (c->poolGeneration != m_generation || tooLarge) {
        --m_created;
        lock.unlock();
        c.reset();  // its server is gone, or its buffers are large: closing it needs no lock
        return;
    }
    m_idle.push_back(std::move(c));
}

void PgPool::reset()
{
    std::vector<std::unique_ptr<PgConnection>> old;
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        // Only idle connections are uncounted now; leased ones are uncounted when release finds
        // their older generation.
        m_created -= static_cast<int>(m_idle.size());
        old.swap(m_idle);
        m_available.notify_all();
    }
}

const std::string& PgConnection::prepared(const std::string& sql, size_t paramCount)
{
    if (!m_conn)
        connect();
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        // Requests vary without end in principle (filters, selections): keep the cache bounded.
        if (m_prepared.size() >= 500) {
            // This removes every statement on the server, so none of the cached names stay valid.
            exec("deallocate all");
            m_prepared.clear();
        }
        const std::string name = "s" + std::to_string(++m_statementCounter);
        // check throws if preparing fails, so nothing is cached under the new name.
        check(PQprepare(m_conn, name.c_str(), sql.c_str(), static_cast<int>(paramCount), nullptr));
        it = m_prepared.emplace(sql, name).first;
    }
    return it->second;
}

PgResult PgConnection::execPrepared(const std::string& sql, const PgParams& params)
{
    const std::string& name = prepared(sql, params.size());
    const std::vector<const char*> given = values(params);
    return check(PQexecPrepared(m_conn, name.c_str(), static_cast<int>(given.size()), given.data(), nullptr,
                                nullptr, 0));
}

PgResult PgConnection::execPrepared(const std::string& sql, const PgParams& params,
                                    const std::function<bool()>& abandoned)
{
    const std::string& name = prepared(sql, params.size());
    const std::vector<const char*> given = values(params);
    // When sending fails, check(nullptr) sees a fatal status and reports the connection's message
    // with SQLSTATE 08006.
    if (!PQsendQueryPrepared(m_conn, name.c_str(), static_cast<int>(given.size()), given.data(), nullptr,
                             nullptr, 0))
        return check(nullptr);
    bool cancelled = false;
    while (PQisBusy(m_conn)) {
        pollfd fd{PQsocket(m_conn), POLLIN, 0};
        const int ready = ::poll(&fd, 1, 100);
        // When reading fails, the loop stops, and PQgetResult then yields the error.
        if (ready > 0 && !PQconsumeInput(m_conn))
            break;
        // abandoned is asked only after a quiet 100 ms, and the cancel is sent at most once. The
        // loop then waits for the server's answer to the cancelled statement.
        if (ready == 0 && !cancelled && abandoned()) {
            cancelled = true;
            if (PGcancel* c = PQgetCancel(m_conn)) {
                char err[256];
                PQcancel(c, err, sizeof err);
                PQfreeCancel(c);
            }
        }
    }
    // One statement: its result, then the end of the results.
    PGresult* result = PQgetResult(m_conn);
    while (PGresult* extra = PQgetResult(m_conn))
        PQclear(extra);
    return check(result);
}
