#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelmoro::net {

// Percent-encodes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~).
std::string url_encode(std::string_view text);

// How a form encoding writes a space: "%20", or "+" as HTML forms do.
enum class FormSpace { percent, plus };

// "k1=v1&k2=v2" with keys and values percent-encoded, in the order given.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields,
                        FormSpace space = FormSpace::percent);

// The url with the encoded fields appended after "&" when it already holds "?", else after "?"
// (an address ending in "?" or "&" still gets its "&").
std::string with_query(std::string_view url,
                       const std::vector<std::pair<std::string, std::string>>& fields,
                       FormSpace space = FormSpace::percent);

// The base without its trailing slashes, followed by the path.
std::string join_base_path(std::string_view base, std::string_view path);

// The address starts with "http://" or "https://".
bool has_http_scheme(std::string_view address);
// "https://" put in front of a non-empty address that has neither scheme.
std::string with_https_scheme(std::string_view address);

}  // namespace zelmoro::net
