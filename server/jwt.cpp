/*
 * Signs and verifies HS256 JSON Web Tokens with OpenSSL's HMAC-SHA256, writing the three
 * dot-separated parts in unpadded base64url. sign() encodes a fixed header and the claims' JSON,
 * then appends the MAC of "header.payload". verify() splits a token, decodes and parses its parts,
 * checks the algorithm and the MAC, and then the expiry against the caller's clock, throwing Error
 * with a kind at the first failure. randomHex turns bytes from OpenSSL's random generator into
 * lowercase hex.
 */
#include "jwt.h"

#include "json_limits.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>

namespace jwt {

namespace {

// The URL-safe base64 alphabet, indexed by 6-bit values 0 to 63.
const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The MAC is the full SHA-256 output, 32 bytes; len reports how many of out's bytes HMAC filled.
std::string hmacSha256(std::string_view data, const std::string& key)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out.data(), &len);
    return std::string(reinterpret_cast<const char*>(out.data()), len);
}

}  // namespace

// Writes no '=' padding, so 3n bytes give 4n characters and a tail of 1 or 2 bytes gives 2 or 3.
std::string base64UrlEncode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One trailing byte gives two characters, e.g. 0xFF gives v=0xFF0000, indices 63 and 48, "_w".
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// Accepts both the URL-safe and the standard alphabet, with or without padding, and drops leftover
// bits below a whole byte.
std::optional<std::string> base64UrlDecode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // One leftover character carries only 6 bits, less than a byte, so no length of that form is a
    // valid encoding.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '-' || ch == '+')
            v = 62;
        else if (ch == '_' || ch == '/')
            v = 63;
        else
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Each whole byte is taken from the top of the pending bits, and the higher bits of buffer
        // are masked off.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::string sign(const Json& claims, const std::string& secret)
{
    const std::string header = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    const std::string payload = base64UrlEncode(claims.dump());
    const std::string input = header + "." + payload;
    return input + "." + base64UrlEncode(hmacSha256(input, secret));
}

Json verify(std::string_view token, const std::string& secret, long long now)
{
    const auto first = token.find('.');
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        throw Error(Error::Malformed, "Expected 3 parts in JWT; got " +
                                          std::to_string(first == std::string_view::npos ? 1 : 2));
    const auto header = base64UrlDecode(token.substr(0, first));
    const auto payload = base64UrlDecode(token.substr(first + 1, second - first - 1));
    const auto signature = base64UrlDecode(token.substr(second + 1));
    if (!header || !payload || !signature)
        throw Error(Error::Malformed, "JWT cryptographic operation failed");
    Json h, claims;
    // The payload may nest a little deeper than the usual limit; both depth checks run before
    // parsing, so a deep token never reaches the parser.
    if (jsonTooDeep(*header) || jsonTooDeep(*payload, kMaxJsonDepth + 8))
        throw Error(Error::Malformed, "JWT cryptographic operation failed");
    try {
        h = Json::parse(*header);
        claims = Json::parse(*payload);
    } catch (const Json::exception&) {
        throw Error(Error::Malformed, "JWT cryptographic operation failed");
    }
    // Only HS256 is accepted, whatever the header asks for, and this is checked before the MAC.
    if (!h.is_object() || h.value("alg", "") != "HS256" || !claims.is_object())
        throw Error(Error::BadSignature, "JWSError JWSInvalidSignature");
    const std::string expected = hmacSha256(token.substr(0, second), secret);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (expected.size() != signature->size() ||
        CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) != 0)
        throw Error(Error::BadSignature, "JWSError JWSInvalidSignature");
    // An exp that is not a number counts as expired, and a token expires at exp itself, since an
    // exp equal to now already fails.
    if (claims.contains("exp")) {
        const auto& exp = claims["exp"];
        if (!exp.is_number() || exp.get<double>() <= static_cast<double>(now))
            throw Error(Error::Expired, "JWT expired");
    }
    return claims;
}

std::string randomHex(int bytes)
{
    std::string raw(static_cast<size_t>(bytes), '\0');
    // A failure of the generator throws instead of returning weak bytes; the result has two hex
    // digits per byte.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
        throw std::runtime_error("no random bytes available");
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

}  // namespace jwt
