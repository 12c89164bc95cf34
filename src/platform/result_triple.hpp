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

}  // namespace zelmoro::platform
