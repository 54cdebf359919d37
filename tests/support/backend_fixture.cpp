// Starts and stops the one tavro-backend that a ctest run shares.
//
//   tavro-test-fixture start <tavro-backend binary> <state dir>
//       (sign-up mails a code to the outbox, as on a hosted project; test-only endpoints on)
//       fresh temporary data directory, free loopback port (the server binds port 0 and records it),
//       waits until /ready answers, then writes <state dir>/env (KEY=VALUE lines) for the tests.
//   tavro-test-fixture stop <state dir>
//       SIGTERM to the server, waits for it, removes the data directory and the env file; fails when the
//       server did not stop cleanly or its log holds a sanitizer's report (the server's own output goes
//       only there).

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kLoginDomain = "school.test";

std::map<std::string, std::string> readEnv(const fs::path& file)
{
    std::map<std::string, std::string> env;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trimmed(std::string s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

bool processGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    // An orphan may linger as a zombie where nothing reaps it (a container's init).
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// AddressSanitizer, LeakSanitizer and UBSan each end a report with "SUMMARY: <name>Sanitizer: …".
bool hasSanitizerReport(const std::string& log)
{
    for (size_t at = log.find("SUMMARY: "); at != std::string::npos; at = log.find("SUMMARY: ", at + 1)) {
        const size_t end = log.find('\n', at);
        if (log.substr(at, end == std::string::npos ? std::string::npos : end - at).find("Sanitizer") !=
            std::string::npos)
            return true;
    }
    return false;
}

// Returns false when the server had to be killed: a clean stop on SIGTERM is part of its contract.
bool stopServer(const fs::path& stateDir)
{
    bool clean = true;
    const fs::path envFile = stateDir / "env";
    const auto env = readEnv(envFile);
    if (auto it = env.find("TAVRO_BACKEND_PID"); it != env.end()) {
        const pid_t pid = static_cast<pid_t>(std::atol(it->second.c_str()));
        if (pid > 1 && ::kill(pid, SIGTERM) == 0) {
            auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!processGone(pid) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(50ms);
            if (!processGone(pid)) {
                std::fprintf(stderr, "tavro-test-fixture: server %d ignored SIGTERM, killing it\n", pid);
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                clean = false;
            }
        }
    }
    if (auto it = env.find("TAVRO_BACKEND_DATA"); it != env.end() && !it->second.empty()) {
        std::error_code ec;
        fs::remove_all(it->second, ec);
    }
    std::error_code ec;
    fs::remove(envFile, ec);
    const std::string log = env.count("TAVRO_BACKEND_PID") ? readFile(stateDir / "server.log") : std::string();
    if (hasSanitizerReport(log)) {
        std::fprintf(stderr, "tavro-test-fixture: the server's log holds a sanitizer report\n--- server log ---\n%s\n",
                     log.c_str());
        clean = false;
    }
    return clean;
}

int start(const std::string& backend, const fs::path& stateDir)
{
    fs::create_directories(stateDir);
    stopServer(stateDir);  // a run that was interrupted may have left one behind

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavro-test-backend-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("tavro-test-fixture: mkdtemp");
        return 1;
    }
    const fs::path dataDir = pattern;
    const fs::path log = stateDir / "server.log";

    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("tavro-test-fixture: fork");
        return 1;
    }
    if (pid == 0) {
        // Detached from ctest: its own session, and none of ctest's pipes held open (ctest waits for them).
        ::setsid();
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        // Mail confirmation on, as a hosted project has it, so that tests see the codes in the outbox.
        // The auth rate limits and the limits per client address are lifted: every test signs up accounts of
        // its own, all from one address, and the tests run side by side.
        // One name besides the loopback ones is allowed as a host, for the tests of that option.
        ::execl(backend.c_str(), backend.c_str(), "serve", "--data", dataDir.c_str(), "--port", "0",
                "--no-autoconfirm", "--login-domain", kLoginDomain, "--site-url", "https://site.tavro.test",
                "--allow-host", "shared.tavro.test", "--test-endpoints", "--report-pages",
                "--auth-rate-limit", "0", "--sign-in-rate-limit", "0", "--sign-up-rate-limit", "0",
                "--mail-rate-limit", "0", "--connection-limit", "0", "--request-rate-limit", "0",
                static_cast<char*>(nullptr));
        std::perror("exec tavro-backend");
        ::_exit(127);
    }

    const auto failWithLog = [&](const char* why) {
        std::fprintf(stderr, "tavro-test-fixture: %s\n--- server log ---\n%s\n", why, readFile(log).c_str());
        ::kill(pid, SIGTERM);
        std::this_thread::sleep_for(2s);
        std::error_code ec;
        fs::remove_all(dataDir, ec);
        return 1;
    };

    const auto deadline = std::chrono::steady_clock::now() + 150s;
    std::string url;
    while (true) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return failWithLog("tavro-backend exited during start-up");
        if (std::chrono::steady_clock::now() > deadline)
            return failWithLog("tavro-backend did not become ready in time");
        if (url.empty()) {
            url = trimmed(readFile(dataDir / "endpoint"));
        }
        if (!url.empty()) {
            httplib::Client client(url);
            client.set_connection_timeout(1);
            if (auto res = client.Get("/ready"); res && res->status == 200)
                break;
        }
        std::this_thread::sleep_for(50ms);
    }

    const std::string anonKey = trimmed(readFile(dataDir / "anon_key"));
    const std::string serviceKey = trimmed(readFile(dataDir / "service_key"));
    std::ofstream env(stateDir / "env.tmp");
    env << "TAVRO_BACKEND_URL=" << url << "\n"
        << "TAVRO_ANON_KEY=" << anonKey << "\n"
        << "TAVRO_SERVICE_KEY=" << serviceKey << "\n"
        << "TAVRO_BACKEND_DATA=" << dataDir.string() << "\n"
        << "TAVRO_BACKEND_OUTBOX=" << (dataDir / "outbox").string() << "\n"
        << "TAVRO_LOGIN_EMAIL_DOMAIN=" << kLoginDomain << "\n"
        << "TAVRO_BACKEND_BIN=" << fs::absolute(backend).string() << "\n"
        << "TAVRO_BACKEND_PID=" << pid << "\n"
        << "TAVRO_BACKEND_LOG=" << log.string() << "\n";
    env.close();
    fs::rename(stateDir / "env.tmp", stateDir / "env");
    std::printf("tavro-backend %d ready at %s, data in %s\n", pid, url.c_str(), dataDir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "start") == 0)
        return start(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "stop") == 0)
        return stopServer(argv[2]) ? 0 : 1;
    std::fputs("usage: tavro-test-fixture start BACKEND STATE_DIR | stop STATE_DIR\n", stderr);
    return 2;
}
