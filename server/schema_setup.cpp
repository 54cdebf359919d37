#include "schema_setup.h"

#include "embedded_sql.h"
#include "log.h"
#include "pg.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

int rank(const std::string& name)
{
    static const std::vector<std::string> order = {"sql/platform.sql", "db/schema.sql", "db/policies.sql",
                                                   "db/functions.sql"};
    const auto it = std::find(order.begin(), order.end(), name);
    return it == order.end() ? static_cast<int>(order.size()) : static_cast<int>(it - order.begin());
}

std::string sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace

void applySchema(PgConnection& c)
{
    std::vector<EmbeddedSql> files = embeddedSql();
    std::stable_sort(files.begin(), files.end(), [](const EmbeddedSql& a, const EmbeddedSql& b) {
        const int ra = rank(a.name), rb = rank(b.name);
        return ra != rb ? ra < rb : std::string(a.name) < std::string(b.name);
    });
    std::string all;
    for (const auto& f : files)
        all += std::string(f.name) + "\n" + f.text + "\n";
    const std::string digest = sha256Hex(all);

    c.exec("create schema if not exists tavro_backend");
    c.exec("create table if not exists tavro_backend.state (key text primary key, value text not null)");
    const PgResult r = c.exec("select value from tavro_backend.state where key = 'sql_digest'");
    if (r.rows() == 1 && r.text(0, 0) == digest)
        return;

    inTransaction(c, [&] {
        for (const auto& f : files) {
            logLine(std::string("applying ") + f.name);
            try {
                c.exec(f.text);
            } catch (const PgError& e) {
                throw PgError(e.sqlstate, std::string(f.name) + ": " + e.what(), e.detail, e.hint);
            }
        }
        c.exec("insert into tavro_backend.state (key, value) values ('sql_digest', $1) "
               "on conflict (key) do update set value = excluded.value",
               {digest});
    });
}
