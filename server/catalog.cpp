#include "catalog.h"

#include "pg.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// One round trip: the whole description as a JSON document.
const char* const kCatalogSql = R"sql(
select json_build_object(
  'tables', coalesce((
    select json_agg(json_build_object(
      'name', c.relname,
      'columns', (
        select coalesce(json_agg(json_build_object(
          'name', a.attname,
          'type', format_type(a.atttypid, a.atttypmod),
          'nullable', not a.attnotnull,
          'generated', a.attgenerated <> '',
          'default', case when a.attgenerated = '' then pg_get_expr(d.adbin, d.adrelid) end)
          order by a.attnum), '[]')
        from pg_attribute a
        left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum
        where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped),
      'keys', (
        select coalesce(json_agg(json_build_object(
          'primary', k.contype = 'p',
          'columns', (select json_agg(a.attname order by x.ord)
                      from unnest(k.conkey) with ordinality as x(num, ord)
                      join pg_attribute a on a.attrelid = c.oid and a.attnum = x.num))), '[]')
        from pg_constraint k where k.conrelid = c.oid and k.contype in ('p', 'u'))))
    from pg_class c join pg_namespace n on n.oid = c.relnamespace
    where n.nspname = 'public' and c.relkind in ('r', 'p', 'v', 'm')), '[]'),
  'foreign_keys', coalesce((
    select json_agg(json_build_object(
      'name', k.conname,
      'table', c.relname,
      'columns', (select json_agg(a.attname order by x.ord)
                  from unnest(k.conkey) with ordinality as x(num, ord)
                  join pg_attribute a on a.attrelid = k.conrelid and a.attnum = x.num),
      'ref_table', rc.relname,
      'ref_columns', (select json_agg(a.attname order by x.ord)
                      from unnest(k.confkey) with ordinality as x(num, ord)
                      join pg_attribute a on a.attrelid = k.confrelid and a.attnum = x.num))
      order by c.relname, k.conname)
    from pg_constraint k
    join pg_class c on c.oid = k.conrelid join pg_namespace n on n.oid = c.relnamespace
    join pg_class rc on rc.oid = k.confrelid join pg_namespace rn on rn.oid = rc.relnamespace
    where k.contype = 'f' and n.nspname = 'public' and rn.nspname = 'public'), '[]'),
  'functions', coalesce((
    select json_agg(json_build_object(
      'name', p.proname,
      'returns', format_type(p.prorettype, null),
      'set', p.proretset,
      'rows', t.typtype = 'c' or p.prorettype = 'record'::regtype,
      'void', p.prorettype = 'void'::regtype,
      'volatile', p.provolatile = 'v',
      'locks', p.oid = any (array(
        with recursive lockers(oid, name) as (
          select q.oid, q.proname from pg_proc q join pg_namespace qn on qn.oid = q.pronamespace
          where qn.nspname = 'public' and q.proname = 'tavro_lock_school'
          union
          select q.oid, q.proname from pg_proc q join pg_namespace qn on qn.oid = q.pronamespace, lockers l
          where qn.nspname = 'public' and q.prosrc ~ ('\m' || l.name || '\s*\('))
        select oid from lockers)),
      'ndefaults', p.pronargdefaults,
      'args', (
        select coalesce(json_agg(json_build_object('name', coalesce(x.name, ''), 'type', format_type(x.type, null))
                                 order by x.ord), '[]')
        from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]),
                    coalesce(p.proargmodes, array_fill('i'::"char", array[p.pronargs])),
                    coalesce(p.proargnames, array_fill(''::text, array[p.pronargs])))
             with ordinality as x(type, mode, name, ord)
        where x.mode in ('i', 'b', 'v'))))
    from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_type t on t.oid = p.prorettype
    where n.nspname = 'public' and p.prokind = 'f'), '[]'))::text
)sql";

std::vector<std::string> strings(const nlohmann::json& v)
{
    std::vector<std::string> out;
    if (v.is_array())
        for (const auto& s : v)
            out.push_back(s.get<std::string>());
    return out;
}

}  // namespace

const CatalogColumn* CatalogTable::column(const std::string& n) const
{
    for (const auto& c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

bool CatalogTable::isUnique(const std::vector<std::string>& cols) const
{
    auto sorted = cols;
    std::sort(sorted.begin(), sorted.end());
    for (auto key : uniqueKeys) {
        std::sort(key.begin(), key.end());
        if (key == sorted)
            return true;
    }
    return false;
}

Catalog Catalog::load(PgConnection& c)
{
    const PgResult r = c.exec(kCatalogSql);
    const auto doc = nlohmann::json::parse(r.value(0, 0));
    Catalog cat;
    for (const auto& t : doc["tables"]) {
        CatalogTable table;
        table.name = t["name"];
        for (const auto& col : t["columns"]) {
            CatalogColumn column;
            column.name = col["name"];
            column.type = col["type"];
            column.nullable = col["nullable"];
            column.generated = col["generated"];
            if (col["default"].is_string())
                column.defaultExpr = col["default"].get<std::string>();
            table.columns.push_back(std::move(column));
        }
        for (const auto& k : t["keys"]) {
            auto cols = strings(k["columns"]);
            if (k["primary"].get<bool>())
                table.primaryKey = cols;
            table.uniqueKeys.push_back(std::move(cols));
        }
        cat.m_tables.emplace(table.name, std::move(table));
    }
    for (const auto& f : doc["foreign_keys"]) {
        cat.m_foreignKeys.push_back({f["name"], f["table"], strings(f["columns"]), f["ref_table"],
                                    strings(f["ref_columns"])});
    }
    for (const auto& f : doc["functions"]) {
        CatalogFunction fn;
        fn.name = f["name"];
        fn.returnType = f["returns"];
        fn.returnsSet = f["set"];
        fn.returnsRows = f["rows"];
        fn.returnsVoid = f["void"];
        fn.isVolatile = f["volatile"];
        fn.takesSchoolLock = f["locks"];
        for (const auto& a : f["args"])
            fn.args.push_back({a["name"], a["type"], false});
        const int defaults = f["ndefaults"];
        for (int i = 0; i < defaults && i < static_cast<int>(fn.args.size()); ++i)
            fn.args[fn.args.size() - 1 - static_cast<size_t>(i)].hasDefault = true;
        cat.m_functions.emplace(fn.name, std::move(fn));
    }
    return cat;
}

const CatalogTable* Catalog::table(const std::string& name) const
{
    const auto it = m_tables.find(name);
    return it == m_tables.end() ? nullptr : &it->second;
}

std::vector<const CatalogFunction*> Catalog::functions(const std::string& name) const
{
    std::vector<const CatalogFunction*> out;
    const auto [begin, end] = m_functions.equal_range(name);
    for (auto it = begin; it != end; ++it)
        out.push_back(&it->second);
    return out;
}
