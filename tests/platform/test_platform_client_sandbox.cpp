// PlatformClient against the sandbox betting platform through headless Chromium, signed in by
// the test as a person would. The cases share one sandbox and one browser profile and run in
// the order written: later ones rely on the profile the first sign-in left.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "core/text.hpp"
#include "platform/browser/browser_session.hpp"
#include "platform/browser/devtools_pipe.hpp"
#include "platform/platform_client.hpp"
#include "support/sandbox_platform_world.hpp"
#include "support/tcp_relay.hpp"

namespace zelmoro::platform {
namespace {

using core::Json;

constexpr const char* LOTTERY = "PK10JSC";

class PlatformClientSandbox : public ::testing::Test {
protected:
    static void SetUpTestSuite() { world_ = new testing::SandboxPlatformWorld(30); }
    static void TearDownTestSuite() {
        delete world_;
        world_ = nullptr;
    }

    static std::shared_ptr<PlatformClient>& client() { return world_->client(); }

    // Nobody acts at the window: a login that waited for a person would not end in time.
    static core::Result<LoginResult> login_without_anyone() {
        auto login =
            std::async(std::launch::async, [] { return client()->login("demo", "", LOTTERY); });
        if (login.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            return core::Result<LoginResult>::failure("the login waited for a person");
        }
        return login.get();
    }

    static double balance_now() { return client()->fetch_balance().value_or(-1); }

    static Json ledger() {
        const auto reply = client()->_cookie_request("GET", "/web/rest/member/bets");
        return reply.payload ? reply.payload->value("result", Json::array()) : Json::array();
    }

    static testing::SandboxPlatformWorld* world_;
};

testing::SandboxPlatformWorld* PlatformClientSandbox::world_ = nullptr;

TEST_F(PlatformClientSandbox, LoginWithAnEmptyPasswordOpensTheBrowserForThePerson) {
    const auto login = world_->sign_in_as_person(*client());
    ASSERT_TRUE(login.ok()) << login.error();
    EXPECT_TRUE(login->success) << login->message;
    EXPECT_EQ(login->message, "登录成功");
    EXPECT_EQ(login->username, "demo");
    EXPECT_TRUE(client()->is_logged_in());

    // The browser's cookies were copied and the ticket sits under both names.
    std::map<std::string, std::string> jar;
    for (const auto& c : client()->cookies()) jar[c.name] = c.value;
    EXPECT_FALSE(jar["_OLID_"].empty());
    EXPECT_FALSE(jar["token"].empty());
    EXPECT_EQ(jar["token"], jar["db6c9fbfa9eb"]);
    EXPECT_EQ(client()->session_ids().olid, jar["_OLID_"]);

    EXPECT_GT(client()->peek_code_odds(1, 1, LOTTERY).value_or(0), 1.0);
    EXPECT_EQ(client()->last_odds_debug(), "");
    EXPECT_EQ(balance_now(), 10000.0);
    EXPECT_EQ(client()->ping_session(LOTTERY).message, "touch OK");
    EXPECT_TRUE(client()->ensure_period_ready(LOTTERY).ok);
}

struct FaultCase {
    const char* name;
    // Faults queued on the platform before the bet: (kind, count, path).
    std::vector<std::tuple<std::string, int, std::string>> faults;
    std::vector<int> codes;
    bool success;
    // The failure's message, "{hint}" standing for the earlier diagnostic; a success is checked
    // against the ledger instead.
    std::string message;
};

TEST_F(PlatformClientSandbox, PlaceBetMeetsEveryFaultOfThePlatform) {
    ASSERT_TRUE(client()->is_logged_in());
    const std::string bets = "/web/rest/member/placebet";
    const FaultCase cases[] = {
        {"accepted", {}, {1, 2}, true, ""},
        {"odds changed once", {{"odds_changed", 1, bets}}, {3}, true, ""},
        {"401 once", {{"http_401", 2, bets}}, {4}, true, ""},
        {"401 twice", {{"http_401", 4, bets}}, {5}, false, "会话已过期，请重新登录"},
        {"406", {{"http_406", 1, bets}}, {6}, false, "期间已结束（本期封盘）"},
        {"closed on the bet", {{"period_closed", 1, bets}}, {7}, false, "期间已结束（本期封盘）"},
        {"closed on every read",
         {{"period_closed", 40, "/member/period"}},
         {8},
         false,
         // Never the earlier bet's reply as a hint: these reads met only closed periods.
         "无法获取平台期号（平台期号暂不可用）"},
        {"codes out of range", {}, {0, 11}, false, "无有效投注项"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world_->wait_for_betting_window(12);
        world_->clear_faults();
        for (const auto& [kind, count, path] : c.faults) world_->add_fault(kind, count, path);
        const double before = balance_now();
        const std::size_t ledger_before = ledger().size();

        // The feed's issue never matches the platform's number form, so a success carries a note.
        const auto result = client()->place_bet("feed-1", 1, c.codes, 2.0, LOTTERY, false);
        world_->clear_faults();
        EXPECT_EQ(result.success, c.success) << result.message;
        EXPECT_TRUE(client()->is_logged_in());
        const std::string expected = c.message;
        if (c.success) {
            ASSERT_FALSE(result.draw_number.empty());
            const std::string note = "（开奖API feed-1 → 平台 " + result.draw_number + "）";
            ASSERT_TRUE(result.message.ends_with(note)) << result.message;
            ASSERT_TRUE(result.bet_ids);
            EXPECT_EQ(result.bet_ids->size(), c.codes.size());
            // The ledger holds the bet under the platform's number and the balance paid for it.
            const auto after = ledger();
            ASSERT_EQ(after.size(), ledger_before + c.codes.size());
            EXPECT_EQ(after.back().value("drawNumber", ""), result.draw_number);
            EXPECT_EQ(balance_now(), before - 2.0 * static_cast<double>(c.codes.size()));
        } else {
            EXPECT_EQ(result.message, expected);
            EXPECT_EQ(ledger().size(), ledger_before);
        }
    }
}

TEST_F(PlatformClientSandbox, ExpiryKeepsTheBrowserSignedInForTheNextConfirmation) {
    ASSERT_TRUE(client()->is_logged_in());
    client()->mark_session_expired();
    EXPECT_FALSE(client()->is_logged_in());
    EXPECT_EQ(client()->fetch_balance(), std::nullopt);
    EXPECT_EQ(client()->place_bet("1", 1, {1}, 1.0, LOTTERY, false).message, "未登录");
    ASSERT_TRUE(client()->browser_session());
    EXPECT_TRUE(client()->browser_session()->is_started());

    const auto confirmed = client()->confirm_browser_login(LOTTERY);
    ASSERT_TRUE(confirmed.ok()) << confirmed.error();
    EXPECT_TRUE(confirmed->success) << confirmed->message;
    EXPECT_TRUE(client()->is_logged_in());
}

TEST_F(PlatformClientSandbox, ProfileStillSignedInLogsInWithoutThePerson) {
    client()->logout();
    EXPECT_FALSE(client()->is_logged_in());
    EXPECT_TRUE(client()->cookies().empty());
    EXPECT_EQ(client()->browser_session(), nullptr);

    const auto result = login_without_anyone();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->success) << result->message;
    EXPECT_EQ(result->username, "demo");
}

TEST_F(PlatformClientSandbox, ABrowserTheUserClosedIsLaunchedAgainBySignIn) {
    ASSERT_TRUE(client()->is_logged_in());
    const auto closed_by_user = client()->browser_session();
    ASSERT_TRUE(closed_by_user);
    (void)closed_by_user->devtools_connection()->call("Browser.close", Json::object(), 10);
    for (int i = 0; i < 200 && closed_by_user->is_alive(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(closed_by_user->is_alive());

    // Requests meanwhile say what happened, rather than go around the browser.
    EXPECT_EQ(client()->_cookie_request("GET", PlatformClient::PERIOD_PATH).text,
              "浏览器已关闭或已退出");
    EXPECT_EQ(client()->_recover_member_session(LOTTERY).message,
              "浏览器保活失败：浏览器已关闭或已退出");

    // "浏览器登录" launches it again; the profile is still signed in.
    const auto result = login_without_anyone();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->success) << result->message;
    EXPECT_TRUE(client()->browser_session()->is_alive());
    EXPECT_TRUE(client()->ensure_period_ready(LOTTERY).ok);
}

TEST_F(PlatformClientSandbox, SessionIsRecoveredOrReportedExpired) {
    ASSERT_TRUE(client()->is_logged_in());
    // A passing refusal: the recovery finds the period again.
    world_->add_fault("http_401", 2, "/member/period");
    const auto recovered = client()->_recover_member_session(LOTTERY);
    EXPECT_TRUE(recovered.ok) << recovered.message;
    world_->clear_faults();

    // The platform ends the session: the browser can no longer bring it back.
    world_->add_fault("session_expired", 1, "/member/period");
    (void)client()->_try_period(LOTTERY);
    world_->clear_faults();
    const auto expired = client()->_recover_member_session(LOTTERY);
    EXPECT_FALSE(expired.ok);
    EXPECT_EQ(expired.message, "浏览器会话已过期，请重新点击浏览器登录");
    client()->mark_session_expired();
    EXPECT_FALSE(client()->is_logged_in());
}

TEST_F(PlatformClientSandbox, ConfirmationBeforeAnyBrowserIsAnError) {
    PlatformClient fresh(world_->platform_origin(), 10.0);
    const auto confirmed = fresh.confirm_browser_login(LOTTERY);
    EXPECT_FALSE(confirmed.ok());
    EXPECT_FALSE(confirmed.error().empty());
    EXPECT_FALSE(fresh.is_logged_in());
}

TEST_F(PlatformClientSandbox, ANetworkOutageDoesNotSignTheUserOut) {
    // The suite's browser holds the profile until it has exited.
    const auto session = client()->browser_session();
    const auto browser = session ? session->devtools_connection() : nullptr;
    client()->logout();
    for (int i = 0; browser && !browser->exited() && i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string origin = world_->platform_origin();
    testing::TcpRelay network(std::stoi(origin.substr(origin.rfind(':') + 1)));
    PlatformClient through(network.origin(), 10.0);
    const auto signed_in = world_->sign_in_as_person(through);
    ASSERT_TRUE(signed_in.ok()) << signed_in.error();
    ASSERT_TRUE(signed_in->success) << signed_in->message;

    network.down();
    EXPECT_FALSE(through._recover_member_session(LOTTERY).ok);
    // The user presses "浏览器登录" while the platform cannot be reached.
    const auto offline = through.login("demo", "", LOTTERY);
    ASSERT_TRUE(offline.ok()) << offline.error();
    EXPECT_FALSE(offline->success);

    network.up();
    // Nobody signs in again: the browser kept its cookies through the outage.
    const auto back = through.confirm_browser_login(LOTTERY);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back->success) << back->message;
    EXPECT_TRUE(through._recover_member_session(LOTTERY).ok);
    through.logout();
}

}  // namespace
}  // namespace zelmoro::platform
