#include "auth.h"

#include "api_error.h"
#include "json_limits.h"
#include "jwt.h"
#include "log.h"
#include "mailer.h"
#include "caller_turns.h"
#include "pg.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace auth {

namespace {

constexpr int kAccessTokenSeconds = 3600;
constexpr int kCodeSeconds = 3600;         // a mailed code stays valid for an hour
constexpr int kMailIntervalSeconds = 60;   // at most one mail of a kind a minute per account
constexpr int kMaxFailedAttempts = 10;     // then the code is void: six digits must not be guessed
constexpr int kFlowStateSeconds = 600;
// A rotated refresh token used again this soon comes from the same client (two requests that met an expired
// token at once, a retry whose first answer was lost): it is answered within its session, not taken for theft.
constexpr int kRefreshReuseSeconds = 10;
constexpr int kMinPasswordLength = 6;
// How long a session begun by a mailed code may change the password: the application changes it as soon as
// the code is checked.
constexpr int kPasswordChangeSeconds = 600;
// user_metadata travels in every access token, and a token must fit in one request header (8 KB).
constexpr size_t kMaxUserMetadataBytes = 4096;

// An e-mail change needs a code mailed to each address, the new one and the one the account has, both checked
// before the address changes: a session alone (a machine left signed in) must not move the account to an
// address of its holder's choice, from where a recovery would take it.
const std::string kEmailChangeNew = "email_change";
const std::string kEmailChangeCurrent = "email_change_current";
// The answer to the first of the two codes, as the hosted service words it.
const char* const kOtherCodeAwaited =
    "Confirmation link accepted. Please proceed to confirm link sent to the other email";

// Password hashes are what auth calls cost most: they take turns by client address (CallerTurns), four at
// once, so that a flood of sign-ins from some addresses holds neither the database's cores nor the server's
// workers, and another address's sign-in goes next. An address has at most as many checks waiting as it may
// have requests in progress (Backend::kAddressShare); one past that is answered busy at once.
CallerTurns& passwordTurns()
{
    static CallerTurns turns(CallerTurns::Limits{.running = 4,
                                                     .runningPerCaller = 2,
                                                     .waitingPerCaller = Backend::kAddressShare,
                                                     .waitingAll = 80,
                                                     .maxWait = std::chrono::seconds(5)});
    return turns;
}

class Error : public std::runtime_error {
public:
    Error(int status, std::string code, const std::string& msg, int retryAfter = 0)
        : std::runtime_error(msg), status(status), code(std::move(code)), retryAfter(retryAfter)
    {
    }
    int status;
    std::string code;
    int retryAfter;  // seconds, sent as Retry-After when above 0
};

// A call past one of the rate limits, with the seconds until `key` may call again.
Error overRateLimit(const RateLimiter& counts, const std::string& key, int limit)
{
    return Error(429, "over_request_rate_limit", "Request rate limit reached", counts.secondsUntilAllowed(key, limit));
}

[[noreturn]] void invalid(const std::string& msg)
{
    throw Error(400, "validation_failed", msg);
}

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string sha256Raw(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), len);
}

std::string sha256Hex(const std::string& data)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : sha256Raw(data)) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string randomToken(int bytes)
{
    std::string raw(static_cast<size_t>(bytes), '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
        throw std::runtime_error("no random bytes available");
    return jwt::base64UrlEncode(raw);
}

std::string randomDigits(int n)
{
    std::string out;
    while (static_cast<int>(out.size()) < n) {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1)
            throw std::runtime_error("no random bytes available");
        if (b < 250)  // 250 = 25 × 10: no digit more likely than another
            out += static_cast<char>('0' + b % 10);
    }
    return out;
}

std::string codeHash(const std::string& userId, const std::string& kind, const std::string& code)
{
    return sha256Hex(userId + ":" + kind + ":" + code);
}

std::string normalizeEmail(const std::string& raw)
{
    std::string e = raw;
    e.erase(0, e.find_first_not_of(" \t\r\n"));
    e.erase(e.find_last_not_of(" \t\r\n") + 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = e.find('@');
    if (e.empty() || e.size() > 255 || at == std::string::npos || at == 0 || at + 1 >= e.size() ||
        e.find('@', at + 1) != std::string::npos ||
        std::any_of(e.begin(), e.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; }))
        invalid("Unable to validate email address: invalid format");
    return e;
}

// The login domain's addresses are the school app admins' sign-in names, made only by the admin function:
// nobody signs up with one or moves an account to one. All of them are refused alike, so that the answer
// tells nothing about which names exist.
void refuseLoginDomain(const Backend& b, const std::string& normalizedEmail)
{
    std::string domain = b.loginDomain;
    std::transform(domain.begin(), domain.end(), domain.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!domain.empty() && normalizedEmail.substr(normalizedEmail.find('@') + 1) == domain)
        throw Error(400, "email_address_not_authorized",
                    "Email addresses at " + domain + " are reserved for school app admin accounts");
}

Json parseBody(const httplib::Request& req)
{
    if (req.body.empty())
        return Json::object();
    if (jsonTooDeep(req.body))
        throw Error(400, "bad_json", "Could not parse request body as JSON: nested too deeply");
    try {
        Json body = Json::parse(req.body);
        if (!body.is_object())
            throw Error(400, "bad_json", "Could not parse request body as JSON: expected an object");
        return body;
    } catch (const Json::exception&) {
        throw Error(400, "bad_json", "Could not parse request body as JSON");
    }
}

std::string textField(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void checkUserMetadataSize(size_t bytes)
{
    if (bytes > kMaxUserMetadataBytes)
        invalid("user metadata must not exceed " + std::to_string(kMaxUserMetadataBytes) + " bytes");
}

void checkPassword(const std::string& password)
{
    // Characters, not bytes: an Arabic letter counts once.
    size_t chars = 0;
    for (unsigned char c : password)
        if ((c & 0xC0) != 0x80)
            ++chars;
    if (chars < static_cast<size_t>(kMinPasswordLength))
        throw Error(422, "weak_password", "Password should be at least 6 characters.");
    if (password.size() > 72)  // bcrypt reads no further
        throw Error(422, "weak_password", "Password cannot be longer than 72 characters");
}

std::optional<std::string> challengeMethod(const Json& body)
{
    if (textField(body, "code_challenge").empty())
        return std::nullopt;
    std::string m = textField(body, "code_challenge_method");
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::tolower(c); });
    if (m != "s256" && m != "plain")
        invalid("code challenge method not supported");
    return m;
}

// An account as the auth endpoints answer it, from `u`, a row of auth.users or one of its columns' shape.
const char* const kUserJsonSelect = R"sql(
select json_build_object(
  'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,
  'email_confirmed_at', u.email_confirmed_at, 'phone', '', 'confirmation_sent_at', u.confirmation_sent_at,
  'confirmed_at', u.email_confirmed_at, 'recovery_sent_at', u.recovery_sent_at, 'new_email', u.email_change,
  'email_change_sent_at', u.email_change_sent_at, 'last_sign_in_at', u.last_sign_in_at,
  'app_metadata', u.raw_app_meta_data, 'user_metadata', u.raw_user_meta_data,
  'identities', json_build_array(json_build_object(
    'identity_id', u.id, 'id', u.id, 'user_id', u.id,
    'identity_data', json_build_object('email', u.email, 'email_verified', u.email_confirmed_at is not null,
                                       'phone_verified', false, 'sub', u.id),
    'provider', 'email', 'last_sign_in_at', u.last_sign_in_at, 'created_at', u.created_at,
    'updated_at', u.updated_at, 'email', u.email)),
  'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', false)::text
)sql";

Json userJson(PgConnection& c, const std::string& userId)
{
    const PgResult r = c.exec(std::string(kUserJsonSelect) + " from auth.users u where u.id = $1", {userId});
    if (r.rows() != 1)
        throw Error(404, "user_not_found", "User not found");
    return Json::parse(r.value(0, 0));
}

struct Account {
    std::string id;
    bool confirmed = false;
};

std::optional<Account> findByEmail(PgConnection& c, const std::string& email, bool lock = false)
{
    const PgResult r = c.exec(std::string("select id::text, email_confirmed_at is not null from auth.users "
                                          "where lower(email) = $1") + (lock ? " for update" : ""),
                              {email});
    if (r.rows() != 1)
        return std::nullopt;
    return Account{r.text(0, 0), r.value(0, 1) == "t"};
}

// Seconds to wait before another mail of this kind may go out, or 0.
int secondsToWait(PgConnection& c, const std::string& userId, const char* column)
{
    const PgResult r = c.exec(std::string("select ceil(") + std::to_string(kMailIntervalSeconds) +
                                  " - extract(epoch from now() - " + column + "))::int from auth.users where id = $1 and " +
                                  column + " is not null",
                              {userId});
    if (r.rows() != 1)
        return 0;
    return std::max(0, std::atoi(r.text(0, 0).c_str()));
}

void refuseIfTooSoon(PgConnection& c, const std::string& userId, const char* column)
{
    const int wait = secondsToWait(c, userId, column);
    if (wait > 0)
        throw Error(429, "over_email_send_rate_limit",
                    "For security purposes, you can only request this after " + std::to_string(wait) + " seconds.",
                    wait);
}

// A link target's parts, as a browser reads them; nothing when it is not an absolute URL this server would
// send anyone to (user information before the host, backslashes, spaces and controls are refused outright).
struct UrlOrigin {
    std::string scheme;
    std::string host;
    int port = -1;  // -1: none given
};

std::optional<UrlOrigin> parseOrigin(const std::string& url)
{
    const auto sep = url.find("://");
    if (sep == std::string::npos || sep == 0)
        return std::nullopt;
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f || c == '\\'; }))
        return std::nullopt;
    UrlOrigin o;
    o.scheme = url.substr(0, sep);
    if (!std::isalpha(static_cast<unsigned char>(o.scheme[0])) ||
        !std::all_of(o.scheme.begin(), o.scheme.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '+' || c == '-' || c == '.';
        }))
        return std::nullopt;
    const size_t start = sep + 3;
    const std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (authority.find('@') != std::string::npos)
        return std::nullopt;
    std::string hostPort = authority;
    std::string port;
    if (!hostPort.empty() && hostPort[0] == '[') {
        const auto close = hostPort.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        o.host = hostPort.substr(0, close + 1);
        const std::string rest = hostPort.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return std::nullopt;
        port = rest.empty() ? std::string() : rest.substr(1);
    } else {
        const auto colon = hostPort.find(':');
        o.host = hostPort.substr(0, colon);
        if (colon != std::string::npos)
            port = hostPort.substr(colon + 1);
    }
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        o.port = std::stoi(port);
        if (o.port > 65535)
            return std::nullopt;
    }
    const auto lower = [](std::string& t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    lower(o.scheme);
    lower(o.host);
    return o;
}

int effectivePort(const UrlOrigin& o)
{
    if (o.port >= 0)
        return o.port;
    return o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : -1;
}

// Where a mailed link may lead after it is opened: the application (its own scheme), the site, and this
// computer on any port. Scheme, host and port are compared, never a prefix of the text.
bool allowedRedirect(const Backend& b, const std::string& url)
{
    const auto target = parseOrigin(url);
    if (!target)
        return false;
    if (target->scheme == "io.supabase.tavrotimetable")
        return true;
    if (target->scheme == "http" &&
        (target->host == "localhost" || target->host == "127.0.0.1" || target->host == "[::1]"))
        return true;
    if (b.siteUrl.empty())
        return false;
    const auto site = parseOrigin(b.siteUrl);
    return site && !site->host.empty() && site->scheme == target->scheme && site->host == target->host &&
           effectivePort(*site) == effectivePort(*target);
}

// Creates (or replaces) the account's code of `kind`, mails it and records when.
void mailCode(Backend& b, PgConnection& c, const std::string& userId, const std::string& to, const std::string& kind,
              int digits, const std::string& relatesTo, const std::string& redirectTo)
{
    // Counted per address written to: mail to others never holds this address's codes back.
    if (!b.authCounters.mails.allow(to, b.authLimits.mailsPerHour))
        throw Error(429, "over_email_send_rate_limit", "Email rate limit exceeded",
                    b.authCounters.mails.secondsUntilAllowed(to, b.authLimits.mailsPerHour));
    const std::string code = randomDigits(digits);
    const std::string linkToken = randomToken(24);
    c.exec("insert into auth.one_time_codes (user_id, kind, code_hash, link_hash, relates_to, redirect_to, expires_at) "
           "values ($1, $2, $3, $4, $5, $6, now() + make_interval(secs => $7)) "
           "on conflict (user_id, kind) do update set code_hash = excluded.code_hash, link_hash = excluded.link_hash, "
           "relates_to = excluded.relates_to, redirect_to = excluded.redirect_to, created_at = now(), "
           "expires_at = excluded.expires_at, failed_attempts = 0",
           {userId, kind, codeHash(userId, kind, code), sha256Hex(linkToken),
            relatesTo.empty() ? std::nullopt : std::optional<std::string>(relatesTo),
            allowedRedirect(b, redirectTo) ? std::optional<std::string>(redirectTo) : std::nullopt,
            std::to_string(kCodeSeconds)});
    const bool emailChange = kind == kEmailChangeNew || kind == kEmailChangeCurrent;
    const char* column = kind == "signup" ? "confirmation_sent_at"
                         : emailChange    ? "email_change_sent_at"
                                          : "recovery_sent_at";
    c.exec(std::string("update auth.users set ") + column + " = now() where id = $1", {userId});

    // Both codes of an e-mail change are checked as type email_change, whichever address they went to.
    const std::string type = emailChange ? "email_change" : kind;
    const std::string link = b.baseUrl + "/auth/v1/verify?token=" + linkToken + "&type=" + type;
    static const std::map<std::string, std::string> subjects = {
        {"signup", "تأكيد البريد الإلكتروني"},
        {"recovery", "إعادة تعيين كلمة المرور"},
        {"magiclink", "رمز تسجيل الدخول"},
        {"email_change", "تأكيد تغيير البريد الإلكتروني"}};
    std::string note;
    if (kind == kEmailChangeCurrent)
        note = "طُلب نقل هذا الحساب إلى البريد الإلكتروني: " + relatesTo +
               "\nلا يتم النقل إلا بهذا الرمز مع الرمز المرسل إلى العنوان الجديد. إن لم تطلب ذلك فلا تستخدم هذا "
               "الرمز، وغيّر كلمة مرور حسابك.";
    sendMail(b.outboxDir(), to, type, subjects.at(type), code, link, note);
}

void startFlow(PgConnection& c, const std::string& userId, const std::string& kind, const Json& body)
{
    const auto method = challengeMethod(body);
    if (!method)
        return;
    c.exec("delete from auth.flow_state where user_id = $1 and kind = $2", {userId, kind});
    c.exec("insert into auth.flow_state (user_id, kind, code_challenge, code_challenge_method) values ($1, $2, $3, $4)",
           {userId, kind, textField(body, "code_challenge"), *method});
}

// Starts an e-mail change, or starts it again: a code to the new address and one to the address the account
// has; a code checked of an earlier start counts no more.
void startEmailChange(Backend& b, PgConnection& c, const std::string& userId, const std::string& newEmail,
                      const std::string& redirect)
{
    const PgResult current =
        c.exec("update auth.users set email_change = $2, email_change_confirm_status = 0, updated_at = now() "
               "where id = $1 returning coalesce(email, '')",
               {userId, newEmail});
    mailCode(b, c, userId, newEmail, kEmailChangeNew, 6, newEmail, redirect);
    if (current.rows() == 1 && !current.text(0, 0).empty())
        mailCode(b, c, userId, current.text(0, 0), kEmailChangeCurrent, 6, newEmail, redirect);
}

Json session(Backend& b, PgConnection& c, const std::string& userId, const std::string& method,
             std::optional<std::string> sessionId = std::nullopt)
{
    if (!sessionId) {
        // Begun by a code or link mailed to the account's address (a checked code, or the PKCE exchange of a
        // mailed link's flow): the session may change the password (updateUser).
        const bool byMail = method == "otp" || method == "recovery" || method == "pkce";
        const PgResult s = c.exec("insert into auth.sessions (user_id, code_checked_at) "
                                  "values ($1, case when $2 then now() end) returning id::text",
                                  {userId, byMail ? "true" : "false"});
        sessionId = s.text(0, 0);
        c.exec("update auth.users set last_sign_in_at = now() where id = $1", {userId});
    } else {
        c.exec("update auth.sessions set refreshed_at = now() where id = $1", {*sessionId});
    }
    const std::string refresh = randomToken(24);
    c.exec("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)",
           {sha256Hex(refresh), *sessionId, userId});
    const Json user = userJson(c, userId);
    const long long now = nowSeconds();
    const Json claims = accessTokenClaims(b, user, *sessionId, method, now);
    return Json{{"access_token", jwt::sign(claims, b.jwtSecret)},
                {"token_type", "bearer"},
                {"expires_in", kAccessTokenSeconds},
                {"expires_at", now + kAccessTokenSeconds},
                {"refresh_token", refresh},
                {"user", user}};
}

// Checks `code` against the account's live codes of the given kinds; a wrong code counts against them.
// Returns the kind that matched, or nothing.
struct Matched {
    std::string kind;
    std::string relatesTo;
};

std::optional<Matched> consumeCode(PgConnection& c, const std::string& userId, const std::vector<std::string>& kinds,
                                   const std::string& code)
{
    for (const auto& kind : kinds) {
        const PgResult r = c.exec("select code_hash, expires_at > now(), coalesce(relates_to, '') "
                                  "from auth.one_time_codes where user_id = $1 and kind = $2 for update",
                                  {userId, kind});
        if (r.rows() != 1)
            continue;
        if (r.text(0, 0) == codeHash(userId, kind, code) && r.value(0, 1) == "t") {
            c.exec("delete from auth.one_time_codes where user_id = $1 and kind = $2", {userId, kind});
            return Matched{kind, r.text(0, 2)};
        }
    }
    for (const auto& kind : kinds) {
        c.exec("update auth.one_time_codes set failed_attempts = failed_attempts + 1 where user_id = $1 and kind = $2",
               {userId, kind});
        c.exec("delete from auth.one_time_codes where user_id = $1 and kind = $2 and failed_attempts >= $3",
               {userId, kind, std::to_string(kMaxFailedAttempts)});
    }
    return std::nullopt;
}

std::vector<std::string> kindsForType(const std::string& type)
{
    if (type == "signup")
        return {"signup"};
    if (type == "email")
        return {"signup", "magiclink"};
    if (type == "magiclink")
        return {"magiclink"};
    if (type == "recovery")
        return {"recovery"};
    if (type == "email_change")
        return {kEmailChangeNew, kEmailChangeCurrent};
    invalid("Verify requires a verification type");
}

const Error kOtpInvalid(403, "otp_expired", "Token has expired or is invalid");

// What a verified code does to the account. False when it is the first of an e-mail change's two codes: the
// change waits for the other one, and no session is begun.
bool applyVerified(const Backend& b, PgConnection& c, const std::string& userId, const Matched& m)
{
    if (m.kind == kEmailChangeNew || m.kind == kEmailChangeCurrent) {
        refuseLoginDomain(b, m.relatesTo);  // a change asked for before such changes were refused
        const PgResult taken =
            c.exec("select 1 from auth.users where lower(email) = lower($1) and id <> $2", {m.relatesTo, userId});
        if (taken.rows() > 0)
            throw Error(422, "email_exists", "A user with this email address has already been registered");
        // Counted in one statement under the row's lock: of two codes checked at once, one is the second.
        // Each code is taken once and a new start replaces both, so two counts are the two addresses'.
        const PgResult counted =
            c.exec("update auth.users set email_change_confirm_status = email_change_confirm_status + 1 "
                   "where id = $1 and lower(email_change) = lower($2) "
                   "returning email_change_confirm_status, coalesce(email, '') <> ''",
                   {userId, m.relatesTo});
        if (counted.rows() != 1)
            throw kOtpInvalid;
        if (counted.value(0, 1) == "t" && std::stoi(counted.text(0, 0)) < 2) {
            c.exec("delete from auth.flow_state where user_id = $1 and kind = $2", {userId, m.kind});
            return false;
        }
        const PgResult old = c.exec("select email from auth.users where id = $1", {userId});
        c.exec("update auth.users set email = $2, email_change = null, email_change_sent_at = null, "
               "email_change_confirm_status = 0, "
               "email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() where id = $1",
               {userId, m.relatesTo});
        // The address the account leaves is told, so that its owner learns of a change they did not make.
        if (old.rows() == 1 && !old.isNull(0, 0) && old.text(0, 0) != m.relatesTo)
            sendMail(b.outboxDir(), old.text(0, 0), "email_changed", "تم تغيير البريد الإلكتروني لحسابك", {}, {},
                     "البريد الإلكتروني الجديد للحساب:\n" + m.relatesTo);
    } else {
        c.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() "
               "where id = $1",
               {userId});
    }
    // A code from a link flow that was never opened ends here too.
    c.exec("delete from auth.flow_state where user_id = $1 and kind = $2", {userId, m.kind});
    return true;
}

// The bearer of a request to the account endpoints: a valid access token of a live session.
struct Caller {
    std::string userId;
    std::string sessionId;
};

Caller requireCaller(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const std::string auth = req.get_header_value("Authorization");
    if (auth.size() <= 7 || (auth.rfind("Bearer ", 0) != 0 && auth.rfind("bearer ", 0) != 0))
        throw Error(401, "no_authorization", "This endpoint requires a Bearer token");
    Json claims;
    try {
        claims = jwt::verify(auth.substr(7), b.jwtSecret, nowSeconds());
    } catch (const jwt::Error& e) {
        throw Error(403, "bad_jwt", std::string("invalid JWT: unable to parse or verify signature, ") + e.what());
    }
    const std::string sub = claims.value("sub", "");
    if (sub.empty() || claims.value("role", "") != "authenticated")
        throw Error(403, "bad_jwt", "invalid claim: missing sub claim");
    Caller caller{sub, claims.value("session_id", "")};
    if (!caller.sessionId.empty()) {
        const PgResult s = c.exec("select 1 from auth.sessions where id::text = $1 and user_id::text = $2",
                                  {caller.sessionId, sub});
        if (s.rows() == 0)
            throw Error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    } else if (c.exec("select 1 from auth.users where id::text = $1", {sub}).rows() == 0) {
        throw Error(403, "user_not_found", "User from sub claim in JWT does not exist");
    }
    return caller;
}

Reply json(int status, const Json& body)
{
    Reply r;
    r.status = status;
    r.body = body.dump();
    return r;
}

Reply empty(int status)
{
    Reply r;
    r.status = status;
    r.contentType.clear();
    return r;
}

std::string randomUuid(PgConnection& c)
{
    return c.exec("select gen_random_uuid()::text").text(0, 0);
}

Reply errorReply(const Error& e);

// The answer to a sign-up of an address that already has a confirmed account, as the service gives it: a made-up
// user with a fresh id, nothing of the account's own, and no identities, which tells the application that the
// address is taken and tells a stranger nothing about the account.
Reply takenAddressAnswer(PgConnection& c, const std::string& email)
{
    const std::string now = c.exec("select to_json(now())#>>'{}'").text(0, 0);
    return json(200, Json{{"id", randomUuid(c)},
                          {"aud", "authenticated"},
                          {"role", "authenticated"},
                          {"email", email},
                          {"phone", ""},
                          {"confirmation_sent_at", now},
                          {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
                          {"user_metadata", Json::object()},
                          {"identities", Json::array()},
                          {"created_at", now},
                          {"updated_at", now},
                          {"is_anonymous", false}});
}

// The answer to a sign-up of an address whose account still waits for its code: what a new account's sign-up
// answers (its identity included, so that the application asks for the code), for a made-up account with
// the details just sent, so that it tells nobody that the address was signed up before.
Reply freshSignUpAnswer(PgConnection& c, const std::string& email, const Json& app, const Json& data)
{
    const PgResult r = c.exec(std::string(kUserJsonSelect) +
                                  " from (select gen_random_uuid() as id, $1::text as email, null::timestamptz as "
                                  "email_confirmed_at, now() as confirmation_sent_at, null::timestamptz as recovery_sent_at, "
                                  "null::text as email_change, null::timestamptz as email_change_sent_at, "
                                  "null::timestamptz as last_sign_in_at, $2::jsonb as raw_app_meta_data, "
                                  "$3::jsonb as raw_user_meta_data, now() as created_at, now() as updated_at) u",
                              {email, app.dump(), data.dump()});
    return json(200, Json::parse(r.value(0, 0)));
}

// ----- endpoints -----

Reply signup(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const Json body = parseBody(req);
    const std::string email = normalizeEmail(textField(body, "email"));
    refuseLoginDomain(b, email);
    const std::string password = textField(body, "password");
    if (password.empty())
        invalid("Signup requires a valid password");
    checkPassword(password);
    Json data = body.value("data", Json::object());
    if (!data.is_object())
        data = Json::object();
    checkUserMetadataSize(data.dump().size());
    const std::string redirect = req.has_param("redirect_to") ? req.get_param_value("redirect_to")
                                                              : textField(body, "redirect_to");

    const Json app = {{"provider", "email"}, {"providers", {"email"}}};
    if (const auto existing = findByEmail(c, email, true)) {
        if (b.autoconfirm)
            throw Error(422, "user_already_exists", "User already registered");
        // A confirmed address is answered as taken, with nothing of its account.
        if (existing->confirmed)
            return takenAddressAnswer(c, email);
        // Not confirmed yet: whoever signs up again is most likely the address's owner, who lost the code or
        // left before entering it, and who will sign in with the password typed last: that one is the
        // account's now, and the code (the one mailed, whoever's sign-up asked for it) confirms it. The
        // details stay those of the first sign-up. The answer is a new sign-up's, so that the application
        // asks for the code, and a new code goes to the address, as a resend would send it (at most one a
        // minute; a code sent within the minute stands). Nothing here refuses: a refusal (the mail limit)
        // would tell that the account waits for its code.
        c.exec("update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', 10)) "
               "where id = $1 and email_confirmed_at is null",
               {existing->id, password});
        if (secondsToWait(c, existing->id, "confirmation_sent_at") == 0) {
            try {
                startFlow(c, existing->id, "signup", body);
                mailCode(b, c, existing->id, email, "signup", 6, {}, redirect);
            } catch (const Error& e) {
                if (e.status != 429)  // the mail limit, checked before anything is written
                    throw;
            }
        }
        return freshSignUpAnswer(c, email, app, data);
    }

    const PgResult r = c.exec(
        "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data, "
        "signup_address) "
        "values ($1, extensions.crypt($2, extensions.gen_salt('bf', 10)), case when $3 then now() end, $4::jsonb, "
        "$5::jsonb, $6) returning id::text",
        {email, password, b.autoconfirm ? "true" : "false", app.dump(), data.dump(), req.remote_addr});
    const std::string id = r.text(0, 0);
    if (b.autoconfirm)
        return json(200, session(b, c, id, "password"));
    startFlow(c, id, "signup", body);
    mailCode(b, c, id, email, "signup", 6, {}, redirect);
    return json(200, userJson(c, id));
}

Reply token(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const std::string grant = req.get_param_value("grant_type");
    const Json body = parseBody(req);
    if (grant == "password") {
        const std::string email = textField(body, "email");
        const std::string password = textField(body, "password");
        if (email.empty() || password.empty())
            throw Error(400, "validation_failed", "missing email or phone");
        std::string normalized;
        try {
            normalized = normalizeEmail(email);
        } catch (const Error&) {
            throw Error(400, "invalid_credentials", "Invalid login credentials");
        }
        // Wrong passwords are limited per client address and account: a guesser is slowed, and neither the
        // right password (never counted) nor another address's guesses keep the owner out. Every attempt is
        // counted before the compare, so that guesses sent at once cannot pass the limit together, and the
        // right password takes its count back.
        const std::string failures = req.remote_addr + " " + normalized;
        if (!b.authCounters.failedSignIns.allow(failures, b.authLimits.failedSignIns))
            throw overRateLimit(b.authCounters.failedSignIns, failures, b.authLimits.failedSignIns);
        // The hash is compared even for an unknown address, so that timing tells nothing.
        const PgResult r = c.exec(
            "select u.id::text, u.email_confirmed_at is not null, "
            "u.encrypted_password = extensions.crypt($2, u.encrypted_password) "
            "from (select 1) one left join auth.users u on lower(u.email) = $1",
            {normalized, password});
        if (r.isNull(0, 0)) {
            c.exec("select extensions.crypt($1, extensions.gen_salt('bf', 10))", {password});
            throw Error(400, "invalid_credentials", "Invalid login credentials");
        }
        if (r.value(0, 2) != "t")
            throw Error(400, "invalid_credentials", "Invalid login credentials");
        b.authCounters.failedSignIns.takeBack(failures);
        if (r.value(0, 1) != "t")
            throw Error(400, "email_not_confirmed", "Email not confirmed");
        return json(200, session(b, c, r.text(0, 0), "password"));
    }
    if (grant == "refresh_token") {
        const std::string refresh = textField(body, "refresh_token");
        if (refresh.empty())
            throw Error(400, "validation_failed", "refresh_token required");
        // The row lock queues a second refresh of the same token behind the first, which it then sees revoked.
        const PgResult r = c.exec("select session_id::text, user_id::text, revoked, "
                                  "coalesce(revoked_at > now() - make_interval(secs => $2), false) "
                                  "from auth.refresh_tokens where token_hash = $1 for update",
                                  {sha256Hex(refresh), std::to_string(kRefreshReuseSeconds)});
        if (r.rows() != 1)
            throw Error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        const std::string sessionId = r.text(0, 0);
        if (r.value(0, 2) == "t") {
            // Just rotated: a new token of the same session (only digests are kept, so the successor
            // already issued cannot be given again; it stays valid too).
            if (r.value(0, 3) == "t")
                return json(200, session(b, c, r.text(0, 1), "token_refresh", sessionId));
            // A rotated token used again later: someone holds a copy. End the whole session.
            c.exec("delete from auth.sessions where id = $1", {sessionId});
            return errorReply(Error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"));
        }
        c.exec("update auth.refresh_tokens set revoked = true, revoked_at = now() where token_hash = $1",
               {sha256Hex(refresh)});
        return json(200, session(b, c, r.text(0, 1), "token_refresh", sessionId));
    }
    if (grant == "pkce") {
        const std::string authCode = textField(body, "auth_code");
        const std::string verifier = textField(body, "code_verifier");
        if (authCode.empty() || verifier.empty())
            invalid("invalid request: both auth code and code verifier should be non-empty");
        const PgResult r = c.exec("delete from auth.flow_state where auth_code = $1 and "
                                  "created_at > now() - make_interval(secs => $2) "
                                  "returning user_id::text, code_challenge, code_challenge_method",
                                  {authCode, std::to_string(kFlowStateSeconds)});
        if (r.rows() != 1)
            throw Error(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
        const std::string expected = r.text(0, 2) == "s256" ? jwt::base64UrlEncode(sha256Raw(verifier)) : verifier;
        if (expected != r.text(0, 1))
            throw Error(403, "bad_code_verifier", "code challenge does not match previously saved code verifier");
        return json(200, session(b, c, r.text(0, 0), "pkce"));
    }
    invalid("unsupported_grant_type");
}

Reply verifyCode(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const Json body = parseBody(req);
    const std::string type = textField(body, "type");
    const std::string code = textField(body, "token");
    if (code.empty())
        invalid("Verify requires either a token or a token hash");
    const std::vector<std::string> kinds = kindsForType(type);
    const std::string email = normalizeEmail(textField(body, "email"));

    // The accounts the code may be for, with the kinds it may be of: the address's own; for an e-mail change,
    // every account that asked to move to it (two may ask for one address, and the code tells whose change it
    // is), and the address's own account for the code of its present address.
    struct Candidate {
        std::string userId;
        std::vector<std::string> kinds;
    };
    std::vector<Candidate> candidates;
    if (type == "email_change") {
        const PgResult r = c.exec("select id::text, lower(email_change) = $1 from auth.users "
                                  "where lower(email_change) = $1 or (lower(email) = $1 and email_change is not null) "
                                  "order by id for update",
                                  {email});
        for (int i = 0; i < r.rows(); ++i)
            candidates.push_back({r.text(i, 0), {r.value(i, 1) == "t" ? kEmailChangeNew : kEmailChangeCurrent}});
    } else if (const auto account = findByEmail(c, email, true)) {
        candidates.push_back({account->id, kinds});
    }
    if (candidates.empty())
        throw kOtpInvalid;
    Candidate chosen = candidates.front();
    if (candidates.size() > 1) {
        const auto owner = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& k) {
            return c.exec("select 1 from auth.one_time_codes where user_id = $1 and kind = $2 and code_hash = $3",
                          {k.userId, k.kinds.front(), codeHash(k.userId, k.kinds.front(), code)})
                       .rows() == 1;
        });
        if (owner == candidates.end()) {
            for (const Candidate& k : candidates)
                consumeCode(c, k.userId, k.kinds, code);  // a wrong code counts against each change it may be meant for
            return errorReply(kOtpInvalid);
        }
        chosen = *owner;
    }
    const std::string userId = chosen.userId;
    const auto matched = consumeCode(c, userId, chosen.kinds, code);
    if (!matched)
        return errorReply(kOtpInvalid);  // answered, not thrown: the failed attempt must be kept
    if (!applyVerified(b, c, userId, *matched))
        return json(200, Json{{"code", 200}, {"msg", kOtherCodeAwaited}});
    // An e-mail change's session is no sign-in by a code of the account's address: it may not change the
    // password (the application asks a fresh sign-in code for that).
    const std::string method = type == "recovery" ? "recovery" : type == "email_change" ? "email_change" : "otp";
    return json(200, session(b, c, userId, method));
}

std::string urlEncode(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : s) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~')
            out += static_cast<char>(ch);
        else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// The link in a mail: confirms like the code, then returns to the address the request named (with a PKCE
// authorisation code, or the session in the fragment).
Reply verifyLink(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const std::string linkToken = req.get_param_value("token");
    const std::string type = req.get_param_value("type");
    if (linkToken.empty())
        invalid("Verify requires either a token or a token hash");
    const std::vector<std::string> kinds = kindsForType(type);
    std::optional<Matched> matched;
    std::string userId, redirect;
    for (const auto& kind : kinds) {
        const PgResult r = c.exec("delete from auth.one_time_codes where link_hash = $1 and kind = $2 and "
                                  "expires_at > now() returning user_id::text, coalesce(relates_to, ''), "
                                  "coalesce(redirect_to, '')",
                                  {sha256Hex(linkToken), kind});
        if (r.rows() == 1) {
            matched = Matched{kind, r.text(0, 1)};
            userId = r.text(0, 0);
            redirect = r.text(0, 2);
            break;
        }
    }
    if (req.has_param("redirect_to") && allowedRedirect(b, req.get_param_value("redirect_to")))
        redirect = req.get_param_value("redirect_to");
    if (!matched)
        throw kOtpInvalid;

    const bool emailChange = matched->kind == kEmailChangeNew || matched->kind == kEmailChangeCurrent;
    const PgResult flow = c.exec("select id::text from auth.flow_state where user_id = $1 and kind = $2",
                                 {userId, matched->kind});
    if (emailChange || flow.rows() == 0) {
        if (!applyVerified(b, c, userId, *matched)) {
            if (redirect.empty())
                return json(200, Json{{"code", 200}, {"msg", kOtherCodeAwaited}});
            Reply r = empty(303);
            r.headers.emplace_back("Location", redirect + "#message=" + urlEncode(kOtherCodeAwaited));
            return r;
        }
        const Json s = session(b, c, userId, emailChange ? "email_change" : "otp");
        if (redirect.empty())
            return json(200, Json{{"message", "verified"}});
        Reply r = empty(303);
        r.headers.emplace_back("Location", redirect + "#access_token=" + s["access_token"].get<std::string>() +
                                               "&expires_at=" + std::to_string(s["expires_at"].get<long long>()) +
                                               "&expires_in=" + std::to_string(kAccessTokenSeconds) +
                                               "&refresh_token=" + s["refresh_token"].get<std::string>() +
                                               "&token_type=bearer&type=" + urlEncode(type));
        return r;
    }
    c.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() "
           "where id = $1",
           {userId});
    const std::string authCode = randomToken(24);
    c.exec("update auth.flow_state set auth_code = $2, created_at = now() where id = $1",
           {flow.text(0, 0), authCode});
    if (redirect.empty())
        return json(200, Json{{"message", "verified"}, {"code", authCode}});
    Reply r = empty(303);
    r.headers.emplace_back("Location", redirect + (redirect.find('?') == std::string::npos ? "?" : "&") +
                                           "code=" + urlEncode(authCode));
    return r;
}

Reply resend(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const Json body = parseBody(req);
    const std::string type = textField(body, "type");
    const std::string email = normalizeEmail(textField(body, "email"));
    std::string redirect;
    if (body.contains("options") && body["options"].is_object())
        redirect = textField(body["options"], "emailRedirectTo");
    if (type == "signup") {
        const auto account = findByEmail(c, email, true);
        if (!account || account->confirmed)
            return json(200, Json::object());  // nothing to say about addresses
        refuseIfTooSoon(c, account->id, "confirmation_sent_at");
        startFlow(c, account->id, "signup", body);
        mailCode(b, c, account->id, email, "signup", 6, {}, redirect);
        return json(200, Json::object());
    }
    if (type == "email_change") {
        const PgResult r = c.exec("select id::text from auth.users where lower(email_change) = $1 for update", {email});
        if (r.rows() != 1)
            return json(200, Json::object());
        refuseIfTooSoon(c, r.text(0, 0), "email_change_sent_at");
        startEmailChange(b, c, r.text(0, 0), email, redirect);
        return json(200, Json::object());
    }
    invalid("Missing one of these types: signup, email_change");
}

Reply recover(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const Json body = parseBody(req);
    const std::string email = normalizeEmail(textField(body, "email"));
    const auto account = findByEmail(c, email, true);
    if (!account)
        return json(200, Json::object());
    refuseIfTooSoon(c, account->id, "recovery_sent_at");
    startFlow(c, account->id, "recovery", body);
    const std::string redirect = req.has_param("redirect_to") ? req.get_param_value("redirect_to") : std::string();
    mailCode(b, c, account->id, email, "recovery", 8, {}, redirect);
    return json(200, Json::object());
}

Reply otp(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const Json body = parseBody(req);
    const std::string email = normalizeEmail(textField(body, "email"));
    const auto account = findByEmail(c, email, true);
    if (!account)
        throw Error(422, "otp_disabled", "Signups not allowed for otp");
    refuseIfTooSoon(c, account->id, "recovery_sent_at");
    startFlow(c, account->id, "magiclink", body);
    std::string redirect;
    if (body.contains("options") && body["options"].is_object())
        redirect = textField(body["options"], "emailRedirectTo");
    mailCode(b, c, account->id, email, "magiclink", 6, {}, redirect);
    return json(200, Json::object());
}

Reply getUser(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const Caller caller = requireCaller(b, c, req);
    return json(200, userJson(c, caller.userId));
}

Reply updateUser(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const Caller caller = requireCaller(b, c, req);
    const Json body = parseBody(req);
    if (body.contains("password")) {
        const std::string password = textField(body, "password");
        checkPassword(password);
        // A session token alone changes no password: the session must have been begun, just now, by the code
        // mailed to the account's address (the application asks for it, checks it, and changes the password
        // with the session it gives). Asked before the old password is compared, which would tell it. The code
        // serves one change: it is taken in the statement that checks it, so that of changes sent at once only
        // one finds it (a refusal below rolls the taking back).
        if (caller.sessionId.empty() ||
            c.exec("update auth.sessions set code_checked_at = null where id::text = $1 and "
                   "code_checked_at > now() - make_interval(secs => $2) returning 1",
                   {caller.sessionId, std::to_string(kPasswordChangeSeconds)})
                    .rows() == 0)
            throw Error(400, "reauthentication_needed",
                        "Password update requires reauthentication: verify the code mailed to the account's "
                        "address, then change the password with the session it gives");
        const PgResult same = c.exec("select encrypted_password = extensions.crypt($2, encrypted_password) "
                                     "from auth.users where id = $1",
                                     {caller.userId, password});
        if (same.rows() == 1 && same.value(0, 0) == "t")
            throw Error(422, "same_password", "New password should be different from the old password.");
        c.exec("update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', 10)), "
               "updated_at = now() where id = $1",
               {caller.userId, password});
        // The account's other sessions end, as a sign-out of the others ends them: their refresh tokens are
        // refused from now on, while an access token already issued keeps its hour.
        c.exec("delete from auth.sessions where user_id::text = $1 and id::text <> $2", {caller.userId, caller.sessionId});
    }
    if (body.contains("data") && body["data"].is_object()) {
        // Keys given replace the stored ones; a null removes its key.
        const PgResult merged =
            c.exec("update auth.users set raw_user_meta_data = jsonb_strip_nulls(raw_user_meta_data || $2::jsonb), "
                   "updated_at = now() where id = $1 returning octet_length(raw_user_meta_data::text)",
                   {caller.userId, body["data"].dump()});
        if (merged.rows() == 1)
            checkUserMetadataSize(std::stoul(merged.text(0, 0)));  // the transaction rolls back
    }
    if (body.contains("email")) {
        const std::string email = normalizeEmail(textField(body, "email"));
        const PgResult current = c.exec("select lower(email) from auth.users where id = $1", {caller.userId});
        if (current.rows() == 1 && current.text(0, 0) != email) {
            refuseLoginDomain(b, email);
            if (c.exec("select 1 from auth.users where lower(email) = $1", {email}).rows() > 0)
                throw Error(422, "email_exists", "A user with this email address has already been registered");
            refuseIfTooSoon(c, caller.userId, "email_change_sent_at");
            const std::string redirect = req.has_param("redirect_to") ? req.get_param_value("redirect_to") : "";
            startEmailChange(b, c, caller.userId, email, redirect);
        }
    }
    return json(200, userJson(c, caller.userId));
}

Reply logout(Backend& b, PgConnection& c, const httplib::Request& req)
{
    const Caller caller = requireCaller(b, c, req);
    const std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
    if (scope == "local" && !caller.sessionId.empty())
        c.exec("delete from auth.sessions where id::text = $1", {caller.sessionId});
    else if (scope == "others")
        c.exec("delete from auth.sessions where user_id::text = $1 and id::text <> $2", {caller.userId, caller.sessionId});
    else if (scope == "global" || scope == "local")
        c.exec("delete from auth.sessions where user_id::text = $1", {caller.userId});
    else
        invalid("Unsupported logout scope \"" + scope + "\"");
    return empty(204);
}

Reply errorReply(const Error& e)
{
    Reply r = json(e.status, Json{{"code", e.status}, {"error_code", e.code}, {"msg", e.what()}});
    if (e.retryAfter > 0)
        r.headers.emplace_back("Retry-After", std::to_string(e.retryAfter));
    return r;
}

// Whether the call hashes a password: a password sign-in, a sign-up, a password change.
bool checksPassword(const httplib::Request& req, const std::string& endpoint)
{
    if (endpoint == "token" && req.method == "POST")
        return req.get_param_value("grant_type") == "password";
    if (endpoint == "signup" && req.method == "POST")
        return true;
    if (endpoint == "user" && req.method == "PUT") {
        try {
            return parseBody(req).contains("password");
        } catch (const Error&) {
            return false;  // the call itself answers the bad body
        }
    }
    return false;
}

Reply route(Backend& b, PgConnection& c, const httplib::Request& req, const std::string& endpoint)
{
    const std::string& m = req.method;
    if (endpoint == "signup" && m == "POST")
        return signup(b, c, req);
    if (endpoint == "token" && m == "POST")
        return token(b, c, req);
    if (endpoint == "verify" && m == "POST")
        return verifyCode(b, c, req);
    if (endpoint == "verify" && m == "GET")
        return verifyLink(b, c, req);
    if (endpoint == "resend" && m == "POST")
        return resend(b, c, req);
    if (endpoint == "recover" && m == "POST")
        return recover(b, c, req);
    if (endpoint == "otp" && m == "POST")
        return otp(b, c, req);
    if (endpoint == "user" && m == "GET")
        return getUser(b, c, req);
    if (endpoint == "user" && m == "PUT")
        return updateUser(b, c, req);
    if (endpoint == "logout" && m == "POST")
        return logout(b, c, req);
    if (endpoint == "authorize" && m == "GET")
        throw Error(400, "validation_failed", "Unsupported provider: provider is not enabled");
    throw Error(404, "not_found", "Not found");
}

}  // namespace

Json accessTokenClaims(const Backend& backend, const Json& user, const std::string& sessionId,
                       const std::string& method, long long issuedAt)
{
    return Json{{"aud", "authenticated"},
                {"exp", issuedAt + kAccessTokenSeconds},
                {"iat", issuedAt},
                {"iss", backend.baseUrl + "/auth/v1"},
                {"sub", user.value("id", "")},
                {"email", user.value("email", "")},
                {"phone", ""},
                {"app_metadata", user.value("app_metadata", Json::object())},
                {"user_metadata", user.value("user_metadata", Json::object())},
                {"role", "authenticated"},
                {"aal", "aal1"},
                {"amr", Json::array({{{"method", method}, {"timestamp", issuedAt}}})},
                {"session_id", sessionId},
                {"is_anonymous", false}};
}

Reply handle(Backend& backend, const httplib::Request& req, const std::string& endpoint)
{
    try {
        // The project's key was checked at the gateway (HttpServer), except for a mailed link. Calls that
        // sign up, send or check a code count against the caller (its client address, req.remote_addr, as
        // nginx gave it) and the address they ask about: a school's machines may share one client address,
        // and tries at other e-mail addresses must not lock the owner out of their own. Sign-ups count against the caller alone too, whatever the address, so that accounts are
        // not made in bulk; password sign-ins count only their failures (token()). The address is checked
        // (form and length) before anything is counted: only an address an account could have is ever counted.
        // Calls that hash a password wait for their turn (CallerTurns) before they take a connection.
        const bool limited = req.method == "POST" && (endpoint == "signup" || endpoint == "otp" ||
                                                      endpoint == "recover" || endpoint == "resend" ||
                                                      endpoint == "verify");
        if (limited) {
            const std::string address = normalizeEmail(textField(parseBody(req), "email"));
            const std::string key = req.remote_addr + " " + address;
            if (!backend.authCounters.calls.allow(key, backend.authLimits.perAddress))
                throw overRateLimit(backend.authCounters.calls, key, backend.authLimits.perAddress);
        }
        if (limited && endpoint == "signup" &&
            !backend.authCounters.signUps.allow(req.remote_addr, backend.authLimits.signUpsPerHour))
            throw overRateLimit(backend.authCounters.signUps, req.remote_addr, backend.authLimits.signUpsPerHour);
        const bool hashes = checksPassword(req, endpoint);
        const std::optional<CallerTurns::Turn> turn =
            hashes ? passwordTurns().take(req.remote_addr) : std::optional<CallerTurns::Turn>();
        if (hashes && !turn)
            return errorReply(Error(429, "over_request_rate_limit", "Request rate limit reached", 1));
        auto lease = backend.admin->acquire();
        PgConnection& c = *lease;
        return inTransaction(c, [&] { return route(backend, c, req, endpoint); });
    } catch (const Error& e) {
        return errorReply(e);
    } catch (const PgError& e) {
        if (e.sqlstate == "23505")  // two sign-ups of one address at the same moment
            return errorReply(Error(422, "user_already_exists", "User already registered"));
        if (e.sqlstate.rfind("08", 0) == 0 || e.sqlstate.rfind("57P", 0) == 0)  // the database is restarting
            return errorReply(Error(503, "unexpected_failure", "Database unavailable"));
        logLine("auth " + endpoint + ": " + e.sqlstate + " " + e.what());
        return errorReply(Error(500, "unexpected_failure", "Database error"));
    }
}

void ageCodes(Backend& backend, const std::string& email, int seconds)
{
    auto lease = backend.admin->acquire();
    const std::string shift = std::to_string(seconds);
    lease->exec("update auth.one_time_codes o set created_at = o.created_at - make_interval(secs => $2), "
                "expires_at = o.expires_at - make_interval(secs => $2) from auth.users u "
                "where o.user_id = u.id and (lower(u.email) = lower($1) or lower(u.email_change) = lower($1))",
                {email, shift});
    lease->exec("update auth.users set confirmation_sent_at = confirmation_sent_at - make_interval(secs => $2), "
                "recovery_sent_at = recovery_sent_at - make_interval(secs => $2), "
                "email_change_sent_at = email_change_sent_at - make_interval(secs => $2) "
                "where lower(email) = lower($1) or lower(email_change) = lower($1)",
                {email, shift});
    lease->exec("update auth.refresh_tokens t set revoked_at = t.revoked_at - make_interval(secs => $2) "
                "from auth.users u where t.user_id = u.id and lower(u.email) = lower($1)",
                {email, shift});
    lease->exec("update auth.sessions s set code_checked_at = s.code_checked_at - make_interval(secs => $2) "
                "from auth.users u where s.user_id = u.id and lower(u.email) = lower($1)",
                {email, shift});
}

Json requestClaims(const Backend& backend, const httplib::Request& req)
{
    std::string token;
    const std::string auth = req.get_header_value("Authorization");
    if (auth.size() > 7 && (auth.rfind("Bearer ", 0) == 0 || auth.rfind("bearer ", 0) == 0))
        token = auth.substr(7);
    else if (req.has_header("apikey"))
        token = req.get_header_value("apikey");
    if (token.empty())
        throw ApiError(401, "PGRST301", "No API key found in request", nullptr,
                       "No `apikey` request header or url param was found.");
    Json claims;
    try {
        claims = jwt::verify(token, backend.jwtSecret, nowSeconds());
    } catch (const jwt::Error& e) {
        throw ApiError(401, e.kind == jwt::Error::Expired ? "PGRST303" : "PGRST301", e.what());
    }
    const std::string role = claims.value("role", "");
    if (role != "anon" && role != "authenticated" && role != "service_role")
        throw ApiError(401, "PGRST301", "JWT role is not allowed: " + role);
    return claims;
}

}  // namespace auth
