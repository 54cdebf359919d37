#include "sql_errors.h"

int httpStatusForSqlState(const std::string& s, bool authenticated)
{
    const auto starts = [&](const char* p) { return s.rfind(p, 0) == 0; };
    if (s == "23503" || s == "23505")
        return 409;
    if (s == "25006")
        return 405;
    if (s == "42883" || s == "42P01")
        return 404;
    if (s == "42501")
        return authenticated ? 403 : 401;
    if (s == "P0001")
        return 400;
    if (starts("08") || starts("53"))
        return 503;
    if (starts("0L") || starts("0P") || starts("28"))
        return 403;
    if (starts("54"))
        return 413;
    if (s.size() == 5 && starts("PT")) {
        const int n = std::atoi(s.c_str() + 2);
        if (n >= 100 && n < 600)
            return n;
    }
    for (const char* p : {"09", "25", "2D", "38", "39", "3B", "40", "55", "57", "58", "F0", "HV", "P0", "XX"})
        if (starts(p))
            return 500;
    return 400;
}

ApiError apiErrorFromSql(const PgError& e, bool authenticated)
{
    return ApiError(httpStatusForSqlState(e.sqlstate, authenticated), e.sqlstate, e.what(),
                    e.detail.empty() ? Json(nullptr) : Json(e.detail), e.hint.empty() ? Json(nullptr) : Json(e.hint));
}
