/*
 * Turns a parsed REST query into one parameterised PostgreSQL statement, checked against the
 * cached catalog, for reads, inserts, updates, deletes and function calls. Each plan function
 * looks up its table or function, then uses a Builder that collects bound parameter values in
 * placeholder order and writes the select list, filters, ordering and paging. Embedded resources
 * are found through catalog foreign keys and become correlated subqueries, and `!inner` embeddings
 * add EXISTS tests. Every statement yields three columns: the answer as JSON array text (or null),
 * a row count, and a total (or null). The Builder notes each query level it reads, so
 * `checkLevelsUsed` is called after all select lists are built to reject filters that name no
 * embedding.
 */
#include "rest_plan.h"

#include "api_error.h"

#include <algorithm>
#include <set>

namespace rest {

// Wraps the name in double quotes and doubles any quote inside it, so `a"b` becomes `"a""b"`.
std::string quoteIdent(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

// Every table is addressed in the `public` schema.
std::string qualified(const std::string& table)
{
    return "public." + quoteIdent(table);
}

// The answer of a statement over many rows: `element` (a JSON value of one row of `from`) for each row, as
// the text of one JSON array, and the number of rows. The array is built only up to the answer's bound,
// the transaction's tavro.max_answer_bytes: a row that takes it past stops the statement (TB413) before
// the rest are read. "select " + rowsAnswer(…).first + ", <total>" + rowsAnswer(…).second.
std::pair<std::string, std::string> rowsAnswer(const std::string& element, const std::string& from)
{
    // `_n` is a running sum of each row's text length plus one for its comma. With rows of 10 and
    // 20 bytes it is 11 and then 31, so a bound of 30 makes the second row call answer_too_large.
    // When the setting is unset, current_setting(…, true) gives null, the comparison is null and
    // the row is kept, so there is no bound. A row whose JSON is SQL null becomes `null`. With no
    // rows, string_agg is null and coalesce turns the answer into `[]`, with a count of 0.
    return {"'[' || coalesce(string_agg(case when _n > (select current_setting('tavro.max_answer_bytes', true)::bigint) "
            "then tavro_backend.answer_too_large() else _j end, ','), '') || ']', count(*)",
            " from (select _j, sum(octet_length(_j) + 1) over (rows unbounded preceding) as _n from (select "
            "coalesce((" + element + ")::text, 'null') as _j from " + from + ") _e) _s"};
}

// Answers 404 PGRST205 for a name that is not in the catalog. The reference it returns points into
// the catalog.
const CatalogTable& requireTable(const Catalog& catalog, const std::string& name)
{
    const CatalogTable* t = catalog.table(name);
    if (!t)
        throw ApiError(404, "PGRST205", "Could not find the table 'public." + name + "' in the schema cache");
    return *t;
}

// A PostgreSQL array literal of text items: {"a","b \"c\""}.
std::string arrayLiteral(const std::vector<std::string>& items)
{
    // Quotes each item and puts a backslash before `"` and `\`. An empty vector gives `{}`.
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

// Only a non-empty run of at most nine digits counts, so it always fits an int. Anything else,
// including "", is used as a text key.
bool isDigits(const std::string& s)
{
    return !s.empty() && s.size() < 10 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// `fk` points into the catalog's list of foreign keys. `child` names the embedded table. `toOne`
// chooses a single row_to_json object over a json_agg array.
struct Relation {
    const CatalogForeignKey* fk;
    bool parentHoldsKey;  // parent.columns → child.refColumns (to one); else child.columns → parent.refColumns
    std::string child;
    bool toOne;
};

// Keeps references to the catalog and the query, so it must not outlive either one. `aliases`
// numbers the embedded tables t1, t2, … across the whole statement so that nested subqueries never
// share an alias.
struct Builder {
    Builder(const Catalog& c, const Query& q) : catalog(c), query(q) {}

    const Catalog& catalog;
    const Query& query;
    PgParams params;
    int aliases = 0;
    std::set<std::string> usedLevels;

    // Placeholders are numbered by their position in `params`, so the first bind gives `$1`.
    // Fragments may therefore be joined in any text order, as long as they come from the same
    // Builder.
    std::string bind(std::string v)
    {
        params.push_back(std::move(v));
        return "$" + std::to_string(params.size());
    }

    struct Expr {
        std::string sql;
        std::string type;  // catalog type, or json / text after a path
    };

    // Answers 400 42703 for an unknown column. Each path step adds `->` (JSON) or `->>` (text)
    // with its key bound as a parameter. A digit key such as "0" is cast to int so that it indexes
    // an array, and any other key is cast to text so that it picks an object field. After a path,
    // `type` is json or text instead of the column's type.
    Expr column(const CatalogTable& table, const std::string& alias, const ColumnRef& ref)
    {
        const CatalogColumn* c = table.column(ref.column);
        if (!c)
            throw ApiError(400, "42703", "column " + table.name + "." + ref.column + " does not exist");
        Expr e{alias + "." + quoteIdent(c->name), c->type};
        for (const auto& step : ref.path) {
            e.sql += step.asText ? "->>" : "->";
            e.sql += isDigits(step.key) ? bind(step.key) + "::int" : bind(step.key) + "::text";
            e.type = step.asText ? "text" : "json";
        }
        return e;
    }

    std::string filter(const CatalogTable& table, const std::string& alias, const Filter& f)
    {
        // The column expression is resolved first, so an unknown column fails before any operator
        // is looked at.
        const Expr e = column(table, alias, f.column);
        std::string sql;
        static const std::map<std::string, std::string> comparisons = {
            {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="},
            {"cs", "@>"}, {"cd", "<@"}};
        if (const auto it = comparisons.find(f.op); it != comparisons.end()) {
            sql = e.sql + " " + it->second + " " + bind(f.value);
        } else if (f.op == "like" || f.op == "ilike") {
            std::string pattern = f.value;
            // `*` is the wildcard in a request and becomes SQL `%`, so `a*` matches like `a%`.
            std::replace(pattern.begin(), pattern.end(), '*', '%');
            sql = e.sql + "::text " + (f.op == "like" ? "like " : "ilike ") + bind(pattern);
        } else if (f.op == "match" || f.op == "imatch") {
            sql = e.sql + "::text " + (f.op == "match" ? "~ " : "~* ") + bind(f.value);
        } else if (f.op == "in") {
            // The array takes the column's own type, so that uuid, integer or text all compare natively.
            sql = e.sql + " = any(" + bind(arrayLiteral(f.values)) + "::" + e.type + "[])";
        } else if (f.op == "ov") {
            // A value that already reads as an array literal (starting with `{`) is passed through
            // as it is when no list items were parsed. Otherwise the items are built into a
            // literal.
            sql = e.sql + " && " + bind(f.values.empty() && !f.value.empty() && f.value.front() == '{'
                                            ? f.value : arrayLiteral(f.values));
        } else if (f.op == "is") {
            static const std::map<std::string, std::string> tests = {
                {"null", "is null"}, {"not_null", "is not null"}, {"true", "is true"},
                {"false", "is false"}, {"unknown", "is unknown"}};
            // Only the five listed values are accepted, and `at` throws for any other.
            sql = e.sql + " " + tests.at(f.value);
        } else if (f.op == "isdistinct") {
            sql = e.sql + " is distinct from " + bind(f.value);
        }
        // Negation wraps the finished test, so `not.eq` becomes `not (x = $1)`.
        return f.negate ? "not (" + sql + ")" : sql;
    }

    // Builds an and/or tree by recursion and puts each child in parentheses so that mixed
    // operators keep their grouping. An empty `and` gives `true` and an empty `or` gives `false`,
    // which are the neutral values of each.
    std::string condition(const CatalogTable& table, const std::string& alias, const Condition& c)
    {
        std::string sql;
        if (c.kind == Condition::Kind::Leaf) {
            sql = filter(table, alias, c.filter);
        } else {
            if (c.items.empty())
                sql = c.kind == Condition::Kind::And ? "true" : "false";
            for (size_t i = 0; i < c.items.size(); ++i) {
                if (i)
                    sql += c.kind == Condition::Kind::And ? " and " : " or ";
                sql += "(" + condition(table, alias, c.items[i]) + ")";
            }
        }
        return c.negate ? "not (" + sql + ")" : sql;
    }

    // Records the path as used whenever a level exists. It returns null when the query has no
    // filters, order or paging at that path.
    const Level* level(const std::string& path)
    {
        const auto it = query.levels.find(path);
        if (it == query.levels.end())
            return nullptr;
        usedLevels.insert(path);
        return &it->second;
    }

    // A null level gives no conditions, which leaves the caller's WHERE list empty.
    std::vector<std::string> conditions(const CatalogTable& table, const std::string& alias, const Level* lv)
    {
        std::vector<std::string> out;
        if (lv)
            for (const auto& c : lv->conditions)
                out.push_back(condition(table, alias, c));
        return out;
    }

    // `nullsFirst` is optional. When it is unset, PostgreSQL's default null placement for the
    // chosen direction applies.
    std::string orderBy(const CatalogTable& table, const std::string& alias, const Level* lv)
    {
        std::string sql;
        if (!lv)
            return sql;
        for (size_t i = 0; i < lv->order.size(); ++i) {
            const auto& t = lv->order[i];
            sql += i ? ", " : " order by ";
            sql += column(table, alias, t.column).sql + (t.descending ? " desc" : " asc");
            if (t.nullsFirst)
                sql += *t.nullsFirst ? " nulls first" : " nulls last";
        }
        return sql;
    }

    // Bound, so that the pages of one read share one prepared statement.
    std::string page(const Level* lv)
    {
        std::string sql;
        // The numbers are bound as text and cast to bigint in SQL.
        if (lv && lv->limit)
            sql += " limit " + bind(std::to_string(*lv->limit)) + "::bigint";
        if (lv && lv->offset)
            sql += " offset " + bind(std::to_string(*lv->offset)) + "::bigint";
        return sql;
    }

    std::string orderAndPage(const CatalogTable& table, const std::string& alias, const Level* lv)
    {
        return orderBy(table, alias, lv) + page(lv);
    }

    // A hint narrows the candidates to one constraint name or one single-column key. Zero matches
    // answer 400 PGRST200. Two or more answer 300 PGRST201, with each candidate's name and
    // cardinality in the details.
    Relation resolve(const CatalogTable& parent, const SelectItem& item)
    {
        std::vector<Relation> found;
        for (const auto& fk : catalog.foreignKeys()) {
            const bool hintOk = item.hint.empty() || item.hint == fk.name ||
                                (fk.columns.size() == 1 && (item.hint == fk.columns[0]));
            if (!hintOk)
                continue;
            // parent holds the key: by target table, by key column (lesson_id(*)) or by constraint name
            if (fk.table == parent.name &&
                (fk.refTable == item.relation || fk.name == item.relation ||
                 (fk.columns.size() == 1 && fk.columns[0] == item.relation)))
                found.push_back({&fk, true, fk.refTable, true});
            else if (fk.refTable == parent.name && (fk.table == item.relation || fk.name == item.relation)) {
                // When the child holds the key, the embedding is to-one only if the child's key
                // columns are unique. A missing child table counts as to-many.
                const CatalogTable* child = catalog.table(fk.table);
                found.push_back({&fk, false, fk.table, child && child->isUnique(fk.columns)});
            }
        }
        if (found.empty())
            throw ApiError(400, "PGRST200",
                           "Could not find a relationship between '" + parent.name + "' and '" + item.relation +
                               "' in the schema cache",
                           "Searched for a foreign key relationship between '" + parent.name + "' and '" +
                               item.relation + "' in the schema 'public', but no matches were found.");
        if (found.size() > 1) {
            Json details = Json::array();
            for (const auto& r : found)
                details.push_back({{"cardinality", r.toOne ? "many-to-one" : "one-to-many"},
                                   {"relationship", r.fk->name}});
            throw ApiError(300, "PGRST201",
                           "Could not embed because more than one relationship was found for '" + parent.name +
                               "' and '" + item.relation + "'",
                           details, "Try changing '" + item.relation + "' to one of the relationships above, "
                                    "as in '" + item.relation + "!<relationship>'.");
        }
        return found.front();
    }

    // Pairs the key columns by index. When the parent holds `lesson_id`, this gives `t1."id" =
    // t0."lesson_id"` (child side first).
    std::string joinCondition(const Relation& r, const std::string& parentAlias, const std::string& childAlias)
    {
        std::string sql;
        for (size_t i = 0; i < r.fk->columns.size(); ++i) {
            if (i)
                sql += " and ";
            if (r.parentHoldsKey)
                sql += childAlias + "." + quoteIdent(r.fk->refColumns[i]) + " = " + parentAlias + "." +
                       quoteIdent(r.fk->columns[i]);
            else
                sql += childAlias + "." + quoteIdent(r.fk->columns[i]) + " = " + parentAlias + "." +
                       quoteIdent(r.fk->refColumns[i]);
        }
        return sql;
    }

    // The select list of one level; `filters` receives the EXISTS tests of its !inner embeddings.
    std::string selectList(const CatalogTable& table, const std::string& alias, const std::vector<SelectItem>& items,
                           const std::string& path, std::vector<std::string>& filters)
    {
        std::vector<std::string> parts;
        // Adds every catalog column of the table. An empty select list means the same as `*`.
        const auto star = [&] {
            for (const auto& c : table.columns)
                parts.push_back(alias + "." + quoteIdent(c.name));
        };
        if (items.empty())
            star();
        for (const auto& item : items) {
            switch (item.kind) {
            case SelectItem::Kind::Star:
                star();
                break;
            case SelectItem::Kind::Column: {
                Expr e = column(table, alias, item.column);
                if (!item.cast.empty())
                    e.sql = "(" + e.sql + ")::" + quoteIdent(item.cast);
                // The output key is the alias, else the last path key, else the column name. So
                // `data->>name` is returned as `name`.
                const std::string key = !item.alias.empty() ? item.alias
                                        : item.column.path.empty() ? item.column.column
                                                                   : item.column.path.back().key;
                parts.push_back(e.sql + " as " + quoteIdent(key));
                break;
            }
            case SelectItem::Kind::Embed: {
                const Relation r = resolve(table, item);
                const CatalogTable& child = requireTable(catalog, r.child);
                const std::string key = item.alias.empty() ? item.relation : item.alias;
                // Filters on an embedding are addressed by its key (alias or relation name).
                std::string childPath = path.empty() ? key : path + "." + key;
                // When an aliased embedding has no level under its alias, filters written under
                // the relation name are used instead.
                if (!query.levels.count(childPath) && !item.alias.empty()) {
                    const std::string byName = path.empty() ? item.relation : path + "." + item.relation;
                    if (query.levels.count(byName))
                        childPath = byName;
                }
                const std::string ca = "t" + std::to_string(++aliases);
                const Level* lv = level(childPath);
                std::vector<std::string> where = {joinCondition(r, alias, ca)};
                std::vector<std::string> childInner;
                // A `!inner` embedding with no columns only filters the parent. Its list is a bare
                // `1`, and no subquery is added to the select list.
                const std::string list = item.children.empty() && item.inner
                                             ? std::string("1")
                                             : selectList(child, ca, item.children, childPath, childInner);
                for (auto& c : conditions(child, ca, lv))
                    where.push_back(std::move(c));
                // The EXISTS tests of nested `!inner` embeddings restrict this child's rows, so
                // they join its WHERE.
                for (auto& c : childInner)
                    where.push_back(std::move(c));
                std::string whereSql;
                for (size_t i = 0; i < where.size(); ++i)
                    whereSql += (i ? " and " : " where ") + where[i];
                if (item.inner)
                    filters.push_back("exists (select 1 from " + qualified(child.name) + " " + ca + whereSql + ")");
                if (item.children.empty())
                    break;
                const std::string from = "select " + list + " from " + qualified(child.name) + " " + ca + whereSql;
                const std::string sub = "_" + ca;
                // A to-one embedding takes at most one row and is null when none matches. A
                // to-many one is an array, `[]` when empty, and only to-many embeddings get
                // ordering and paging.
                if (r.toOne)
                    parts.push_back("(select row_to_json(" + sub + ") from (" + from + " limit 1) " + sub + ") as " +
                                    quoteIdent(key));
                else
                    parts.push_back("coalesce((select json_agg(" + sub + ") from (" + from +
                                    orderAndPage(child, ca, lv) + ") " + sub + "), '[]') as " + quoteIdent(key));
                break;
            }
            }
        }
        std::string out;
        for (size_t i = 0; i < parts.size(); ++i)
            out += (i ? ", " : "") + parts[i];
        return out;
    }

    // The root level (empty name) is always allowed. This check must run after every selectList
    // call, or levels that embeddings will read would be reported as unused.
    void checkLevelsUsed()
    {
        for (const auto& [name, lv] : query.levels) {
            if (!name.empty() && !usedLevels.count(name))
                throw ApiError(400, "PGRST108",
                               "'" + name + "' is not an embedded resource in this request",
                               nullptr, "Verify that '" + name + "' is included in the 'select' query parameter.");
        }
    }

    // Joins the conditions with `and`. An empty list gives no WHERE clause at all.
    std::string where(const std::vector<std::string>& parts)
    {
        std::string sql;
        for (size_t i = 0; i < parts.size(); ++i)
            sql += (i ? " and " : " where ") + parts[i];
        return sql;
    }

    // The answer over the rows of `source` (aliased t0): (json array text, count).
    std::string answer(const CatalogTable& table, const std::string& source, bool withBody)
    {
        // Without a body, only the affected rows are counted.
        if (!withBody)
            return "select null::text, count(*), null::bigint from " + source;
        std::vector<std::string> inner;
        const std::string list = selectList(table, "t0", query.select, "", inner);
        const auto rows = rowsAnswer("row_to_json(_t0)", "(select " + list + " from " + source + " t0" +
                                                             where(inner) + ") _t0");
        return "select " + rows.first + ", null::bigint" + rows.second;
    }
};

// A write accepts filters only on the root table. Levels that only order or page an embedding pass
// this check and are left to checkLevelsUsed.
void refuseEmbeddedFilters(const Query& q)
{
    for (const auto& [name, lv] : q.levels)
        if (!name.empty() && !lv.conditions.empty())
            throw ApiError(400, "PGRST100", "filters on embedded resources are not allowed in a write");
}

}  // namespace

Statement planRead(const Catalog& catalog, const std::string& tableName, const Query& query, bool countExact,
                   const ReadShape& shape)
{
    const CatalogTable& table = requireTable(catalog, tableName);
    Builder b{catalog, query};
    // `root` is null when the request has no root filters, order or paging.
    const Level* root = b.level("");
    std::vector<std::string> filters;
    // The select list is built before the WHERE clause because it is what produces the EXISTS
    // tests of `!inner` embeddings.
    const std::string list = b.selectList(table, "t0", query.select, "", filters);
    std::vector<std::string> conds = b.conditions(table, "t0", root);
    for (auto& f : filters)
        conds.push_back(std::move(f));
    const std::string from = qualified(table.name) + " t0" + b.where(conds);
    // Runs after the select list, because that is where the embedding levels are read.
    b.checkLevelsUsed();
    // Rows are filtered, ordered and paged first; the selection (embeddings included) is computed for the
    // page alone, not for every row an offset skips.
    const std::string order = b.orderBy(table, "t0", root);
    // At most the rows asked for, and at most `maxRows` of them: a request for one object needs no more
    // than two to know it has more than one.
    Level capped;
    // Limit and offset are copied into a separate level so that `maxRows` can lower the limit
    // without changing the query. Limit 50 with maxRows 2 gives 2, no limit gives 2, and limit 1
    // stays 1.
    if (root) {
        capped.limit = root->limit;
        capped.offset = root->offset;
    }
    if (shape.maxRows && (!capped.limit || *capped.limit > *shape.maxRows))
        capped.limit = *shape.maxRows;
    // The paged rows keep the alias t0, so the select list built against t0 still applies to them.
    const std::string page = "(select t0.* from " + from + order + b.page(&capped) + ") t0";
    // The exact total counts every filtered row and ignores limit and offset.
    const std::string total = countExact ? "(select count(*) from " + from + ")" : std::string("null::bigint");
    // Without a body the selection is still written out (its values are bound parameters, and its embedded
    // filters may drop rows), but nothing reads it: the planner leaves it uncomputed.
    if (!shape.withBody)
        return {"select null::text, count(*), " + total + " from (select " + list + " from " + page + ") _t0",
                std::move(b.params)};
    // The order is repeated outside the page so that the aggregated array keeps the requested row
    // order.
    const auto rows = rowsAnswer("row_to_json(_t0)", "(select " + list + " from " + page + order + ") _t0");
    return {"select " + rows.first + ", " + total + rows.second, std::move(b.params)};
}

Statement planInsert(const Catalog& catalog, const std::string& tableName, const Query& query,
                     const std::string& bodyArray, const std::vector<std::string>& keys, const WriteOptions& options)
{
    const CatalogTable& table = requireTable(catalog, tableName);
    refuseEmbeddedFilters(query);
    Builder b{catalog, query};
    // The body is bound first and becomes `$1`.
    const std::string body = b.bind(bodyArray);
    const std::string target = qualified(table.name);

    std::string cols, values;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Each key is a body field name looked up as a column, and its catalog name is what gets
        // quoted.
        const CatalogColumn* c = table.column(keys[i]);
        const std::string q = quoteIdent(c->name);
        cols += (i ? ", " : "") + q;
        // `_e.j -> key` is SQL null only when the field is absent, not when it is JSON null. An
        // absent field takes the column default (or null) cast to the column type, and a JSON null
        // stays null.
        if (options.missingDefault)
            values += std::string(i ? ", " : "") + "case when _e.j -> " + b.bind(c->name) + "::text is null then " +
                      (c->defaultExpr ? "(" + *c->defaultExpr + ")" : std::string("null")) + "::" + c->type +
                      " else _r." + q + " end";
        else
            values += (i ? ", _r." : "_r.") + q;
    }
    std::string source;
    // `with ordinality` and `order by` keep the rows in the order of the body array.
    if (options.missingDefault)
        source = "from json_array_elements(" + body + "::json) with ordinality as _e(j, n), "
                 "lateral json_populate_record(null::" + target + ", _e.j) as _r order by _e.n";
    else
        source = "from json_populate_recordset(null::" + target + ", " + body +
                 "::json) with ordinality as _r order by _r.ordinality";

    std::string conflict;
    if (options.conflict != WriteOptions::Conflict::None) {
        // The conflict target is on_conflict if given, else the primary key. Without either, the
        // upsert is refused.
        const std::vector<std::string> key = query.onConflict ? *query.onConflict : table.primaryKey;
        if (key.empty())
            throw ApiError(400, "PGRST100", "an upsert needs on_conflict or a primary key");
        conflict = " on conflict (";
        for (size_t i = 0; i < key.size(); ++i) {
            const CatalogColumn* c = table.column(key[i]);
            if (!c)
                throw ApiError(400, "42703", "column " + table.name + "." + key[i] + " does not exist");
            conflict += (i ? ", " : "") + quoteIdent(c->name);
        }
        conflict += ")";
        // With no columns sent there is nothing to overwrite, so even a merge does nothing on
        // conflict.
        if (options.conflict == WriteOptions::Conflict::Ignore || keys.empty()) {
            conflict += " do nothing";
        } else {
            conflict += " do update set ";
            for (size_t i = 0; i < keys.size(); ++i)
                conflict += (i ? ", " : "") + quoteIdent(keys[i]) + " = excluded." + quoteIdent(keys[i]);
        }
    }

    std::string insert;
    if (keys.empty())  // rows sent as {}: every column takes its default, one row per element
        insert = "insert into " + target + " as t0 select from json_array_elements(" + body + "::json)";
    else
        insert = "insert into " + target + " as t0 (" + cols + ") select " + values + " " + source;
    // The inserted rows, including any a trigger or default changed, feed the answer through
    // `returning`.
    const std::string sql = "with _w as (" + insert + conflict + " returning t0.*) " +
                            b.answer(table, "_w", options.returnRows);
    b.checkLevelsUsed();
    return {sql, std::move(b.params)};
}

Statement planUpdate(const Catalog& catalog, const std::string& tableName, const Query& query,
                     const std::string& bodyObject, const std::vector<std::string>& keys, const WriteOptions& options)
{
    const CatalogTable& table = requireTable(catalog, tableName);
    refuseEmbeddedFilters(query);
    Builder b{catalog, query};
    const Level* root = b.level("");
    // The body is one JSON object. Only the columns in `keys` are set, and all others keep their
    // values.
    const std::string body = b.bind(bodyObject);
    std::vector<std::string> conds = b.conditions(table, "t0", root);
    // At least one root filter is required, so an unfiltered request can never update every row.
    if (conds.empty())
        throw ApiError(400, "21000", "UPDATE requires a WHERE clause", nullptr,
                       "Add a filter to the request: an update of every row is refused.");
    if (root && (root->limit || root->offset))
        throw ApiError(400, "PGRST100", "limit and offset are not supported in an update");
    const std::string target = qualified(table.name);
    std::string set;
    for (size_t i = 0; i < keys.size(); ++i)
        set += (i ? ", " : "") + quoteIdent(keys[i]) + " = _r." + quoteIdent(keys[i]);
    std::string sql;
    // With no columns to set, nothing is written. `limit 0` gives an empty answer and a count of
    // 0.
    if (keys.empty())
        sql = "with _w as (select t0.* from " + target + " t0" + b.where(conds) + " limit 0) ";
    else
        sql = "with _w as (update " + target + " as t0 set " + set + " from json_populate_record(null::" + target +
              ", " + body + "::json) as _r" + b.where(conds) + " returning t0.*) ";
    sql += b.answer(table, "_w", options.returnRows);
    b.checkLevelsUsed();
    return {sql, std::move(b.params)};
}

Statement planDelete(const Catalog& catalog, const std::string& tableName, const Query& query,
                     const WriteOptions& options)
{
    const CatalogTable& table = requireTable(catalog, tableName);
    refuseEmbeddedFilters(query);
    Builder b{catalog, query};
    // As in an update, root filters are required and limit or offset is refused.
    const Level* root = b.level("");
    std::vector<std::string> conds = b.conditions(table, "t0", root);
    if (conds.empty())
        throw ApiError(400, "21000", "DELETE requires a WHERE clause", nullptr,
                       "Add a filter to the request: a delete of every row is refused.");
    if (root && (root->limit || root->offset))
        throw ApiError(400, "PGRST100", "limit and offset are not supported in a delete");
    std::string sql = "with _w as (delete from " + qualified(table.name) + " as t0" + b.where(conds) +
                      " returning t0.*) " + b.answer(table, "_w", options.returnRows);
    b.checkLevelsUsed();
    return {sql, std::move(b.params)};
}

// Picks the first overload whose required arguments were all given and that has no unknown names.
// For f(a, b default), {a} is chosen and {a, c} is rejected.
RpcPlan planRpc(const Catalog& catalog, const std::string& function, const std::vector<std::string>& argNames,
                const std::string& argsJson, const Query& query)
{
    const CatalogFunction* chosen = nullptr;
    const std::set<std::string> given(argNames.begin(), argNames.end());
    for (const CatalogFunction* fn : catalog.functions(function)) {
        std::set<std::string> names;
        bool ok = true;
        for (const auto& a : fn->args) {
            names.insert(a.name);
            if (!a.hasDefault && !given.count(a.name))
                ok = false;
        }
        for (const auto& g : given)
            if (!names.count(g))
                ok = false;
        if (ok) {
            chosen = fn;
            break;
        }
    }
    if (!chosen) {
        std::string list;
        for (const auto& n : argNames)
            list += (list.empty() ? "" : ", ") + n;
        // Answers 404 PGRST202 and lists the given argument names in the order they were sent.
        throw ApiError(404, "PGRST202",
                       "Could not find the function public." + function + "(" + list + ") in the schema cache",
                       "Searched for the function public." + function + " with parameters " + list +
                           " or with a single unnamed json/jsonb parameter, but no matches were found in the "
                           "schema cache.");
    }
    Builder b{catalog, query};
    std::string call = "public." + quoteIdent(chosen->name) + "(";
    std::string record;
    bool first = true;
    // Only the given arguments are passed, by name, so the function's defaults fill in the rest.
    // `record` declares their types so that json_to_record can decode them.
    for (const auto& a : chosen->args) {
        if (!given.count(a.name))
            continue;
        call += (first ? "" : ", ") + quoteIdent(a.name) + " := _a." + quoteIdent(a.name);
        record += (first ? "" : ", ") + quoteIdent(a.name) + " " + a.type;
        first = false;
    }
    call += ")";
    const std::string args = record.empty() ? std::string()
                                            : "json_to_record(" + b.bind(argsJson) + "::json) as _a(" + record + ")";
    const std::string fromArgs = args.empty() ? std::string() : " from " + args;
    // With no arguments, the call runs directly in FROM. Otherwise it runs lateral to the decoded
    // argument record.
    const std::string lateral = args.empty() ? " from " + call : " from " + args + ", lateral " + call;
    std::string sql;
    // A void function gives its call result as text with no count. Set-returning functions go
    // through rowsAnswer. A single row or scalar gives JSON text with a count of 1.
    if (chosen->returnsVoid)
        sql = "select " + call + "::text, null::bigint, null::bigint" + fromArgs;
    else if (chosen->returnsSet && chosen->returnsRows) {
        const auto rows = rowsAnswer("row_to_json(_r)", "(select _r.*" + lateral + " as _r) _r");
        sql = "select " + rows.first + ", null::bigint" + rows.second;
    } else if (chosen->returnsSet) {
        const auto rows = rowsAnswer("to_json(_r.v)", "(select _r.v" + lateral + " as _r(v)) _r");
        sql = "select " + rows.first + ", null::bigint" + rows.second;
    }
    else if (chosen->returnsRows)
        sql = "select row_to_json(_r)::text, 1::bigint, null::bigint" + lateral + " as _r";
    else
        sql = "select to_json(" + call + ")::text, 1::bigint, null::bigint" + fromArgs;
    b.checkLevelsUsed();
    // Returns the statement together with the chosen function's void, volatility and
    // takesSchoolLock flags.
    return {{sql, std::move(b.params)}, chosen->returnsVoid, chosen->isVolatile, chosen->takesSchoolLock};
}

}  // namespace rest
