#pragma once

#include "api_error.h"
#include "pg.h"

// A PostgreSQL failure as the REST interface answers it: the SQLSTATE as `code`, the server's message,
// detail and hint, and the HTTP status the hosted service gives that state.
ApiError apiErrorFromSql(const PgError& error, bool authenticated);
int httpStatusForSqlState(const std::string& state, bool authenticated);
