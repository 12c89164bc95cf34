#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/outcome.hpp"

namespace zelmoro::core {

inline constexpr const char* ICON_ICO = "icon.ico";
inline constexpr const char* ICON_PNG = "icon.png";
inline constexpr const char* _BROWSERS_DIR_NAME = "browsers";
// The browser facility's variable naming the folder of its browser builds.
inline constexpr const char* BROWSERS_PATH_VARIABLE = "ZELMORO_BROWSERS_PATH";
// Installs the system's Chromium, which the browser session finds by itself.
inline constexpr const char* SYSTEM_BROWSER_INSTALL_COMMAND = "sudo apt-get install -y chromium";

// The executable's folder (links resolved), or ZELMORO_APP_ROOT when set.
std::filesystem::path get_app_root();
std::filesystem::path _bundled_resource_dir(const std::string& name);
std::filesystem::path get_assets_dir();
std::filesystem::path get_config_example_path();
// Created with its parents on every call when missing; a folder that cannot be created is
// still named, and the writes into it fail and say why.
std::filesystem::path get_data_dir();
// The data folder, created when missing; on failure a text for the user saying which folder
// and why.
Result<std::filesystem::path> prepare_data_dir();
std::filesystem::path get_browsers_dir();
std::filesystem::path get_installer_script_path();

std::optional<std::filesystem::path> find_bundled_chromium_exe();
// The most recently modified of `candidates`; one that has vanished counts as modified at the
// start of 1970, and equal times keep the given order. Absent when there are none.
std::optional<std::filesystem::path> newest_file(std::vector<std::filesystem::path> candidates);
bool bundled_chromium_ready();
bool configure_browser_location();
std::string bundled_browser_hint();

}  // namespace zelmoro::core
