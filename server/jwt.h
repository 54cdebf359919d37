#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// HS256 tokens, as the hosted service issues them.
namespace jwt {

class Error : public std::runtime_error {
public:
    enum Kind { Malformed, BadSignature, Expired };
    Error(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
    Kind kind;
};

std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);

std::string sign(const Json& claims, const std::string& secret);

// The claims of a token signed with `secret` whose `exp` (when present) lies after `now` (seconds since
// the epoch); throws jwt::Error otherwise. Only HS256 is accepted.
Json verify(std::string_view token, const std::string& secret, long long now);

// `bytes` random bytes from the system's generator, hex-encoded.
std::string randomHex(int bytes);

}  // namespace jwt
