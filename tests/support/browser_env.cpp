#include "support/browser_env.hpp"

#include "platform/browser/browser_launch.hpp"

namespace zelmoro::testing {

BrowserTestEnv::BrowserTestEnv(bool headless) {
    using namespace platform::browser;
    const auto set = [this](const char* name, std::optional<std::string> value) {
        variables_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
    };
    set("HOME", home_.path().string());
    set("ZELMORO_APP_ROOT", root_.path().string());
    set(HEADLESS_VARIABLE, headless ? std::optional<std::string>("1") : std::nullopt);
    set(HOST_RULES_VARIABLE, "MAP * ~NOTFOUND , EXCLUDE 127.0.0.1");
}

}  // namespace zelmoro::testing
