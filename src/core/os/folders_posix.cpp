/*
 * Finds the program and the user's folders from /proc, the environment and the account database;
 * the config and data folders fall back to a path under the home folder.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/os/folders.hpp"

namespace zelmoro::core::os {
namespace {

namespace fs = std::filesystem;

fs::path base_directory(const char* variable, const fs::path& under_home) {
    // The test for a leading '/' turns away empty and relative values alike.
    if (const char* value = std::getenv(variable); value != nullptr && *value == '/') {
        return fs::path(value);
    }
    return home_folder() / under_home;
}

}  // namespace

fs::path executable_path() {
    std::error_code ec;
    auto exe = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

bool folder_writable(const fs::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

fs::path user_config_home() { return base_directory("XDG_CONFIG_HOME", ".config"); }

fs::path user_data_home() { return base_directory("XDG_DATA_HOME", fs::path(".local") / "share"); }

fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    std::error_code ec;
    // Last resort when neither $HOME nor the account names a folder; empty if this fails too.
    return fs::current_path(ec);
}

}  // namespace zelmoro::core::os
