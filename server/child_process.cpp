/*
 * Starts helper programs as children of the server and ends them. spawnChild builds the arguments,
 * environment and log descriptor before fork. In the child it resets the signal mask, redirects
 * the standard streams, drops credentials and arms the parent-death signal before execve.
 * childExited polls with a non-blocking waitpid, and stopChild signals, waits out a grace period
 * and then escalates; both set the caller's pid to 0 once the child is reaped. endLeftover finds a
 * process left by an earlier server through its pid file, checks its command line under /proc, and
 * ends it in the same two steps.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace {

// Whether `pid` runs (a zombie has ended: only its parent has not looked yet).
bool running(pid_t pid)
{
    // The state letter sits one space after the last ')'; rfind is used because the command name
    // may itself hold parentheses. Example: "123 (a) b) S 1 …" puts end at the second ')', and
    // line[end + 2] is 'S'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A missing /proc entry reads nothing, so a process that no longer exists counts as not
    // running.
    if (!std::getline(stat, line))
        return false;
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

std::string commandLine(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    // cmdline separates the arguments with NUL bytes; turning them into spaces lets endLeftover
    // search the whole command line with find.
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

bool waitGone(pid_t pid, std::chrono::steady_clock::time_point until)
{
    // Polls every 20 ms through /proc, because a leftover is not this server's child and cannot be
    // waited for.
    while (running(pid)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

pid_t spawnChild(const ChildSpec& spec)
{
    // O_CLOEXEC keeps the log out of any other program exec'd from this process; the child still
    // gets copies on 1 and 2, because dup2 clears the flag on the new descriptors.
    const int out = ::open(spec.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::runtime_error("cannot open " + spec.log.string());
    if (spec.uid) {
        // Gives the log to the user and group the child will run as, so that it can still write to
        // it after dropping privileges.
        [[maybe_unused]] const int owned = ::fchown(out, *spec.uid, spec.gid);
    }
    // Everything the child needs is made before fork: the server has threads, and only async-signal-safe
    // calls are allowed between fork and exec.
    std::vector<char*> args;
    for (const auto& a : spec.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envLines;
    // The child's environment is the server's own followed by spec.environment. envLines holds the
    // strings that env points into, so it must outlive the fork.
    for (char** e = environ; *e; ++e)
        envLines.emplace_back(*e);
    envLines.insert(envLines.end(), spec.environment.begin(), spec.environment.end());
    std::vector<char*> env;
    for (auto& e : envLines)
        env.push_back(e.data());
    env.push_back(nullptr);

    // Taken before fork so the child can tell whether the server ended before the parent-death
    // signal was armed.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);  // the server blocks the stop signals for its own use
        // With its own group, stopChild and endLeftover can reach the child's descendants through
        // a negative pid.
        if (spec.ownGroup)
            ::setpgid(0, 0);
        // Standard input comes from /dev/null, so the child never reads the server's terminal.
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Clearing FD_CLOEXEC lets this one descriptor survive execve; the descriptors opened with
        // the flag are closed.
        if (spec.inheritFd >= 0)
            ::fcntl(spec.inheritFd, F_SETFD, 0);
        if (spec.uid) {
            // The order is setgroups, then setgid, then setuid, because once the user id is
            // dropped the groups can no longer be changed. Status 126 keeps this failure apart
            // from 125 (server already gone) and 127 (exec failed).
            if (::setgroups(0, nullptr) != 0 || ::setgid(spec.gid) != 0 || ::setuid(*spec.uid) != 0) {
                static const char message[] = "dropping privileges failed\n";
                [[maybe_unused]] const ssize_t n = ::write(2, message, sizeof message - 1);
                ::_exit(126);
            }
        }
        // Set after the credentials change, which clears it; the child must not outlive the server.
        if (spec.parentDeathSignal)
            ::prctl(PR_SET_PDEATHSIG, spec.parentDeathSignal);
        // If the server ended before prctl, the child has already been reparented and the signal
        // will never come, so it exits instead of running on.
        if (::getppid() != parent)
            ::_exit(125);
        ::execve(args[0], args.data(), env.data());
        static const char message[] = "exec failed\n";
        [[maybe_unused]] const ssize_t n = ::write(2, message, sizeof message - 1);
        ::_exit(127);
    }
    ::close(out);
    if (spec.ownGroup)
        ::setpgid(pid, pid);  // also here: whichever of the two runs first
    return pid;
}

bool childExited(pid_t& pid, std::string* how)
{
    if (pid <= 0)
        return false;
    int status = 0;
    // Returns 0 while the child still runs and -1 on error; in both cases pid is left unchanged
    // and the result is false.
    if (::waitpid(pid, &status, WNOHANG) != pid)
        return false;
    // Zeroing the caller's pid makes later calls return false and keeps stopChild from signalling
    // a pid that may be reused once it is reaped.
    pid = 0;
    if (how)
        *how = WIFSIGNALED(status) ? std::string("killed by ") + strsignal(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status));
    return true;
}

void stopChild(pid_t& pid, int signal, std::chrono::seconds grace, int lastSignal, bool group)
{
    if (pid <= 0)
        return;
    // A negative pid makes kill address the whole process group that the child leads.
    const pid_t target = group ? -pid : pid;
    ::kill(target, signal);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    // Polls every 20 ms until the child is reaped. Past the deadline it sends lastSignal and then
    // blocks until the child ends.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(target, lastSignal);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (group)
        ::kill(target, SIGKILL);  // what the group's leader left behind
    pid = 0;
}

pid_t endLeftover(const Leftover& l)
{
    long number = 0;
    {
        std::ifstream in(l.pidFile);
        // A missing or unreadable file, or a value of 0 or 1, means there is no leftover.
        // Signalling those values would reach this server's own group or init.
        if (!(in >> number) || number <= 1)
            return 0;
    }
    const auto pid = static_cast<pid_t>(number);
    const std::string command = commandLine(pid);
    // Both program and marker must appear on the command line, so an unrelated process that reuses
    // the pid is not signalled.
    if (!running(pid) || command.find(l.program) == std::string::npos || command.find(l.marker) == std::string::npos)
        return 0;
    // A stopped leftover (held by a debugger or job control) acts on no signal until it is continued.
    const pid_t target = l.group ? -pid : pid;
    ::kill(target, l.signal);
    ::kill(target, SIGCONT);
    // Example with a grace of 10 s: signal at once and wait up to 10 s, then lastSignal and up to
    // another 10 s, so about 20 s at most before the group sweep.
    if (!waitGone(pid, std::chrono::steady_clock::now() + l.grace)) {
        ::kill(target, l.lastSignal);
        ::kill(target, SIGCONT);
        waitGone(pid, std::chrono::steady_clock::now() + l.grace);
    }
    if (l.group) {
        // Its workers, should any have outlived it; they end at once.
        ::kill(-pid, SIGKILL);
        // kill with signal 0 only checks whether any member of the group still exists. The loop
        // ends when none does or after 2 s.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (::kill(-pid, 0) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid;
}

std::string singleQuoted(const std::string& text)
{
    // Example: it's a\b becomes 'it\'s a\\b'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}
