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

namespace testendpoints {

Json seedStudentViewAccounts(Backend& b, const Json& rows)
{
    if (!rows.is_array())
        throw ApiError(400, "PGRST102", "a JSON array of accounts is expected");
    auto lease = b.admin->acquire();
    Json stored = Json::array();
    for (const Json& row : rows) {
        const auto text = [&row](const char* key) -> std::optional<std::string> {
            if (!row.is_object() || !row.contains(key) || row.at(key).is_null())
                return std::nullopt;
            return row.at(key).is_string() ? row.at(key).get<std::string>() : row.at(key).dump();
        };
        const PgResult r = lease->exec(
            "insert into public.student_view_accounts (school_id, scope, class_id, is_active) "
            "values ($1::uuid, $2, $3, coalesce($4::boolean, true)) "
            "returning id::text, school_id::text, scope, class_id, is_active::text",
            {text("school_id"), text("scope"), text("class_id"), text("is_active")});
        Json out = Json::object();
        out["id"] = r.text(0, 0);
        out["school_id"] = r.text(0, 1);
        out["scope"] = r.isNull(0, 2) ? Json(nullptr) : Json(r.text(0, 2));
        out["class_id"] = r.isNull(0, 3) ? Json(nullptr) : Json(r.text(0, 3));
        out["is_active"] = r.text(0, 4) == "true";
        stored.push_back(std::move(out));
    }
    return stored;
}

}  // namespace testendpoints
