#include "pg.h"

#include <cstdlib>

long PgResult::affected() const
{
    const char* n = _r ? PQcmdTuples(_r.get()) : "";
    return *n ? std::atol(n) : 0;
}

PgConnection::PgConnection(std::string conninfo) : _conninfo(std::move(conninfo))
{
    connect();
}

PgConnection::~PgConnection()
{
    if (_conn)
        PQfinish(_conn);
}

void PgConnection::connect()
{
    _prepared.clear();
    if (_conn)
        PQfinish(_conn);
    _conn = PQconnectdb(_conninfo.c_str());
    if (PQstatus(_conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(_conn);
        PQfinish(_conn);
        _conn = nullptr;
        throw PgError("08006", "could not connect to the database: " + message);
    }
}

bool PgConnection::healthy() const
{
    return _conn && PQstatus(_conn) == CONNECTION_OK && PQtransactionStatus(_conn) == PQTRANS_IDLE;
}

void PgConnection::reconnect()
{
    connect();
}

PgResult PgConnection::check(PGresult* r)
{
    const auto status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
        return PgResult(r);
    const auto field = [&](int code) {
        const char* v = PQresultErrorField(r, code);
        return std::string(v ? v : "");
    };
    std::string state = field(PG_DIAG_SQLSTATE);
    std::string message = field(PG_DIAG_MESSAGE_PRIMARY);
    if (message.empty())
        message = r ? PQresultErrorMessage(r) : PQerrorMessage(_conn);
    if (state.empty())
        state = "08006";
    PgError error(state, message, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
    PQclear(r);
    throw error;
}

PgResult PgConnection::exec(const std::string& sql)
{
    if (!_conn)
        connect();
    return check(PQexec(_conn, sql.c_str()));
}

PgResult PgConnection::exec(const std::string& sql, const PgParams& params)
{
    if (!_conn)
        connect();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    return check(PQexecParams(_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0));
}

PgPool::PgPool(std::string conninfo, int size) : _conninfo(std::move(conninfo)), _size(size) {}

PgPool::Lease::~Lease()
{
    if (_c)
        _pool->release(std::move(_c));
}

PgPool::Lease PgPool::acquire()
{
    std::unique_lock lock(_mutex);
    _available.wait(lock, [&] { return !_idle.empty() || _created < _size; });
    if (!_idle.empty()) {
        auto c = std::move(_idle.back());
        _idle.pop_back();
        lock.unlock();
        if (!c->healthy()) {
            try {
                c->reconnect();
            } catch (...) {
                release(std::move(c));
                throw;
            }
        }
        return Lease(this, std::move(c));
    }
    ++_created;
    const unsigned generation = _generation;
    lock.unlock();
    try {
        auto c = std::make_unique<PgConnection>(_conninfo);
        c->poolGeneration = generation;
        return Lease(this, std::move(c));
    } catch (...) {
        std::lock_guard relock(_mutex);
        --_created;
        _available.notify_one();
        throw;
    }
}

void PgPool::release(std::unique_ptr<PgConnection> c)
{
    std::unique_lock lock(_mutex);
    if (c->poolGeneration != _generation) {
        --_created;
        _available.notify_one();
        lock.unlock();
        c.reset();  // its server is gone: closing it needs no lock
        return;
    }
    _idle.push_back(std::move(c));
    _available.notify_one();
}

void PgPool::reset()
{
    std::vector<std::unique_ptr<PgConnection>> old;
    {
        std::lock_guard lock(_mutex);
        ++_generation;
        _created -= static_cast<int>(_idle.size());
        old.swap(_idle);
        _available.notify_all();
    }
}

PgResult PgConnection::execPrepared(const std::string& sql, const PgParams& params)
{
    if (!_conn)
        connect();
    auto it = _prepared.find(sql);
    if (it == _prepared.end()) {
        // Requests vary without end in principle (filters, selections): keep the cache bounded.
        if (_prepared.size() >= 500) {
            exec("deallocate all");
            _prepared.clear();
        }
        const std::string name = "s" + std::to_string(++_statementCounter);
        check(PQprepare(_conn, name.c_str(), sql.c_str(), static_cast<int>(params.size()), nullptr));
        it = _prepared.emplace(sql, name).first;
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    return check(PQexecPrepared(_conn, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                nullptr, 0));
}
