#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Lenient conversions of JSON values read from files and services.
namespace zelmoro::core {

using Json = nlohmann::ordered_json;

// A string is itself, an integer its digits, a real its shortest round-trip form (1.0 -> "1.0"),
// true/false/null as JSON writes them; arrays and objects as compact JSON.
std::string json_as_text(const Json& value);

// A JSON number (fraction truncated toward zero) or text holding a whole number.
std::optional<long long> json_to_whole(const Json& value);
// A JSON number or numeric text.
std::optional<double> json_to_real(const Json& value);

// The member `key` of an object, null included; nullptr when missing or not an object.
const Json* json_member(const Json& object, const char* key);

// The value's truth as a web page's script reads it: null, false, 0, "" and empty containers
// are false.
bool json_truthy(const Json& value);

// The member `key` of an object converted, or absent when missing, null or of the wrong kind.
std::optional<std::string> json_text_member(const Json& object, const char* key);
std::optional<long long> json_whole_member(const Json& object, const char* key);
std::optional<double> json_real_member(const Json& object, const char* key);

// Parse without exceptions; absent for invalid or too deeply nested input.
std::optional<Json> parse_json(std::string_view text);

// Indent 2, non-ASCII unescaped, invalid UTF-8 replaced rather than thrown on.
std::string dump_json_pretty(const Json& value);
// A string and a real as those dumps write them: the text quoted, escaped and repaired; the
// real in its shortest round-trip form, null when it is not finite.
void append_json_text(std::string& out, std::string_view text);
void append_json_real(std::string& out, double value);
// Compact, non-ASCII unescaped.
std::string dump_json_compact(const Json& value);

// Equal as JSON values: object keys in any order, numbers by numeric value (2 == 2.0).
bool json_values_equal(const Json& a, const Json& b);

}  // namespace zelmoro::core
