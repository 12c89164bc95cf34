/*
 * Wraps the C library's environment calls, copying a value out at once, since a later setenv or
 * unsetenv may invalidate the pointer getenv returns.
 */
#include <cstdlib>

#include "core/os/environment.hpp"

namespace zelmoro::core::os {

std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void set_env(const std::string& name, const std::string& value, bool replace) {
    ::setenv(name.c_str(), value.c_str(), replace ? 1 : 0);
}

void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace zelmoro::core::os
