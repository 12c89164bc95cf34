#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "support/temp_dir.hpp"

namespace zelmoro::testing {

// What every test that starts Chromium needs: a home folder and application root of its own
// (profile, data folder and browser log live there), a headless browser unless told
// otherwise, and no outside host name resolvable from the browser.
class BrowserTestEnv {
public:
    explicit BrowserTestEnv(bool headless = true);
    BrowserTestEnv(const BrowserTestEnv&) = delete;
    BrowserTestEnv& operator=(const BrowserTestEnv&) = delete;

    const std::filesystem::path& home() const { return home_.path(); }
    const std::filesystem::path& app_root() const { return root_.path(); }

private:
    TempDir home_;
    TempDir root_;
    std::vector<std::unique_ptr<ScopedEnv>> variables_;
};

}  // namespace zelmoro::testing
