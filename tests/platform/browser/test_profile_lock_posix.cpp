// Chromium's profile lock on Linux: a link "SingletonLock" -> "{host}-{pid}" that counts only
// while that process lives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/browser/browser_process.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::platform::browser {
namespace {

namespace fs = std::filesystem;

std::string host_name() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

void lock_for(const fs::path& profile, const std::string& owner) {
    fs::remove(profile / "SingletonLock");
    fs::create_symlink(owner, profile / "SingletonLock");
}

bool is_zombie(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

TEST(ProfileLock, HeldOnlyWhileItsBrowserLives) {
    testing::TempDir profile;
    EXPECT_FALSE(profile_in_use(profile.path()));

    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    lock_for(profile.path(), host_name() + "-" + std::to_string(running));
    EXPECT_TRUE(profile_in_use(profile.path()));
    lock_for(profile.path(), "another-host-" + std::to_string(running));
    EXPECT_FALSE(profile_in_use(profile.path()));

    // Killed and not yet reaped, as a browser is whose program was killed: it holds nothing.
    lock_for(profile.path(), host_name() + "-" + std::to_string(running));
    ::kill(running, SIGKILL);
    ASSERT_TRUE(is_zombie(running));
    EXPECT_FALSE(profile_in_use(profile.path()));

    ::waitpid(running, nullptr, 0);
    EXPECT_FALSE(profile_in_use(profile.path()));
}

}  // namespace
}  // namespace zelmoro::platform::browser
