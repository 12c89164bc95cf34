#pragma once

#include <optional>
#include <string>

#include "core/json_value.hpp"

namespace zelmoro::platform {

// The answer of every platform request, whichever way it went.
struct ResultTriple {
    // HTTP status; 0 when no reply was received.
    int status = 0;
    // The reply when it is a JSON object.
    std::optional<core::Json> payload;
    // The raw reply text (or why there was none).
    std::string text;
};

// The answer of a request sent at most once. Without a reply (status 0), `may_have_left`
// tells whether the request may still have reached the platform.
struct SentRequest {
    ResultTriple reply;
    bool may_have_left = false;
};

}  // namespace zelmoro::platform
