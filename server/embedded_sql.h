#pragma once

#include <string>
#include <vector>

// The SQL files compiled into the binary: "sql/platform.sql" (local stand-in for what a hosted project
// provides) and "db/schema.sql", "db/policies.sql", "db/functions.sql".
struct EmbeddedSql {
    const char* name;
    const char* text;
};

const std::vector<EmbeddedSql>& embeddedSql();
