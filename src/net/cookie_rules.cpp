#include "net/cookie_rules.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/text.hpp"

namespace zelmoro::net {
namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool is_ip_address(std::string_view host) {
    return host.find_first_not_of("0123456789.") == std::string_view::npos ||
           host.find(':') != std::string_view::npos;
}

// "Wed, 21 Oct 2026 07:28:00 GMT" (the form servers send); absent for anything else.
std::optional<std::int64_t> parse_http_date(std::string_view text) {
    static constexpr std::string_view MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    const auto comma = text.find(',');
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
    const auto fields = core::split_fields(text, "-");
    if (fields.size() < 4) return std::nullopt;
    unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
    try {
        day = static_cast<unsigned>(std::stoul(std::string(fields[0])));
        year = static_cast<unsigned>(std::stoul(std::string(fields[2])));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (year < 100) year += year < 70 ? 2000 : 1900;
    const std::string month_name = core::to_lower_ascii(fields[1].substr(0, 3));
    const auto month = std::find(std::begin(MONTHS), std::end(MONTHS), month_name);
    if (month == std::end(MONTHS)) return std::nullopt;
    if (std::sscanf(std::string(fields[3]).c_str(), "%u:%u:%u", &hour, &minute, &second) != 3) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{
        std::chrono::year{static_cast<int>(year)},
        std::chrono::month{static_cast<unsigned>(month - std::begin(MONTHS) + 1)},
        std::chrono::day{day}};
    if (!date.ok()) return std::nullopt;
    const auto at = std::chrono::sys_days(date) + std::chrono::hours(hour) +
                    std::chrono::minutes(minute) + std::chrono::seconds(second);
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// The folder of a request's path, the default path of its cookies.
std::string default_path(const std::string& request_path) {
    const auto slash = request_path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return request_path.substr(0, slash);
}

bool domain_matches(const Cookie& cookie, const std::string& host) {
    if (host == cookie.domain) return true;
    return cookie.include_subdomains && host.size() > cookie.domain.size() &&
           host.ends_with(cookie.domain) && host[host.size() - cookie.domain.size() - 1] == '.' &&
           !is_ip_address(host);
}

bool path_matches(const std::string& cookie_path, const std::string& request_path) {
    if (!request_path.starts_with(cookie_path)) return false;
    return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
           request_path[cookie_path.size()] == '/';
}

}  // namespace

std::optional<CookieTarget> cookie_target_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const std::string scheme = core::to_lower_ascii(url.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const auto rest = url.substr(scheme_end + 3);
    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    if (host.starts_with('[')) {
        host = host.substr(0, host.find(']') + 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    std::string_view path =
        authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    path = path.substr(0, path.find_first_of("?#"));
    return CookieTarget{core::to_lower_ascii(host), path.empty() ? "/" : std::string(path),
                        scheme == "https"};
}

std::optional<Cookie> parse_set_cookie(std::string_view header, const CookieTarget& from,
                                       std::int64_t now_seconds) {
    const auto first_semicolon = header.find(';');
    const auto pair = header.substr(0, first_semicolon);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    Cookie cookie;
    cookie.name = std::string(trim_blanks(pair.substr(0, equals)));
    cookie.value = std::string(trim_blanks(pair.substr(equals + 1)));
    if (cookie.name.empty()) return std::nullopt;
    cookie.domain = from.host;
    cookie.path = default_path(from.path);

    std::optional<std::int64_t> max_age;
    std::optional<std::int64_t> expires;
    std::string_view attributes = first_semicolon == std::string_view::npos
                                      ? std::string_view()
                                      : header.substr(first_semicolon + 1);
    while (!attributes.empty()) {
        const auto end = attributes.find(';');
        const auto attribute = trim_blanks(attributes.substr(0, end));
        attributes =
            end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);
        const auto attribute_equals = attribute.find('=');
        const std::string key =
            core::to_lower_ascii(trim_blanks(attribute.substr(0, attribute_equals)));
        const std::string_view value = attribute_equals == std::string_view::npos
                                           ? std::string_view()
                                           : trim_blanks(attribute.substr(attribute_equals + 1));
        if (key == "domain" && !value.empty()) {
            std::string domain = core::to_lower_ascii(value);
            if (domain.starts_with('.')) domain.erase(0, 1);
            // A host sets cookies for itself or a domain above it, never for another.
            const bool own = from.host == domain ||
                             (from.host.ends_with("." + domain) && !is_ip_address(from.host));
            if (!own) return std::nullopt;
            cookie.domain = domain;
            cookie.include_subdomains = true;
        } else if (key == "path" && value.starts_with('/')) {
            cookie.path = std::string(value);
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.http_only = true;
        } else if (key == "max-age") {
            try {
                max_age = std::stoll(std::string(value));
            } catch (const std::exception&) {
            }
        } else if (key == "expires") {
            expires = parse_http_date(value);
        }
    }
    // Max-Age wins over Expires; a time in the past removes the cookie (expires 1 marks it).
    if (max_age) {
        cookie.expires = *max_age <= 0 ? 1 : now_seconds + *max_age;
    } else if (expires) {
        cookie.expires = *expires <= now_seconds ? 1 : *expires;
    }
    return cookie;
}

bool cookie_matches(const Cookie& cookie, const CookieTarget& target, std::int64_t now_seconds) {
    if (cookie.expires != 0 && cookie.expires <= now_seconds) return false;
    if (cookie.secure && !target.secure) return false;
    return domain_matches(cookie, target.host) && path_matches(cookie.path, target.path);
}

std::string cookie_header_for(const std::vector<Cookie>& jar, const CookieTarget& target,
                              std::int64_t now_seconds) {
    std::vector<const Cookie*> sent;
    for (const auto& cookie : jar) {
        if (cookie_matches(cookie, target, now_seconds)) sent.push_back(&cookie);
    }
    std::stable_sort(sent.begin(), sent.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() > b->path.size();
    });
    std::string header;
    for (const auto* cookie : sent) {
        if (!header.empty()) header += "; ";
        header += cookie->name + "=" + cookie->value;
    }
    return header;
}

}  // namespace zelmoro::net
