#include "platform/member_tickets.hpp"

#include <algorithm>
#include <tuple>

namespace zelmoro::platform {

std::vector<net::Cookie> in_jar_order(std::vector<net::Cookie> cookies) {
    std::stable_sort(cookies.begin(), cookies.end(), [](const auto& a, const auto& b) {
        return std::tie(a.domain, a.path, a.name) < std::tie(b.domain, b.path, b.name);
    });
    return cookies;
}

SessionIds read_session_ids(const std::vector<net::Cookie>& jar_order, SessionIds current) {
    for (const auto& cookie : jar_order) {
        if (cookie.value.empty()) continue;
        if (cookie.name == "_OLID_") {
            current.olid = cookie.value;
        } else if (cookie.name == "_SS_") {
            current.ss = cookie.value;
        } else if (cookie.name == TOKEN_COOKIE && current.ss.empty() &&
                   cookie.value != current.olid) {
            current.ss = cookie.value;
        }
    }
    return current;
}

bool _token_is_placeholder(std::string_view value, const SessionIds& ids) {
    if (value.empty()) return true;
    if (!ids.olid.empty() && value == ids.olid) return true;
    return !ids.ss.empty() && value == ids.ss && ids.ss == ids.olid;
}

std::optional<std::string> last_cookie_value(const std::vector<net::Cookie>& jar_order,
                                             std::string_view name) {
    std::optional<std::string> value;
    for (const auto& cookie : jar_order) {
        if (cookie.name == name) value = cookie.value;
    }
    return value;
}

}  // namespace zelmoro::platform
