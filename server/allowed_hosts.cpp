#include "allowed_hosts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool isLoopback(const in_addr& a)
{
    return (ntohl(a.s_addr) >> 24) == 127;
}

bool isLoopback(const in6_addr& a)
{
    if (IN6_IS_ADDR_LOOPBACK(&a))
        return true;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        in_addr v4;
        std::memcpy(&v4, a.s6_addr + 12, 4);
        return isLoopback(v4);
    }
    return false;
}

// Whether the address is one of this machine's interfaces' (asked each time: addresses come and go).
template <typename Address>
bool isOwnAddress(int family, const Address& address)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != family)
            continue;
        if constexpr (std::is_same_v<Address, in_addr>)
            found = std::memcmp(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, &address,
                                sizeof address) == 0;
        else
            found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, &address,
                                sizeof address) == 0;
    }
    ::freeifaddrs(list);
    return found;
}

bool isHostNameOfThisMachine(const std::string& host)
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !*name)
        return false;
    const std::string own = lower(name);
    return host == own || host == own + ".local";
}

}  // namespace

AllowedHosts::AllowedHosts(const std::vector<std::string>& names)
{
    for (const std::string& n : names) {
        std::string host = n.find("://") != std::string::npos ? hostOfUrl(n) : hostOf(n);
        if (!host.empty())
            m_names.push_back(std::move(host));
    }
}

std::string AllowedHosts::hostOf(const std::string& value)
{
    std::string host;
    std::string rest;
    if (!value.empty() && value.front() == '[') {
        const size_t close = value.find(']');
        if (close == std::string::npos)
            return {};
        host = value.substr(1, close - 1);
        in6_addr a;
        if (::inet_pton(AF_INET6, host.c_str(), &a) != 1)
            return {};
        rest = value.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return {};
    } else {
        const size_t colon = value.find(':');
        host = value.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : value.substr(colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '-' || c == '.' || c == '_';
            }))
            return {};
    }
    if (!rest.empty()) {
        const std::string port = rest.substr(1);
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit))
            return {};
    }
    if (host.size() > 1 && host.back() == '.')
        host.pop_back();  // the absolute form of the same name
    return lower(host);
}

std::string AllowedHosts::hostOfUrl(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    std::string authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    return hostOf(authority);
}

bool AllowedHosts::allows(const std::string& hostHeader) const
{
    const std::string host = hostOf(hostHeader);
    if (host.empty())
        return false;
    if (host == "localhost" || std::find(m_names.begin(), m_names.end(), host) != m_names.end())
        return true;
    in_addr v4;
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return isLoopback(v4) || isOwnAddress(AF_INET, v4);
    in6_addr v6;
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return hostHeader.front() == '[' && (isLoopback(v6) || isOwnAddress(AF_INET6, v6));
    return isHostNameOfThisMachine(host);
}
