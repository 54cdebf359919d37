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

// A child that an earlier server left running when it ended without stopping it (killed): its children got
// their parent-death signal and are ending, or not. Named by the pid file it wrote; taken for it only while
// that process runs `program` with `marker` (its data directory) on its command line.
struct Leftover {
    std::filesystem::path pidFile;
    std::string program;
    std::string marker;
    int signal = 0;                  // sent at once: the stop the parent-death signal asked for
    std::chrono::seconds grace{10};  // then `lastSignal`, and as long again for it to end
    int lastSignal = 0;
    bool group = false;              // the leftover leads a process group: what is left of it is killed too
};

// Stops such a leftover and waits until it is gone (at most twice its grace), so that a new child can take
// its port, lock file and shared memory. Returns its process id, 0 when none was running.
pid_t endLeftover(const Leftover& leftover);

// `text` in single quotes, with each quote and backslash escaped by a backslash: a value as the children's
// settings read it (a libpq connection string, an nginx configuration).
std::string singleQuoted(const std::string& text);
