#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>
#include <string>

// The PostgreSQL cluster inside the data directory: created with initdb on first start, started as a child
// process listening only on a Unix socket inside the cluster directory. Started by root, PostgreSQL runs as
// the unprivileged `postgres` system user instead.
class PgCluster {
public:
    struct Options {
        bool fast = false;  // test runs: no fsync (the data is thrown away afterwards)
    };

    PgCluster(std::filesystem::path dataDir, Options options);
    ~PgCluster();

    // Throws a clear message when PostgreSQL cannot serve from the data directory `dataDir` (absolute):
    // its socket's path would be too long, or the path holds a comma (PostgreSQL and its clients take a
    // comma for the end of one directory or host in a list, with no way to quote it).
    static void checkDataDir(const std::filesystem::path& dataDir);

    void ensureCreated();
    // Starts PostgreSQL and waits until it answers. A postmaster that exits at once is started again until
    // `patience` has passed: after a crash, the old one's processes may still hold the lock file and the
    // shared memory for a moment.
    void start(std::chrono::seconds patience = std::chrono::seconds(20));
    void stop();
    bool running() const { return m_pid > 0; }
    // True (once) when the started PostgreSQL has exited on its own; `how` describes its end.
    bool exited(std::string* how = nullptr);

    std::string conninfo(const std::string& user) const;
    // DIR/pg; when DIR lies where the unprivileged user cannot reach (root's home), DIR/pg is a link to a
    // cluster directory under /var/lib/tavro-backend.
    std::filesystem::path clusterDir() const { return m_dataDir / "pg"; }

private:
    struct ExitedAtStart : std::runtime_error {
        ExitedAtStart(const std::string& what, long logFrom) : std::runtime_error(what), logFrom(logFrom) {}
        long logFrom;  // where the attempt's lines begin in postgres.log
    };
    void startOnce();
    bool heldByEarlierServer(long logFrom) const;
    pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log);
    bool reachableByServerUser(const std::filesystem::path& dir) const;
    std::filesystem::path realClusterDir() const;

    std::filesystem::path m_dataDir;
    Options m_options;
    pid_t m_pid = 0;
    bool m_dropPrivileges = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};
