#include <gtest/gtest.h>

#include "platform/browser/browser_session.hpp"
#include "platform/browser/devtools_pipe.hpp"
#include "support/browser_env.hpp"
#include "support/loopback_server.hpp"
#include "support/virtual_display.hpp"

namespace zelmoro::platform::browser {
namespace {

using testing::BrowserTestEnv;
using testing::LoopbackServer;
using testing::VirtualDisplay;

// The window's bounds as the browser reports them now.
core::Json window_bounds(DevToolsPipe& pipe) {
    const auto targets = pipe.call("Target.getTargets", core::Json::object(), 10);
    std::string target;
    for (const auto& info : targets.value()["targetInfos"]) {
        if (info["type"] == "page") target = info["targetId"].get<std::string>();
    }
    const auto window = pipe.call("Browser.getWindowForTarget", {{"targetId", target}}, 10);
    return window.value()["bounds"];
}

struct WindowCase {
    const char* name;
    bool window_manager;
    const char* message;
};

// A window manager minimizes the window; without one the request changes nothing, so the
// window is moved off the screen instead. When the user must sign in again, it comes back.
TEST(BrowserWindow, HideMinimizesOrMovesOffScreenAndSignInShowsItAgain) {
    const WindowCase cases[] = {
        {"with openbox", true, "浏览器窗口已最小化"},
        {"bare Xvfb", false, "浏览器窗口已隐藏"},
    };
    LoopbackServer site;
    site.http().get("/", [](const testing::http::Request&, testing::http::Response& res) {
        res.set_redirect("/home/");
    });
    site.http().get("/home/", [](const testing::http::Request&, testing::http::Response& res) {
        res.set_content("<p>sign in</p>", "text/html");
    });
    site.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why_not;
        const auto display = VirtualDisplay::start(c.window_manager, why_not);
        if (!display) GTEST_SKIP() << "no window system for " << c.name << ": " << why_not;
        BrowserTestEnv env(/*headless=*/false);
        auto session = BrowserSession::create(site.origin(), 10);
        ASSERT_TRUE(session) << session.error();
        const auto opened = session.value()->open_login();
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(opened->ok) << opened->message;
        EXPECT_EQ(window_bounds(*session.value()->devtools_connection())["windowState"], "normal");

        const auto hidden = session.value()->hide_window();
        ASSERT_TRUE(hidden) << hidden.error();
        EXPECT_TRUE(hidden->ok);
        EXPECT_EQ(hidden->message, c.message);
        const auto bounds = window_bounds(*session.value()->devtools_connection());
        if (c.window_manager) {
            EXPECT_EQ(bounds["windowState"], "minimized") << bounds.dump();
        } else {
            EXPECT_LT(bounds["left"].get<int>() + bounds["width"].get<int>(), 0) << bounds.dump();
        }
        // The page stays signed in and usable behind the hidden window.
        EXPECT_TRUE(session.value()->is_started());
        const auto fetched = session.value()->fetch("GET", "/home/");
        ASSERT_TRUE(fetched) << fetched.error();
        EXPECT_EQ(fetched->status, 200) << fetched->text;

        // The session ran out behind the hidden window: the sign-in page comes back in sight.
        const auto again = session.value()->open_login();
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->message, "请在弹出的浏览器窗口中登录（验证码、密码）");
        const auto shown = window_bounds(*session.value()->devtools_connection());
        EXPECT_EQ(shown["windowState"], "normal") << shown.dump();
        EXPECT_GE(shown["left"].get<int>() + shown["width"].get<int>(), 0) << shown.dump();
        EXPECT_GE(shown["top"].get<int>(), 0) << shown.dump();
        ASSERT_TRUE(session.value()->close());
    }
}

}  // namespace
}  // namespace zelmoro::platform::browser
