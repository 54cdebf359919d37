#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The parsed form of a /rest/v1 request's query string, before anything is checked against the catalog.
// Parse errors are ApiError 400 with code PGRST100.
namespace rest {

// A column reference with an optional JSON path: metadata->kind->>name
struct ColumnRef {
    std::string column;
    struct Step {
        bool asText = false;  // ->> rather than ->
        std::string key;      // a digit string indexes an array
    };
    std::vector<Step> path;
};

struct SelectItem {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    std::string alias;        // empty: the column's (or relation's) own name
    ColumnRef column;         // Column
    std::string cast;         // Column: ::type
    std::string relation;     // Embed: table, foreign key column or constraint name
    std::string hint;         // Embed: !hint (a foreign key name or column)
    bool inner = false;       // Embed: !inner
    std::vector<SelectItem> children;
};

struct Filter {
    ColumnRef column;
    bool negate = false;
    std::string op;                   // eq, neq, gt, gte, lt, lte, like, ilike, match, imatch, in, is, cs, cd, ov,
                                      // isdistinct
    std::string value;                // the operand as sent (after the operator)
    std::vector<std::string> values;  // in.(…): the list's items, unquoted
};

// A filter tree: and/or of filters, as in or=(a.eq.1,and(b.gt.2,c.is.null)).
struct Condition {
    enum class Kind { Leaf, And, Or };
    Kind kind = Kind::Leaf;
    bool negate = false;
    Filter filter;                 // Leaf
    std::vector<Condition> items;  // And / Or
};

struct OrderTerm {
    ColumnRef column;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

// Filters and modifiers of one level of the select tree: "" is the root, "lesson" or "lesson.subject" an
// embedded relation (by its alias or name).
struct Level {
    std::vector<Condition> conditions;  // all must hold
    std::vector<OrderTerm> order;
    std::optional<long long> limit;
    std::optional<long long> offset;
};

struct Query {
    std::vector<SelectItem> select;  // empty: every column
    bool hasSelect = false;
    std::map<std::string, Level> levels;
    std::optional<std::vector<std::string>> onConflict;
    std::optional<std::vector<std::string>> columns;
    std::map<std::string, std::string> rpcArgs;  // query parameters that are not filters (GET rpc)
};

std::vector<SelectItem> parseSelect(const std::string& text);
Filter parseFilter(const std::string& column, const std::string& value);
Condition parseLogic(const std::string& op, const std::string& value, bool negate);
std::vector<OrderTerm> parseOrder(const std::string& text);
ColumnRef parseColumnRef(const std::string& text);
std::vector<std::string> parseColumnList(const std::string& text);

// The whole query string (decoded name/value pairs in request order). For an rpc GET the plain parameters
// are arguments, not filters.
Query parseQuery(const std::vector<std::pair<std::string, std::string>>& params, bool rpc = false);

}  // namespace rest
