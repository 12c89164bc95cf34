#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "core/files.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"

using zelmoro::testing::ScopedEnv;
using zelmoro::testing::TempDir;

// An application root plus a private key folder: what every settings or records test needs.
struct AppSandbox {
    TempDir root;
    TempDir config;
    ScopedEnv app_root{"ZELMORO_APP_ROOT", root.path().string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
};

// The copies kept beside `file` before it was written over: file name to content.
inline std::map<std::string, std::string> kept_copies(const std::filesystem::path& file) {
    std::map<std::string, std::string> kept;
    const std::string prefix = file.filename().string() + ".unreadable-";
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        const auto name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            kept[name] = zelmoro::core::read_file(entry.path()).value_or("");
        }
    }
    return kept;
}

// A FIFO at `path`; Windows has none in its file system.
inline bool make_fifo(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

#ifndef _WIN32
// Caps the size of files this process may write, so a write fails part-way even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = old_;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};
#else
// Windows has no per-process file size limit; the tests that need one skip there first.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long) {
        throw std::logic_error("no file size limit on Windows");
    }
};
#endif
