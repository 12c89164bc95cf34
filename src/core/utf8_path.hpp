#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths meet text (settings, messages, environment) only through these: a path's narrow
// string is UTF-8 on Linux but the ANSI code page on Windows, where Chinese folder names
// would be lost or throw.
namespace zelmoro::core {

std::filesystem::path utf8_path(std::string_view text);
std::string utf8_text(const std::filesystem::path& path);

}  // namespace zelmoro::core
