#pragma once

#include "platform/rest_request.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QString>
#include <QStringList>

#include <coroutine>
#include <initializer_list>

class BackendClient;

enum class SortOrder { Ascending, Descending };
enum class NullsOrder { Default, First, Last };

// A REST request being built: filters (which rows), then transforms (order, paging, one row).
// Nothing is sent until the builder is awaited (`co_await builder`) or exec() is called; each
// awaiting sends one request and yields the answer as Json: an array of rows, one row (single,
// maybeSingle; null when maybeSingle finds none), the function's result (rpc), or null for writes
// that return nothing. A refusal throws BackendError.
//
//   Json rows = co_await client.from("lessons").select("id,display_order")
//                   .eq("school_id", schoolId).order("display_order", SortOrder::Descending,
//                   NullsOrder::Last).limit(1);
class FilterBuilder {
public:
    FilterBuilder(BackendClient* client, rest::RestRequest request)
        : m_client(client), m_request(std::move(request)) {}

    // Filters; every value is encoded so that its characters cannot change the query.
    FilterBuilder& eq(const QString& column, const FilterValue& value);
    FilterBuilder& neq(const QString& column, const FilterValue& value);
    FilterBuilder& gt(const QString& column, const FilterValue& value);
    FilterBuilder& gte(const QString& column, const FilterValue& value);
    FilterBuilder& lt(const QString& column, const FilterValue& value);
    FilterBuilder& lte(const QString& column, const FilterValue& value);
    FilterBuilder& in(const QString& column, const QList<FilterValue>& values);
    FilterBuilder& in(const QString& column, const QStringList& values);
    FilterBuilder& in(const QString& column, const Json& values);  // a JSON array
    // `is` null, true or false.
    FilterBuilder& is(const QString& column, const FilterValue& value);

    // Transforms.
    // On a write: return the written rows, with these columns.
    FilterBuilder& select(const QString& columns = QStringLiteral("*"));
    // Adds one ordering term; successive calls order by the earlier terms first.
    FilterBuilder& order(const QString& column, SortOrder direction = SortOrder::Ascending,
                         NullsOrder nulls = NullsOrder::Default);
    FilterBuilder& limit(long long count);
    FilterBuilder& offset(long long count);
    // Rows from..to inclusive (counted from 0).
    FilterBuilder& range(long long from, long long to);
    // Exactly one row as an object; none or several fail with 406 / PGRST116.
    FilterBuilder& single();
    // At most one row: the row, or null when none; several fail with 406 / PGRST116.
    FilterBuilder& maybeSingle();

    QCoro::Task<Json> exec() const;

    const rest::RestRequest& request() const { return m_request; }

    // Makes the builder itself awaitable; the request is sent when awaited.
    auto operator co_await() const { return Awaiter{exec()}; }

private:
    // Owns the task while it is awaited (a temporary task must outlive its awaiter).
    struct Awaiter {
        explicit Awaiter(QCoro::Task<Json>&& t) : task(std::move(t)), inner(task.operator co_await()) {}
        bool await_ready() { return inner.await_ready(); }
        void await_suspend(std::coroutine_handle<> h) { inner.await_suspend(h); }
        Json await_resume() { return inner.await_resume(); }
        QCoro::Task<Json> task;
        decltype(std::declval<const QCoro::Task<Json>&>().operator co_await()) inner;
    };

    FilterBuilder& _filter(const QString& column, const char* op, const QString& operand);

    BackendClient* m_client;
    rest::RestRequest m_request;
};
