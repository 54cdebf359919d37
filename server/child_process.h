#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The programs the server runs as its children (PostgreSQL, nginx): started with their output appended to a
// log, as another user when asked, and ended with the server whatever ends it.
struct ChildSpec {
    std::vector<std::string> argv;          // argv[0] is the program's path
    std::filesystem::path log;              // stdout and stderr, appended
    std::optional<uid_t> uid;               // set: the child runs as this user…
    gid_t gid = 0;                          // …and group, with no supplementary groups
    int parentDeathSignal = 0;              // sent to the child when the server ends
    bool ownGroup = false;                  // the child leads a process group of its own (stopChild ends it all)
    int inheritFd = -1;                     // a descriptor kept open across exec
    std::vector<std::string> environment;   // NAME=value lines added to the server's environment
};

// Starts the child; throws when it cannot.
pid_t spawnChild(const ChildSpec& spec);

// True (once) when the child `pid` has exited: `pid` is then 0 and `how` describes its end.
bool childExited(pid_t& pid, std::string* how = nullptr);

// Sends `signal` and waits up to `grace` for the child to end, then sends `lastSignal` and waits for it;
// with `group`, to the child's whole process group. `pid` is 0 afterwards.
void stopChild(pid_t& pid, int signal, std::chrono::seconds grace, int lastSignal, bool group = false);

// `text` in single quotes, with each quote and backslash escaped by a backslash: a value as the children's
// settings read it (a libpq connection string, an nginx configuration).
std::string singleQuoted(const std::string& text);
