#pragma once

#include <filesystem>

// Where the running program and the user's own folders are.
namespace zelmoro::core::os {

// The running executable, links resolved; empty when the system will not say.
std::filesystem::path executable_path();
// Whether this user may create files in `folder`, by the folder's own access rules.
bool folder_writable(const std::filesystem::path& folder);
// Linux: $XDG_CONFIG_HOME, else ~/.config (a relative value counts as unset, as the
// base-directory convention says). Windows: the roaming application data folder.
std::filesystem::path user_config_home();
// Linux: $XDG_DATA_HOME, else ~/.local/share. Windows: the local application data folder.
std::filesystem::path user_data_home();
// The user's home folder: $HOME, else the account's; the profile folder on Windows.
std::filesystem::path home_folder();

}  // namespace zelmoro::core::os
