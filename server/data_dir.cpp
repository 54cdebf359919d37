#include "data_dir.h"

#include "jwt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace data_dir {

namespace {

std::string readTrimmed(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Written under a temporary name with mode 0600 from the start, then renamed: never readable by others,
// never half written.
void writePrivate(const fs::path& file, const std::string& text)
{
    const fs::path tmp = file.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + file.string());
    const std::string line = text + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::fsync(fd);
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + file.string());
    fs::rename(tmp, file);
}

}  // namespace

void ensure(const fs::path& dir)
{
    if (!fs::exists(dir)) {
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
    }
    if (!fs::is_directory(dir))
        throw std::runtime_error(dir.string() + " is not a directory");
}

std::string secret(const fs::path& dir)
{
    const fs::path file = dir / "jwt_secret";
    if (fs::exists(file)) {
        const std::string s = readTrimmed(file);
        if (s.size() >= 32)
            return s;
        throw std::runtime_error(file.string() + " is too short to sign tokens");
    }
    const std::string s = jwt::randomHex(32);
    writePrivate(file, s);
    return s;
}

namespace {

// A key of DIR/<file>: a token of the role, signed with the secret and valid ten years; made anew when the
// file is missing or was signed with another secret.
std::string signedKey(const fs::path& dir, const std::string& secret, const char* fileName, const char* role)
{
    const fs::path file = dir / fileName;
    if (fs::exists(file)) {
        const std::string key = readTrimmed(file);
        try {
            if (jwt::verify(key, secret, 0).value("role", "") == role)
                return key;
        } catch (const jwt::Error&) {
            // signed with an older secret: make a new one below
        }
    }
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const long long tenYears = 10LL * 365 * 24 * 3600;
    const std::string key =
        jwt::sign({{"iss", "tavro-backend"}, {"role", role}, {"iat", now}, {"exp", now + tenYears}}, secret);
    writePrivate(file, key);
    return key;
}

}  // namespace

std::string anonKey(const fs::path& dir, const std::string& secret)
{
    return signedKey(dir, secret, "anon_key", "anon");
}

std::string serviceKey(const fs::path& dir, const std::string& secret)
{
    return signedKey(dir, secret, "service_key", "service_role");
}

void lockForServe(const fs::path& dir)
{
    const fs::path file = dir / "serve.lock";
    // Kept open until the process ends; not inherited by PostgreSQL, which must not hold it after us.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file.string());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::string holder = readTrimmed(file);
        ::close(fd);
        throw std::runtime_error("the data directory " + dir.string() + " is in use by another tavro-backend" +
                                 (holder.empty() ? std::string() : " (process " + holder + ")"));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0 && ::write(fd, pid.data(), pid.size()) < 0) {
        // the number is only a hint for the message above
    }
}

void writeEndpoint(const fs::path& dir, const std::string& url)
{
    writePrivate(dir / "endpoint", url);
}

std::string readEndpoint(const fs::path& dir)
{
    return fs::exists(dir / "endpoint") ? readTrimmed(dir / "endpoint") : std::string();
}

}  // namespace data_dir
