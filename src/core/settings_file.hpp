#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.hpp"
#include "core/models.hpp"
#include "core/outcome.hpp"

namespace zelmoro::core {

// config.json in the application root; never fails: missing or malformed files give defaults.
AppSettings load_settings(const std::filesystem::path& app_root = get_app_root());
// Whole file, atomically; the two secrets protected, the chat key never written.
Outcome save_settings(const AppSettings& settings,
                      const std::filesystem::path& app_root = get_app_root());

std::string resolve_member_site_url(const AppSettings* settings);
std::string format_martingale_amounts(const std::vector<double>& amounts);

}  // namespace zelmoro::core
