#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.hpp"
#include "net/http_client.hpp"

// The browser session's decisions that need no browser: which addresses count as the player
// area, which errors are redirects or navigations, how replies name the user.
namespace zelmoro::platform::browser {

// Lower-cased, holds "/player/" and neither "/login" nor "/agreement".
bool _is_player_area_url(std::string_view url);

// Upper-cased text holds "TOO_MANY_REDIRECTS" or "ERR_TOO_MANY".
bool is_redirect_error(std::string_view error);
// The page navigated (or went away) under the operation.
bool is_navigation_error(std::string_view error);

// "host:port" of an address, lower case, with the scheme's default port filled in; empty
// when the address has no host (about:blank).
std::string host_and_port(std::string_view url);

// A path starting with "http" unchanged, any other appended to `base_url`; the params
// form-encoded after "&" when the address already holds "?", else after "?".
std::string _build_url(std::string_view base_url, std::string_view path,
                       const net::FormFields& params);

// The first of username, userName, loginName, account in the root, then `result`, then
// `data`, that is non-empty after trimming and not masked with "***".
std::optional<std::string> _extract_username(const core::Json& reply);

// `success` true, `status` "ok"/"success" in any case, or `result.success` true.
bool _payload_ok(const core::Json& reply);

// The names the login-state probe answers when the platform gives none.
bool is_placeholder_name(std::string_view name);

// ~/.vexo/browser_profile/<host with "." as "_">, following HOME; "default" without a host.
std::filesystem::path browser_profile_dir(std::string_view base_url);

}  // namespace zelmoro::platform::browser
