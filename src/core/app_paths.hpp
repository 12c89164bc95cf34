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
// Installs a browser that the browser session finds by itself: the system's Chromium on
// Linux, Microsoft Edge on Windows.
#ifdef _WIN32
inline constexpr const char* SYSTEM_BROWSER_INSTALL_COMMAND =
    "winget install -e --id Microsoft.Edge";
#else
inline constexpr const char* SYSTEM_BROWSER_INSTALL_COMMAND = "sudo apt-get install -y chromium";
#endif

// Shipped by an installed copy in <prefix>/share/zelmoro, beside the executables' bin folder.
inline constexpr const char* INSTALLED_MARKER = "installed";

// Where the program reads what it ships and writes what the user makes. A build folder (or
// ZELMORO_APP_ROOT) holds both; an installed program keeps the user's files in their home.
struct AppLayout {
    bool installed = false;
    std::filesystem::path resource_root;  // example settings, assets, installer script
    std::filesystem::path config_dir;     // config.json
    std::filesystem::path data_root;      // data, browsers, the sandbox's data
};

// The executable's folder (links resolved), or ZELMORO_APP_ROOT when set.
std::filesystem::path get_app_root();
// ZELMORO_APP_ROOT: everything under that folder. Otherwise the layout of the executable's
// folder (app_layout_for).
AppLayout get_app_layout();
// Installed when <exe_folder>/../share/zelmoro holds the marker or `exe_folder` is not
// writable by this user: then resources come from that share folder (else `exe_folder`) and
// the user's files from user_config_home()/zelmoro and user_data_home()/zelmoro. Otherwise
// everything lives in `exe_folder`.
AppLayout app_layout_for(const std::filesystem::path& exe_folder);
// The user's folders for settings and for data (os/folders.hpp): the XDG base directories on
// Linux, the roaming and local application data folders on Windows.
std::filesystem::path user_config_home();
std::filesystem::path user_data_home();
// The folder of config.json; an installed program's is created when missing (a failure
// surfaces when the file is written).
std::filesystem::path get_config_dir();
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
