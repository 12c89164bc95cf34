#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmoro::net {

// The operating system's proxy for `url` when no explicit one is set. On Windows users set it
// in the system's proxy settings (Internet Options), which are read here; elsewhere it lives in
// the environment (http_proxy, https_proxy, all_proxy, no_proxy), which libcurl reads by itself,
// so this answers absent.
std::optional<std::string> system_proxy_for(std::string_view url);

}  // namespace zelmoro::net
