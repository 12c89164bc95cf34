#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"

// The platform knows a member by the session identifiers _OLID_ and _SS_ and by a member
// ticket carried in the cookies `token` (read under /web/rest/) and `db6c9fbfa9eb` (under
// /member/).
namespace zelmoro::platform {

inline constexpr const char* TOKEN_COOKIE = "token";
inline constexpr const char* MEMBER_TICKET_COOKIE = "db6c9fbfa9eb";

struct SessionIds {
    std::string olid;
    std::string ss;
};

// The jar's cookies ordered by domain, then path, then name.
std::vector<net::Cookie> in_jar_order(std::vector<net::Cookie> cookies);

// True when a browser sends the cookie to `host`: its domain is the host, or (a domain cookie,
// `include_subdomains`) a parent of it. Compared without regard to case.
bool cookie_serves_host(const net::Cookie& cookie, std::string_view host);

// The cookies the platform's host receives, in jar order: the browser's profile also holds
// other sites' cookies, and another site's `token` must never pass for the member ticket.
std::vector<net::Cookie> platform_cookies(const std::vector<net::Cookie>& cookies,
                                          std::string_view host);

// The identifiers after visiting the cookies in jar order, starting from `current`.
SessionIds read_session_ids(const std::vector<net::Cookie>& jar_order, SessionIds current);

// A ticket that proves nothing: empty, the _OLID_ itself, or the _SS_ while it equals _OLID_.
bool _token_is_placeholder(std::string_view value, const SessionIds& ids);

// The value of the last cookie of that name in jar order.
std::optional<std::string> last_cookie_value(const std::vector<net::Cookie>& jar_order,
                                             std::string_view name);

}  // namespace zelmoro::platform
