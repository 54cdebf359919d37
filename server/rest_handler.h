#pragma once

#include "backend.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// /rest/v1: parse → plan against the cached catalog → one transaction under the caller's role and claims.
namespace rest {

struct HttpRequest {
    std::string method;  // GET, HEAD, POST, PATCH, DELETE
    std::vector<std::pair<std::string, std::string>> params;
    std::string body;
    std::string accept;
    std::string prefer;
    std::string contentType;
    std::function<bool()> clientGone;  // true once the client has closed its connection (may be empty)
};

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
};

HttpAnswer handleTable(Backend& backend, const HttpRequest& request, const std::string& table, const Json& claims);
HttpAnswer handleRpc(Backend& backend, const HttpRequest& request, const std::string& function, const Json& claims);

}  // namespace rest
