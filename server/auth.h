#pragma once

#include "backend.h"

#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
}

// /auth/v1: accounts in the database's `auth` schema, answered with the hosted service's public shapes
// (sessions {access_token, token_type, expires_in, expires_at, refresh_token, user}, errors
// {code, error_code, msg}). Passwords are bcrypt hashes made by pgcrypto; one-time codes, refresh tokens and
// link tokens are kept only as digests; mail goes to the outbox.
namespace auth {

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
};

Reply handle(Backend& backend, const httplib::Request& request, const std::string& endpoint);

// The claims of an access token the hosted service would issue for an account.
Json accessTokenClaims(const Backend& backend, const Json& user, const std::string& sessionId,
                       const std::string& method, long long issuedAt);

// The claims of the request's bearer token (or, without one, of its apikey); throws ApiError 401.
Json requestClaims(const Backend& backend, const httplib::Request& request);

// Test runs only: moves an account's one-time codes, its mail send times, the times its refresh tokens
// were rotated and the times its sessions were begun by a mailed code `seconds` into the past.
void ageCodes(Backend& backend, const std::string& email, int seconds);

}  // namespace auth
