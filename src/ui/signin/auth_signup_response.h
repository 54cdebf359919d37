#pragma once

#include "utils/json.h"

#include <QString>

// Recognising an address that already has an account, from what the authentication service answers.

// The service's answer to a sign-up ({"session", "user"}): true when it carries no session and a user
// whose `identities` list is present and empty (the service hides an existing account that way).
bool authResponseIndicatesExistingEmail(const Json& response);

// A refused request: true when the error code (in lower case) is "email_exists", "user_already_exists"
// or "identity_already_exists", or the message (in lower case) says the address is already taken.
bool authExceptionIndicatesExistingEmail(const QString& message, const QString& errorCode = {});
