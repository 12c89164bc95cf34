#include "net/system_proxy.hpp"

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>

#include <vector>
#endif

namespace zelmoro::net {

#ifdef _WIN32
namespace {

std::string narrow(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

// "host:port", or per scheme "http=host:port;https=host:port" with blanks or semicolons
// between entries.
std::optional<std::string> proxy_for_scheme(const std::string& list, std::string_view scheme) {
    std::optional<std::string> plain;
    std::size_t at = 0;
    while (at < list.size()) {
        const auto end = list.find_first_of("; ", at);
        const std::string entry = list.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        if (entry.empty()) continue;
        const auto equals = entry.find('=');
        if (equals == std::string::npos) {
            if (!plain) plain = entry;
        } else if (std::string_view(entry).substr(0, equals) == scheme) {
            return entry.substr(equals + 1);
        }
    }
    return plain;
}

}  // namespace

std::optional<std::string> system_proxy_for(std::string_view url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    const std::string list = narrow(config.lpszProxy);
    for (auto* text : {config.lpszProxy, config.lpszProxyBypass, config.lpszAutoConfigUrl}) {
        if (text != nullptr) GlobalFree(text);
    }
    if (list.empty()) return std::nullopt;
    const std::string_view scheme = url.substr(0, 6) == "https:" ? "https" : "http";
    return proxy_for_scheme(list, scheme);
}
#else
std::optional<std::string> system_proxy_for(std::string_view) { return std::nullopt; }
#endif

}  // namespace zelmoro::net
