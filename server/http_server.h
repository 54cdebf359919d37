#pragma once

#include "backend.h"

#include <functional>
#include <memory>
#include <string>

class AllowedHosts;

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

// The application server: routes of the hosted service's public interfaces onto the handlers, on a Unix
// socket behind the edge (NginxEdge), which hands it only whole requests with the client's address.
class HttpServer {
public:
    struct Limits {
        int workers = 128;  // signed-in accounts' requests served at once, and as many without an account
    };

    // The largest body each interface takes (413 past it), sized to what the application sends: a save or
    // a saved copy of an eight-times school's timetable is a few megabytes (bench_backend --limits), a
    // logo a few hundred kilobytes; sign-in and the functions' calls are small. Public files are only read,
    // and without a key. A request without a signed-in account (no key, or the anonymous key) takes
    // kOpenBodyLimit wherever it goes but to the report page.
    static constexpr size_t kRestBodyLimit = 16u << 20;
    static constexpr size_t kStorageBodyLimit = 16u << 20;
    static constexpr size_t kFunctionsBodyLimit = 1u << 20;
    static constexpr size_t kAuthBodyLimit = 64u << 10;
    static constexpr size_t kOtherBodyLimit = 64u << 10;
    static constexpr size_t kOpenBodyLimit = 64u << 10;
    // The report page (--report-pages) takes no key: a day's report of the most rows it draws (1,000) with
    // long names, about 800 kB as the application writes it, comes without an account.
    static constexpr size_t kReportBodyLimit = 1536u << 10;
    struct PathLimit {
        const char* prefix;
        size_t bodyLimit;
        size_t openBodyLimit;  // without a signed-in account
    };
    // The limits by path prefix; the longest prefix that matches decides, "/" matches every path.
    static constexpr PathLimit kPathLimits[] = {
        {"/rest/v1/", kRestBodyLimit, kOpenBodyLimit},
        {"/storage/v1/", kStorageBodyLimit, kOpenBodyLimit},
        {"/storage/v1/object/public/", kOtherBodyLimit, kOpenBodyLimit},
        {"/functions/v1/", kFunctionsBodyLimit, kOpenBodyLimit},
        {"/auth/v1/", kAuthBodyLimit, kOpenBodyLimit},
        {"/absencesreport.aspx", kReportBodyLimit, kReportBodyLimit},
        {"/", kOtherBodyLimit, kOpenBodyLimit},
    };
    // The body limit of a path for a signed-in account, and without one.
    static size_t bodyLimit(const std::string& path);
    static size_t openBodyLimit(const std::string& path);
    // The refusal of a body past its limit (413), as nginx and the server both answer it.
    static constexpr const char* kTooLargeCode = "payload_too_large";
    static constexpr const char* kTooLargeMessage = "The request's body is larger than this path takes";
    static constexpr const char* kTooLargeHint = "Send less at once; without a signed-in account, bodies are small.";

    HttpServer(Backend& backend, Limits limits);
    ~HttpServer();

    // Listens on the Unix socket at `path` (replacing a file left there); false when it cannot.
    bool bind(const std::string& path);
    // Serves until stop() is called (from another thread).
    void serve();
    void stop();

private:
    void routes();

    Backend& m_backend;
    Limits m_limits;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<AllowedHosts> m_hosts;  // set by serve(), once the server's own address is known
};
