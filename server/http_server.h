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

// The HTTP front: routes of the hosted service's public interfaces onto the handlers, on 127.0.0.1 only.
class HttpServer {
public:
    struct Limits {
        int workers = 128;        // connections served at once; as many more may wait for a worker
        int headerTimeout = 10;   // seconds for a request's line and headers to arrive, in all
        int keepAliveTimeout = 5; // seconds an idle connection is kept (less when others wait)
        // A body that keeps arriving at minRate bytes a second on average is never cut; one that falls
        // behind is cut (408) once bodyTimeout seconds have passed, or after a second while others wait
        // for a worker. An answer whose client falls behind minRate once answerTimeout seconds have passed
        // is cut; a slow reader holds no worker meanwhile.
        int bodyTimeout = 30;
        int answerTimeout = 10;
        int minRate = 16 << 10;
    };

    // The largest body each interface takes (413 past it), sized to what the application sends: a save or
    // a saved copy of an eight-times school's timetable is a few megabytes (bench_backend --limits), a
    // logo a few hundred kilobytes; sign-in and the functions' calls are small.
    static constexpr size_t kRestBodyLimit = 16u << 20;
    static constexpr size_t kStorageBodyLimit = 16u << 20;
    static constexpr size_t kFunctionsBodyLimit = 1u << 20;
    static constexpr size_t kAuthBodyLimit = 64u << 10;
    static constexpr size_t kOtherBodyLimit = 64u << 10;
    // The body limit of a path.
    static size_t bodyLimit(const std::string& path);

    HttpServer(Backend& backend, Limits limits);
    ~HttpServer();

    // Binds 127.0.0.1:port (0: any free port) and returns the port bound.
    int bind(int port);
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
