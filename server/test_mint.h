#pragma once

#include "backend.h"

#include <string>

// Test runs only (serve --test-mint): makes a confirmed account for {"email", "user_metadata"?,
// "app_metadata"?} and answers {"user_id", "access_token"} without a password. Never enabled by default.
Json mintTestUser(Backend& backend, const std::string& body);

// The claims of an access token for an account, as the hosted service puts them.
Json accessTokenClaims(const std::string& userId, const std::string& email, const Json& appMetadata,
                       const Json& userMetadata, long long issuedAt, long long expiresAt);
