#pragma once

#include <string>
#include <vector>

// Which names a request may address this server by (its Host header). A web page the user opens could
// otherwise reach the server through a name of its own that it points at this machine (DNS rebinding):
// only loopback names and addresses, this machine's addresses and host name (also `<name>.local`), and the
// names the server is configured with are answered.
class AllowedHosts {
public:
    // `names`: host names or addresses given on the command line, and the hosts of the site's and the
    // server's own addresses (URLs are reduced to their host).
    explicit AllowedHosts(const std::vector<std::string>& names = {});

    // Whether a request with this Host header value ("name", "name:port", "1.2.3.4:5", "[::1]:5") is
    // answered; an empty or malformed value is not.
    bool allows(const std::string& hostHeader) const;

    // The host of a Host header value or URL authority, in lower case, without port, trailing dot or
    // the brackets of an IPv6 address; empty when malformed.
    static std::string hostOf(const std::string& hostHeader);
    // The host of an absolute URL ("https://name:8443/path" → "name"); empty when it has none.
    static std::string hostOfUrl(const std::string& url);

private:
    std::vector<std::string> m_names;
};
