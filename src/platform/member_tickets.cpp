/*
 * Picks out the cookies a host would receive, puts them in a fixed order and reads session
 * identifiers and tickets from them. The order matters because the readers walk the list front to
 * back and let later cookies override earlier ones, so they expect a list already sorted here.
 */
#include "platform/member_tickets.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "core/text.hpp"

namespace zelmoro::platform {

// The sort is stable: cookies equal in all three keys keep their incoming order, which decides the
// one read last.
std::vector<net::Cookie> in_jar_order(std::vector<net::Cookie> cookies) {
    std::stable_sort(cookies.begin(), cookies.end(), [](const auto& a, const auto& b) {
        return std::tie(a.domain, a.path, a.name) < std::tie(b.domain, b.path, b.name);
    });
    return cookies;
}

bool cookie_serves_host(const net::Cookie& cookie, std::string_view host) {
    const std::string domain = core::to_lower_ascii(cookie.domain);
    const std::string wanted = core::to_lower_ascii(host);
    if (domain.empty() || wanted.empty()) return false;
    if (domain == wanted) return true;
    return cookie.include_subdomains && wanted.size() > domain.size() && wanted.ends_with(domain) &&
           wanted[wanted.size() - domain.size() - 1] == '.';
}

std::vector<net::Cookie> platform_cookies(const std::vector<net::Cookie>& cookies,
                                          std::string_view host) {
    std::vector<net::Cookie> served;
    std::copy_if(cookies.begin(), cookies.end(), std::back_inserter(served),
                 [host](const net::Cookie& cookie) { return cookie_serves_host(cookie, host); });
    return in_jar_order(std::move(served));
}

SessionIds read_session_ids(const std::vector<net::Cookie>& jar_order, SessionIds current) {
    for (const auto& cookie : jar_order) {
        // An empty cookie never erases an identifier already held.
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
        // An empty last value still counts as found; only an absent name gives nullopt.
        if (cookie.name == name) value = cookie.value;
    }
    return value;
}

}  // namespace zelmoro::platform
