#include "cli.h"

#include "data_dir.h"
#include "http_server.h"
#include "log.h"
#include "pg_cluster.h"
#include "schema_setup.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

const int kDefaultPort = 54321;

const char* const kUsage =
    "usage:\n"
    "  tavro-backend serve --data DIR [--port N] [--test-mint]\n"
    "      creates the database in DIR on first start, then serves the REST interface on 127.0.0.1:N\n"
    "      (default 54321; 0 picks a free port, recorded in DIR/endpoint). SIGTERM stops it.\n"
    "      --test-mint enables the test-only token mint; never use it outside test runs.\n"
    "  tavro-backend keys --data DIR [--port N]\n"
    "      prints TAVRO_BACKEND_URL=… and TAVRO_ANON_KEY=… for the application.\n";

struct Args {
    std::string command;
    std::optional<fs::path> data;
    std::optional<int> port;
    bool testMint = false;
};

std::optional<Args> parse(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    Args a;
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data" && i + 1 < argc) {
            a.data = fs::absolute(argv[++i]);
        } else if (arg == "--port" && i + 1 < argc) {
            try {
                a.port = std::stoi(argv[++i]);
            } catch (...) {
                return std::nullopt;
            }
            if (*a.port < 0 || *a.port > 65535)
                return std::nullopt;
        } else if (arg == "--test-mint") {
            a.testMint = true;
        } else {
            return std::nullopt;
        }
    }
    if (!a.data)
        return std::nullopt;
    return a;
}

int keys(const Args& a)
{
    data_dir::ensure(*a.data);
    const std::string secret = data_dir::secret(*a.data);
    std::string url = data_dir::readEndpoint(*a.data);
    if (a.port || url.empty())
        url = "http://127.0.0.1:" + std::to_string(a.port.value_or(kDefaultPort));
    std::printf("TAVRO_BACKEND_URL=%s\nTAVRO_ANON_KEY=%s\n", url.c_str(), data_dir::anonKey(*a.data, secret).c_str());
    return 0;
}

int serve(const Args& a)
{
    // The stop signals are taken by one thread (below); every other thread, PostgreSQL's starter included,
    // inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    data_dir::ensure(*a.data);
    Backend backend;
    backend.dataDir = *a.data;
    backend.testMint = a.testMint;
    backend.jwtSecret = data_dir::secret(*a.data);
    backend.anonKey = data_dir::anonKey(*a.data, backend.jwtSecret);

    PgCluster cluster(*a.data, PgCluster::Options{a.testMint});
    cluster.ensureCreated();
    cluster.start();
    {
        PgConnection superuser(cluster.conninfo("postgres"));
        applySchema(superuser);
        backend.catalog = Catalog::load(superuser);
    }
    backend.requests = std::make_unique<PgPool>(cluster.conninfo("authenticator"), 24);
    backend.admin = std::make_unique<PgPool>(cluster.conninfo("postgres"), 6);

    HttpServer http(backend);
    const int port = http.bind(a.port.value_or(kDefaultPort));
    if (port <= 0) {
        logLine("cannot listen on 127.0.0.1:" + std::to_string(a.port.value_or(kDefaultPort)));
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    data_dir::writeEndpoint(*a.data, url);
    if (a.testMint)
        logLine("test-only token mint enabled");
    logLine("serving " + url + " (data in " + a.data->string() + ")");

    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        logLine(std::string("stopping on ") + strsignal(sig));
        http.stop();
    });
    http.serve();
    // serve() also returns when the listener fails; wake the stopper then so that it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    backend.requests.reset();
    backend.admin.reset();
    cluster.stop();
    logLine("stopped");
    return 0;
}

}  // namespace

int runCli(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const auto args = parse(argc, argv);
    if (!args || (args->command != "serve" && args->command != "keys")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        return args->command == "serve" ? serve(*args) : keys(*args);
    } catch (const std::exception& e) {
        logLine(std::string("tavro-backend: ") + e.what());
        return 1;
    }
}
