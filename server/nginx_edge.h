#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// The server's HTTP edge: nginx, run as the server's child from a configuration written into DIR/edge at
// every start, listening where clients reach the server. It reads requests (timeouts, header buffers, the
// body limit of each path, framing), keeps the connections and the limits, and hands only whole requests,
// with the client's address in X-Real-IP, to the application server (HttpServer) on a Unix socket in
// DIR/edge, which only the server's user reaches. It buffers answers, so that a slow reader costs it a
// socket, never one of the application's workers. Its own refusals answer in the server's JSON error shape.
//
// Who a request comes from decides its limits. Requests without a signed-in account (no token, the anonymous
// key) and every request to the auth interface, to public files or to a path outside the REST, storage and
// function interfaces are limited by client address: a rate, requests in progress per address and in all.
// The last quarter of the requests in progress from all addresses goes only to an address with none in
// progress: nginx answers a request past the rest through a second server of its own, on a Unix socket in
// DIR/edge, which counts it again under that stricter limit, so that strangers holding slow bodies from a
// few addresses leave another address's sign-in its place. The bodies of such requests that nginx writes to
// files (the report page's) are bounded alike, by address and in all, the last places again the second
// server's: strangers holding slow reports fill no disk and leave a school's report a place.
// A request to those interfaces with any other token goes on only once the application server has checked
// that token (nginx's question, before it reads anything more): a token it did not sign is answered 401 and
// counts as the address's; a signed-in account's requests are bounded by the server's per-account shares,
// and only the bodies they hold in nginx by account, address and in all.
//
// The server binds the listening socket itself (a port in use fails at once, and 0 picks a free one) and
// hands it to nginx, which keeps it across restarts of nginx. Started by root, nginx's workers stay root: the
// socket lies in DIR, where no other user may pass (root's home).
class NginxEdge {
public:
    struct Limits {
        int headerTimeout = 10;          // seconds for a request's line and headers to arrive
        int bodyTimeout = 30;            // seconds a body may go without sending
        int answerTimeout = 10;          // seconds an answer may wait for its client to read
        int keepAliveTimeout = 5;        // seconds an idle connection is kept
        // Requests without a signed-in account (see above): in progress from one client address (0: no
        // limit), made a second by one address, in bursts of twice as many (0: no limit), and in progress
        // from all addresses together.
        int connectionsPerAddress = 64;
        int requestsPerAddress = 100;
        int openRequests = 1024;
        // Bodies of signed-in accounts in progress (being received): any body, by account; bodies past
        // kMemoryBody, which nginx writes to a file in DIR/edge until they are whole, by account, by client
        // address and in all.
        int bodiesPerAccount = 32;
        int fileBodiesPerAccount = 4;
        int fileBodiesPerAddress = 8;
        int fileBodies = 32;
        // Of fileBodies, the last ones go only to a body whose account and client address had none in
        // progress (the application server tells, BodyPlaces): strangers holding bodies on any number of
        // accounts leave a school's save a place unless they come from as many addresses.
        int fileBodiesKept = 8;
        // Bodies without a signed-in account written to a file while they arrive (only the report page takes
        // one past kMemoryBody): by client address and in all; the last openFileBodiesKept of them go only to
        // an address with no request in progress.
        int openFileBodiesPerAddress = 8;
        int openFileBodies = 32;
        int openFileBodiesKept = 8;
    };
    // What nginx keeps of a body in memory; a body past it is written to a file.
    static constexpr int kMemoryBody = 64 << 10;

    struct Options {
        std::string address = "127.0.0.1";  // an IPv4 or IPv6 address
        int port = 0;                        // 0: a free one
        Limits limits;
        // Bodies sent with this key, or with no account at all, take the smallest limit.
        std::string anonKey;
    };

    static constexpr const char* kProgram = "/usr/sbin/nginx";

    NginxEdge(std::filesystem::path dataDir, Options options);
    ~NginxEdge();
    NginxEdge(const NginxEdge&) = delete;
    NginxEdge& operator=(const NginxEdge&) = delete;

    // Listens on the address; throws a clear message when it cannot (the port in use). Returns the port.
    int listen();
    // The address the application reaches the server by: the listening one, or loopback for a wildcard.
    std::string url() const;
    // Where the application server listens (DIR/edge/app.sock).
    std::filesystem::path appSocket() const { return edgeDir() / "app.sock"; }
    // Where nginx tells the server that a request whose body took a place has ended (a pipe the server
    // makes and reads, BodyEndListener): nginx's log line for it, "body-end ID".
    std::filesystem::path bodyEndPipe() const { return edgeDir() / "body-ends"; }
    std::filesystem::path edgeDir() const { return m_dataDir / "edge"; }
    // Where nginx takes the requests without an account that only the last places may still hold.
    std::filesystem::path spareSocket() const { return edgeDir() / "spare.sock"; }

    // Writes the configuration and starts nginx, returning once it serves; throws when it does not start.
    void start();
    void stop();
    // True (once) when nginx has exited on its own; `how` describes its end.
    bool exited(std::string* how = nullptr);

    // The configuration nginx runs with.
    std::string configuration() const;

private:
    std::filesystem::path m_dataDir;
    Options m_options;
    int m_listenFd = -1;
    int m_port = 0;
    pid_t m_pid = 0;
};
