#pragma once

#include "backend.h"

#include <string>

namespace httplib {
struct Request;
struct Response;
}

// /functions/v1: the two server-side functions the application calls. Each answers {error} with a non-2xx
// status when it refuses, and checks the bearer token and that the caller owns the school (and the rows) it
// names.
//   notify-substitution-fcm   {school_id, kind, title, body, teacher_ids[, student_ids]}
//       → {sent, sent_teachers, sent_students}; no push service here: the call is recorded, nothing sent.
//   manage-school-app-admin   {action: create|update|delete, school_id, …}
//       creates, changes or deletes an app-only sign-in account with its school_app_admins row, in one
//       transaction.
namespace functions {

void handle(Backend& backend, const httplib::Request& request, httplib::Response& response, const std::string& name);

}  // namespace functions
