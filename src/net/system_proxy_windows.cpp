/*
 * Reads the current user's Windows proxy setting through WinHTTP; automatic detection or a script
 * address alone counts as no proxy.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include "net/system_proxy.hpp"

namespace zelmoro::net {

std::optional<SystemProxy> windows_proxy_settings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    SystemProxy proxy;
    if (config.lpszProxy != nullptr) proxy.servers = config.lpszProxy;
    if (config.lpszProxyBypass != nullptr) proxy.bypass = config.lpszProxyBypass;
    // WinHTTP leaves freeing these strings to the caller, the script address included, though
    // nothing here uses it.
    for (auto* text : {config.lpszProxy, config.lpszProxyBypass, config.lpszAutoConfigUrl}) {
        if (text != nullptr) GlobalFree(text);
    }
    if (proxy.servers.empty()) return std::nullopt;
    return proxy;
}

}  // namespace zelmoro::net
