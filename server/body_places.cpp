#include "body_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {
constexpr const char* kStop = "stop\n";  // the server's own line, written by the destructor
}

BodyEndListener::BodyEndListener(const std::filesystem::path& pipe, BodyPlaces& places) : m_places(places)
{
    const std::string path = pipe.string();
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
    m_read = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    m_write = m_read < 0 ? -1 : ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_read < 0 || m_write < 0) {
        const int error = errno;
        if (m_read >= 0)
            ::close(m_read);
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(error));
    }
    // Reads wait for lines; room for thousands of them should this thread fall behind (what the system allows).
    ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) & ~O_NONBLOCK);
    ::fcntl(m_read, F_SETPIPE_SZ, 1 << 20);
    m_thread = std::thread([this] { listen(); });
}

BodyEndListener::~BodyEndListener()
{
    ::fcntl(m_write, F_SETFL, ::fcntl(m_write, F_GETFL) & ~O_NONBLOCK);
    [[maybe_unused]] const ssize_t n = ::write(m_write, kStop, std::strlen(kStop));
    m_thread.join();
    ::close(m_write);
    ::close(m_read);
}

void BodyEndListener::listen()
{
    static constexpr const char* kMark = "body-end ";
    std::string pending;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(m_read, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line + "\n" == kStop)
                return;
            if (line.rfind(kMark, 0) == 0)
                m_places.leave(line.substr(std::strlen(kMark)));
        }
        if (pending.size() > sizeof buffer)  // no line of nginx's is that long
            pending.clear();
    }
}
