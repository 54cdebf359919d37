#pragma once

#include "backend.h"

#include <string>

// Test runs only (serve --test-mint): makes a confirmed account for {"email", "user_metadata"?,
// "app_metadata"?} and answers {"user_id", "access_token"} without a password. Never enabled by default.
Json mintTestUser(Backend& backend, const std::string& body);
