#pragma once

#include "catalog.h"
#include "pg.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

using Json = nlohmann::ordered_json;

// What every request handler shares: the catalog, the two connection pools and the signing secret.
struct Backend {
    std::filesystem::path dataDir;
    std::string jwtSecret;
    std::string anonKey;
    Catalog catalog;
    std::unique_ptr<PgPool> requests;  // as `authenticator`, switching to the token's role per transaction
    std::unique_ptr<PgPool> admin;     // as the superuser, for the server's own work (accounts, files)
    bool testMint = false;
};
