#pragma once

// A plain TCP connection to a server on this machine, for tests and benchmarks that must drive the socket
// themselves (a client that stops reading, sends part of a request, or calls from another address).
// Plain POSIX: usable from any thread and without Qt.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct LoopbackOptions {
    int timeoutMs = 30000;         // receive and send timeout of the socket
    const char* source = nullptr;  // an address of 127.0.0.0/8 to call from (another machine of the school)
    int receiveBuffer = 0;         // a small receive buffer when > 0 (a client that reads little)
};

// A connection to 127.0.0.1:port; -1 when it cannot be made, with errno telling why.
inline int connectLoopback(int port, const LoopbackOptions& options = {})
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (options.receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    timeval tv{options.timeoutMs / 1000, (options.timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    bool bound = true;
    if (options.source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, options.source, &from.sin_addr) != 1) {
            errno = EINVAL;
            bound = false;
        } else {
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!bound || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// One request on a connection of its own: sends `request` and reads until the server closes the connection
// (or the receive timeout passes). Nothing when the connection cannot be made, errno telling why.
inline std::optional<std::string> exchangeLoopback(int port, std::string_view request,
                                                   const LoopbackOptions& options = {})
{
    const int fd = connectLoopback(port, options);
    if (fd < 0)
        return std::nullopt;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[8192];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}
