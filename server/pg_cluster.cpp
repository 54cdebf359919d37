#include "pg_cluster.h"

#include "child_process.h"
#include "log.h"

#include <libpq-fe.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kBinDir = "/usr/lib/postgresql/15/bin";

}  // namespace

PgCluster::PgCluster(fs::path dataDir, Options options) : m_dataDir(std::move(dataDir)), m_options(options)
{
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw)
            throw std::runtime_error("running as root needs the system user 'postgres' (Debian package postgresql)");
        m_dropPrivileges = true;
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        // The cluster's user must be able to pass through the data directory (it cannot list or read it).
        struct stat st {};
        if (::stat(m_dataDir.c_str(), &st) == 0)
            ::chmod(m_dataDir.c_str(), (st.st_mode & 07777) | S_IXOTH);
    }
    checkDataDir(m_dataDir);
}

void PgCluster::checkDataDir(const fs::path& dataDir)
{
    if (dataDir.string().find(',') != std::string::npos)
        throw std::runtime_error("the data directory path must not hold a comma (PostgreSQL would take it for two "
                                 "socket directories): " + dataDir.string());
    const std::string socket = (dataDir / "pg" / ".s.PGSQL.5432").string();
    if (socket.size() >= 107)
        throw std::runtime_error("the data directory path is too long for PostgreSQL's socket: " + socket);
}

PgCluster::~PgCluster()
{
    stop();
}

pid_t PgCluster::spawn(const std::vector<std::string>& argv, const fs::path& log)
{
    ChildSpec spec;
    spec.argv = argv;
    spec.log = log;
    if (m_dropPrivileges) {
        spec.uid = m_uid;
        spec.gid = m_gid;
    }
    spec.parentDeathSignal = SIGINT;  // a fast shutdown: running transactions roll back, data is written out
    return spawnChild(spec);
}

bool PgCluster::reachableByServerUser(const fs::path& dir) const
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0)
            ::_exit(2);
        ::_exit(::access(dir.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

fs::path PgCluster::realClusterDir() const
{
    const fs::path link = clusterDir();
    if (fs::is_symlink(link))
        return fs::read_symlink(link);
    if (!m_dropPrivileges || fs::exists(link) || reachableByServerUser(m_dataDir))
        return link;
    // Root's data directory is out of the postgres user's reach: keep the cluster where it can go and
    // link it from the data directory.
    std::hash<std::string> hash;
    char name[32];
    std::snprintf(name, sizeof name, "%016zx", hash(m_dataDir.string()));
    const fs::path base = fs::path("/var/lib/tavro-backend") / name;
    fs::create_directories(base);
    ::chmod("/var/lib/tavro-backend", 0711);
    ::chmod(base.c_str(), 0711);
    fs::create_directory_symlink(base / "pg", link);
    return base / "pg";
}

void PgCluster::ensureCreated()
{
    const fs::path dir = realClusterDir();
    if (fs::exists(dir / "PG_VERSION"))
        return;
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    if (m_dropPrivileges) {
        if (::chown(dir.c_str(), m_uid, m_gid) != 0)
            throw std::runtime_error("cannot hand " + dir.string() + " to the postgres user");
    }
    logLine("creating the database cluster in " + dir.string());
    std::vector<std::string> argv = {std::string(kBinDir) + "/initdb", "-D", dir.string(), "-U", "postgres",
                                     "-A", "trust", "-E", "UTF8", "--no-locale"};
    if (m_options.fast)
        argv.push_back("--no-sync");
    const pid_t pid = spawn(argv, m_dataDir / "initdb.log");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fs::remove_all(dir);
        if (fs::is_symlink(clusterDir()))
            fs::remove(clusterDir());
        throw std::runtime_error("initdb failed; see " + (m_dataDir / "initdb.log").string());
    }
}

void PgCluster::start(std::chrono::seconds patience)
{
    // A PostgreSQL that a killed server left is still ending (its parent-death signal asked for a fast
    // shutdown), or still answering: it is waited for, so that this start neither fails on its lock file
    // nor takes it for its own.
    const fs::path dir = realClusterDir();
    if (const pid_t earlier = endLeftover({dir / "postmaster.pid", std::string(kBinDir) + "/postgres", dir.string(),
                                           SIGINT, 30s, SIGQUIT}))
        logLine("PostgreSQL left by an earlier server (process " + std::to_string(earlier) + ") has ended");
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (int attempt = 1;; ++attempt) {
        try {
            startOnce();
            return;
        } catch (const ExitedAtStart& e) {
            // Only an earlier server still ending is worth waiting for; any other failure stays a failure.
            if (!heldByEarlierServer(e.logFrom) || std::chrono::steady_clock::now() + 250ms > giveUp)
                throw std::runtime_error(e.what());
            if (attempt == 1)
                logLine("PostgreSQL could not start yet (an earlier one may still be ending); trying again");
            std::this_thread::sleep_for(250ms);
        }
    }
}

// Whether the attempt that began writing its log at `logFrom` found the cluster still held by an earlier
// PostgreSQL: one whose lock file names a live process, or one that a log line of this attempt names. The
// earlier server, ending, writes lines of its own to the same log meanwhile (our readiness checks are
// refused "the database system is shutting down"), so the attempt's reason may be any line, not the last.
bool PgCluster::heldByEarlierServer(long logFrom) const
{
    if (std::FILE* lock = std::fopen((realClusterDir() / "postmaster.pid").c_str(), "rb")) {
        long pid = 0;
        const bool read = std::fscanf(lock, "%ld", &pid) == 1;
        std::fclose(lock);
        if (read && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            return true;
    }
    std::FILE* f = std::fopen((m_dataDir / "postgres.log").c_str(), "rb");
    if (!f)
        return false;
    constexpr long kMostRead = 64 * 1024;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    const long from = std::max({0L, logFrom, size - kMostRead});
    std::fseek(f, from, SEEK_SET);
    std::string tail(static_cast<size_t>(std::max(0L, size - from)), '\0');
    tail.resize(std::fread(tail.data(), 1, tail.size(), f));
    std::fclose(f);
    return tail.find("lock file") != std::string::npos || tail.find("shared memory block") != std::string::npos;
}

bool PgCluster::exited(std::string* how)
{
    return childExited(m_pid, how);
}

void PgCluster::startOnce()
{
    const fs::path dir = realClusterDir();
    std::vector<std::string> argv = {std::string(kBinDir) + "/postgres", "-D", dir.string(),
                                     "-c", "listen_addresses=",
                                     "-c", "unix_socket_directories=" + dir.string(),
                                     "-c", "unix_socket_permissions=0700",
                                     "-c", "max_connections=60",
                                     "-c", "timezone=UTC",
                                     "-c", "log_timezone=UTC"};
    if (m_options.fast) {
        for (const char* setting : {"fsync=off", "synchronous_commit=off", "full_page_writes=off"}) {
            argv.push_back("-c");
            argv.push_back(setting);
        }
    }
    const fs::path log = m_dataDir / "postgres.log";
    std::error_code error;
    const auto logFrom = fs::exists(log, error) ? static_cast<long>(fs::file_size(log, error)) : 0L;
    m_pid = spawn(argv, log);

    const std::string info = conninfo("postgres");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (PQping(info.c_str()) != PQPING_OK) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = 0;
            throw ExitedAtStart("PostgreSQL did not start; see " + log.string(), error ? 0L : logFrom);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("PostgreSQL did not become ready; see " + (m_dataDir / "postgres.log").string());
        }
        std::this_thread::sleep_for(20ms);
    }
}

void PgCluster::stop()
{
    stopChild(m_pid, SIGINT, std::chrono::seconds(30), SIGQUIT);  // fast shutdown first
}

std::string PgCluster::conninfo(const std::string& user) const
{
    return "host=" + singleQuoted(clusterDir().string()) + " dbname=postgres user=" + singleQuoted(user) +
           " application_name=tavro-backend options='-c client_min_messages=warning'";
}
