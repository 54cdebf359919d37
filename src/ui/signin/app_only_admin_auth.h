#pragma once

#include "utils/json.h"

// Accounts made for the teacher app's school administration carry `app_only_admin` in their user
// metadata; they own no school and may not use this application. `user` is the auth user object
// (null when nobody is signed in). True for the boolean true, the text "true" in any letter case
// and the text "1"; anything else (numbers included) is false.
bool isAppOnlyAdminUser(const Json& user);
