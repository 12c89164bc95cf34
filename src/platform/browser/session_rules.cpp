#include "platform/browser/session_rules.hpp"

#include <array>

#include "core/os/folders.hpp"
#include "core/text.hpp"
#include "net/url_encoding.hpp"

namespace zelmoro::platform::browser {
namespace {

// Entries must stay lower case, since they are searched for in a lower-cased error.
constexpr std::array<std::string_view, 9> NAVIGATION_ERROR_TEXTS = {
    "execution context was destroyed",
    "context was destroyed",
    "frame was detached",
    "target closed",
    "interrupted by another navigation",
    "is interrupted",
    "navigation",
    "navigating",
    "page is navigating",
};

// Order is preference: the first key with a usable value wins.
constexpr std::array<const char*, 4> USERNAME_KEYS = {"username", "userName", "loginName",
                                                      "account"};

std::optional<std::string> username_in(const core::Json& node) {
    if (!node.is_object()) return std::nullopt;
    for (const char* key : USERNAME_KEYS) {
        const auto it = node.find(key);
        if (it == node.end() || it->is_null()) continue;
        // A masked or blank name does not end the search: {"username": "ab***", "account": "abcd"}
        // gives "abcd".
        const std::string name = core::trim(core::json_as_text(*it));
        if (!name.empty() && !core::contains(name, "***")) return name;
    }
    return std::nullopt;
}

}  // namespace

// The whole address is searched, query included: "/player/index" passes, "/player" without the
// closing slash does not, nor does a player page whose query mentions "/login".
bool _is_player_area_url(std::string_view url) {
    const std::string lower = core::to_lower_ascii(url);
    return core::contains(lower, "/player/") && !core::contains(lower, "/login") &&
           !core::contains(lower, "/agreement");
}

bool is_redirect_error(std::string_view error) {
    const std::string upper = core::to_upper_ascii(error);
    return core::contains(upper, "TOO_MANY_REDIRECTS") || core::contains(upper, "ERR_TOO_MANY");
}

bool is_navigation_error(std::string_view error) {
    const std::string lower = core::to_lower_ascii(error);
    for (const auto text : NAVIGATION_ERROR_TEXTS) {
        if (core::contains(lower, text)) return true;
    }
    return false;
}

std::string host_and_port(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const std::string scheme = core::to_lower_ascii(url.substr(0, scheme_end));
    std::string_view authority = url.substr(scheme_end + 3);
    // Cut at the path, query or fragment first, so that an "@" further along is not taken for the
    // end of user info.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (authority.empty()) return {};
    std::string out = core::to_lower_ascii(authority);
    // An IPv6 literal ends with "]"; its colons are not a port.
    const auto colon = out.rfind(':');
    // In "[::1]" a "]" follows the last colon, so there is no port and http gives "[::1]:80"; in
    // "[::1]:8080" none follows and the port stays.
    const bool has_port = colon != std::string::npos && out.find(']', colon) == std::string::npos;
    if (!has_port) out += scheme == "https" ? ":443" : ":80";
    return out;
}

std::string _build_url(std::string_view base_url, std::string_view path,
                       const net::FormFields& params) {
    // The two parts are joined without a separator, so the slash between them must come from the
    // caller.
    std::string url = core::starts_with(path, "http") ? std::string(path)
                                                      : std::string(base_url) + std::string(path);
    return net::with_query(url, params, net::FormSpace::plus);
}

std::optional<std::string> _extract_username(const core::Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    if (auto name = username_in(reply)) return name;
    for (const char* node : {"result", "data"}) {
        if (const auto it = reply.find(node); it != reply.end()) {
            // A `result` that is no object, or holds no usable name, falls through to `data`.
            if (auto name = username_in(*it)) return name;
        }
    }
    return std::nullopt;
}

bool _payload_ok(const core::Json& reply) {
    if (!reply.is_object()) return false;
    // A missing member reads as null, which is unequal to true; the text "true" does not count
    // either.
    if (reply.value("success", core::Json()) == true) return true;
    if (const auto status = reply.find("status"); status != reply.end() && status->is_string()) {
        const std::string lower = core::to_lower_ascii(status->get<std::string>());
        if (lower == "ok" || lower == "success") return true;
    }
    const auto result = reply.find("result");
    return result != reply.end() && result->is_object() &&
           result->value("success", core::Json()) == true;
}

bool is_placeholder_name(std::string_view name) {
    return name == "period" || name == "userInfo" || name == "checklogin";
}

std::filesystem::path browser_profile_dir(std::string_view base_url) {
    std::string host = host_and_port(base_url);
    host = host.substr(0, host.rfind(':'));
    if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
    for (auto& c : host) {
        if (c == '.') c = '_';
    }
    return core::os::home_folder() / ".vexo" / "browser_profile" /
           (host.empty() ? "default" : host);
}

}  // namespace zelmoro::platform::browser
