#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/outcome.hpp"
#include "platform/platform_client.hpp"
#include "support/browser_env.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {

// The sandbox world with its betting platform, a headless browser environment of its own and
// one PlatformClient on that platform; the draw feed reads the same world.
class SandboxPlatformWorld {
public:
    explicit SandboxPlatformWorld(int period_seconds, std::uint64_t seed = 7);

    std::string platform_origin() const { return sandbox_.origin("platform"); }
    SandboxProcess& sandbox() { return sandbox_; }
    std::shared_ptr<platform::PlatformClient>& client() { return client_; }
    const std::filesystem::path& app_root() const { return env_.app_root(); }

    // `login` of the client as the interface starts it ("demo", empty password), while a person
    // at the window types demo / demo1234 and drags the captcha, unless the browser's profile
    // is still signed in and the login ends without them.
    core::Result<platform::LoginResult> sign_in_as_person(platform::PlatformClient& client);

    // The platform's admin endpoint: the next `count` replies of `path` fail as `kind`.
    void add_fault(const std::string& kind, int count, const std::string& path);
    void clear_faults();

    // Waits until the draw feed's period has more than `seconds` left before the platform
    // closes it, and the period has opened.
    void wait_for_betting_window(int seconds);

private:
    BrowserTestEnv env_;
    SandboxProcess sandbox_;
    ScopedEnv api_base_;
    int period_seconds_;
    std::shared_ptr<platform::PlatformClient> client_;
};

}  // namespace zelmoro::testing
