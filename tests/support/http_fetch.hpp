#pragma once

#include <optional>
#include <string>

#include "support/http_server.hpp"

namespace zelmoro::testing::http {

struct Reply {
    int status = 0;
    Headers headers;
    std::string body;

    std::string get_header_value(const std::string& name) const;
};

// One request to an "http://host:port" origin over a connection of its own; absent when the
// origin cannot be reached or its reply does not come whole within `seconds` of silence.
// For the tests' own helpers (a proxy, an admin call), not a client under test.
std::optional<Reply> fetch(const std::string& origin, const std::string& method,
                           const std::string& target, const Headers& headers = {},
                           const std::string& body = {}, double seconds = 30);

}  // namespace zelmoro::testing::http
