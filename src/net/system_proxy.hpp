#pragma once

#include <optional>
#include <string>

namespace zelmoro::net {

// The proxy of the Windows settings (Internet Options), for requests without an explicit one:
// `servers` is "host:port" or per scheme "http=host:port;https=host:port", `bypass` the list
// of hosts that go direct ("<local>;*.example.com"), both as WinHTTP takes them. Absent when
// no proxy is set. Linux has no such settings: libcurl reads the proxy variables itself.
struct SystemProxy {
    std::wstring servers;
    std::wstring bypass;
};
std::optional<SystemProxy> windows_proxy_settings();

}  // namespace zelmoro::net
