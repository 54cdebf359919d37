/*
 * Parses the command line and runs one of three commands: serve, keys or operator add. serve
 * brings the server up in order: it locks the data directory, ends any nginx an earlier server
 * left, binds the port and the application socket, creates and starts PostgreSQL, applies the
 * schema, and opens the connection pools. Then it starts nginx and serves until a stop signal
 * arrives or a child cannot be kept running. A Supervisor thread polls both children and restarts
 * them with backoff, telling the backend when the database goes away and comes back. Teardown runs
 * in reverse, and the exit status tells a clean stop from one forced by a child.
 */
#include "cli.h"

#include "allowed_hosts.h"
#include "child_process.h"
#include "data_dir.h"
#include "http_server.h"
#include "log.h"
#include "nginx_edge.h"
#include "pg_cluster.h"
#include "print_page.h"
#include "schema_setup.h"
#include "storage.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The port used when --port is not given, both for serving and for the URL that keys prints.
const int kDefaultPort = 54321;

// Printed to stdout for help, and to stderr with status 2 after any parse error.
const char* const kUsage =
    "usage:\n"
    "  tavro-backend serve --data DIR [--port N] [--listen ADDR] [--no-autoconfirm] [--login-domain D]\n"
    "                      [--site-url U] [--workers N] [--header-timeout S] [--body-timeout S]\n"
    "                      [--keep-alive-timeout S] [--connection-limit N] [--request-rate-limit N]\n"
    "                      [--statement-timeout MS]\n"
    "                      [--auth-rate-limit N] [--sign-in-rate-limit N] [--sign-up-rate-limit N]\n"
    "                      [--mail-rate-limit N] [--storage-quota BYTES] [--storage-per-address BYTES]\n"
    "                      [--storage-total BYTES] [--storage-files N]\n"
    "                      [--allow-host NAME]... [--report-pages] [--test-endpoints]\n"
    "      creates the database in DIR on first start, then serves the REST, auth, storage and function\n"
    "      interfaces on ADDR:N (default 127.0.0.1:54321; 0 picks a free port, recorded in DIR/endpoint)\n"
    "      through nginx, which it runs from DIR/edge (its log: DIR/nginx.log).\n"
    "      --listen: the address to listen on, e.g. 0.0.0.0 or the machine's address on the school's network\n"
    "      (other machines then come by their own addresses; see --allow-host).\n"
    "      Sign-up gives a session at once unless --no-autoconfirm (then a code is mailed to DIR/outbox).\n"
    "      --login-domain: domain of school app admins' sign-in addresses (default $TAVRO_LOGIN_EMAIL_DOMAIN,\n"
    "      else tavro.local). --site-url: where mail links may also lead. SIGTERM stops the server.\n"
    "      --workers: signed-in accounts' requests the application serves at once (default 128), and as many\n"
    "      more for requests without an account; more wait for one.\n"
    "      --header-timeout: seconds for a request's line and headers to arrive (default 10).\n"
    "      --body-timeout: seconds a request's body may go without sending (default 30; then 408).\n"
    "      --keep-alive-timeout: seconds an idle connection is kept (default 5).\n"
    "      --connection-limit: requests without a signed-in account (and all to the auth interface) one\n"
    "      client address may have in progress at once (default 64); --request-rate-limit: such requests a\n"
    "      second one client address may make, in bursts of twice as many (default 100). Beyond either:\n"
    "      429. 0 lifts a limit. A signed-in account's requests are bounded by its share of the server.\n"
    "      --statement-timeout: milliseconds a REST request's statement may run (default 60000).\n"
    "      --auth-rate-limit: sign-ups, code requests and code checks a client address may make about one\n"
    "      e-mail address in 5 minutes (default 30); --sign-in-rate-limit: wrong passwords a client address\n"
    "      may give for one account in 5 minutes (default 10; the right one is never counted, nor refused\n"
    "      for another address's wrong ones); --sign-up-rate-limit: sign-ups a client address may make in\n"
    "      an hour (default 30); --mail-rate-limit: mails the server sends to one address in an hour\n"
    "      (default 30). Beyond: 429.\n"
    "      0 lifts a limit.\n"
    "      --storage-quota: bytes one school's files may take in all (default 104857600, 100 MB; 0 lifts\n"
    "      it); an upload past it is answered 413.\n"
    "      --storage-per-address: bytes the files of all accounts signed up from one client address may take\n"
    "      together (default 524288000, 500 MB); --storage-total: bytes all files on this server may take\n"
    "      (default 10737418240, 10 GB; its last quarter only for addresses whose accounts hold at most one\n"
    "      school's quota). An upload past either is answered 413; 0 lifts a bound. A file counts the\n"
    "      4096-byte disk blocks it takes, at least one. --storage-files: files one account may hold\n"
    "      (default 10000; 0 lifts it); a further one is answered 413. Pictures are stored only when their\n"
    "      first bytes are a PNG, JPEG, WebP or GIF picture.\n"
    "      --allow-host: a name (or address) other machines reach this server by, repeatable. Requests are\n"
    "      answered only when their Host is a loopback name or address, an address or the host name (also\n"
    "      NAME.local) of this machine, the host of --site-url, or such a name; others get 421.\n"
    "      --report-pages: also serve local stand-ins of the report and print pages (absencesreport.aspx,\n"
    "      PrintTimetableApp.aspx).\n"
    "      --test-endpoints: for test runs only (moves codes' clocks; no fsync); never use it otherwise. Its\n"
    "      /test/v1/ routes answer only requests whose apikey is the service key (DIR/service_key).\n"
    "  tavro-backend keys --data DIR [--port N]\n"
    "      prints TAVRO_BACKEND_URL=… and TAVRO_ANON_KEY=… for the application.\n"
    "  tavro-backend operator add EMAIL --data DIR\n"
    "      makes the account with that e-mail the operator (app_metadata.operator), effective at its next\n"
    "      sign-in or token refresh.\n";

// Everything parse reads; options that are not given keep the defaults of the limit structs they
// fill.
struct Args {
    std::string command;
    std::vector<std::string> words;  // operator add EMAIL
    std::optional<fs::path> data;
    std::optional<int> port;
    std::string listen = "127.0.0.1";
    bool testEndpoints = false;
    bool reportPages = false;
    bool autoconfirm = true;
    std::string loginDomain;
    std::string siteUrl;
    std::vector<std::string> allowedHosts;
    HttpServer::Limits limits;
    NginxEdge::Limits edgeLimits;
    Backend::AuthLimits authLimits;
    // The defaults come from Backend's own, so an absent option changes nothing.
    int statementTimeoutMs = Backend::RequestLimits{}.statementTimeoutMs;
    long long storageQuotaBytes = Backend::kDefaultStorageQuota;
    long long storagePerAddressBytes = Backend::kDefaultStoragePerAddress;
    long long storageTotalBytes = Backend::kDefaultStorageTotal;
    int storageFilesPerAccount = Backend::kDefaultStorageFiles;
};

// A whole number in [min, max] from the next argument; false when it is none.
bool numberArg(int argc, char** argv, int& i, int min, int max, int& out)
{
    // No value to read: the option was the last argument.
    if (i + 1 >= argc)
        return false;
    try {
        size_t used = 0;
        const std::string text = argv[++i];
        // Trailing text such as "12s" leaves used short of the text's size and is refused. A value
        // too large for int throws and ends in the catch.
        const int v = std::stoi(text, &used);
        if (used != text.size() || v < min || v > max)
            return false;
        out = v;
        return true;
    } catch (...) {
        return false;
    }
}

// Returns nullopt on an unknown option, a bad or missing value, or a missing --data. Options may
// come in any order, and arguments without a leading -- are collected as command words.
std::optional<Args> parse(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    Args a;
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data" && i + 1 < argc) {
            // Made absolute against the current directory, so every path later built from it is
            // absolute.
            a.data = fs::absolute(argv[++i]);
        } else if (arg == "--port" && i + 1 < argc) {
            try {
                a.port = std::stoi(argv[++i]);
            } catch (...) {
                return std::nullopt;
            }
            // 0 passes: the usage text has it pick a free port.
            if (*a.port < 0 || *a.port > 65535)
                return std::nullopt;
        } else if (arg == "--listen" && i + 1 < argc) {
            a.listen = argv[++i];
        } else if (arg == "--report-pages") {
            a.reportPages = true;
        } else if (arg == "--test-endpoints") {
            a.testEndpoints = true;
        } else if (arg == "--no-autoconfirm") {
            a.autoconfirm = false;
        } else if (arg == "--login-domain" && i + 1 < argc) {
            a.loginDomain = argv[++i];
        } else if (arg == "--site-url" && i + 1 < argc) {
            a.siteUrl = argv[++i];
        } else if (arg == "--allow-host" && i + 1 < argc) {
            a.allowedHosts.push_back(argv[++i]);
            // A host that AllowedHosts::hostOf reduces to nothing is refused as a parse error.
            if (AllowedHosts::hostOf(a.allowedHosts.back()).empty())
                return std::nullopt;
        } else if (arg == "--workers") {
            if (!numberArg(argc, argv, i, 1, 4096, a.limits.workers))
                return std::nullopt;
        } else if (arg == "--header-timeout") {
            if (!numberArg(argc, argv, i, 1, 600, a.edgeLimits.headerTimeout))
                return std::nullopt;
        } else if (arg == "--body-timeout") {
            if (!numberArg(argc, argv, i, 1, 600, a.edgeLimits.bodyTimeout))
                return std::nullopt;
        } else if (arg == "--statement-timeout") {
            if (!numberArg(argc, argv, i, 1, 3600000, a.statementTimeoutMs))
                return std::nullopt;
        } else if (arg == "--keep-alive-timeout") {
            if (!numberArg(argc, argv, i, 1, 600, a.edgeLimits.keepAliveTimeout))
                return std::nullopt;
        } else if (arg == "--connection-limit") {
            if (!numberArg(argc, argv, i, 0, 100000, a.edgeLimits.connectionsPerAddress))
                return std::nullopt;
        } else if (arg == "--request-rate-limit") {
            if (!numberArg(argc, argv, i, 0, 100000, a.edgeLimits.requestsPerAddress))
                return std::nullopt;
        } else if (arg == "--auth-rate-limit") {
            if (!numberArg(argc, argv, i, 0, 100000000, a.authLimits.perAddress))
                return std::nullopt;
        } else if (arg == "--sign-in-rate-limit") {
            if (!numberArg(argc, argv, i, 0, 100000000, a.authLimits.failedSignIns))
                return std::nullopt;
        } else if (arg == "--sign-up-rate-limit") {
            if (!numberArg(argc, argv, i, 0, 100000000, a.authLimits.signUpsPerHour))
                return std::nullopt;
        } else if (arg == "--mail-rate-limit") {
            if (!numberArg(argc, argv, i, 0, 100000000, a.authLimits.mailsPerHour))
                return std::nullopt;
        } else if (arg == "--storage-files") {
            if (!numberArg(argc, argv, i, 0, 100000000, a.storageFilesPerAccount))
                return std::nullopt;
        } else if ((arg == "--storage-quota" || arg == "--storage-per-address" || arg == "--storage-total") &&
                   i + 1 < argc) {
            const std::string text = argv[++i];
            // Digits only, at most 18 of them, so the value fits below the largest long long (19
            // digits) and stoll cannot throw.
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
                return std::nullopt;
            (arg == "--storage-quota"         ? a.storageQuotaBytes
             : arg == "--storage-per-address" ? a.storagePerAddressBytes
                                              : a.storageTotalBytes) = std::stoll(text);
        } else if (arg.rfind("--", 0) != 0) {
            a.words.push_back(arg);
        } else {
            return std::nullopt;
        }
    }
    // Every command needs --data.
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

// Works with the server running (through its socket) or stopped (starting PostgreSQL for the change).
int addOperator(const Args& a, const std::string& email)
{
    // PostgreSQL writes PG_VERSION into a data directory it has created, so its absence means
    // serve never ran here.
    if (!fs::exists(*a.data / "pg" / "PG_VERSION")) {
        logLine("no database in " + a.data->string() + ": start `tavro-backend serve` once first");
        return 1;
    }
    PgCluster cluster(*a.data, PgCluster::Options{});
    std::unique_ptr<PgConnection> c;
    try {
        // The first connection reaches a server that is already running; PostgreSQL is started
        // here only when it cannot be reached.
        c = std::make_unique<PgConnection>(cluster.conninfo("postgres"));
    } catch (const PgError&) {
        cluster.start();
        c = std::make_unique<PgConnection>(cluster.conninfo("postgres"));
    }
    // The jsonb concatenation adds or replaces the operator key and keeps the other metadata. The
    // e-mail is trimmed and compared without case, and the returned id is printed.
    const PgResult r = c->exec("update auth.users set raw_app_meta_data = raw_app_meta_data || '{\"operator\": true}', "
                               "updated_at = now() where lower(email) = lower(trim($1)) returning id::text",
                               {email});
    if (r.rows() == 0) {
        logLine("no account with the e-mail " + email);
        return 1;
    }
    std::printf("%s is the operator (account %s)\n", email.c_str(), r.text(0, 0).c_str());
    return 0;
}

// Watches the server's children (PostgreSQL, nginx): when one exits on its own, it is said and the child is
// started again (PostgreSQL's requests are answered 503, and /ready says so, meanwhile), at most
// kMaxRestarts times in kRestartWindow, waiting longer each time; beyond that the server stops with a
// non-zero status rather than answer without a database, or not at all.
class Supervisor {
public:
    // Example: after five restarts within 120 s, the next exit stops the server instead of
    // starting the child a sixth time.
    static constexpr int kMaxRestarts = 5;
    static constexpr std::chrono::seconds kRestartWindow{120};

    // All hooks run on the supervisor thread. down and up may be empty, and each is checked before
    // it is called.
    struct Child {
        std::string name;
        fs::path log;
        std::function<bool(std::string*)> exited;
        std::function<void()> start;  // throws when it cannot
        std::function<void()> down;   // when it is found gone
        std::function<void()> up;     // when it runs again
    };

    // The watching thread starts during construction; run first pauses 100 ms, so the first check
    // comes after that.
    Supervisor(std::vector<Child> children, std::function<void()> stopServer)
        : m_children(std::move(children)), m_stopServer(std::move(stopServer)), m_thread([this] { run(); })
    {
    }
    ~Supervisor() { finish(); }

    // Can be called twice: serve calls it and the destructor calls it again. The second call skips
    // the join because the thread is no longer joinable.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finishing = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The child that could not be kept running, when the server stopped for it.
    const Child* gaveUpOn() const { return m_gaveUp.load(); }

private:
    using Restarts = std::deque<std::chrono::steady_clock::time_point>;

    // Sleeps up to `d`; false when the server is stopping.
    bool pause(std::chrono::milliseconds d)
    {
        std::unique_lock lock(m_mutex);
        // wait_for with a predicate returns true when m_finishing was set, which makes pause
        // return false; a plain timeout makes it return true.
        return !m_wake.wait_for(lock, d, [this] { return m_finishing; });
    }

    void run()
    {
        std::vector<Restarts> restarts(m_children.size());
        // Checks every child once each 100 ms. When a child cannot be restarted, run returns and
        // no child is watched any longer.
        while (pause(std::chrono::milliseconds(100))) {
            for (size_t i = 0; i < m_children.size(); ++i) {
                std::string how;
                if (m_children[i].exited(&how) && !restart(m_children[i], restarts[i], how))
                    return;
            }
        }
    }

    // False when the child cannot be kept running or the server is stopping.
    bool restart(const Child& child, Restarts& restarts, const std::string& how)
    {
        // down runs before the first attempt, so the backend stops using the dead child while the
        // restarts are tried.
        if (child.down)
            child.down();
        logLine(child.name + " exited (" + how + "); starting it again");
        auto backoff = std::chrono::milliseconds(250);
        while (true) {
            const auto now = std::chrono::steady_clock::now();
            // Start times older than the window are dropped, so only the last 120 s count.
            while (!restarts.empty() && now - restarts.front() > kRestartWindow)
                restarts.pop_front();
            // Each attempt is recorded before it starts, so failed starts count too. Five attempts
            // in the window, whether they succeeded or not, make the next one stop the server.
            if (static_cast<int>(restarts.size()) >= kMaxRestarts) {
                logLine(child.name + " exited " + std::to_string(kMaxRestarts) + " times in " +
                        std::to_string(kRestartWindow.count()) + " s; stopping the server");
                // Set before m_stopServer so that serve, once http.serve returns, finds which
                // child it stopped for.
                m_gaveUp = &child;
                m_stopServer();
                return false;
            }
            restarts.push_back(now);
            try {
                child.start();
                if (child.up)
                    child.up();
                logLine(child.name + " is running again");
                return true;
            } catch (const std::exception& e) {
                logLine(child.name + " did not start again: " + e.what());
            }
            // After each failed start the wait doubles: 250, 500, 1000, 2000, 4000, then 8000 ms
            // and no more. A stop request ends the wait early.
            if (!pause(backoff))
                return false;
            backoff = std::min(backoff * 2, std::chrono::milliseconds(8000));
        }
    }

    std::vector<Child> m_children;
    std::function<void()> m_stopServer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finishing = false;
    // Read by serve on its own thread.
    std::atomic<const Child*> m_gaveUp{nullptr};
    std::thread m_thread;  // last: started once everything above is set
};

// Returns 0 after a clean stop and 1 when the application socket cannot be bound or a child could
// not be kept running; other failures throw to runCli.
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
    // A write to a connection the client has closed then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // Bodies and answers of megabytes are mapped and given back when freed. Left to itself, the allocator
    // raises this bound to the largest block freed so far, and each worker thread's arena then keeps the
    // megabytes of its last large request: 60 uploads of 8 MB at once left the server 480 MB larger, 60 MB
    // with the bound fixed (bench_backend --uploads).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // What the workers free in their arenas goes back when they are quiet (worker_pool.h): the arenas keep
    // their default number, fewer of them slowed the school's own reads.

    PgCluster::checkDataDir(*a.data);  // before anything is made in it
    data_dir::ensure(*a.data);
    data_dir::lockForServe(*a.data);
    Backend backend;
    backend.dataDir = *a.data;
    backend.testEndpoints = a.testEndpoints;
    backend.reportPages = a.reportPages;
    backend.autoconfirm = a.autoconfirm;
    backend.siteUrl = a.siteUrl;
    backend.allowedHosts = a.allowedHosts;
    backend.authLimits = a.authLimits;
    backend.requestLimits.statementTimeoutMs = a.statementTimeoutMs;
    backend.storageQuotaBytes = a.storageQuotaBytes;
    backend.storageFilesPerAccount = a.storageFilesPerAccount;
    backend.storagePerAddressBytes = a.storagePerAddressBytes;
    backend.storageTotalBytes = a.storageTotalBytes;
    backend.loginDomain = a.loginDomain;
    // The option comes first, then the environment variable when it is set and non-empty, then the
    // built-in default.
    if (backend.loginDomain.empty()) {
        const char* env = std::getenv("TAVRO_LOGIN_EMAIL_DOMAIN");
        backend.loginDomain = env && *env ? env : "tavro.local";
    }
    backend.jwtSecret = data_dir::secret(*a.data);
    backend.anonKey = data_dir::anonKey(*a.data, backend.jwtSecret);
    // Its result is discarded: only its effect on the data directory is wanted here.
    data_dir::serviceKey(*a.data, backend.jwtSecret);

    // The port first: a second server on it fails at once, before it touches the database. An nginx that a
    // killed server left may still hold it for a moment: it is ended first (the data directory is this
    // server's now, so nothing else runs from it).
    NginxEdge edge(*a.data, NginxEdge::Options{a.listen, a.port.value_or(kDefaultPort), a.edgeLimits,
                                               backend.anonKey});
    // In order: the pid file, the program, the marker (the edge directory, which must appear on
    // nginx's command line), SIGTERM, 10 s of grace for each step, SIGKILL, and a sweep of nginx's
    // group.
    if (const pid_t earlier = endLeftover({edge.edgeDir() / "nginx.pid", NginxEdge::kProgram,
                                           edge.edgeDir().string(), SIGTERM, std::chrono::seconds(10), SIGKILL, true}))
        logLine("nginx left by an earlier server (process " + std::to_string(earlier) + ") has ended");
    edge.listen();
    const BodyEndListener bodyEnds(edge.bodyEndPipe(), backend.fileBodies);
    HttpServer http(backend, a.limits);
    if (!http.bind(edge.appSocket().string())) {
        logLine("cannot listen on " + edge.appSocket().string() + ": " + std::strerror(errno));
        return 1;
    }

    PgCluster cluster(*a.data, PgCluster::Options{a.testEndpoints});
    // The cluster is created if needed and then started. The schema is applied with a superuser
    // connection that closes at the end of the block, before the pools open.
    cluster.ensureCreated();
    cluster.start();
    {
        PgConnection superuser(cluster.conninfo("postgres"));
        applySchema(superuser);
        backend.catalog = Catalog::load(superuser);
    }
    // Six connections a caller: as many requests as one application sends at once; of the server's own
    // connections (accounts, files, functions), three a caller that names itself. In each pool the last
    // quarter goes only to callers holding none (and the server's own work): four free accounts at their
    // full shares would otherwise hold every connection, and another school wait until theirs end.
    backend.requests = std::make_unique<PgPool>(cluster.conninfo("authenticator"), 24, 6, 6);
    backend.admin = std::make_unique<PgPool>(cluster.conninfo("postgres"), 12, 3, 3);
    // The print page's own, named so in the database's view of its sessions.
    backend.printPages = std::make_unique<PgPool>(cluster.conninfo("postgres") + " application_name=tavro-print-page",
                                                  printpage::PageServer::Limits{}.connections());

    storage::sweepLeftovers(backend);
    auto unusedPictures = std::make_unique<storage::UnusedPictures>(backend);

    edge.start();
    // The URL is read only after edge.start, then used as the base for links and written to the
    // endpoint file that keys reads.
    const std::string url = edge.url();
    backend.baseUrl = url;
    data_dir::writeEndpoint(*a.data, url);
    if (a.testEndpoints)
        logLine("test-only endpoints enabled");
    logLine("serving " + url + " (data in " + a.data->string() + ")");

    backend.databaseConninfo = cluster.conninfo("postgres");
    // The supervisor's PostgreSQL hooks lower this flag when the database is found gone and raise
    // it when it runs again.
    backend.databaseUp = true;
    // sigwait takes one of the blocked stop signals, and http.stop makes http.serve return on this
    // thread. The lambda captures serve's locals by reference, so it is joined before they go.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        logLine(std::string("stopping on ") + strsignal(sig));
        http.stop();
    });
    std::vector<Supervisor::Child> children;
    // After a restart every pool is reset, because its connections went with the old PostgreSQL;
    // only then does databaseUp let requests through again.
    children.push_back({"PostgreSQL", *a.data / "postgres.log", [&](std::string* how) { return cluster.exited(how); },
                        [&] { cluster.start(); }, [&] { backend.databaseUp = false; },
                        [&] {
                            backend.requests->reset();
                            backend.admin->reset();
                            backend.printPages->reset();
                            backend.databaseUp = true;
                        }});
    children.push_back({"nginx", *a.data / "nginx.log", [&](std::string* how) { return edge.exited(how); },
                        [&] { edge.start(); }, [&] { backend.fileBodies.clear(); }, nullptr});  // its bodies went with it
    // A child that cannot be kept running stops the HTTP server, so http.serve returns just as it
    // does on a signal.
    Supervisor supervisor(std::move(children), [&] { http.stop(); });
    http.serve();
    // serve() also returns when the listener fails; wake the stopper then so that it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    // The supervisor is finished first so that no child is restarted during teardown. The pools
    // close before PostgreSQL is stopped.
    supervisor.finish();
    edge.stop();
    unusedPictures.reset();
    backend.requests.reset();
    backend.admin.reset();
    backend.printPages.reset();
    // When the supervisor gave up, serve returns before cluster.stop, with status 1 and the
    // failing child's log named.
    if (const Supervisor::Child* child = supervisor.gaveUpOn()) {
        logLine("stopped: " + child->name + " cannot be kept running; see " + child->log.string());
        return 1;
    }
    cluster.stop();
    logLine("stopped");
    return 0;
}

}  // namespace

int runCli(int argc, char** argv)
{
    // Help is checked before parse, so it works without --data.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const auto args = parse(argc, argv);
    // operator add needs exactly two words: add and the e-mail.
    const bool operatorAdd = args && args->command == "operator" && args->words.size() == 2 &&
                             args->words[0] == "add";
    // Status 2 marks a usage error, apart from 1 for a failure. The last test rejects stray words
    // after serve or keys, such as "keys extra".
    if (!args || (args->command != "serve" && args->command != "keys" && !operatorAdd) ||
        (args->command != "operator" && !args->words.empty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Any std::exception thrown by a command becomes one logged line and status 1.
    try {
        if (operatorAdd)
            return addOperator(*args, args->words[1]);
        return args->command == "serve" ? serve(*args) : keys(*args);
    } catch (const std::exception& e) {
        logLine(std::string("tavro-backend: ") + e.what());
        return 1;
    }
}
