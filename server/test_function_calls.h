#pragma once

#include "backend.h"

#include <string>

// GET /test/v1/function-calls?school_id=<uuid> (only with --test-endpoints): the recorded calls of the
// server-side functions whose body names that school, oldest first, as
// [{function_name, user_id, body, created_at}]. Tests check what the application asked to be sent.
namespace testendpoints {

Json functionCalls(Backend& backend, const std::string& schoolId);

}  // namespace testendpoints

// POST /test/v1/student-view-accounts (only with --test-endpoints): inserts the teacher app's student
// accounts, which no client of this system may write, from a JSON array of {school_id, scope, class_id,
// is_active}; answers the stored rows [{id, school_id, scope, class_id, is_active}] in the order sent.
namespace testendpoints {

Json seedStudentViewAccounts(Backend& backend, const Json& rows);

}  // namespace testendpoints
