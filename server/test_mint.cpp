#include "test_mint.h"

#include "api_error.h"
#include "auth.h"
#include "jwt.h"

#include <chrono>

Json mintTestUser(Backend& backend, const std::string& body)
{
    Json request;
    try {
        request = Json::parse(body);
    } catch (const Json::exception&) {
        throw ApiError(400, "PGRST102", "Empty or invalid json");
    }
    const std::string email = request.value("email", "");
    if (email.empty())
        throw ApiError(400, "PGRST102", "email is required");
    Json app = request.value("app_metadata", Json::object());
    app["provider"] = "email";
    app["providers"] = Json::array({"email"});
    const Json user = request.value("user_metadata", Json::object());

    auto lease = backend.admin->acquire();
    const PgResult r = lease->exec(
        "insert into auth.users (email, email_confirmed_at, raw_app_meta_data, raw_user_meta_data) "
        "values ($1, now(), $2::jsonb, $3::jsonb) returning id::text",
        {email, app.dump(), user.dump()});
    const std::string id = r.text(0, 0);
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Json account = {{"id", id}, {"email", email}, {"app_metadata", app}, {"user_metadata", user}};
    const std::string token = jwt::sign(auth::accessTokenClaims(backend, account, "", "password", now), backend.jwtSecret);
    return Json{{"user_id", id}, {"access_token", token}};
}
