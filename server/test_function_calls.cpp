#include "test_function_calls.h"

#include "api_error.h"
#include "pg.h"

#include <regex>

namespace testendpoints {

Json functionCalls(Backend& b, const std::string& schoolId)
{
    static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    if (!std::regex_match(schoolId, uuid))
        throw ApiError(400, "PGRST100", "school_id must be a uuid");
    auto lease = b.admin->acquire();
    const PgResult r = lease->exec(
        "select function_name, coalesce(user_id::text, ''), body::text, "
        "to_char(created_at at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"') "
        "from tavro_backend.function_calls where body->>'school_id' = $1 order by id",
        {schoolId});
    Json calls = Json::array();
    for (int i = 0; i < r.rows(); ++i) {
        Json call = Json::object();
        call["function_name"] = r.text(i, 0);
        call["user_id"] = r.text(i, 1);
        call["body"] = Json::parse(r.text(i, 2));
        call["created_at"] = r.text(i, 3);
        calls.push_back(std::move(call));
    }
    return calls;
}

}  // namespace testendpoints
