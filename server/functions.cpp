/*
 * Serves the two /functions/v1 calls. handle checks the name, the method and the caller's bearer
 * claims, parses the body as a JSON object, and leases a connection from the caller's share. It
 * then confirms that the caller's auth.users row still exists and runs notify or manageAdmin
 * through inTransaction. Inside, failures are thrown as Refusal, which carries its HTTP status;
 * handle turns each one into an {error} answer. A unique-violation PgError becomes 409, and any
 * other is logged and answered 500. recordCall keeps a copy of each accepted call only when test
 * endpoints are on.
 */
#include "functions.h"

#include "api_error.h"
#include "auth.h"
#include "json_limits.h"
#include "log.h"
#include "pg.h"

#include <httplib.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>

namespace functions {

namespace {

// Thrown by the checks below and caught only in handle, whose answer takes this status and
// message.
class Refusal : public std::runtime_error {
public:
    Refusal(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

// A missing key or a non-string value gives an empty string instead of a JSON type error, so later
// checks (isUuid, role, name) refuse it with their own 400.
std::string text(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An all-blank string ends up empty: find_first_not_of gives npos and erase(0, npos) clears it;
// find_last_not_of then gives npos, and npos + 1 wraps to 0.
std::string trimmed(std::string s)
{
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    return s;
}

// Compiled once; accepts either case of hex. Every id that reaches SQL or pgArray passes through
// here first.
bool isUuid(const std::string& s)
{
    static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    return std::regex_match(s, uuid);
}

// The ids of an array of texts; anything else is refused.
std::vector<std::string> ids(const Json& body, const char* key, bool required)
{
    // Absent or null is an empty list when optional and a 400 when required. Each element must be
    // a UUID string, because pgArray joins elements without quoting.
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        if (required)
            throw Refusal(400, std::string(key) + " is required");
        return {};
    }
    if (!it->is_array())
        throw Refusal(400, std::string(key) + " must be an array of ids");
    std::vector<std::string> out;
    for (const auto& v : *it) {
        if (!v.is_string() || !isUuid(v.get<std::string>()))
            throw Refusal(400, std::string(key) + " must be an array of ids");
        out.push_back(v.get<std::string>());
    }
    return out;
}

// Builds PostgreSQL array text, e.g. {"a1…","b2…"} becomes "{a1…,b2…}" and an empty list becomes
// "{}", for the $2::uuid[] casts.
std::string pgArray(const std::vector<std::string>& uuids)
{
    std::string a = "{";
    for (size_t i = 0; i < uuids.size(); ++i)
        a += (i ? "," : "") + uuids[i];
    return a + "}";
}

// A malformed id is refused with 400 before any query runs. A school that does not exist and one
// owned by someone else both give the same 403.
void requireOwner(PgConnection& c, const std::string& schoolId, const std::string& userId)
{
    if (!isUuid(schoolId))
        throw Refusal(400, "school_id is required");
    if (c.exec("select 1 from public.schools where id = $1 and owner_id = $2", {schoolId, userId}).rows() == 0)
        throw Refusal(403, "ليس لديك صلاحية على هذه المدرسة");
}

// What the functions would have delivered, kept on test runs for the tests to read (/test/v1/function-calls),
// and only the last few of each school: nothing reads them otherwise.
constexpr int kCallsKeptPerSchool = 20;

// Only "password" is masked, and only at the top level of the body. The delete finds the id of the
// 21st newest row of the school (offset 20) and removes it and all older rows. With 25 rows
// numbered 1 to 25, that id is 5, so rows 1 to 5 go. With 20 or fewer rows the subquery is null
// and nothing is deleted.
void recordCall(const Backend& b, PgConnection& c, const std::string& name, const std::string& userId,
                const Json& body)
{
    if (!b.testEndpoints)
        return;
    Json kept = body;
    if (kept.contains("password"))
        kept["password"] = "***";  // never stored in clear
    c.exec("insert into tavro_backend.function_calls (function_name, user_id, body) values ($1, $2, $3::json)",
           {name, userId, kept.dump()});
    c.exec("delete from tavro_backend.function_calls where body->>'school_id' = $1 and id <= "
           "(select id from tavro_backend.function_calls where body->>'school_id' = $1 "
           "order by id desc offset $2 limit 1)",
           {text(body, "school_id"), std::to_string(kCallsKeptPerSchool)});
}

// Counts the matching rows of the school and compares the count with the number of distinct ids
// asked for, so repeated ids pass: ["x","x"] gives a set of 1 and a count of 1. Any id outside the
// school makes the count smaller, which gives 403. Nothing is delivered, and every count in the
// answer is 0.
Json notify(const Backend& b, PgConnection& c, const std::string& userId, const Json& body)
{
    const std::string school = text(body, "school_id");
    requireOwner(c, school, userId);
    const auto teachers = ids(body, "teacher_ids", true);
    const auto students = ids(body, "student_ids", false);
    const PgResult t = c.exec("select count(distinct id) from public.teachers where school_id = $1 and id = any($2::uuid[])",
                              {school, pgArray(teachers)});
    std::set<std::string> distinctTeachers(teachers.begin(), teachers.end());
    if (std::stoul(t.text(0, 0)) != distinctTeachers.size())
        throw Refusal(403, "teacher_ids must name teachers of the school");
    if (!students.empty()) {
        const PgResult s = c.exec("select count(distinct id) from public.student_view_accounts "
                                  "where school_id = $1 and id = any($2::uuid[])",
                                  {school, pgArray(students)});
        std::set<std::string> distinctStudents(students.begin(), students.end());
        if (std::stoul(s.text(0, 0)) != distinctStudents.size())
            throw Refusal(403, "student_ids must name student accounts of the school");
    }
    recordCall(b, c, "notify-substitution-fcm", userId, body);
    return Json{{"sent", 0}, {"sent_teachers", 0}, {"sent_students", 0}};
}

// Characters are counted as UTF-8 code points by skipping continuation bytes (10xxxxxx). The upper
// limit is counted in bytes instead: 37 two-byte Arabic letters make 74 bytes, which is refused.
void checkPassword(const std::string& password)
{
    size_t chars = 0;
    for (unsigned char ch : password)
        if ((ch & 0xC0) != 0x80)
            ++chars;
    if (chars < 6)
        throw Refusal(400, "كلمة المرور يجب أن تكون 6 أحرف على الأقل");
    if (password.size() > 72)
        throw Refusal(400, "كلمة المرور طويلة جداً");
}

// A display name, trimmed: present, and at most 200 characters like the other names (it also travels in
// the account's every token).
void checkFullName(const std::string& fullName)
{
    if (fullName.empty())
        throw Refusal(400, "الاسم الظاهر مطلوب");
    // Counted in code points, like checkPassword's lower bound.
    const auto chars = std::count_if(fullName.begin(), fullName.end(), [](unsigned char ch) { return (ch & 0xC0) != 0x80; });
    if (chars > 200)
        throw Refusal(400, "الاسم الظاهر يجب ألا يزيد على 200 حرف");
}

void checkRole(const std::string& role)
{
    if (role != "manager" && role != "assistant")
        throw Refusal(400, "المسمى الوظيفي غير صالح");
}

// Ownership of the school is checked before the action is even looked at, so every action needs
// it.
Json manageAdmin(Backend& b, PgConnection& c, const std::string& userId, const Json& body)
{
    const std::string action = text(body, "action");
    const std::string school = text(body, "school_id");
    requireOwner(c, school, userId);

    if (action == "create") {
        const std::string fullName = trimmed(text(body, "full_name"));
        std::string username = trimmed(text(body, "username"));
        const std::string password = text(body, "password");
        const std::string role = text(body, "role");
        checkFullName(fullName);
        // Lowercased after the check so that the duplicate lookups and the stored email agree
        // regardless of the case the caller typed.
        static const std::regex loginName("^[A-Za-z0-9_]{1,64}$");
        if (!std::regex_match(username, loginName))
            throw Refusal(400, "اسم الدخول يقبل الحروف الإنجليزية والأرقام و _ فقط");
        std::transform(username.begin(), username.end(), username.begin(), [](unsigned char ch) { return std::tolower(ch); });
        checkPassword(password);
        checkRole(role);
        const std::string email = username + "@" + b.loginDomain;
        // These lookups give the usual 409. A concurrent insert that slips past them fails on a
        // unique violation, which handle also answers with 409.
        if (c.exec("select 1 from auth.users where lower(email) = $1", {email}).rows() > 0 ||
            c.exec("select 1 from public.school_app_admins where username = $1", {username}).rows() > 0)
            throw Refusal(409, "اسم الدخول مستخدم مسبقاً");
        const Json app = {{"provider", "email"}, {"providers", {"email"}}, {"app_only_admin", true}};
        const Json meta = {{"app_only_admin", true}, {"full_name", fullName}, {"role", role}, {"school_id", school}};
        // The password is hashed in SQL with bcrypt at cost 10. The new user's id links the
        // school_app_admins row inserted next.
        const PgResult u = c.exec(
            "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data) "
            "values ($1, extensions.crypt($2, extensions.gen_salt('bf', 10)), now(), $3::jsonb, $4::jsonb) "
            "returning id::text",
            {email, password, app.dump(), meta.dump()});
        const PgResult row = c.exec("insert into public.school_app_admins (school_id, user_id, full_name, username, role) "
                                    "values ($1, $2, $3, $4, $5) returning id::text",
                                    {school, u.text(0, 0), fullName, username, role});
        recordCall(b, c, "manage-school-app-admin", userId, body);
        return Json{{"success", true}, {"id", row.text(0, 0)}};
    }

    // Any action other than create must be update or delete and must name the admin row by UUID.
    const std::string id = text(body, "id");
    if (action != "update" && action != "delete")
        throw Refusal(400, "action must be create, update or delete");
    if (!isUuid(id))
        throw Refusal(400, "id is required");
    // Scoped to the school, so an admin id belonging to another school gives 404. FOR UPDATE holds
    // the row until the transaction ends.
    const PgResult found = c.exec("select user_id::text from public.school_app_admins where id = $1 and school_id = $2 "
                                  "for update",
                                  {id, school});
    if (found.rows() == 0)
        throw Refusal(404, "الحساب غير موجود");
    // user_id may be null. In that case only the school_app_admins row changes, and nothing in
    // auth.users.
    const std::optional<std::string> account =
        found.isNull(0, 0) ? std::nullopt : std::optional<std::string>(found.text(0, 0));

    // The admin row is removed first, then its sign-in account, if any.
    if (action == "delete") {
        c.exec("delete from public.school_app_admins where id = $1", {id});
        if (account)
            c.exec("delete from auth.users where id = $1", {*account});
        recordCall(b, c, "manage-school-app-admin", userId, body);
        return Json{{"success", true}};
    }

    // Each field changes only when its key is present. A key present with null or a non-string
    // value reads as empty, so full_name is refused and role fails checkRole.
    if (body.contains("full_name")) {
        const std::string fullName = trimmed(text(body, "full_name"));
        checkFullName(fullName);
        c.exec("update public.school_app_admins set full_name = $2 where id = $1", {id, fullName});
        if (account)
            c.exec("update auth.users set raw_user_meta_data = raw_user_meta_data || jsonb_build_object('full_name', $2::text), "
                   "updated_at = now() where id = $1",
                   {*account, fullName});
    }
    if (body.contains("role")) {
        const std::string role = text(body, "role");
        checkRole(role);
        c.exec("update public.school_app_admins set role = $2 where id = $1", {id, role});
        if (account)
            c.exec("update auth.users set raw_user_meta_data = raw_user_meta_data || jsonb_build_object('role', $2::text), "
                   "updated_at = now() where id = $1",
                   {*account, role});
    }
    // With no linked account, the password is checked but stored nowhere. Removing the sessions
    // ends every existing sign-in of that account.
    if (body.contains("password")) {
        const std::string password = text(body, "password");
        checkPassword(password);
        if (account) {
            c.exec("update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', 10)), "
                   "updated_at = now() where id = $1",
                   {*account, password});
            c.exec("delete from auth.sessions where user_id = $1", {*account});  // signed out everywhere
        }
    }
    recordCall(b, c, "manage-school-app-admin", userId, body);
    return Json{{"success", true}};
}

void answer(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace

// The order of checks decides the answer: an unknown name gives 404 before the method is checked,
// and the method is checked before the token.
void handle(Backend& b, const httplib::Request& req, httplib::Response& res, const std::string& name)
{
    if (name != "notify-substitution-fcm" && name != "manage-school-app-admin") {
        answer(res, 404, {{"error", "Requested function was not found"}});
        return;
    }
    if (req.method != "POST") {
        answer(res, 405, {{"error", "Method not allowed"}});
        return;
    }
    Json claims;
    try {
        claims = auth::requestClaims(b, req);
    } catch (const ApiError& e) {
        answer(res, 401, {{"error", e.what()}});
        return;
    }
    const std::string userId = claims.value("sub", "");
    if (claims.value("role", "") != "authenticated" || userId.empty()) {
        answer(res, 401, {{"error", "يلزم تسجيل الدخول"}});
        return;
    }
    // jsonTooDeep is checked before parsing. A body that is too deep or does not parse stays null,
    // which the object test then refuses with 400.
    Json body;
    try {
        if (!jsonTooDeep(req.body))
            body = Json::parse(req.body);
    } catch (const Json::exception&) {
    }
    if (!body.is_object()) {
        answer(res, 400, {{"error", "the body must be a JSON object"}});
        return;
    }
    try {
        // The caller's share of the server's own connections: one account's calls never take them all.
        auto lease = b.connectionFor(*b.admin, userId);
        PgConnection& c = *lease;
        // The caller's account must still exist: a deleted admin's token is worth nothing here.
        if (c.exec("select 1 from auth.users where id::text = $1", {userId}).rows() == 0) {
            answer(res, 401, {{"error", "يلزم تسجيل الدخول"}});
            return;
        }
        // Both handlers run on the leased connection inside the transaction, and handle answers
        // 200 only when it returns.
        const Json result = inTransaction(c, [&] {
            return name == "notify-substitution-fcm" ? notify(b, c, userId, body) : manageAdmin(b, c, userId, body);
        });
        answer(res, 200, result);
    } catch (const Refusal& e) {
        answer(res, e.status, {{"error", e.what()}});
    } catch (const PgError& e) {
        // 23505 is PostgreSQL's unique violation; here it comes from a login name taken at the
        // same moment.
        if (e.sqlstate == "23505") {
            answer(res, 409, {{"error", "اسم الدخول مستخدم مسبقاً"}});
            return;
        }
        logLine("function " + name + ": " + e.sqlstate + " " + e.what());
        answer(res, 500, {{"error", "internal error"}});
    }
}

}  // namespace functions
