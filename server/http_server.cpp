#include "http_server.h"

#include "allowed_hosts.h"
#include "api_error.h"
#include "auth.h"
#include "caller_share.h"
#include "functions.h"
#include "storage.h"
#include "json_limits.h"
#include "jwt.h"
#include "log.h"
#include "rest_handler.h"
#include "sql_errors.h"
#include "report_pages.h"
#include "test_function_calls.h"

#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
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

// The place a signed-in caller's request holds in its share (Backend::callerShare) while it runs, on the
// thread that serves it: taken before the body is read, left before the answer is written.
thread_local std::optional<KeyedShare::Place> t_callerPlace;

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
    t_callerPlace = subject.empty()
                        ? b.callerShare.enter("addr:" + req.remote_addr, Backend::kAddressShare, Backend::kAddressWaiting)
                        : b.callerShare.enter("sub:" + subject);
    if (!t_callerPlace) {
        // Answered without its body: the connection is closed after the answer (what the client still
        // sends is read and dropped for a moment first, so that it reads the answer).
        answerOverShare(res);
        return false;
    }
    return true;  // the body's rate counts from when its reading begins, not from the wait
}

// The connection queue: `workers` threads serve connections, at most `maxWaiting` more wait for them. Past
// that a new connection is answered 503 at once and closed, after what it sent is read (closing on unread
// data would reset the connection and lose the answer) for at most two seconds; so is a connection closed
// after an answer while its client may still be sending a body that was not read.
// While others wait, a connection idle between requests leaves its worker for the parking thread, which
// queues it again as soon as it sends and closes it only once its keep-alive time is over: its client may
// be sending on it at any moment, and a connection closed under a request loses it.
// An answer its socket cannot take at once leaves its worker too: the parking thread sends the rest as the
// client reads it, closes the connection when the client falls behind the answer's minimum rate, and then
// parks the connection for its keep-alive time (or closes it when the answer said so). A slow reader thus
// holds a socket and a piece of its answer, never a worker.
class WorkerPool : public httplib::TaskQueue {
public:
    WorkerPool(size_t workers, size_t maxWaiting, int keepAliveSeconds)
        : m_maxWaiting(maxWaiting), m_keepAlive(std::chrono::seconds(keepAliveSeconds))
    {
        if (::pipe2(m_wakeParking, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wakeParking[0] = m_wakeParking[1] = -1;
        for (size_t i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
        m_threads.emplace_back([this] { closeRefused(); });
        if (m_wakeParking[0] >= 0)
            m_threads.emplace_back([this] { watchParked(); });
    }
    ~WorkerPool() override
    {
        for (int fd : m_wakeParking)
            if (fd >= 0)
                ::close(fd);
    }

    bool admit(int sock) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.size() < m_maxWaiting)
                return true;
        }
        refuse(sock);
        return false;
    }

    void enqueue(std::function<void()> fn) override
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(fn));
        s_waiting = m_jobs.size();
        m_jobsReady.notify_one();
    }

    bool park(int sock, std::chrono::steady_clock::time_point deadline, std::function<void()> resume) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping || m_wakeParking[1] < 0 || m_parkedCount >= kMaxParked)
                return false;
            m_newlyParked.push_back({sock, deadline, std::move(resume)});
            ++m_parkedCount;
        }
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeParking[1], &byte, 1);  // full pipe: a wake is pending
        return true;
    }

    bool send_rest(int sock, std::unique_ptr<httplib::PendingAnswer>& rest, std::function<void()> resume) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping || m_wakeParking[1] < 0 || m_sendingCount >= kMaxSending)
                return false;
            m_newlySending.push_back({sock, std::move(rest), std::move(resume)});
            ++m_sendingCount;
        }
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeParking[1], &byte, 1);
        return true;
    }

    bool linger(int sock) override { return keepRefused(sock); }

    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_jobsReady.notify_all();
        if (m_wakeParking[1] >= 0) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t n = ::write(m_wakeParking[1], &byte, 1);
        }
        for (auto& t : m_threads)
            t.join();
        for (const auto& r : m_refused)
            ::close(r.sock);
    }

    // Whether connections wait for a worker (then idle and slow ones give way).
    static bool othersWaiting() { return s_waiting.load(std::memory_order_relaxed) > 0; }

private:
    struct Refused {
        int sock;
        std::chrono::steady_clock::time_point until;
    };
    struct Parked {
        int sock;
        std::chrono::steady_clock::time_point deadline;
        std::function<void()> resume;
    };
    struct Sending {
        int sock;
        std::unique_ptr<httplib::PendingAnswer> rest;
        std::function<void()> resume;  // none: closed once the answer is out
    };
    // Beyond this many parked connections, an idle one keeps its worker until its keep-alive time is over.
    static constexpr size_t kMaxParked = 4096;
    // Beyond this many answers being sent on, a worker sends its own answer (while its client keeps up).
    static constexpr size_t kMaxSending = 4096;

    void work()
    {
        while (true) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m_mutex);
                m_jobsReady.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;  // stopping, and nothing left
                fn = std::move(m_jobs.front());
                m_jobs.pop_front();
                s_waiting = m_jobs.size();
            }
            fn();
        }
    }

    void refuse(int sock)
    {
        static const std::string answer = [] {
            const std::string body = R"({"message":"The server is busy; try again shortly"})";
            return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                   "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body;
        }();
        // A fresh socket's send buffer is empty: this never blocks.
        if (::send(sock, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 || !keepRefused(sock)) {
            ::close(sock);
            return;
        }
        ::shutdown(sock, SHUT_WR);
    }

    bool keepRefused(int sock)
    {
        std::lock_guard lock(m_refusedMutex);
        if (m_refused.size() >= 1024)
            return false;
        m_refused.push_back({sock, std::chrono::steady_clock::now() + std::chrono::seconds(2)});
        return true;
    }

    // Reads refused connections until their clients close them (or two seconds pass), then closes them.
    void closeRefused()
    {
        char sink[4096];
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
            }
            std::vector<Refused> current;
            {
                std::lock_guard lock(m_refusedMutex);
                current.swap(m_refused);
            }
            if (current.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            std::vector<pollfd> fds;
            for (const auto& r : current)
                fds.push_back({r.sock, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 20);
            const auto now = std::chrono::steady_clock::now();
            std::vector<Refused> keep;
            for (size_t i = 0; i < current.size(); ++i) {
                bool done = now >= current[i].until;
                if (!done && fds[i].revents != 0) {
                    const ssize_t n = ::recv(current[i].sock, sink, sizeof sink, MSG_DONTWAIT);
                    done = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
                }
                if (done)
                    ::close(current[i].sock);
                else
                    keep.push_back(current[i]);
            }
            std::lock_guard lock(m_refusedMutex);
            m_refused.insert(m_refused.end(), keep.begin(), keep.end());
        }
    }

    // The parking thread: parked connections go back to the queue when readable (a request, or the client
    // closing), and are closed at the end of their keep-alive time; answers being sent on go out as their
    // sockets take them.
    void watchParked()
    {
        using Clock = std::chrono::steady_clock;
        std::vector<Parked> parked;
        std::vector<Sending> sending;
        std::vector<pollfd> fds;
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
                for (auto& p : m_newlyParked)
                    parked.push_back(std::move(p));
                m_newlyParked.clear();
                for (auto& p : m_newlySending)
                    sending.push_back(std::move(p));
                m_newlySending.clear();
            }
            auto next = Clock::now() + std::chrono::seconds(1);
            fds.clear();
            fds.push_back({m_wakeParking[0], POLLIN, 0});
            for (const auto& p : parked) {
                fds.push_back({p.sock, POLLIN, 0});
                next = std::min(next, p.deadline);
            }
            for (const auto& s : sending)
                fds.push_back({s.sock, POLLOUT, 0});
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
            if (fds[0].revents != 0) {
                char sink[64];
                while (::read(m_wakeParking[0], sink, sizeof sink) > 0) {
                }
            }
            const auto now = Clock::now();
            std::vector<Parked> still;
            size_t gone = 0;
            for (size_t i = 0; i < parked.size(); ++i) {
                if (fds[i + 1].revents != 0) {
                    std::unique_lock lock(m_mutex);
                    if (!m_stopping) {
                        m_jobs.push_back(std::move(parked[i].resume));
                        s_waiting = m_jobs.size();
                        m_jobsReady.notify_one();
                    } else {
                        lock.unlock();
                        closeParked(parked[i].sock);
                    }
                    ++gone;
                } else if (now >= parked[i].deadline) {
                    closeParked(parked[i].sock);
                    ++gone;
                } else {
                    still.push_back(std::move(parked[i]));
                }
            }
            // Answers sent whole park their connections (or close them); clients that fell behind are cut.
            std::vector<Sending> stillSending;
            size_t sent = 0;
            for (size_t i = 0; i < sending.size(); ++i) {
                Sending& s = sending[i];
                int result = 0;
                if (fds[1 + parked.size() + i].revents != 0)
                    result = s.rest->send_some(s.sock);
                if (result == 0 && s.rest->behind(now))
                    result = -1;
                if (result == 0) {
                    stillSending.push_back(std::move(s));
                    continue;
                }
                ++sent;
                if (result > 0 && s.resume) {
                    still.push_back({s.sock, now + m_keepAlive, std::move(s.resume)});
                    std::lock_guard lock(m_mutex);
                    ++m_parkedCount;
                } else {
                    closeParked(s.sock);
                }
            }
            parked.swap(still);
            sending.swap(stillSending);
            std::lock_guard lock(m_mutex);
            m_parkedCount -= gone;
            m_sendingCount -= sent;
        }
        // Stopping: no worker takes a connection any more.
        std::lock_guard lock(m_mutex);
        for (auto& p : m_newlyParked)
            parked.push_back(std::move(p));
        m_newlyParked.clear();
        for (auto& p : m_newlySending)
            sending.push_back(std::move(p));
        m_newlySending.clear();
        for (const auto& p : parked)
            closeParked(p.sock);
        for (const auto& s : sending)
            closeParked(s.sock);
        m_parkedCount = 0;
        m_sendingCount = 0;
    }

    static void closeParked(int sock)
    {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }

    static inline std::atomic<size_t> s_waiting{0};

    size_t m_maxWaiting;
    std::mutex m_mutex;
    std::condition_variable m_jobsReady;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::mutex m_refusedMutex;
    std::vector<Refused> m_refused;
    int m_wakeParking[2] = {-1, -1};
    std::vector<Parked> m_newlyParked;    // with m_mutex
    size_t m_parkedCount = 0;             // with m_mutex
    std::vector<Sending> m_newlySending;  // with m_mutex
    size_t m_sendingCount = 0;            // with m_mutex
    std::chrono::steady_clock::duration m_keepAlive;
    std::vector<std::thread> m_threads;
};

}  // namespace

HttpServer::HttpServer(Backend& backend, Limits limits)
    : m_backend(backend), m_limits(limits), m_server(std::make_unique<httplib::Server>())
{
    // A blocking worker per connection. Idle keep-alive connections give way as soon as a connection waits
    // for a worker; slow senders of headers are cut at the header deadline, bodies that fall behind the
    // minimum rate once their grace is over (at once while others wait); answers the client does not take
    // at once are sent on without their worker; beyond what may wait, 503.
    const size_t workers = static_cast<size_t>(std::max(1, limits.workers));
    // However many callers come, their shares together leave an eighth of the workers to others, and at
    // most a quarter of the workers wait for a share.
    backend.callerShare.limitTotals(std::max(1, limits.workers - limits.workers / 8), limits.workers / 4);
    m_server->new_task_queue = [workers, keepAlive = limits.keepAliveTimeout] {
        return new WorkerPool(workers, workers, keepAlive);
    };
    httplib::detail::keep_alive_yield() = [] { return WorkerPool::othersWaiting(); };
    m_server->set_header_timeout(limits.headerTimeout);
    m_server->set_keep_alive_max_count(100000);
    m_server->set_keep_alive_timeout(limits.keepAliveTimeout);
    m_server->set_body_timeout(limits.bodyTimeout);
    m_server->set_body_min_rate(static_cast<size_t>(limits.minRate));
    m_server->set_answer_min_rate(static_cast<size_t>(limits.minRate), limits.answerTimeout);
    m_server->set_payload_max_length(std::max({kRestBodyLimit, kStorageBodyLimit, kFunctionsBodyLimit, kAuthBodyLimit}));
    m_server->set_read_timeout(60);
    m_server->set_write_timeout(60);
    // Answers go out in more than one write (headers, then body): without this, Nagle's algorithm holds the
    // body back until the client's delayed acknowledgement, about 40 ms on every request.
    m_server->set_tcp_nodelay(true);
    routes();
}

HttpServer::~HttpServer() = default;

size_t HttpServer::bodyLimit(const std::string& path)
{
    // Public files are only read, and without a key: what is sent to them has the smallest limit.
    if (startsWith(path, "/storage/v1/object/public/"))
        return kOtherBodyLimit;
    if (startsWith(path, "/rest/v1/"))
        return kRestBodyLimit;
    if (startsWith(path, "/storage/v1/"))
        return kStorageBodyLimit;
    if (startsWith(path, "/functions/v1/"))
        return kFunctionsBodyLimit;
    if (startsWith(path, "/auth/v1/"))
        return kAuthBodyLimit;
    return kOtherBodyLimit;
}

int HttpServer::bind(int port)
{
    if (port == 0)
        return m_server->bind_to_any_port("127.0.0.1");
    return m_server->bind_to_port("127.0.0.1", port) ? port : -1;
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
        httplib::detail::request_payload_limit() = bodyLimit(req.path);
        req.params = queryParams(req.target);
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
        if (!enterCallerShare(b, req, res))
            return httplib::Server::HandlerResponse::Handled;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every answer passes here before it is written: the caller's place goes to its next request.
    s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        t_callerPlace.reset();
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
