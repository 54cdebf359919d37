#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

using Json = nlohmann::ordered_json;

// A refusal answered as {code, message, details, hint} with an HTTP status: parser and planner errors carry
// PGRSTnnn codes, database errors their SQLSTATE.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string code, std::string message, Json details = nullptr, Json hint = nullptr)
        : std::runtime_error(message), status(status), code(std::move(code)), details(std::move(details)),
          hint(std::move(hint))
    {
    }

    Json body() const
    {
        return Json{{"code", code}, {"details", details}, {"hint", hint}, {"message", what()}};
    }

    int status;
    std::string code;
    Json details;
    Json hint;
};
