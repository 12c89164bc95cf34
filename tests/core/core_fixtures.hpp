#pragma once

#include <sys/resource.h>

#include <csignal>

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
