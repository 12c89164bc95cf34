#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"

// The cookie rules of a jar of our own (RFC 6265, as browsers and libcurl apply them), for the
// Windows client: WinHTTP keeps cookies it neither lists nor lets edit.
namespace zelmoro::net {

// The parts of an address a cookie is matched against.
struct CookieTarget {
    std::string host;  // lower case
    std::string path;  // "/" when empty
    bool secure = false;
};
// Absent when `url` is not an http or https address.
std::optional<CookieTarget> cookie_target_of(std::string_view url);

// One Set-Cookie header received from `from`; absent when it is malformed or names a domain
// that `from` may not set.
std::optional<Cookie> parse_set_cookie(std::string_view header, const CookieTarget& from,
                                       std::int64_t now_seconds);

bool cookie_matches(const Cookie& cookie, const CookieTarget& target, std::int64_t now_seconds);

// The Cookie header for `target` ("a=1; b=2", longer paths first), empty when none match.
std::string cookie_header_for(const std::vector<Cookie>& jar, const CookieTarget& target,
                              std::int64_t now_seconds);

}  // namespace zelmoro::net
