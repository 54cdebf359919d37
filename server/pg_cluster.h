#pragma once

#include <sys/types.h>

#include <filesystem>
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

    void ensureCreated();
    void start();
    void stop();
    bool running() const { return _pid > 0; }

    std::string conninfo(const std::string& user) const;
    // DIR/pg; when DIR lies where the unprivileged user cannot reach (root's home), DIR/pg is a link to a
    // cluster directory under /var/lib/tavro-backend.
    std::filesystem::path clusterDir() const { return _dataDir / "pg"; }

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log);
    bool reachableByServerUser(const std::filesystem::path& dir) const;
    std::filesystem::path realClusterDir() const;

    std::filesystem::path _dataDir;
    Options _options;
    pid_t _pid = 0;
    bool _dropPrivileges = false;
    uid_t _uid = 0;
    gid_t _gid = 0;
};
