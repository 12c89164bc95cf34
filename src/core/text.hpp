#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Text is UTF-8; lengths and cuts count Unicode code points, never bytes.
namespace zelmoro::core {

bool is_valid_utf8(std::string_view text);

// Number of code points (an invalid byte counts as one).
std::size_t utf8_length(std::string_view text);

// The first `count` code points, never splitting one.
std::string utf8_prefix(std::string_view text, std::size_t count);

// Bytes read as UTF-8, each byte that starts no valid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Unicode white space removed at both ends.
std::string trim(std::string_view text);

// The pieces of `text` between runs of separators: Unicode white space and the ASCII
// characters in `extra`. No piece is empty.
std::vector<std::string_view> split_fields(std::string_view text, std::string_view extra);

std::string to_lower_ascii(std::string_view text);
std::string to_upper_ascii(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);
bool contains(std::string_view text, std::string_view part);
// Equal but for the case of ASCII letters (header names, for one).
bool iequals_ascii(std::string_view a, std::string_view b);
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts);

}  // namespace zelmoro::core
