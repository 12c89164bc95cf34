#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.hpp"
#include "net/http_client.hpp"

// Reading the draw-data service's replies: shared by the draw and expert feeds only.
namespace zelmoro::feeds::detail {

// GET API_BASE + path with the query; absent when the exchange fails, the status is not 2xx
// or the body is not a JSON object.
std::optional<core::Json> fetch_json_object(std::string_view path, const net::FormFields& query,
                                            const char* user_agent, double timeout);

// The body parsed; absent when it is not a JSON object.
std::optional<core::Json> parse_json_object(std::string_view body);

// An envelope code (errorCode, businessCode) that is present and neither null nor 0.
bool code_is_failure(const core::Json& object, const char* key);

// The member when `object` is an object holding one; else null.
const core::Json* member(const core::Json& object, const char* key);

// A member as trimmed text; absent and null give empty text.
std::string trimmed_text(const core::Json& object, const char* key);

}  // namespace zelmoro::feeds::detail
