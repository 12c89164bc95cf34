#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models.hpp"
#include "core/outcome.hpp"
#include "platform/platform_client.hpp"
#include "support/browser_env.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {

// The sandbox world with its betting platform, a headless browser environment of its own and
// one PlatformClient on that platform; the draw feed and the chat client read the same world.
class SandboxPlatformWorld {
public:
    explicit SandboxPlatformWorld(int period_seconds, std::uint64_t seed = 7);

    std::string platform_origin() const { return sandbox_.origin("platform"); }
    // Settings for real runs on this world: AI plans from the sandbox's chat service, three
    // codes at position 1 on PK10JSC, a 1-2-4 ladder and stop figures far away.
    core::AppSettings real_run_settings() const;
    // What no log of a run on this world may hold: the person's password, the chat key of
    // those settings, and the values of the session cookies given (flags and short markers,
    // under 8 characters, are no secrets).
    std::vector<std::string> run_secrets(const std::vector<net::Cookie>& cookies) const;
    SandboxProcess& sandbox() { return sandbox_; }
    std::shared_ptr<platform::PlatformClient>& client() { return client_; }
    const std::filesystem::path& app_root() const { return env_.app_root(); }

    // `login` of the client as the interface starts it ("demo", empty password), while a person
    // at the window types demo / demo1234 and drags the captcha, unless the browser's profile
    // is still signed in and the login ends without them.
    core::Result<platform::LoginResult> sign_in_as_person(platform::PlatformClient& client);

    // The platform's admin endpoint: the next `count` replies of `path` fail as `kind`; slow
    // kinds wait `delay_ms`.
    void add_fault(const std::string& kind, int count, const std::string& path,
                   int delay_ms = 3000);
    void clear_faults();
    // Uses of queued faults not taken by a request yet.
    int faults_waiting();

    // Waits until the draw feed's period has more than `seconds` left before the platform
    // closes it, and the period has opened.
    void wait_for_betting_window(int seconds);

private:
    BrowserTestEnv env_;
    SandboxProcess sandbox_;
    ScopedEnv api_base_;
    ScopedEnv chat_base_;
    int period_seconds_;
    std::shared_ptr<platform::PlatformClient> client_;
};

// Settings for real runs on the sandbox platform at `platform_origin`, as
// SandboxPlatformWorld::real_run_settings gives them.
core::AppSettings real_run_settings_on(const std::string& platform_origin);

// `login` of the client as the interface starts it, with a person at the window, as
// SandboxPlatformWorld::sign_in_as_person does; for a program of its own on the sandbox.
core::Result<platform::LoginResult> sign_in_as_person(platform::PlatformClient& client);

// The person's part of a login the client (or the window through it) has started: waits for
// the browser window, then types demo / demo1234 and drags the captcha on the sign-in page.
// Ends early, successfully, once `login_ended` holds (a still signed-in profile needs nobody).
// May run on any thread.
core::Outcome sign_in_at_login_window(platform::PlatformClient& client,
                                      const std::function<bool()>& login_ended);

}  // namespace zelmoro::testing
