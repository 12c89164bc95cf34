/*
 * Gives a test a folder and environment settings that last as long as an object does. ScopedEnv
 * objects for the same name have to end in reverse order, or an inner value outlives them.
 */
#include "temp_dir.hpp"

#include <random>
#include <stdexcept>
#include <system_error>

#include "core/os/environment.hpp"

namespace zelmoro::testing {

TempDir::TempDir() {
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / ("zelmoro-test-" + std::to_string(entropy()));
        std::error_code ec;
        // False means an error or a folder that already exists; neither is adopted, and another
        // number is tried.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(core::os::get_env(name_)) {
    if (value) {
        core::os::set_env(name_, *value);
    } else {
        core::os::unset_env(name_);
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        core::os::set_env(name_, *previous_);
    } else {
        core::os::unset_env(name_);
    }
}

}  // namespace zelmoro::testing
