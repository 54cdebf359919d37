#include "body_places.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

BodyEndListener::BodyEndListener(const std::filesystem::path& socket, BodyPlaces& places) : m_places(places)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
    ::unlink(path.c_str());
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(error));
    }
    ::chmod(path.c_str(), 0600);
    m_thread = std::thread([this] { listen(); });
}

BodyEndListener::~BodyEndListener()
{
    ::shutdown(m_fd, SHUT_RDWR);  // wakes the thread: its next read finds nothing
    m_thread.join();
    ::close(m_fd);
}

void BodyEndListener::listen()
{
    char buffer[1024];
    while (true) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer - 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // "<PRI>TIMESTAMP TAG: body-end ID"
        const std::string line(buffer, static_cast<size_t>(n));
        static constexpr const char* kMark = "body-end ";
        const size_t at = line.rfind(kMark);
        if (at == std::string::npos)
            continue;
        std::string id = line.substr(at + std::strlen(kMark));
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' '))
            id.pop_back();
        m_places.leave(id);
    }
}
