#include "rest_handler.h"

#include "api_error.h"
#include "json_limits.h"
#include "rest_plan.h"
#include "rest_query.h"
#include "sql_errors.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

namespace rest {

namespace {

struct Prefer {
    bool representation = false;
    bool countExact = false;
    bool missingDefault = false;
    WriteOptions::Conflict conflict = WriteOptions::Conflict::None;
    std::vector<std::string> applied;
};

Prefer parsePrefer(const std::string& header)
{
    Prefer p;
    size_t start = 0;
    while (start <= header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string::npos)
            end = header.size();
        std::string token = header.substr(start, end - start);
        token.erase(0, token.find_first_not_of(" \t"));
        token.erase(token.find_last_not_of(" \t") + 1);
        if (token == "return=representation") {
            p.representation = true;
            p.applied.push_back(token);
        } else if (token == "return=minimal") {
            p.representation = false;
            p.applied.push_back(token);
        } else if (token == "count=exact") {
            p.countExact = true;
            p.applied.push_back(token);
        } else if (token == "missing=default") {
            p.missingDefault = true;
            p.applied.push_back(token);
        } else if (token == "resolution=merge-duplicates") {
            p.conflict = WriteOptions::Conflict::Merge;
            p.applied.push_back(token);
        } else if (token == "resolution=ignore-duplicates") {
            p.conflict = WriteOptions::Conflict::Ignore;
            p.applied.push_back(token);
        }
        start = end + 1;
    }
    return p;
}

bool wantsObject(const std::string& accept)
{
    return accept.find("application/vnd.pgrst.object") != std::string::npos;
}

struct Outcome {
    std::optional<std::string> body;
    long long count = 0;
    std::optional<long long> total;
};

ApiError answerTooLarge(const Backend::RequestLimits& limits)
{
    return ApiError(413, "PGRST128", "The answer is larger than the server sends",
                    "The answer would exceed " + std::to_string(limits.maxAnswerBytes >> 20) + " MB.",
                    "Read fewer rows at a time (limit and offset), or fewer embedded ones.");
}

// The text of a string member of a JSON object's top level, read without building the document (a save's
// arguments run to megabytes); none when the text is no object or the member no string.
std::optional<std::string> topLevelString(const std::string& text, const std::string& key)
{
    struct Finder : nlohmann::json_sax<Json> {
        const std::string& wanted;
        std::optional<std::string> found;
        int depth = 0;
        bool atKey = false;
        explicit Finder(const std::string& k) : wanted(k) {}
        bool value()
        {
            atKey = false;
            return true;
        }
        bool null() override { return value(); }
        bool boolean(bool) override { return value(); }
        bool number_integer(number_integer_t) override { return value(); }
        bool number_unsigned(number_unsigned_t) override { return value(); }
        bool number_float(number_float_t, const string_t&) override { return value(); }
        bool string(string_t& v) override
        {
            if (atKey && depth == 1)
                found = v;
            return value();
        }
        bool binary(binary_t&) override { return value(); }
        bool start_object(std::size_t) override
        {
            atKey = false;
            ++depth;
            return true;
        }
        bool key(string_t& k) override
        {
            atKey = depth == 1 && k == wanted;
            return true;
        }
        bool end_object() override
        {
            --depth;
            return true;
        }
        bool start_array(std::size_t) override
        {
            atKey = false;
            ++depth;
            return true;
        }
        bool end_array() override
        {
            --depth;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
        {
            return false;
        }
    } finder(key);
    if (!Json::sax_parse(text, &finder, nlohmann::detail::input_format_t::json, false))
        return std::nullopt;
    return finder.found;
}

// One transaction under the caller's role and claims. `singular` demands exactly one row: otherwise the
// transaction is rolled back (a write included) and the request refused with PGRST116. A request with a
// `schoolLock` key (its caller and school) first waits for the caller's other requests on that school's lock
// to finish, here, without a database connection: waiting on the lock inside the database would hold one.
Outcome run(Backend& backend, const HttpRequest& request, const Json& claims, const Statement& st, bool readOnly,
            bool singular, const std::string& schoolLock = {})
{
    const bool authenticated = claims.value("role", "") != "anon";
    std::optional<KeyedShare::Place> schoolTurn;
    // The database waits for the school's lock (tavro_lock_school) as long as is left of the wait.
    auto lockWait = std::chrono::duration_cast<std::chrono::milliseconds>(Backend::kSchoolLockWait);
    if (!schoolLock.empty()) {
        const auto queued = std::chrono::steady_clock::now();
        schoolTurn = backend.schoolLocks.enter(schoolLock);
        if (!schoolTurn)  // as the database refuses a save that waited too long for the lock
            throw apiErrorFromSql(PgError("55P03", "canceling statement due to lock timeout"), authenticated);
        lockWait -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - queued);
        lockWait = std::max(lockWait, std::chrono::milliseconds(1));
    }
    // A caller's requests share a few connections: those of one account that wait on its school's lock
    // leave the rest of the pool to the other schools.
    const auto subject = claims.find("sub");
    auto lease = subject != claims.end() && subject->is_string()
                     ? backend.connectionFor(*backend.requests, subject->get<std::string>())
                     : backend.requests->acquire("role:" + claims.value("role", "anon"));
    PgConnection& c = *lease;
    const auto& limits = backend.requestLimits;
    try {
        c.exec(readOnly ? "begin read only" : "begin");
        try {
            // The statement's time is bounded here, for this transaction: the request role's own setting
            // would not apply, the role being switched by set_config.
            // The answer's bound, which the statement checks as it builds the answer (rest_plan.cpp).
            c.exec("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                   "set_config('statement_timeout', $3, true), set_config('tavro.max_answer_bytes', $4, true), "
                   "set_config('tavro.school_lock_wait', $5, true)",
                   {claims.value("role", "anon"), claims.dump(), std::to_string(limits.statementTimeoutMs),
                    std::to_string(limits.maxAnswerBytes), std::to_string(lockWait.count()) + "ms"});
            // A client that has gone away has its statement cancelled: nobody reads the answer.
            const PgResult r = request.clientGone ? c.execPrepared(st.sql, st.params, request.clientGone)
                                                  : c.execPrepared(st.sql, st.params);
            Outcome o;
            if (r.rows() > 0 && !r.isNull(0, 0) && r.value(0, 0).size() > limits.maxAnswerBytes) {
                c.exec("rollback");
                throw answerTooLarge(limits);
            }
            if (r.rows() > 0) {
                if (!r.isNull(0, 0))
                    o.body = r.text(0, 0);
                if (!r.isNull(0, 1))
                    o.count = std::stoll(r.text(0, 1));
                if (!r.isNull(0, 2))
                    o.total = std::stoll(r.text(0, 2));
            }
            if (singular && o.count != 1) {
                c.exec("rollback");
                throw ApiError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                               "The result contains " + std::to_string(o.count) + " rows");
            }
            c.exec("commit");
            return o;
        } catch (const PgError&) {
            c.exec("rollback");
            throw;
        }
    } catch (const PgError& e) {
        if (e.sqlstate == "TB413")
            throw answerTooLarge(limits);
        if (e.sqlstate == "57014")
            throw ApiError(504, e.sqlstate, e.what(), nullptr,
                           "The request ran longer than the server allows (" +
                               std::to_string(limits.statementTimeoutMs / 1000) + " s).");
        throw apiErrorFromSql(e, authenticated);
    }
}

// "[{…}]" → "{…}": the answer of a request for one object.
std::string unwrapSingle(const std::string& array)
{
    const size_t open = array.find('[');
    const size_t close = array.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return array;
    std::string inner = array.substr(open + 1, close - open - 1);
    inner.erase(0, inner.find_first_not_of(" \n\t\r"));
    inner.erase(inner.find_last_not_of(" \n\t\r") + 1);
    return inner;
}

// The body checked and described without building it (json_limits.h); the text itself goes to the database.
JsonShape scanBody(const HttpRequest& request)
{
    if (request.body.empty())
        throw ApiError(400, "PGRST102", "Empty or invalid json");
    JsonShape shape = scanJson(request.body);
    if (shape.tooDeep)
        throw ApiError(400, "PGRST102", "Empty or invalid json", nullptr,
                       "Documents may nest at most " + std::to_string(kMaxJsonDepth) + " levels.");
    if (!shape.valid)
        throw ApiError(400, "PGRST102", "Empty or invalid json");
    // A key given twice counts once, its last value being the one read.
    std::vector<std::string> keys;
    for (auto& k : shape.keys)
        if (std::find(keys.begin(), keys.end(), k) == keys.end())
            keys.push_back(std::move(k));
    shape.keys = std::move(keys);
    return shape;
}

// A selection embeds no deeper than the limit (a few levels serve every screen; more multiplies the answer).
int embedDepth(const std::vector<SelectItem>& items)
{
    int deepest = 0;
    for (const auto& item : items)
        if (!item.children.empty() || item.kind == SelectItem::Kind::Embed)
            deepest = std::max(deepest, 1 + embedDepth(item.children));
    return deepest;
}

void requireEmbedDepth(const Backend& backend, const Query& query)
{
    if (embedDepth(query.select) > backend.requestLimits.maxEmbedDepth)
        throw ApiError(400, "PGRST100", "The selection embeds too deeply", nullptr,
                       "Embed at most " + std::to_string(backend.requestLimits.maxEmbedDepth) +
                           " levels of related rows.");
}

void requireColumns(const CatalogTable& table, const std::vector<std::string>& keys)
{
    for (const auto& k : keys)
        if (!table.column(k))
            throw ApiError(400, "PGRST204",
                           "Could not find the '" + k + "' column of '" + table.name + "' in the schema cache");
}

std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The columns an insert writes: the `columns` parameter, else the keys of the (first) object, which every
// other object must share.
std::vector<std::string> insertColumns(const JsonShape& body, const Query& query)
{
    if (query.columns)
        return *query.columns;
    if (body.object)
        return body.keys;
    if (body.rows == 0)
        return {};
    if (!body.rowsAlike && body.keys.empty())
        throw ApiError(400, "PGRST102", "All object keys must match", nullptr,
                       "Send an object or an array of objects.");
    if (!body.rowsAlike)
        throw ApiError(400, "PGRST102", "All object keys must match");
    return body.keys;
}

std::string contentRange(long long offset, long long count, std::optional<long long> total)
{
    const std::string t = total ? std::to_string(*total) : "*";
    if (count <= 0)
        return "*/" + t;
    return std::to_string(offset) + "-" + std::to_string(offset + count - 1) + "/" + t;
}

void answerRows(HttpAnswer& a, const Outcome& o, bool singular)
{
    if (singular) {
        a.body = unwrapSingle(o.body.value_or("[]"));
        a.contentType = "application/vnd.pgrst.object+json; charset=utf-8";
    } else {
        a.body = o.body.value_or("[]");
    }
}

// The answer to an update or a delete: the range of the rows it changed, and them or no content.
void answerChanged(HttpAnswer& a, const Outcome& o, bool returnRows, bool singular)
{
    a.headers.emplace_back("Content-Range", contentRange(0, o.count, std::nullopt));
    if (returnRows) {
        answerRows(a, o, singular);
    } else {
        a.status = 204;
        a.contentType.clear();
    }
}

}  // namespace

HttpAnswer handleTable(Backend& backend, const HttpRequest& request, const std::string& tableName, const Json& claims)
{
    const CatalogTable* table = backend.catalog.table(tableName);
    if (!table)
        throw ApiError(404, "PGRST205", "Could not find the table 'public." + tableName + "' in the schema cache");
    const Query query = parseQuery(request.params);
    requireEmbedDepth(backend, query);
    const Prefer prefer = parsePrefer(request.prefer);
    const bool singular = wantsObject(request.accept);
    HttpAnswer a;
    std::string applied;
    for (const auto& p : prefer.applied)
        applied += (applied.empty() ? "" : ", ") + p;
    if (!applied.empty())
        a.headers.emplace_back("Preference-Applied", applied);

    if (request.method == "GET" || request.method == "HEAD") {
        ReadShape shape;
        shape.withBody = request.method == "GET";
        if (singular)
            shape.maxRows = 2;
        const Statement st = planRead(backend.catalog, tableName, query, prefer.countExact, shape);
        const Outcome o = run(backend, request, claims, st, true, singular);
        long long offset = 0;
        if (auto it = query.levels.find(""); it != query.levels.end() && it->second.offset)
            offset = *it->second.offset;
        a.headers.emplace_back("Content-Range", contentRange(offset, o.count, o.total));
        if (o.total && offset + o.count < *o.total && !singular)
            a.status = 206;
        answerRows(a, o, singular);
        if (request.method == "HEAD")
            a.body.clear();
        return a;
    }

    WriteOptions options;
    options.returnRows = prefer.representation;
    options.missingDefault = prefer.missingDefault;

    if (request.method == "POST") {
        const JsonShape body = scanBody(request);
        if (!body.object && !body.array)
            throw ApiError(400, "PGRST102", "Empty or invalid json");
        const std::vector<std::string> keys = insertColumns(body, query);
        requireColumns(*table, keys);
        options.conflict = prefer.conflict;
        const std::string array = body.array ? request.body : "[" + request.body + "]";
        const Statement st = planInsert(backend.catalog, tableName, query, array, keys, options);
        const Outcome o = run(backend, request, claims, st, false, singular);
        a.status = 201;
        a.headers.emplace_back("Content-Range", "*/*");
        if (options.returnRows)
            answerRows(a, o, singular);
        else
            a.contentType.clear();
        return a;
    }
    if (request.method == "PATCH") {
        const JsonShape body = scanBody(request);
        if (!body.object)
            throw ApiError(400, "PGRST102", "Empty or invalid json", nullptr, "An update takes one object.");
        const std::vector<std::string> keys = query.columns ? *query.columns : body.keys;
        requireColumns(*table, keys);
        const Statement st = planUpdate(backend.catalog, tableName, query, request.body, keys, options);
        answerChanged(a, run(backend, request, claims, st, false, singular), options.returnRows, singular);
        return a;
    }
    if (request.method == "DELETE") {
        const Statement st = planDelete(backend.catalog, tableName, query, options);
        answerChanged(a, run(backend, request, claims, st, false, singular), options.returnRows, singular);
        return a;
    }
    throw ApiError(405, "PGRST117", "Unsupported HTTP method: " + request.method);
}

HttpAnswer handleRpc(Backend& backend, const HttpRequest& request, const std::string& function, const Json& claims)
{
    const bool get = request.method == "GET" || request.method == "HEAD";
    const Query query = parseQuery(request.params, get);
    requireEmbedDepth(backend, query);
    std::vector<std::string> names;
    std::string argsText = "{}";
    if (get) {
        Json args = Json::object();
        for (const auto& [k, v] : query.rpcArgs)
            args[k] = v;
        names = keysOf(args);
        argsText = args.dump();
    } else if (!request.body.empty()) {
        JsonShape args = scanBody(request);
        if (!args.object)
            throw ApiError(400, "PGRST102", "Empty or invalid json", nullptr, "Arguments are sent as one object.");
        names = std::move(args.keys);
        argsText = request.body;
    }
    const RpcPlan plan = planRpc(backend.catalog, function, names, argsText, query);
    if (get && plan.isVolatile)
        throw ApiError(405, "25006", "cannot execute a volatile function in a read-only transaction");
    const bool singular = wantsObject(request.accept);
    std::string schoolLock;
    if (plan.takesSchoolLock && !get) {
        const auto subject = claims.find("sub");
        const std::optional<std::string> school = topLevelString(argsText, "p_school_id");
        if (subject != claims.end() && subject->is_string() && school)
            schoolLock = subject->get<std::string>() + " " + *school;
    }
    const Outcome o = run(backend, request, claims, plan.statement, get, singular && !plan.returnsVoid, schoolLock);
    HttpAnswer a;
    if (plan.returnsVoid) {
        a.status = 204;
        a.contentType.clear();
        return a;
    }
    a.body = singular ? unwrapSingle(o.body.value_or("null")) : o.body.value_or("null");
    return a;
}

}  // namespace rest
