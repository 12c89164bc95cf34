#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The process environment, in UTF-8 on every system (Windows keeps it in UTF-16).
namespace zelmoro::core::os {

// Absent when unset; an empty value is a value.
std::optional<std::string> get_env(const std::string& name);
// With `replace` false an existing value stays.
void set_env(const std::string& name, const std::string& value, bool replace = true);
void unset_env(const std::string& name);

}  // namespace zelmoro::core::os
