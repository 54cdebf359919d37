/*
 * Puts nginx in front of the application server. listen() binds the public socket in this process,
 * configuration() builds a complete nginx.conf from the options and the server's path limits, and
 * start() writes that file, spawns nginx with the socket passed in $NGINX and waits for its pid
 * file. listen() must come first: the configuration names the bound port and start() hands that
 * descriptor on. The generated file has a public server, which asks the application server about
 * account requests before their bodies are read, and a second server on a Unix socket that takes
 * the overflow of requests without an account.
 */
#include "nginx_edge.h"

#include "child_process.h"
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// nginx's own refusals, in the server's error shape ({code, message, details, hint}); the application reads
// them as it reads the server's. The status stays the one nginx answered (494, a header too large, is told
// as 431).
struct Refusal {
    // Used three ways: as the key of an error_page line, as the name of the internal
    // /_edge/<status> page, and as the status that page finally answers with.
    int status;
    const char* code;
    const char* message;
    const char* hint;
    bool retry;  // answered with Retry-After
};

// Each entry gives one error_page line and one internal page in each of the two servers, so a
// status added here is answered in JSON by both.
const Refusal kRefusals[] = {
    {400, "bad_request", "The request is not valid HTTP (its framing is ambiguous or malformed)", nullptr, false},
    {404, "not_found", "no Route matched with those values", nullptr, false},
    {405, "method_not_allowed", "The method is not allowed", nullptr, false},
    {408, "request_timeout", "The request arrived too slowly; send it again", nullptr, false},
    {411, "length_required", "The request's body needs a length", nullptr, false},
    {413, HttpServer::kTooLargeCode, HttpServer::kTooLargeMessage, HttpServer::kTooLargeHint, false},
    {414, "uri_too_long", "The request line is too long", nullptr, false},
    {415, "unsupported_media_type", "Compressed request bodies are not accepted", nullptr, false},
    {429, "too_many_requests", "Too many requests at once; try again shortly", nullptr, true},
    {431, "request_header_fields_too_large", "The request's headers are too large", nullptr, false},
    {500, "internal_server_error", "The server failed", nullptr, false},
    {501, "not_implemented", "Only chunked transfer coding is supported", nullptr, false},
    {502, "bad_gateway", "The server is not answering; try again shortly", nullptr, true},
    {503, "service_unavailable", "The server is busy; try again shortly", nullptr, true},
    {504, "gateway_timeout", "The server took too long to answer", nullptr, false},
    {505, "http_version_not_supported", "Only HTTP/1.0 and HTTP/1.1 requests are served", nullptr, false},
};

// The keys come in the order code, details, hint, message. For 404 this gives
// {"code":"not_found","details":null,"hint":null,"message":"no Route matched with those values"}.
std::string refusalBody(const Refusal& r)
{
    // Written by hand (a fixed text in nginx's configuration); the texts hold no character JSON escapes.
    std::string body = std::string("{\"code\":\"") + r.code + "\",\"details\":";
    // For 413, $tavro_body_limit is an nginx variable that nginx fills in when it answers, taken
    // from the map keyed by account state and request URI.
    body += r.status == 413 ? "{\"limit\":$tavro_body_limit}" : "null";
    body += std::string(",\"hint\":") + (r.hint ? std::string("\"") + r.hint + "\"" : std::string("null"));
    body += std::string(",\"message\":\"") + r.message + "\"}";
    return body;
}

// The status nginx's limits on requests without an account refuse with in the first places: never answered,
// it hands the request on to the last places (@tavro_spare).
constexpr int kSpare = 460;

bool isWildcard(const std::string& address)
{
    // Only these two literal spellings count as wildcards; any other address is treated as one
    // particular host.
    return address == "0.0.0.0" || address == "::";
}

std::string hostPort(const std::string& address, int port)
{
    // Any colon means IPv6, which needs brackets before the port: "::1" and 8080 give
    // "[::1]:8080".
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// How many files nginx's worker may hold open: two a proxied connection, up to what the system lets it raise
// its own limit to.
rlim_t openFilesLimit()
{
    rlimit limit{};
    rlim_t most = 16384;
    // The cap is 16384 unless a finite hard limit is lower: a hard limit of 4096 gives 4096. A
    // failed getrlimit or an infinite hard limit keeps 16384.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max != RLIM_INFINITY)
        most = std::min(most, limit.rlim_max);
    return most;
}

}  // namespace

NginxEdge::NginxEdge(fs::path dataDir, Options options) : m_dataDir(std::move(dataDir)), m_options(std::move(options))
{
}

NginxEdge::~NginxEdge()
{
    // nginx is stopped before the listening socket is closed, because nginx took its own copy of
    // that socket.
    stop();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

int NginxEdge::listen()
{
    // Checked before anything is bound, so a missing nginx leaves no socket or directory behind.
    if (!fs::exists(kProgram))
        throw std::runtime_error(std::string(kProgram) +
                                 " is missing: install Debian's nginx-light (scripts/setup does)");
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    // The address is tried as IPv4 first, then as IPv6. A host name parses as neither and is
    // refused.
    if (::inet_pton(AF_INET, m_options.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(m_options.port));
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, m_options.address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(m_options.port));
        length = sizeof *v6;
    } else {
        throw std::runtime_error("not an IPv4 or IPv6 address: " + m_options.address);
    }
    // The application server's socket goes here: a directory of the server's user alone.
    fs::create_directories(edgeDir());
    ::chmod(edgeDir().c_str(), 0700);
    // CLOEXEC keeps the socket out of children by default; start() names it as the one descriptor
    // nginx inherits.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
    const int yes = 1;
    // SO_REUSEADDR only (a port left in TIME_WAIT), never SO_REUSEPORT: a second server must not bind.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);  // as nginx's own listen has it
    // Binding happens here, so a port that is already taken fails before any configuration is
    // written or nginx is started.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 4096) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("cannot listen on " + hostPort(m_options.address, m_options.port) + ": " +
                                 (error == EADDRINUSE ? std::string("the port is in use") : std::strerror(error)));
    }
    // The port is read back from the socket, so a requested port of 0 becomes the port the kernel
    // picked. The configuration and url() use this port.
    socklen_t bound = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &bound);
    m_port = ntohs(family == AF_INET ? v4->sin_port : v6->sin6_port);
    m_listenFd = fd;
    return m_port;
}

std::string NginxEdge::url() const
{
    std::string host = m_options.address;
    if (isWildcard(host))
        host = host == "::" ? "::1" : "127.0.0.1";
    return "http://" + hostPort(host, m_port);
}

std::string NginxEdge::configuration() const
{
    const NginxEdge::Limits& l = m_options.limits;
    // The same figure sets the worker's file limit and, halved less 32, its connections, with at
    // least 64: 16384 gives 8160 and 128 gives 64.
    const rlim_t files = openFilesLimit();
    std::ostringstream c;
    c << "# Written by tavro-backend at every start, from its options: changes here are lost.\n"
         "daemon off;\n"
         "master_process on;\n"
         "worker_processes 1;\n"
      << "worker_rlimit_nofile " << files << ";\n"
      << "pid nginx.pid;\n"
         "error_log stderr error;\n";
    // When running as root, nginx's workers would otherwise switch to another user, and could then
    // not reach the owner-only edge directory or its sockets.
    if (::geteuid() == 0)
        c << "user root root;\n";
    c << "events {\n"
      << "    worker_connections " << std::max<rlim_t>(64, files / 2 - 32) << ";\n"
      << "}\n"
         "http {\n"
         "    access_log off;\n"
         "    server_tokens off;\n"
         "    client_body_temp_path body;\n"
         "    proxy_temp_path proxy;\n"
         "    fastcgi_temp_path fastcgi;\n"
         "    uwsgi_temp_path uwsgi;\n"
         "    scgi_temp_path scgi;\n"
         "\n"
         "    # Reading requests: the line and headers in time and within their buffers (414, 431), a body\n"
         "    # within its path's limit (413) that keeps sending, nothing compressed (415).\n"
      << "    client_header_timeout " << l.headerTimeout << "s;\n"
      << "    client_body_timeout " << l.bodyTimeout << "s;\n"
      << "    send_timeout " << l.answerTimeout << "s;\n"
      << "    keepalive_timeout " << l.keepAliveTimeout << "s;\n"
         "    keepalive_requests 1000;\n"
         "    reset_timedout_connection on;\n"
         "    max_ranges 1;  # the application server answers one range itself, never nginx many\n"
         "    client_header_buffer_size 1k;\n"
         "    large_client_header_buffers 4 8k;\n"
      << "    client_body_buffer_size " << kMemoryBody << ";\n"
      << "    map_hash_bucket_size 512;  # a key is a few hundred bytes\n"
         "    map $http_content_encoding $tavro_coded {\n"
         "        default 1;\n"
         "        '' 0;\n"
         "        identity 0;\n"
         "    }\n"
         "    # A request that names an account: a Bearer token (as the server reads one) other than the\n"
         "    # anonymous key (a map's strings match in any case).\n"
         "    map $http_authorization $tavro_account {\n"
         "        default 0;\n"
         "        \"~^[Bb]earer .\" 1;\n"
      << "        " << singleQuoted("Bearer " + m_options.anonKey) << " 0;\n"
      << "    }\n"
         "    # The body limit a request had, for its 413.\n"
         "    map \"$tavro_account $request_uri\" $tavro_body_limit {\n"
      << "        default " << HttpServer::kOpenBodyLimit << ";\n";
    // The longest prefixes first: the first expression that matches decides.
    std::vector<HttpServer::PathLimit> byLength(std::begin(HttpServer::kPathLimits), std::end(HttpServer::kPathLimits));
    // The map tests its regular expressions in order, so longer prefixes go first. The stable sort
    // keeps table order among prefixes of equal length.
    std::stable_sort(byLength.begin(), byLength.end(), [](const auto& a, const auto& b) {
        return std::strlen(a.prefix) > std::strlen(b.prefix);
    });
    // Map keys are "<account> <uri>": "1 /x" gets the account limit. The "0 /x" line is written
    // only when the open limit differs from the default.
    for (const auto& p : byLength) {
        c << "        \"~^1 " << p.prefix << "\" " << p.bodyLimit << ";\n";
        if (p.openBodyLimit != HttpServer::kOpenBodyLimit)
            c << "        \"~^0 " << p.prefix << "\" " << p.openBodyLimit << ";\n";
    }
    // Ties the $tavro_file_body patterns to 65536. One matches six or more digits (100000 and up),
    // the other matches 65537 to 99999. So a Content-Length of 65536 or less stays in memory,
    // while any Transfer-Encoding always counts as a file body.
    static_assert(kMemoryBody == 65536, "the expression below names the first length written to a file");
    // The rate zone needs a positive rate even when the rate limit is off (0), since no limit_req
    // line refers to the zone then.
    c << "    }\n"
         "\n"
         "    # Limits by client address, for requests without a signed-in account: requests in progress from one\n"
         "    # address and from all, and the rate an address makes them at.\n"
         "    limit_conn_zone $binary_remote_addr zone=addresses:10m;\n"
         "    limit_conn_zone open zone=open:1m;\n"
      << "    limit_req_zone $binary_remote_addr zone=rates:10m rate=" << std::max(1, l.requestsPerAddress)
      << "r/s;\n"
         "    # Limits on the bodies a signed-in account's requests hold here while they arrive, once the server\n"
         "    # has named the account (X-Edge-Account): any body by account; a body written to a file (chunked,\n"
         "    # or a length past what is kept in memory) also by account, by address and in all.\n"
         "    map \"$http_transfer_encoding:$http_content_length\" $tavro_body {\n"
         "        default 1;\n"
         "        ':' 0;\n"
         "        \"~^:0+$\" 0;\n"
         "    }\n"
         "    map \"$http_transfer_encoding:$http_content_length\" $tavro_file_body {\n"
         "        default 0;\n"
         "        \"~^[^:]+:\" 1;\n"
         "        \"~^:0*[1-9][0-9]{5,}$\" 1;\n"
         "        \"~^:0*(6553[7-9]|655[4-9][0-9]|65[6-9][0-9]{2}|6[6-9][0-9]{3}|[7-9][0-9]{4})$\" 1;\n"
         "    }\n"
         "    map \"$tavro_body:$tavro_edge_account\" $tavro_body_account {\n"
         "        default '';\n"
         "        \"~^1:(?<who>.+)$\" $who;\n"
         "    }\n"
         "    map \"$tavro_file_body:$tavro_edge_account\" $tavro_file_account {\n"
         "        default '';\n"
         "        \"~^1:(?<who>.+)$\" $who;\n"
         "    }\n"
         "    map $tavro_file_body $tavro_file_address {\n"
         "        default '';\n"
         "        1 $binary_remote_addr;\n"
         "    }\n"
         "    map $tavro_file_body $tavro_file_all {\n"
         "        default '';\n"
         "        1 all;\n"
         "    }\n"
         "    # A body written to a file whose caller the server did not find without one in progress (or did\n"
         "    # not answer about): it does not take the last places.\n"
         "    map \"$tavro_file_body:$tavro_body_fresh\" $tavro_file_busy {\n"
         "        default '';\n"
         "        '1:' all;\n"
         "    }\n"
         "    limit_conn_zone $tavro_body_account zone=account_bodies:10m;\n"
         "    limit_conn_zone $tavro_file_account zone=account_files:10m;\n"
         "    limit_conn_zone $tavro_file_address zone=address_files:10m;\n"
         "    limit_conn_zone $tavro_file_all zone=files:1m;\n"
         "    limit_conn_zone $tavro_file_busy zone=busy_files:1m;\n"
         "    # Bodies without a signed-in account written to a file (the report page's), by address and in all.\n"
         "    limit_conn_zone $tavro_file_address zone=open_address_files:10m;\n"
         "    limit_conn_zone $tavro_file_all zone=open_files:1m;\n"
         "    limit_conn_status 429;\n"
         "    limit_req_status 429;\n"
         "    limit_conn_log_level info;\n"
         "    limit_req_log_level info;\n"
         "\n"
         "    # The end of every request whose body may have taken a place, however it ended (answered, refused,\n"
         "    # cut, abandoned, even while the server was being asked about it), told to the server as nginx logs\n"
         "    # the request: the place is named by the request's id, which the question carries.\n"
         "    log_format tavro_body_end 'body-end $request_id';\n"
         "\n"
         "    # The application server: whole requests only, a connection each, with the client's address;\n"
         "    # its answers are taken as fast as it writes them, past what memory holds into a file.\n"
      << "    upstream tavro_app {\n"
      << "        server unix:" << appSocket().string() << ";\n"
      << "    }\n"
         "    proxy_http_version 1.1;\n"
         "    proxy_set_header Host $http_host;\n"
         "    proxy_set_header X-Real-IP $remote_addr;\n"
         "    proxy_set_header X-Forwarded-For '';\n"
         "    proxy_set_header Connection close;\n"
         "    proxy_request_buffering on;\n"
         "    proxy_buffering on;\n"
         "    proxy_buffer_size 16k;\n"
         "    proxy_buffers 16 16k;\n"
         "    proxy_max_temp_file_size 64m;\n"
         "    proxy_connect_timeout 10s;\n"
         "    proxy_send_timeout 60s;\n"
         "    proxy_read_timeout 300s;\n"
         "    proxy_next_upstream off;\n"
         "\n"
         "    server {\n"
      << "        listen " << hostPort(m_options.address, m_port) << ";\n"
      << "        server_name _;\n"
      << "        access_log " << bodyEndPipe().string() << " tavro_body_end if=$tavro_body_end;\n"
         "        # A refusal met while another is answered (a limit of the address after the server refused a\n"
         "        # token) is answered in its own right.\n"
         "        recursive_error_pages on;\n";
    // What limits a request without a signed-in account, wherever it goes.
    std::ostringstream open;
    // Each limit is written only when positive, so 0 switches it off.
    if (l.connectionsPerAddress > 0)
        open << "            limit_conn addresses " << l.connectionsPerAddress << ";\n";
    // The first server takes three quarters: openRequests 100 gives 75 here. The spare server
    // allows the full 100 on the same zone, which leaves it the last 25.
    if (l.openRequests > 0)
        open << "            limit_conn open " << l.openRequests - l.openRequests / 4 << ";\n";
    // 10 requests a second per address allows bursts of 20 that are refused at once rather than
    // delayed.
    if (l.requestsPerAddress > 0)
        open << "            limit_req zone=rates burst=" << 2 * l.requestsPerAddress << " nodelay;\n";
    // Where such a request is handed on: past its address's requests or the first three quarters of all
    // (kSpare, a status of nginx's own), it tries the last quarter (@tavro_spare), which counts it again.
    // Its body, when written to a file, by address and in the first places of all; the last ones are the
    // second server's.
    std::ostringstream openFiles;
    if (l.openFileBodiesPerAddress > 0)
        openFiles << "            limit_conn open_address_files " << l.openFileBodiesPerAddress << ";\n";
    // The places kept for the second server are taken off, with at least one left here: 10 bodies
    // with 3 kept gives 7.
    if (l.openFileBodies > 0)
        openFiles << "            limit_conn open_files " << std::max(1, l.openFileBodies - l.openFileBodiesKept) << ";\n";
    std::ostringstream openPass;
    // Only limit_conn refusals become kSpare and move on to @tavro_spare. Rate refusals keep
    // limit_req_status 429 and are answered with 429.
    openPass << open.str() << openFiles.str() << "            limit_conn_status " << kSpare << ";\n"
             << "            proxy_pass http://tavro_app$request_uri;\n";
    // A body without a signed-in account comes with its length.
    const std::string lengthNeeded = "            if ($http_transfer_encoding) {\n"
                                     "                return 411;\n"
                                     "            }\n";
    // Only the server's answers to nginx's question (below) are a 401 or 403 in nginx itself: the refusal
    // the server wrote, a 401 for a token it did not sign (then counted as the address's) or a 413. A status
    // given with each page keeps nginx from inviting a refused body with a 100 Continue.
    c << "        error_page 401 =401 @tavro_token_refused;\n"
         "        error_page 403 =413 @tavro_refused;\n";
    // nginx reports headers that are too large as its own 494, so that status is sent to the 431
    // page. Every other status goes to the page of its own number.
    for (const Refusal& r : kRefusals) {
        if (r.status == 431)
            c << "        error_page 494 =431 /_edge/431;\n";
        else
            c << "        error_page " << r.status << " =" << r.status << " /_edge/" << r.status << ";\n";
    }
    // The index i names the account location of each prefix, so each prefix's road name is unique,
    // for example "@tavro_account_2".
    for (size_t i = 0; i < byLength.size(); ++i) {
        const auto& p = byLength[i];
        const std::string prefix = p.prefix;
        c << "        location " << prefix << " {\n"
          << "            client_max_body_size " << p.bodyLimit << ";\n"
          << "            if ($tavro_coded) {\n"
             "                return 415;\n"
             "            }\n";
        // A path whose account limit is no larger than its open limit gains nothing from an
        // account, so every caller takes the open road.
        if (p.bodyLimit <= p.openBodyLimit) {
            // Open to every caller, limited by address.
            c << lengthNeeded << openPass.str() << "        }\n";
            continue;
        }
        // An interface of signed-in accounts: without one, the open limits (/_edge/open); with a token, the
        // server's question before anything more is read, then the account's own road.
        const std::string road = "@tavro_account_" + std::to_string(i);
        // A request without an account token on an account path is moved to /_edge/open, where it
        // gets the default open body limit and the open limits.
        c << "            if ($tavro_account = 0) {\n"
             "                rewrite ^ /_edge/open last;\n"
             "            }\n"
             "            # A body the edge writes to a file may take a place: its end is told, whatever comes.\n"
             "            set $tavro_body_end $tavro_file_body;\n"
             "            auth_request /_edge/ask;\n"
             "            auth_request_set $tavro_refusal $upstream_http_x_edge_refusal;\n"
             "            auth_request_set $tavro_edge_account $upstream_http_x_edge_account;\n"
             "            auth_request_set $tavro_body_fresh $upstream_http_x_edge_body_fresh;\n"
             "            try_files /.tavro-none " << road << ";\n"
          << "        }\n"
          << "        location " << road << " {\n"
          << "            client_max_body_size " << p.bodyLimit << ";\n";
        // Like the open limits, each account limit is written only when it is positive.
        if (l.bodiesPerAccount > 0)
            c << "            limit_conn account_bodies " << l.bodiesPerAccount << ";\n";
        if (l.fileBodiesPerAccount > 0)
            c << "            limit_conn account_files " << l.fileBodiesPerAccount << ";\n";
        if (l.fileBodiesPerAddress > 0)
            c << "            limit_conn address_files " << l.fileBodiesPerAddress << ";\n";
        if (l.fileBodies > 0)
            c << "            limit_conn files " << l.fileBodies << ";\n";
        // The busy zone counts only file bodies whose server answer lacked X-Edge-Body-Fresh. With
        // 20 file bodies and 5 kept, they may hold 15 places, and the last 5 stay for fresh
        // callers.
        if (l.fileBodies > 0 && l.fileBodiesKept > 0)
            c << "            limit_conn busy_files " << std::max(1, l.fileBodies - l.fileBodiesKept) << ";\n";
        // A page of rows (a few hundred kilobytes) is kept in memory, not written to a file and read back.
        c << "            proxy_buffers 64 16k;\n"
             "            proxy_busy_buffers_size 64k;\n"
             "            proxy_pass http://tavro_app$request_uri;\n"
             "        }\n";
    }
    // This is internal: it is reached only by the rewrite for requests without an account. Its
    // default open limit replaces the path's larger account limit.
    c << "        location = /_edge/open {\n"
         "            internal;\n"
      << "            client_max_body_size " << HttpServer::kOpenBodyLimit << ";\n"
      << lengthNeeded << openPass.str() << "        }\n"
      << "        # The last places: the second server (below) counts the request again, the body passing through\n"
         "        # as it comes.\n"
         "        error_page " << kSpare << " = @tavro_spare;\n"
      << "        location @tavro_spare {\n"
         "            proxy_request_buffering off;\n"
         "            proxy_pass http://tavro_spare$request_uri;\n"
         "        }\n"
         "        location = /_edge/ask {\n"
         "            internal;\n"
         "            client_max_body_size 0;  # the request's own limit was checked where it went\n"
         "            proxy_method GET;\n"
         "            proxy_pass_request_body off;\n"
         "            proxy_buffering off;\n"
         "            # Headers set here replace all those set above: the same again, and the request's own.\n"
         "            proxy_set_header Host $http_host;\n"
         "            proxy_set_header X-Real-IP $remote_addr;\n"
         "            proxy_set_header X-Forwarded-For '';\n"
         "            proxy_set_header Connection close;\n"
         "            proxy_set_header Content-Length '';\n"
         "            proxy_set_header Transfer-Encoding '';\n"
         "            proxy_set_header X-Edge-Method $request_method;\n"
         "            proxy_set_header X-Edge-Length $http_content_length;\n"
         "            proxy_set_header X-Edge-Coding $http_transfer_encoding;\n"
         "            proxy_set_header X-Edge-Request $request_id;\n"
         "            proxy_pass http://tavro_app/_edge/ask$request_uri;\n"
         "        }\n"
         "        # A token the server did not sign: counted as the address's (the limits come before the answer,\n"
         "        # which a return here would give first).\n"
         "        location @tavro_token_refused {\n"
         "            client_max_body_size 0;\n"
      << open.str()
      << "            try_files /.tavro-none @tavro_refused;\n"
         "        }\n"
         "        location @tavro_refused {\n"
         "            client_max_body_size 0;\n"
         "            keepalive_timeout 0;  # the body it refused ends the connection, not read as a request\n"
         "            default_type 'application/json; charset=utf-8';\n"
         "            return 200 $tavro_refusal;\n"
         "        }\n"
         "        location ^~ /_edge/ {\n"
         "            internal;\n"
         "        }\n";
    // Both servers need the same internal refusal pages, because an error_page target is looked up
    // within the server that refused the request.
    const auto refusalPages = [&] {
        for (const Refusal& r : kRefusals) {
            c << "        location = /_edge/" << r.status << " {\n"
              << "            internal;\n"
                 "            client_max_body_size 0;  # the request's own limit was checked where it went\n"
                 "            default_type 'application/json; charset=utf-8';\n";
            // "always" makes the header appear even though the final status, set by the
            // error_page, is not a success.
            if (r.retry)
                c << "            add_header Retry-After 1 always;\n";
            // The chunked body is never read, so the connection must end rather than have that
            // body read as the next request.
            if (r.status == 411)
                c << "            keepalive_timeout 0;  # the chunks it refused end the connection, never a request\n";
            // The "200" here is overridden by the error_page's "=status", so the client receives
            // the original status with this JSON body. singleQuoted makes the text one argument in
            // nginx's configuration.
            c << "            return 200 " << singleQuoted(refusalBody(r)) << ";\n"
              << "        }\n";
        }
    };
    refusalPages();
    c << "    }\n"
         "\n"
         "    # The last quarter of the requests without an account in progress, for an address with none in\n"
         "    # progress: reached only from the server above, which names the client; the same zones count the\n"
         "    # request, under stricter limits.\n"
         "    upstream tavro_spare {\n"
      << "        server unix:" << spareSocket().string() << ";\n"
      << "    }\n"
         "    server {\n"
      << "        listen unix:" << spareSocket().string() << ";\n"
      << "        server_name _;\n"
         "        set_real_ip_from unix:;\n"
         "        real_ip_header X-Real-IP;\n"
         "        recursive_error_pages on;\n";
    // The second server reuses the table directly, each status to its own page.
    for (const Refusal& r : kRefusals)
        c << "        error_page " << r.status << " =" << r.status << " /_edge/" << r.status << ";\n";
    // A path that takes a larger body without an account (the report page) at its own limit.
    for (const auto& p : byLength) {
        // Paths at or under the default open limit are served by "location /" below.
        if (p.openBodyLimit <= HttpServer::kOpenBodyLimit)
            continue;
        // Here an address may hold one request in progress, and the same open zones are counted up
        // to their full sizes.
        c << "        location " << p.prefix << " {\n"
          << "            client_max_body_size " << p.openBodyLimit << ";\n"
          << "            limit_conn addresses 1;\n";
        if (l.openRequests > 0)
            c << "            limit_conn open " << l.openRequests << ";\n";
        if (l.openFileBodies > 0)
            c << "            limit_conn open_files " << l.openFileBodies << ";\n";
        c << "            proxy_pass http://tavro_app$request_uri;\n"
             "        }\n";
    }
    // Everything else that reaches the second server: one request in progress per address, at the
    // default open body limit.
    c << "        location / {\n"
      << "            client_max_body_size " << HttpServer::kOpenBodyLimit << ";\n"
      << "            limit_conn addresses 1;\n";
    if (l.openRequests > 0)
        c << "            limit_conn open " << l.openRequests << ";\n";
    c << "            proxy_pass http://tavro_app$request_uri;\n"
         "        }\n"
         "        location ^~ /_edge/ {\n"
         "            internal;\n"
         "        }\n";
    refusalPages();
    c << "    }\n"
         "}\n";
    return c.str();
}

void NginxEdge::start()
{
    // The configuration needs the bound port, and nginx inherits the socket, so listen() must
    // succeed first.
    if (m_listenFd < 0)
        throw std::logic_error("NginxEdge::start before listen");
    const fs::path dir = edgeDir();
    const fs::path config = dir / "nginx.conf";
    {
        // The file is rewritten at every start, so edits to it do not survive.
        std::ofstream out(config, std::ios::trunc);
        out << configuration();
        if (!out)
            throw std::runtime_error("cannot write " + config.string());
    }
    const fs::path pidFile = dir / "nginx.pid";
    std::error_code ignored;
    // An old pid file could otherwise match by chance. Removing it means only the new nginx's pid
    // file ends the wait.
    fs::remove(pidFile, ignored);
    fs::remove(spareSocket(), ignored);  // left by an nginx that was killed: nginx binds it anew

    ChildSpec spec;
    // The "-p" prefix is the edge directory, so the relative paths in the configuration (nginx.pid
    // and the temp folders) resolve inside it.
    spec.argv = {kProgram, "-p", dir.string() + "/", "-c", config.string(), "-e", "stderr"};
    spec.log = m_dataDir / "nginx.log";
    spec.parentDeathSignal = SIGTERM;
    spec.ownGroup = true;  // its workers end with it
    spec.inheritFd = m_listenFd;
    // nginx takes listening sockets from the process that starts it in $NGINX (as for its own upgrades).
    spec.environment = {"NGINX=" + std::to_string(m_listenFd) + ";"};
    m_pid = spawnChild(spec);

    // nginx writes its pid file once its configuration is read and it listens.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The loop checks every 10 ms, for at most 20 seconds.
    while (true) {
        std::string how;
        // The pid is copied before childExited runs, and the copy is used to kill the whole
        // process group (ownGroup), so no workers are left.
        const pid_t pid = m_pid;
        if (childExited(m_pid, &how)) {
            ::kill(-pid, SIGKILL);
            throw std::runtime_error("nginx did not start (" + how + "); see " + spec.log.string());
        }
        std::ifstream in(pidFile);
        long written = 0;
        // Only a pid file holding this child's pid ends the wait. An unreadable or partly written
        // file just means trying again.
        if (in >> written && written == m_pid)
            return;
        if (std::chrono::steady_clock::now() > deadline) {
            // The started nginx is stopped before the error is thrown, so a timeout leaves no
            // process behind.
            stop();
            throw std::runtime_error("nginx did not start in time; see " + spec.log.string());
        }
        std::this_thread::sleep_for(10ms);
    }
}

void NginxEdge::stop()
{
    // A fast shutdown: open connections are closed (the application server is stopping too).
    stopChild(m_pid, SIGTERM, 10s, SIGKILL, true);
}

// Returns false while the nginx master runs. Once it has exited, the reason is put in `how` and
// the rest of its process group is killed.
bool NginxEdge::exited(std::string* how)
{
    const pid_t pid = m_pid;
    if (!childExited(m_pid, how))
        return false;
    ::kill(-pid, SIGKILL);  // workers its master left behind
    return true;
}
