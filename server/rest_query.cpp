#include "rest_query.h"

#include "api_error.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace rest {

namespace {

[[noreturn]] void parseError(const std::string& what, const std::string& text, const std::string& details)
{
    throw ApiError(400, "PGRST100", "failed to parse " + what + " (" + text + ")", details);
}

// Removes white space outside double quotes: "* , lesson:lessons ( * )" is "*,lesson:lessons(*)".
std::string stripSpaces(const std::string& s)
{
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' && (i == 0 || s[i - 1] != '\\'))
            quoted = !quoted;
        if (!quoted && std::isspace(static_cast<unsigned char>(c)))
            continue;
        out += c;
    }
    return out;
}

// Splits at commas outside parentheses and double quotes.
std::vector<std::string> splitTopLevel(const std::string& s, const std::string& what, const std::string& whole)
{
    std::vector<std::string> parts;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            cur += c;
            if (c == '\\' && i + 1 < s.size())
                cur += s[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth < 0)
            parseError(what, whole, "unexpected \")\"");
        if (c == ',' && depth == 0) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (quoted || depth != 0)
        parseError(what, whole, "unexpected end of input");
    parts.push_back(cur);
    return parts;
}

std::string unquote(const std::string& s)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return s;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

bool isNameChar(char c)
{
    return c != ':' && c != '!' && c != '(' && c != ')' && c != ',' && c != '.' && c != '"' &&
           !std::isspace(static_cast<unsigned char>(c));
}

struct SelectParser {
    const std::string& s;
    const std::string& whole;
    size_t pos = 0;

    [[noreturn]] void fail(const std::string& msg) const
    {
        parseError("select parameter", whole, msg + " at position " + std::to_string(pos + 1));
    }
    bool at(const char* token) const { return s.compare(pos, std::strlen(token), token) == 0; }

    std::string name()
    {
        if (pos < s.size() && s[pos] == '"') {
            const size_t end = s.find('"', pos + 1);
            if (end == std::string::npos)
                fail("unterminated quoted name");
            std::string n = s.substr(pos + 1, end - pos - 1);
            pos = end + 1;
            return n;
        }
        const size_t start = pos;
        while (pos < s.size() && isNameChar(s[pos]) && !at("->"))
            ++pos;
        if (pos == start)
            fail("expected a name");
        return s.substr(start, pos - start);
    }

    std::vector<SelectItem> list()
    {
        std::vector<SelectItem> items;
        while (true) {
            items.push_back(item());
            if (pos < s.size() && s[pos] == ',') {
                ++pos;
                continue;
            }
            return items;
        }
    }

    SelectItem item()
    {
        SelectItem it;
        if (pos < s.size() && s[pos] == '*') {
            ++pos;
            it.kind = SelectItem::Kind::Star;
            return it;
        }
        std::string first = name();
        if (pos < s.size() && s[pos] == ':' && !at("::")) {
            ++pos;
            it.alias = first;
            first = name();
        }
        if (at("->")) {
            it.column.column = first;
            while (at("->")) {
                ColumnRef::Step step;
                pos += 2;
                if (pos < s.size() && s[pos] == '>') {
                    step.asText = true;
                    ++pos;
                }
                step.key = name();
                it.column.path.push_back(step);
            }
        } else {
            it.column.column = first;
        }
        while (pos < s.size() && s[pos] == '!') {
            ++pos;
            const std::string h = name();
            if (h == "inner")
                it.inner = true;
            else if (h != "left")
                it.hint = h;
        }
        if (pos < s.size() && s[pos] == '(') {
            if (!it.column.path.empty())
                fail("unexpected \"(\"");
            ++pos;
            it.kind = SelectItem::Kind::Embed;
            it.relation = first;
            if (pos < s.size() && s[pos] == ')')
                ++pos;  // rel() selects nothing of the relation but still joins it
            else {
                it.children = list();
                if (pos >= s.size() || s[pos] != ')')
                    fail("expected \")\"");
                ++pos;
            }
            return it;
        }
        if (!it.hint.empty() || it.inner)
            fail("expected \"(\"");
        if (at("::")) {
            pos += 2;
            const size_t start = pos;
            while (pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_'))
                ++pos;
            if (pos == start)
                fail("expected a type name");
            it.cast = s.substr(start, pos - start);
        }
        it.kind = SelectItem::Kind::Column;
        return it;
    }
};

const std::set<std::string>& knownOperators()
{
    static const std::set<std::string> ops = {"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "match",
                                              "imatch", "in", "is", "cs", "cd", "ov", "isdistinct"};
    return ops;
}

std::vector<std::string> parseList(const std::string& body, const std::string& whole)
{
    // body is "(a,b,\"c,d\")"; blanks around an element are not part of it ("( a , b )" is a and b, "( )" is
    // the empty list), blanks inside double quotes are.
    std::vector<std::string> values;
    if (body.size() < 2 || body.front() != '(' || body.back() != ')')
        parseError("filter", whole, "expected a list in parentheses");
    const std::string inner = body.substr(1, body.size() - 2);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (std::all_of(inner.begin(), inner.end(), blank))
        return values;
    std::string cur;
    size_t kept = 0;  // length of cur up to its last character that is not a trailing blank
    bool quoted = false, wasQuoted = false;
    const auto finish = [&] {
        values.push_back(wasQuoted ? cur : cur.substr(0, kept));
        cur.clear();
        kept = 0;
        wasQuoted = false;
    };
    for (size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (quoted) {
            if (c == '\\' && i + 1 < inner.size())
                cur += inner[++i];
            else if (c == '"')
                quoted = false;
            else
                cur += c;
            kept = cur.size();
            continue;
        }
        if (c == '"' && cur.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            finish();
        } else if (blank(c) && (cur.empty() || wasQuoted)) {
            // leading blanks, and blanks after a closing quote
        } else {
            cur += c;
            if (!blank(c))
                kept = cur.size();
        }
    }
    if (quoted)
        parseError("filter", whole, "unterminated quoted value");
    finish();
    return values;
}

}  // namespace

ColumnRef parseColumnRef(const std::string& text)
{
    ColumnRef ref;
    size_t pos = text.find("->");
    ref.column = unquote(text.substr(0, pos));
    if (ref.column.empty())
        parseError("column", text, "expected a column name");
    while (pos != std::string::npos) {
        ColumnRef::Step step;
        pos += 2;
        if (pos < text.size() && text[pos] == '>') {
            step.asText = true;
            ++pos;
        }
        const size_t next = text.find("->", pos);
        step.key = unquote(text.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (step.key.empty())
            parseError("column", text, "expected a key after ->");
        ref.path.push_back(step);
        pos = next;
    }
    return ref;
}

std::vector<SelectItem> parseSelect(const std::string& text)
{
    const std::string s = stripSpaces(text);
    if (s.empty())
        return {};
    SelectParser p{s, text};
    auto items = p.list();
    if (p.pos != s.size())
        p.fail("unexpected \"" + s.substr(p.pos, 1) + "\"");
    return items;
}

Filter parseFilter(const std::string& column, const std::string& value)
{
    Filter f;
    f.column = parseColumnRef(column);
    std::string rest = value;
    if (rest.rfind("not.", 0) == 0) {
        f.negate = true;
        rest = rest.substr(4);
    }
    const size_t dot = rest.find('.');
    f.op = rest.substr(0, dot);
    if (dot == std::string::npos || !knownOperators().count(f.op))
        throw ApiError(400, "PGRST100", "failed to parse filter (" + value + ")",
                       "unknown or missing operator in \"" + value + "\"");
    f.value = rest.substr(dot + 1);
    if (f.op == "in") {
        f.values = parseList(f.value, value);
    } else if (f.op == "is") {
        std::string v = f.value;
        std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
        if (v != "null" && v != "not_null" && v != "true" && v != "false" && v != "unknown")
            throw ApiError(400, "PGRST100", "failed to parse filter (" + value + ")",
                           "is. takes null, not_null, true, false or unknown");
        f.value = v;
    } else if (f.op == "ov" && !f.value.empty() && f.value.front() == '(') {
        f.values = parseList(f.value, value);
    }
    return f;
}

Condition parseLogic(const std::string& op, const std::string& value, bool negate)
{
    const std::string whole = op + "=" + value;
    Condition c;
    c.kind = op == "or" ? Condition::Kind::Or : Condition::Kind::And;
    c.negate = negate;
    if (value.size() < 2 || value.front() != '(' || value.back() != ')')
        parseError("logic tree", whole, "expected a list in parentheses");
    for (const std::string& part : splitTopLevel(value.substr(1, value.size() - 2), "logic tree", whole)) {
        std::string item = part;
        bool neg = false;
        if (item.rfind("not.", 0) == 0 && (item.rfind("not.and(", 0) == 0 || item.rfind("not.or(", 0) == 0)) {
            neg = true;
            item = item.substr(4);
        }
        if (item.rfind("and(", 0) == 0 || item.rfind("or(", 0) == 0) {
            const size_t paren = item.find('(');
            c.items.push_back(parseLogic(item.substr(0, paren), item.substr(paren), neg));
            continue;
        }
        const size_t dot = item.find('.');
        if (dot == std::string::npos)
            parseError("logic tree", whole, "expected column.operator.value in \"" + item + "\"");
        Condition leaf;
        leaf.filter = parseFilter(item.substr(0, dot), item.substr(dot + 1));
        if (leaf.filter.op != "in")
            leaf.filter.value = unquote(leaf.filter.value);
        c.items.push_back(std::move(leaf));
    }
    return c;
}

std::vector<OrderTerm> parseOrder(const std::string& text)
{
    std::vector<OrderTerm> terms;
    const std::string s = stripSpaces(text);
    for (const std::string& part : splitTopLevel(s, "order", text)) {
        if (part.empty())
            parseError("order", text, "empty term");
        OrderTerm t;
        // The column may hold a JSON path (->), so modifiers are read from the end.
        std::string rest = part;
        while (true) {
            const size_t dot = rest.rfind('.');
            if (dot == std::string::npos)
                break;
            const std::string mod = rest.substr(dot + 1);
            if (mod == "asc")
                t.descending = false;
            else if (mod == "desc")
                t.descending = true;
            else if (mod == "nullsfirst")
                t.nullsFirst = true;
            else if (mod == "nullslast")
                t.nullsFirst = false;
            else
                parseError("order", text, "unknown modifier \"" + mod + "\"");
            rest = rest.substr(0, dot);
        }
        t.column = parseColumnRef(rest);
        terms.push_back(std::move(t));
    }
    return terms;
}

std::vector<std::string> parseColumnList(const std::string& text)
{
    std::vector<std::string> cols;
    for (const std::string& part : splitTopLevel(stripSpaces(text), "column list", text)) {
        const std::string c = unquote(part);
        if (c.empty())
            parseError("column list", text, "empty column name");
        cols.push_back(c);
    }
    return cols;
}

namespace {

long long parseCount(const std::string& key, const std::string& value)
{
    if (value.empty() || value.size() > 18 ||
        !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw ApiError(400, "PGRST100", "failed to parse " + key + " parameter (" + value + ")",
                       "expected a non-negative integer");
    return std::stoll(value);
}

}  // namespace

Query parseQuery(const std::vector<std::pair<std::string, std::string>>& params, bool rpc)
{
    Query q;
    for (const auto& [key, value] : params) {
        if (key == "select") {
            q.select = parseSelect(value);
            q.hasSelect = true;
            continue;
        }
        if (key == "on_conflict") {
            q.onConflict = parseColumnList(value);
            continue;
        }
        if (key == "columns") {
            q.columns = parseColumnList(value);
            continue;
        }
        // level.modifier or level.column; the root level is "".
        std::string levelName, last = key;
        bool negateLogic = false;
        if (const size_t dot = key.rfind('.'); dot != std::string::npos) {
            levelName = key.substr(0, dot);
            last = key.substr(dot + 1);
            // not.or / lesson.not.or
            if ((last == "or" || last == "and") &&
                (levelName == "not" || (levelName.size() > 4 && levelName.compare(levelName.size() - 4, 4, ".not") == 0))) {
                negateLogic = true;
                levelName = levelName == "not" ? "" : levelName.substr(0, levelName.size() - 4);
            }
        }
        if (rpc && levelName.empty() && last != "order" && last != "limit" && last != "offset" && last != "or" &&
            last != "and") {
            q.rpcArgs[key] = value;
            continue;
        }
        Level& level = q.levels[levelName];
        if (last == "order")
            level.order = parseOrder(value);
        else if (last == "limit")
            level.limit = parseCount(key, value);
        else if (last == "offset")
            level.offset = parseCount(key, value);
        else if (last == "or" || last == "and")
            level.conditions.push_back(parseLogic(last, stripSpaces(value), negateLogic));
        else {
            Condition c;
            c.filter = parseFilter(last, value);
            level.conditions.push_back(std::move(c));
        }
    }
    return q;
}

}  // namespace rest
