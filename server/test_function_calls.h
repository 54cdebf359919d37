#pragma once

#include "backend.h"

#include <string>

// GET /test/v1/function-calls?school_id=<uuid> (only with --test-endpoints): the recorded calls of the
// server-side functions whose body names that school, oldest first, as
// [{function_name, user_id, body, created_at}]. Tests check what the application asked to be sent.
namespace testendpoints {

Json functionCalls(Backend& backend, const std::string& schoolId);

}  // namespace testendpoints
