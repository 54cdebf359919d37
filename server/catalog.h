#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class PgConnection;

// What the REST layer knows of the exposed schema (`public`), read once at start. Every identifier in a
// request is looked up here; nothing from a request reaches SQL without it.
struct CatalogColumn {
    std::string name;
    std::string type;         // format_type(): "uuid", "integer", "text[]", "json", …
    bool nullable = true;
    bool generated = false;   // never written
    std::optional<std::string> defaultExpr;
};

struct CatalogTable {
    std::string name;
    std::vector<CatalogColumn> columns;
    std::vector<std::string> primaryKey;
    std::vector<std::vector<std::string>> uniqueKeys;  // primary key included

    const CatalogColumn* column(const std::string& name) const;
    bool isUnique(const std::vector<std::string>& cols) const;
};

struct CatalogForeignKey {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    std::string refTable;
    std::vector<std::string> refColumns;
};

struct CatalogArgument {
    std::string name;
    std::string type;
    bool hasDefault = false;
};

struct CatalogFunction {
    std::string name;
    std::vector<CatalogArgument> args;  // input arguments, in order
    std::string returnType;
    bool returnsSet = false;
    bool returnsRows = false;  // a table row type, `record` or `returns table (…)`
    bool returnsVoid = false;
    bool isVolatile = true;
    bool takesSchoolLock = false;  // calls tavro_lock_school, itself or through another function
};

class Catalog {
public:
    static Catalog load(PgConnection& c);

    const CatalogTable* table(const std::string& name) const;
    std::vector<const CatalogFunction*> functions(const std::string& name) const;
    const std::vector<CatalogForeignKey>& foreignKeys() const { return m_foreignKeys; }

private:
    std::map<std::string, CatalogTable> m_tables;
    std::vector<CatalogForeignKey> m_foreignKeys;
    std::multimap<std::string, CatalogFunction> m_functions;
};
