#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "platform/browser/browser_launch.hpp"
#include "platform/browser/devtools_page.hpp"
#include "platform/browser/devtools_pipe.hpp"
#include "support/browser_env.hpp"
#include "support/loopback_server.hpp"

namespace zelmoro::platform::browser {
namespace {

using testing::BrowserTestEnv;
using testing::LoopbackServer;

// Tests that need the same profile twice pass its name. The others share the default name, since
// each test gets a fresh fixture with its own env_.
class DevToolsPipeTest : public ::testing::Test {
protected:
    LaunchSettings settings(const std::string& profile = "profile") const {
        LaunchSettings s;
        s.profile_dir = env_.home() / profile;
        s.log_file = env_.app_root() / "browser.log";
        return s;
    }
    std::shared_ptr<DevToolsPipe> launch(const std::string& profile = "profile") const {
        auto pipe = launch_browser(browser_candidates(), settings(profile));
        // A helper that returns a value cannot use ASSERT, so a failed launch is thrown.
        // GoogleTest then fails the test with the launcher's own text.
        if (!pipe) throw std::runtime_error(pipe.error());
        return pipe.value();
    }

    BrowserTestEnv env_;
};

TEST_F(DevToolsPipeTest, AnswersCommandsOnPageSessionsAndDeliversEvents) {
    LoopbackServer server;
    server.http().get("/page", [](const testing::http::Request&, testing::http::Response& res) {
        res.set_content("<title>t</title><p id=x>hello</p>", "text/html");
    });
    server.start();
    auto pipe = launch();
    auto page = DevToolsPage::attach_first(pipe, 10);
    ASSERT_TRUE(page) << page.error();

    auto sum = page.value()->evaluate("Promise.resolve(1 + 2)", 10);
    ASSERT_TRUE(sum) << sum.error();
    EXPECT_EQ(sum.value(), 3);

    auto navigated = pipe->expect_event([&](const DevToolsEvent& e) {
        return e.method == "Page.frameNavigated" && e.session_id == page.value()->session_id();
    });
    auto loaded = pipe->expect_event([&](const DevToolsEvent& e) {
        return e.method == "Page.loadEventFired" && e.session_id == page.value()->session_id();
    });
    auto went = page.value()->call("Page.navigate", {{"url", server.url("/page")}}, 20);
    ASSERT_TRUE(went) << went.error();
    const auto event = navigated->wait(20);
    ASSERT_TRUE(event.has_value());
    ASSERT_TRUE(loaded->wait(20).has_value());
    EXPECT_EQ(event->params["frame"]["loaderId"], went.value()["loaderId"]);
    EXPECT_EQ(page.value()->url(), server.url("/page"));

    const auto text = page.value()->evaluate("document.getElementById('x').textContent", 10);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text.value(), "hello");

    // Refusals come back as texts and leave the browser running.
    const auto unknown = pipe->call("No.suchMethod", core::Json::object(), 10);
    EXPECT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("No.suchMethod"), std::string::npos) << unknown.error();
    const auto thrown = page.value()->evaluate("Promise.reject(new Error('boom'))", 10);
    ASSERT_FALSE(thrown);
    EXPECT_NE(thrown.error().find("boom"), std::string::npos);
    LoopbackServer gone;
    gone.start();
    const std::string gone_url = gone.url("/");
    gone.stop();
    const auto refused = page.value()->navigate(gone_url, 20);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "net::ERR_CONNECTION_REFUSED");
    EXPECT_TRUE(pipe->is_open());
}

TEST_F(DevToolsPipeTest, KilledBrowserFailsEveryWaiterAndIsReaped) {
    auto pipe = launch();
    auto page = DevToolsPage::attach_first(pipe, 10);
    ASSERT_TRUE(page) << page.error();
    auto waiting = pipe->expect_event([](const DevToolsEvent& e) { return e.method == "Never"; });

    // Limits far beyond the suite's own time-out: only the pipe's closing can end these.
    auto forever = std::async(
        std::launch::async, [&] { return page.value()->evaluate("new Promise(() => {})", 3600); });
    auto event = std::async(std::launch::async, [&] { return waiting->wait(3600); });
    // Answered while the endless evaluate may still be pending on the same pipe, which shows that
    // the browser was alive until the kill.
    ASSERT_TRUE(pipe->call("Browser.getVersion", core::Json::object(), 10));
    ASSERT_EQ(::kill(pipe->pid(), SIGKILL), 0);

    const auto answer = forever.get();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(event.get().has_value());
    EXPECT_FALSE(pipe->is_open());
    // A call made after the death must fail as well. With its limit of 3600, it would hang the
    // test if it waited for a reply.
    EXPECT_FALSE(pipe->call("Browser.getVersion", core::Json::object(), 3600));
    pipe->close(1);
    EXPECT_TRUE(pipe->exited());
}

// Chromium puts a warning bar over the page for the switches it deems unsafe or unsupported;
// only root, whom Chromium refuses its sandbox, starts it without one.
TEST(BrowserArguments, CarryNoSwitchThatPutsAWarningBarOverThePage) {
    const auto args = browser_arguments("/tmp/profile");
    for (const auto& arg : args) {
        EXPECT_FALSE(arg.starts_with("--disable-blink-features")) << arg;
        EXPECT_FALSE(arg.starts_with("--enable-automation")) << arg;
    }
    const bool unsandboxed = std::find(args.begin(), args.end(), "--no-sandbox") != args.end();
    EXPECT_EQ(unsandboxed, ::geteuid() == 0);
}

TEST_F(DevToolsPipeTest, ProfileInUseIsSaidInPlainWords) {
    // The result is kept in a variable so that the first browser holds the profile while the
    // second launch is tried.
    auto first = launch("shared");
    const auto second = launch_browser(browser_candidates(), settings("shared"));
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("正被另一个浏览器窗口使用"), std::string::npos) << second.error();
    EXPECT_TRUE(first->is_open());

    // Once the first browser has gone, the same profile starts again.
    first->close(5);
    EXPECT_TRUE(launch("shared")->is_open());
}

TEST_F(DevToolsPipeTest, NoBrowserStartingListsTheHintAndLastThreeAttempts) {
    const std::vector<BrowserCandidate> candidates = {
        {"first", env_.home() / "missing-1"},
        {"exits", "/bin/false"},
        {"second", env_.home() / "missing-2"},
        {"silent", "/bin/true"},
    };
    const auto failed = launch_browser(candidates, settings());
    ASSERT_FALSE(failed);
    // Four candidates fail but three are listed. The tail starts with the blank line directly
    // before "exits", so a line for "first" in between would break the match. The exit codes 1 and
    // 0 come from /bin/false and /bin/true.
    const std::string expected_tail =
        "\n\nexits: 浏览器启动后立即退出（退出码 1）\nsecond: 未找到 " +
        (env_.home() / "missing-2").string() + "\nsilent: 浏览器启动后立即退出（退出码 0）";
    // Searching backwards from position 0 can match just at the start, so this is a prefix check.
    EXPECT_EQ(failed.error().rfind("无法启动内置浏览器。\n1) 请在软件目录执行：", 0), 0u)
        << failed.error();
    EXPECT_NE(failed.error().find("\n2) 或安装 Microsoft Edge / Google Chrome 后重试\n"),
              std::string::npos);
    // Without this stop, a shorter error would make the unsigned subtraction below wrap round and
    // substr throw.
    ASSERT_GE(failed.error().size(), expected_tail.size());
    EXPECT_EQ(failed.error().substr(failed.error().size() - expected_tail.size()), expected_tail);
}

}  // namespace
}  // namespace zelmoro::platform::browser
