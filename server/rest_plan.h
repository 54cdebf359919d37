#pragma once

#include "catalog.h"
#include "pg.h"
#include "rest_query.h"

#include <optional>
#include <string>
#include <vector>

// Turns a parsed request into one SQL statement against the cached catalog. Every identifier is taken from
// the catalog (never from the request's text) and every value is a bound parameter. Each statement answers
// one row: (body text — a JSON array, or null —, rows affected or returned, total count or null).
namespace rest {

struct Statement {
    std::string sql;
    PgParams params;
};

struct WriteOptions {
    bool returnRows = false;       // Prefer: return=representation
    bool missingDefault = false;   // Prefer: missing=default
    enum class Conflict { None, Merge, Ignore } conflict = Conflict::None;  // Prefer: resolution=…
};

// What a read answers: its rows' JSON (none for HEAD, only their count), of at most `maxRows` rows.
struct ReadShape {
    bool withBody = true;
    std::optional<long long> maxRows;
};

Statement planRead(const Catalog& catalog, const std::string& table, const Query& query, bool countExact,
                   const ReadShape& shape = {});

// `bodyArray` is the request body as a JSON array text; `keys` the columns it names (already known to exist).
Statement planInsert(const Catalog& catalog, const std::string& table, const Query& query,
                     const std::string& bodyArray, const std::vector<std::string>& keys, const WriteOptions& options);
Statement planUpdate(const Catalog& catalog, const std::string& table, const Query& query,
                     const std::string& bodyObject, const std::vector<std::string>& keys, const WriteOptions& options);
Statement planDelete(const Catalog& catalog, const std::string& table, const Query& query, const WriteOptions& options);

struct RpcPlan {
    Statement statement;  // one row: (body text, null, null)
    bool returnsVoid = false;
    bool isVolatile = true;
    bool takesSchoolLock = false;  // the function takes its school's lock (tavro_lock_school)
};

// `args` maps argument names to their JSON text; `argsJson` is the same as one JSON object.
RpcPlan planRpc(const Catalog& catalog, const std::string& function, const std::vector<std::string>& argNames,
                const std::string& argsJson, const Query& query);

std::string quoteIdent(const std::string& name);

}  // namespace rest
