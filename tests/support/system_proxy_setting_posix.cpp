/*
 * Holds the proxy setting in two scoped environment variables, whose lifetime is that of the
 * `Saved` object.
 */
#include <optional>

#include "support/system_proxy_setting.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {

struct ScopedSystemProxy::Saved {
    ScopedEnv http_proxy;
    ScopedEnv no_proxy;
};

ScopedSystemProxy::ScopedSystemProxy(const std::string& proxy, const std::string& bypass)
    : saved_(new Saved{
          {"http_proxy", proxy},
          {"no_proxy", bypass.empty() ? std::nullopt : std::optional<std::string>(bypass)}}) {}

// Defined here because the header only declares `Saved`, and `unique_ptr` needs the full type to
// delete it.
ScopedSystemProxy::~ScopedSystemProxy() = default;

}  // namespace zelmoro::testing
