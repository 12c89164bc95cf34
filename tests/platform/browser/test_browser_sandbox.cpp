/*
 * Runs a real browser session against the platform site of a sandbox process, with a simulated
 * person doing the sign-in. The single test is one long sequence: sign in, make requests from the
 * page, relaunch on the same profile, then launch into a redirect loop. Each stage relies on the
 * cookies and profile left by the one before, so the stages can't be reordered.
 */
#include <gtest/gtest.h>

#include <future>

#include "net/http_client.hpp"
#include "platform/browser/browser_session.hpp"
#include "support/browser_env.hpp"
#include "support/person_at_browser.hpp"
#include "support/sandbox_process.hpp"

namespace zelmoro::platform::browser {
namespace {

using testing::BrowserTestEnv;
using testing::PersonAtBrowser;
using testing::SandboxProcess;

// The sandbox process is started once and shared by the suite, while each test gets its own
// browser environment. Faults queued in the sandbox therefore outlive the test that queued them
// unless they are cleared.
class BrowserOnSandboxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sandbox_ = new SandboxProcess(); }
    static void TearDownTestSuite() {
        delete sandbox_;
        sandbox_ = nullptr;
    }

    std::string platform() const { return sandbox_->origin("platform"); }

    // Every later reply of `path` redirects to itself.
    void loop_redirects_of(const std::string& path) const {
        // The large count keeps the fault active for the whole launch, however many times the
        // browser follows the redirect.
        const auto queued = net::HttpClient().post_json(
            platform() + "/__admin/faults",
            {{"kind", "redirect_loop"}, {"path", path}, {"count", 100000}});
        ASSERT_EQ(queued.status, 200) << queued.body;
    }
    void clear_faults() const {
        (void)net::HttpClient().post_json(platform() + "/__admin/faults/clear",
                                          core::Json::object());
    }

    static inline SandboxProcess* sandbox_ = nullptr;
    BrowserTestEnv env_;
};

TEST_F(BrowserOnSandboxTest, PersonSignsInAndTheProfileStaysSignedIn) {
    auto created = BrowserSession::create(platform(), 10);
    ASSERT_TRUE(created) << created.error();
    auto& session = *created.value();

    const auto opened = session.open_login();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->message, "请在弹出的浏览器窗口中登录（验证码、密码）");

    // The wait blocks until the sign-in is seen or 90 seconds pass, so it runs on a second thread
    // while this one acts as the person at the page.
    auto waited = std::async(std::launch::async, [&] { return session.wait_for_login(90); });
    {
        // The attachment lives only in this block, so it is gone before the wait's result is read
        // and further requests are made.
        auto person = PersonAtBrowser::attach(session.devtools_connection());
        ASSERT_TRUE(person) << person.error();
        ASSERT_TRUE(person.value()->find("#captcha-track", 20).has_value())
            << person.value()->url();
        const auto signed_in =
            testing::sign_in_on_platform_page(*person.value(), "demo", "demo1234");
        ASSERT_TRUE(signed_in) << signed_in.error();
    }
    const auto seen = waited.get();
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_TRUE(seen->ok) << seen->message;
    EXPECT_FALSE(seen->message.empty());
    EXPECT_TRUE(session.is_logged_in());

    // The member ticket only the page's cookies carry makes this request succeed.
    const auto balance = session.fetch("GET", "/web/rest/member/accountbalance");
    ASSERT_TRUE(balance) << balance.error();
    EXPECT_EQ(balance->status, 200) << balance->text;
    EXPECT_NE(balance->text.find("10000"), std::string::npos) << balance->text;
    const auto kept = session.keepalive();
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_TRUE(kept->ok) << kept->message;

    // A second launch on the signed-in profile goes straight to the player area.
    ASSERT_TRUE(session.close());
    const auto reopened = session.open_login();
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened->message, "已检测到浏览器登录");
    EXPECT_TRUE(session.is_logged_in());
    auto person = PersonAtBrowser::attach(session.devtools_connection());
    ASSERT_TRUE(person) << person.error();
    EXPECT_NE(person.value()->url().find("/player/"), std::string::npos) << person.value()->url();
    EXPECT_FALSE(person.value()->find("#captcha-track", 0).has_value());
    // Released before the session closes, because it is attached to that session's browser
    // connection.
    person.value().reset();

    // A sign-in page stuck in a redirect loop: the long message, and the cookies are gone.
    ASSERT_TRUE(session.close());
    // The start page, the sign-in page and both player pages all loop, so the launch has no
    // working page to land on.
    for (const char* path : {"/", "/home/", "/player/index", "/player/lottery"}) {
        loop_redirects_of(path);
    }
    const auto looping = session.open_login();
    // Cleared before the assertions: a failed ASSERT leaves the test at once and would otherwise
    // leave the faults in the shared sandbox.
    clear_faults();
    ASSERT_TRUE(looping) << looping.error();
    EXPECT_FALSE(looping->ok);
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // message begins with this text.
    EXPECT_EQ(looping->message.rfind("页面重定向过多。请确认：", 0), 0u) << looping->message;
    EXPECT_NE(looping->message.find("net::ERR_TOO_MANY_REDIRECTS"), std::string::npos);
    const auto cookies = session.export_cookies();
    ASSERT_TRUE(cookies) << cookies.error();
    // Only the two sign-in cookies must be gone. The check accepts other cookies, and also an
    // empty list.
    for (const auto& cookie : cookies.value()) {
        EXPECT_NE(cookie.name, "token");
        EXPECT_NE(cookie.name, "db6c9fbfa9eb");
    }
}

}  // namespace
}  // namespace zelmoro::platform::browser
