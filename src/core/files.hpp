#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/outcome.hpp"

namespace zelmoro::core {

// Whole file as bytes; absent when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Writes a temporary file in the same folder, flushes it to disk and renames it over `path`,
// so a failure at any point leaves the previous file whole.
Outcome write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelmoro::core
