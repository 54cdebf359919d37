#include "http_server.h"

#include "allowed_hosts.h"
#include "api_error.h"
#include "auth.h"
#include "caller_share.h"
#include "functions.h"
#include "storage.h"
#include "worker_pool.h"
#include "json_limits.h"
#include "jwt.h"
#include "log.h"
#include "nginx_edge.h"
#include "rest_handler.h"
#include "sql_errors.h"
#include "report_pages.h"
#include "test_function_calls.h"

#include <httplib.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void sendJson(httplib::Response& res, int status, const std::string& body,
              const std::string& type = "application/json; charset=utf-8")
{
    res.status = status;
    if (type.empty())
        res.body.clear();
    else
        res.set_content(body, type.c_str());
}

void sendError(httplib::Response& res, const ApiError& e)
{
    if (e.status == 401)
        res.set_header("WWW-Authenticate", "Bearer");
    sendJson(res, e.status, e.body().dump());
}

rest::HttpRequest toRestRequest(const httplib::Request& req)
{
    rest::HttpRequest r;
    r.method = req.method;
    for (const auto& [k, v] : req.params)
        r.params.emplace_back(k, v);
    r.body = std::move(const_cast<httplib::Request&>(req).body);  // read once: no second copy of a large body
    // The client is gone when its socket has hung up, or reads as closed with nothing left to read.
    r.clientGone = [sock = httplib::detail::current_request_socket()] {
        if (sock < 0)
            return false;
        pollfd fd{sock, POLLIN | POLLRDHUP, 0};
        if (::poll(&fd, 1, 0) <= 0)
            return false;
        if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR))
            return true;
        char byte;
        return ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    };
    r.accept = req.get_header_value("Accept");
    r.prefer = req.get_header_value("Prefer");
    r.contentType = req.get_header_value("Content-Type");
    return r;
}

void send(httplib::Response& res, const rest::HttpAnswer& a)
{
    for (const auto& [k, v] : a.headers)
        res.set_header(k.c_str(), v.c_str());
    sendJson(res, a.status, a.body, a.contentType);
}

// The query string split at '&' and at the first '=' of each pair, so that a value may hold '=' itself
// ("name=eq.a=b" filters on "a=b"); pairs keep their order and repeats.
httplib::Params queryParams(const std::string& target)
{
    httplib::Params params;
    const size_t mark = target.find('?');
    if (mark == std::string::npos)
        return params;
    const std::string query = target.substr(mark + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        const size_t eq = pair.find('=');
        const std::string key = httplib::detail::decode_url(pair.substr(0, eq), true);
        if (!key.empty())
            params.emplace(key, eq == std::string::npos ? std::string()
                                                        : httplib::detail::decode_url(pair.substr(eq + 1), true));
        start = end + 1;
    }
    return params;
}

// nginx's question before it goes on with a request that carries a token other than the anonymous key: the
// request's own path follows (only nginx reaches /_edge/), its method, declared length and transfer coding in
// X-Edge-Method, X-Edge-Length and X-Edge-Coding, its own headers as they came. nginx takes a 2xx for yes
// (with the account in X-Edge-Account, which its limits on bodies go by) and 401 or 403 for no (any other
// answer is its own failure): a refusal is answered 401 for the client's 401 (a token this server did not
// sign, or no account's: nginx then counts the request as its address's) and 403 for its 413, the body the
// client gets in X-Edge-Refusal.
constexpr const char* kEdgeQuestionPath = "/_edge/ask/";

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// The paths behind the hosted gateway, which wants the project's key on every call; public files, the
// link of a mail (opened in a browser, which sends no key) and /ready are open.
bool needsApiKey(const std::string& method, const std::string& path)
{
    if (startsWith(path, "/storage/v1/object/public/"))
        return false;
    if (method == "GET" && path == "/auth/v1/verify")
        return false;
    return startsWith(path, "/rest/v1/") || startsWith(path, "/auth/v1/") || startsWith(path, "/storage/v1/") ||
           startsWith(path, "/functions/v1/");
}

// Runs a handler, turning every failure into the interface's error answer.
template <typename F>
void guarded(const httplib::Request& req, httplib::Response& res, F&& body)
{
    try {
        body();
    } catch (const ApiError& e) {
        sendError(res, e);
    } catch (const PgError& e) {
        sendError(res, apiErrorFromSql(e, true));
    } catch (const std::exception& e) {
        logLine("error in " + req.method + " " + req.path + ": " + e.what());
        sendError(res, ApiError(500, "PGRST000", "internal server error"));
    }
}

// Whether a body so framed may pass `limit`, what its path takes without an account: chunked (any coding), or a
// declared length past it.
bool pastOpenLimit(const std::string& length, const std::string& coding, size_t limit)
{
    if (!coding.empty())
        return true;
    if (length.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(length.c_str(), &end, 10);
    return errno != 0 || *end != '\0' || n > limit;
}

// A body past its path's open limit needs a signed-in account: the refusal of one from any other caller (a
// token nobody here signed, an expired one: 401; the anonymous key: 413), nothing for a signed-in account.
std::optional<ApiError> openLimitRefusal(const Backend& b, const httplib::Request& req, size_t limit)
{
    try {
        const std::string role = auth::requestClaims(b, req).value("role", "");
        if (role == "authenticated" || role == "service_role")
            return std::nullopt;
        return ApiError(413, HttpServer::kTooLargeCode, HttpServer::kTooLargeMessage, Json{{"limit", limit}},
                        HttpServer::kTooLargeHint);
    } catch (const ApiError& e) {
        return e;
    }
}

// Whether the edge writes a body so framed to a file (chunked, or a length past what it keeps in memory), as
// its own map ($tavro_file_body) decides.
bool goesToFile(const std::string& length, const std::string& coding)
{
    if (!coding.empty())
        return true;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(length.c_str(), &end, 10);
    return !length.empty() && (errno != 0 || *end != '\0' || n > static_cast<unsigned long long>(NginxEdge::kMemoryBody));
}

// nginx's question (kEdgeQuestionPath): 204 lets it go on; a refusal is told as above.
void answerEdgeQuestion(Backend& b, const httplib::Request& req, httplib::Response& res, const std::string& path)
{
    res.status = 204;
    const std::string method = req.get_header_value("X-Edge-Method");
    const std::string length = req.get_header_value("X-Edge-Length");
    const auto refuse = [&](int status, const std::string& body) {
        res.status = status == 401 ? 401 : 403;
        res.set_header("X-Edge-Refusal", body);
        if (status == 401)
            res.set_header("WWW-Authenticate", "Bearer");  // nginx hands it on, as the server's own 401 has it
    };
    Json claims;
    try {
        claims = auth::requestClaims(b, req);
    } catch (const ApiError& e) {
        refuse(e.status, e.body().dump());
        return;
    }
    const std::string role = claims.value("role", "");
    if (role != "authenticated" && role != "service_role") {
        // A token of this server's that names no account: without an account, a body stays small.
        const size_t limit = HttpServer::openBodyLimit(path);
        if (pastOpenLimit(length, req.get_header_value("X-Edge-Coding"), limit)) {
            refuse(413, ApiError(413, HttpServer::kTooLargeCode, HttpServer::kTooLargeMessage, Json{{"limit", limit}},
                                 HttpServer::kTooLargeHint)
                            .body()
                            .dump());
        } else {
            refuse(401, ApiError(401, "PGRST301", "This token names no account").body().dump());
        }
        return;
    }
    const auto subject = claims.find("sub");
    res.set_header("X-Edge-Account", role == "service_role" ? std::string("service")
                                     : subject != claims.end() && subject->is_string()
                                         ? "sub:" + subject->get<std::string>()
                                         : std::string("authenticated"));
    static const std::regex upload(R"(/storage/v1/object/([^/]+)/(.+))");
    std::smatch m;
    if (std::regex_match(path, m, upload) && m[1] != "public") {
        if (const auto refusal = storage::uploadRoomRefusal(b, req, method, length, m[1], m[2]))
            refuse(413, *refusal);
    }
    // A body the edge will write to a file takes a place, named by the edge's id of the request, until the
    // edge says the request has ended (its log line, BodyEndListener); one whose account and address hold
    // none may take the edge's last places.
    const std::string request = req.get_header_value("X-Edge-Request");
    if (res.status == 204 && !request.empty() && goesToFile(length, req.get_header_value("X-Edge-Coding"))) {
        const BodyPlaces::Grant place = b.fileBodies.take(request, res.get_header_value("X-Edge-Account"), req.remote_addr);
        if (place.fresh)
            res.set_header("X-Edge-Body-Fresh", "1");
    }
}

// Whether nginx's question is about an upload (a storage write), the only one that queries the database:
// the school's files, for its room.
bool asksAboutUpload(const httplib::Request& req)
{
    const std::string method = req.get_header_value("X-Edge-Method");
    return startsWith(req.path, "/_edge/ask/storage/v1/object/") && (method == "POST" || method == "PUT");
}

// A body in any coding but identity (in any of its Content-Encoding lines): the application never compresses
// one, and nobody here inflates one.
bool codedBody(const httplib::Request& req)
{
    const auto [from, to] = req.headers.equal_range("Content-Encoding");
    for (auto it = from; it != to; ++it) {
        std::string value = it->second;
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (!value.empty() && value != "identity")
            return true;
    }
    return false;
}

// The place a caller's request holds in its share (Backend::callerShare for an account, addressShare for a
// client address without one) while it runs, on the thread that serves it: taken before the body is read,
// left before the answer is written.
thread_local std::optional<KeyedShare::Place> t_callerPlace;

// Test runs only: the edge's questions waiting for their account's share, by account (the edge's request ids),
// for /test/v1/edge-questions: a test that cuts a request while its question waits sees it wait.
struct WaitingQuestions {
    std::mutex mutex;
    std::multimap<std::string, std::string> byAccount;

    class Shown {
    public:
        Shown(WaitingQuestions* list, std::string account, std::string request) : m_list(list)
        {
            if (!m_list)
                return;
            std::lock_guard lock(m_list->mutex);
            m_at = m_list->byAccount.emplace(std::move(account), std::move(request));
        }
        ~Shown()
        {
            if (!m_list)
                return;
            std::lock_guard lock(m_list->mutex);
            m_list->byAccount.erase(m_at);
        }
        Shown(const Shown&) = delete;
        Shown& operator=(const Shown&) = delete;

    private:
        WaitingQuestions* m_list;
        std::multimap<std::string, std::string>::iterator m_at;
    };
};

WaitingQuestions& waitingQuestions()
{
    static WaitingQuestions list;
    return list;
}

void answerOverShare(httplib::Response& res)
{
    res.set_header("Retry-After", "2");
    sendError(res, ApiError(429, "PGRST429", "Too many requests at once", nullptr,
                            "Wait for the other requests to finish, then try again."));
}

// A caller's requests beyond its share wait here, before their bodies are read, so that one caller's many
// large requests hold neither their bodies nor the workers' time; past the share's waiting room or wait,
// 429. False when the request was answered.
bool enterCallerShare(Backend& b, const httplib::Request& req, httplib::Response& res)
{
    t_callerPlace.reset();
    const std::string authorization = req.get_header_value("Authorization");
    std::string subject;
    if (authorization.size() > 7 && (authorization.rfind("Bearer ", 0) == 0 || authorization.rfind("bearer ", 0) == 0)) {
        try {
            const Json claims = jwt::verify(std::string_view(authorization).substr(7), b.jwtSecret, nowSeconds());
            if (const auto it = claims.find("sub"); it != claims.end() && it->is_string())
                subject = it->get<std::string>();
        } catch (const jwt::Error&) {
        } catch (const Json::exception&) {
        }
    }
    // Without an account (or with a token the handlers refuse), the caller is the client's address.
    const std::string question = startsWith(req.path, kEdgeQuestionPath) ? req.get_header_value("X-Edge-Request") : "";
    const WaitingQuestions::Shown shown(b.testEndpoints && !subject.empty() && !question.empty() ? &waitingQuestions()
                                                                                                : nullptr,
                                        subject, question);
    t_callerPlace = subject.empty() ? b.addressShare.enter(req.remote_addr) : b.callerShare.enter(subject);
    if (!t_callerPlace) {
        // Answered without reading its body (the connection ends with the answer).
        answerOverShare(res);
        return false;
    }
    return true;
}

}  // namespace

HttpServer::HttpServer(Backend& backend, Limits limits)
    : m_backend(backend), m_limits(limits), m_server(std::make_unique<httplib::Server>())
{
    // The edge hands on whole requests, one a connection: a worker serves a request only while it runs.
    // Signed-in accounts have `workers` of them; requests without an account as many more of their own, so
    // that no flood of either kind takes the other's.
    const int workers = std::max(1, limits.workers);
    const int open = workers;
    // However many accounts come, their shares together leave an eighth of their workers to others (the
    // edge's questions, /ready, refusals), and at most a quarter of the workers wait for a share.
    backend.callerShare.limitTotals(std::max(1, workers - workers / 8), workers / 4);
    // Requests without an account: at most a quarter of their part waits, one address at most half of that;
    // the last quarter goes only to addresses with fewer than kAddressFew requests there.
    backend.addressShare.limitTotals(open, open / 4, open / 4, Backend::kAddressFew);
    const size_t threads = static_cast<size_t>(workers + open);
    m_server->new_task_queue = [threads] {
        WorkerPool::Options pool;
        pool.maxThreads = threads;
        return new WorkerPool(pool);
    };
    m_server->set_address_family(AF_UNIX);
    m_server->set_keep_alive_max_count(1);
    // What the edge let through, whatever the path (it keeps each path to its own limit).
    size_t largest = 0;
    for (const PathLimit& p : kPathLimits)
        largest = std::max(largest, p.bodyLimit);
    m_server->set_payload_max_length(largest);
    m_server->set_read_timeout(30);
    m_server->set_write_timeout(60);
    routes();
}

HttpServer::~HttpServer() = default;

namespace {

// The entry of the longest prefix the path starts with, or none.
const HttpServer::PathLimit* pathLimitOf(const std::string& path)
{
    const HttpServer::PathLimit* found = nullptr;
    size_t matched = 0;
    for (const HttpServer::PathLimit& p : HttpServer::kPathLimits) {
        const size_t length = std::char_traits<char>::length(p.prefix);
        if (length > matched && path.compare(0, length, p.prefix) == 0) {
            matched = length;
            found = &p;
        }
    }
    return found;
}

}  // namespace

size_t HttpServer::bodyLimit(const std::string& path)
{
    const PathLimit* p = pathLimitOf(path);
    return p ? p->bodyLimit : kOtherBodyLimit;
}

size_t HttpServer::openBodyLimit(const std::string& path)
{
    const PathLimit* p = pathLimitOf(path);
    return p ? p->openBodyLimit : kOpenBodyLimit;
}

bool HttpServer::bind(const std::string& path)
{
    ::unlink(path.c_str());
    if (!m_server->bind_to_port(path, 80))
        return false;
    // The socket's directory is the server's user's alone; the socket, too.
    ::chmod(path.c_str(), 0600);
    return true;
}

void HttpServer::serve()
{
    std::vector<std::string> names = m_backend.allowedHosts;
    names.push_back(m_backend.siteUrl);
    names.push_back(m_backend.baseUrl);
    m_hosts = std::make_unique<AllowedHosts>(names);
    m_server->listen_after_bind();
}

void HttpServer::stop()
{
    m_server->stop();
}

void HttpServer::routes()
{
    httplib::Server& s = *m_server;
    Backend& b = m_backend;

    s.set_pre_routing_handler([this, &b](const httplib::Request& request, httplib::Response& res) {
        // A name the server does not go by is refused before anything else: a page the user opens may
        // have pointed a name of its own at this machine.
        if (!m_hosts || !m_hosts->allows(request.get_header_value("Host"))) {
            sendJson(res, 421, Json{{"message", "This server does not answer to that host name"},
                                    {"hint", "Start tavro-backend with --allow-host NAME to reach it by NAME."}}
                                   .dump());
            return httplib::Server::HandlerResponse::Handled;
        }
        // The request object is the server's own, mutable one: its query is read again (httplib keeps only
        // the text after a value's last '='). No answer is cut into byte ranges by httplib (which would
        // build a multipart body of any number of them): storage serves a file's single range itself.
        auto& req = const_cast<httplib::Request&>(request);
        req.params = queryParams(req.target);
        // The client's address is the edge's word for it: on the Unix socket (no address of its own) only
        // the edge connects, and it sets X-Real-IP itself, over any the client sent.
        if (req.remote_addr.empty())
            req.remote_addr = req.get_header_value("X-Real-IP");
        req.ranges.clear();
        // The test-only routes read and write any school's rows: the service key alone opens them.
        const bool testRoute = b.testEndpoints && startsWith(req.path, "/test/v1/");
        if (needsApiKey(req.method, req.path) || testRoute) {
            std::string key = req.get_header_value("apikey");
            if (key.empty())
                key = req.get_param_value("apikey");
            if (key.empty()) {
                sendJson(res, 401, Json{{"message", "No API key found in request"},
                                        {"hint", "No `apikey` request header or url param was found."}}
                                       .dump());
                return httplib::Server::HandlerResponse::Handled;
            }
            bool valid = false;
            try {
                const std::string role = jwt::verify(key, b.jwtSecret, nowSeconds()).value("role", "");
                valid = testRoute ? role == "service_role" : role == "anon" || role == "service_role";
            } catch (const jwt::Error&) {
            } catch (const Json::exception&) {
            }
            if (!valid) {
                sendJson(res, 401, Json{{"message", "Invalid API key"}}.dump());
                return httplib::Server::HandlerResponse::Handled;
            }
            req.params.erase("apikey");  // the gateway's, not a filter
        }
        // nginx refuses a coded body by its first Content-Encoding line; a later line is refused here, before
        // the body is read (nginx's question about it is let through: the request meets this itself).
        if (!startsWith(req.path, kEdgeQuestionPath) && codedBody(req)) {
            sendJson(res, 415, Json{{"code", "unsupported_media_type"},
                                    {"message", "Compressed request bodies are not accepted"},
                                    {"details", nullptr},
                                    {"hint", nullptr}}
                                   .dump());
            return httplib::Server::HandlerResponse::Handled;
        }
        // nginx asks before it takes such a body (answerEdgeQuestion); when its question went unanswered (the
        // caller's share was full), the body is refused here, unread.
        const size_t openLimit = openBodyLimit(req.path);
        if (pastOpenLimit(req.get_header_value("Content-Length"), req.get_header_value("Transfer-Encoding"), openLimit)) {
            if (const auto refusal = openLimitRefusal(b, req, openLimit)) {
                sendError(res, *refusal);
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // nginx's question checks a token and nothing more, but for an upload's room (a query of the school's
        // files): only that one waits its turn in the caller's share.
        if (startsWith(req.path, kEdgeQuestionPath) && !asksAboutUpload(req))
            return httplib::Server::HandlerResponse::Unhandled;
        if (!enterCallerShare(b, req, res))
            return httplib::Server::HandlerResponse::Handled;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every answer passes here before it is written: the caller's place goes to its next request.
    s.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        t_callerPlace.reset();
        // nginx takes any answer to its question but a 2xx, 401 or 403 for its own failure (a 500 to the
        // client): only a refusal of the question's own says no; whatever else stopped the question (the
        // caller's share is full, a wrong host name) the request itself then meets.
        if (startsWith(req.path, kEdgeQuestionPath) &&
            !((res.status == 401 || res.status == 403) && res.has_header("X-Edge-Refusal"))) {
            res.status = 204;
            res.body.clear();
            res.headers.erase("Content-Type");
            res.headers.erase("Retry-After");
            res.headers.erase("Content-Length");
            res.set_header("Content-Length", "0");
        }
    });

    s.Get("/ready", [&b](const httplib::Request&, httplib::Response& res) {
        // The supervisor's view, and the database's own answer: the supervisor looks only now and then.
        if (b.databaseUp && PQping(b.databaseConninfo.c_str()) == PQPING_OK)
            sendJson(res, 200, R"({"status":"ok"})");
        else
            sendJson(res, 503, R"({"status":"unavailable","message":"the database is not running"})");
    });

    const auto rpc = [&b](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, [&] {
            const Json claims = auth::requestClaims(b, req);
            send(res, rest::handleRpc(b, toRestRequest(req), req.matches[1], claims));
        });
    };
    s.Get(R"(/rest/v1/rpc/([^/]+))", rpc);
    s.Post(R"(/rest/v1/rpc/([^/]+))", rpc);

    const auto table = [&b](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, [&] {
            const Json claims = auth::requestClaims(b, req);
            send(res, rest::handleTable(b, toRestRequest(req), req.matches[1], claims));
        });
    };
    s.Get(R"(/rest/v1/([^/]+))", table);
    s.Post(R"(/rest/v1/([^/]+))", table);
    s.Patch(R"(/rest/v1/([^/]+))", table);
    s.Delete(R"(/rest/v1/([^/]+))", table);

    const auto authRoute = [&b](const httplib::Request& req, httplib::Response& res) {
        const auth::Reply r = auth::handle(b, req, req.matches[1]);
        for (const auto& [k, v] : r.headers)
            res.set_header(k.c_str(), v.c_str());
        sendJson(res, r.status, r.body, r.contentType);
    };
    s.Get(R"(/auth/v1/([a-z_]+))", authRoute);
    s.Post(R"(/auth/v1/([a-z_]+))", authRoute);
    s.Put(R"(/auth/v1/([a-z_]+))", authRoute);

    s.Get(R"(/storage/v1/object/public/([^/]+)/(.+))", [&b](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, [&] { storage::readPublic(b, req, res, req.matches[1], req.matches[2]); });
    });
    const auto upload = [&b](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body) {
        guarded(req, res, [&] { storage::upload(b, req, res, body, req.matches[1], req.matches[2]); });
    };
    // The edge's question before it takes a body (only the edge reaches /_edge/).
    s.Get(std::string(kEdgeQuestionPath) + "(.*)", [&b](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, [&] { answerEdgeQuestion(b, req, res, "/" + req.matches[1].str()); });
    });
    s.Post(R"(/storage/v1/object/([^/]+)/(.+))", upload);
    s.Put(R"(/storage/v1/object/([^/]+)/(.+))", upload);

    s.Post(R"(/functions/v1/([^/]+))", [&b](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, [&] { functions::handle(b, req, res, req.matches[1]); });
    });

    if (b.reportPages) {
        reportpages::addRoutes(s, b);
        if (b.testEndpoints)
            reportpages::addTestRoutes(s, b);
    }

    if (b.testEndpoints) {
        s.Post("/test/v1/age-codes", [&b](const httplib::Request& req, httplib::Response& res) {
            guarded(req, res, [&] {
                if (jsonTooDeep(req.body))
                    throw ApiError(400, "PGRST102", "Empty or invalid json");
                const Json body = Json::parse(req.body);
                auth::ageCodes(b, body.at("email").get<std::string>(), body.at("seconds").get<int>());
                sendJson(res, 200, "{}");
            });
        });
        s.Get("/test/v1/function-calls", [&b](const httplib::Request& req, httplib::Response& res) {
            guarded(req, res, [&] {
                sendJson(res, 200, testendpoints::functionCalls(b, req.get_param_value("school_id")).dump());
            });
        });
        // The edge's questions of an account waiting for its share, and whether each one's end was heard.
        s.Get("/test/v1/edge-questions", [&b](const httplib::Request& req, httplib::Response& res) {
            Json waiting = Json::array();
            WaitingQuestions& list = waitingQuestions();
            std::lock_guard lock(list.mutex);
            const auto [from, to] = list.byAccount.equal_range(req.get_param_value("account"));
            for (auto it = from; it != to; ++it)
                waiting.push_back({{"request", it->second}, {"ended", b.fileBodies.endedUntaken(it->second)}});
            sendJson(res, 200, Json{{"waiting", waiting}}.dump());
        });
        s.Post("/test/v1/student-view-accounts", [&b](const httplib::Request& req, httplib::Response& res) {
            guarded(req, res, [&] {
                if (jsonTooDeep(req.body))
                    throw ApiError(400, "PGRST102", "Empty or invalid json");
                sendJson(res, 201, testendpoints::seedStudentViewAccounts(b, Json::parse(req.body)).dump());
            });
        });
    }

    const auto notFound = [](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 404, R"({"message":"no Route matched with those values"})");
    };
    s.Get(".*", notFound);
    s.Post(".*", notFound);
    s.Put(".*", notFound);
    s.Patch(".*", notFound);
    s.Delete(".*", notFound);
}
