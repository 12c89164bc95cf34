// The platform account's flows without a display: which states let a sign-in start, what a
// refused one says, and what the window shows while one is on its way and after it failed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/models.hpp"
#include "manual_event_loop.hpp"
#include "ui/account/account_flow.hpp"
#include "ui/palette.hpp"

namespace zelmoro::ui {
namespace {

TEST(AccountFlow, OnlyAnIdleAccountStartsASignInAndOnlyASignedInOneSignsOut) {
    using S = AccountSession;
    using U = SignInUnderWay;
    struct Case {
        S session;
        U under_way;
        LoginButtons buttons;
    } cases[] = {
        {S::SIGNED_OUT, U::NONE, {true, true, false}},
        {S::SIGNED_IN, U::NONE, {true, true, true}},
        {S::EXPIRED, U::NONE, {true, true, false}},
        // While the browser waits for the person, "我已登录" would start a second sign-in.
        {S::SIGNED_OUT, U::BROWSER, {false, false, false}},
        {S::SIGNED_OUT, U::CONFIRM, {false, false, false}},
        {S::SIGNED_IN, U::BROWSER, {false, false, true}},
        {S::EXPIRED, U::CONFIRM, {false, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(login_buttons(c.session, c.under_way), c.buttons)
            << static_cast<int>(c.session) << " " << static_cast<int>(c.under_way);
    }
}

struct RecordingAccountView final : AccountView {
    struct Status {
        std::string text;
        std::string colour;  // empty: kept
    };
    void show_login_status(const std::string& text, const char* colour) override {
        statuses.push_back({text, colour ? colour : ""});
    }
    void show_login_buttons(const LoginButtons& shown) override { buttons = shown; }
    void clear_panel_balance() override { ++panel_cleared; }
    void show_account_figures() override { ++figures_shown; }
    void show_sign_in_failed(const std::string& message) override { failures.push_back(message); }
    void sync_platform() override { ++syncs; }
    void keep_signed_in_account(const std::string&, const std::string&) override { ++kept; }
    void session_lost() override { ++lost; }
    void refill_account(const std::string&, const std::string&) override {}

    std::vector<Status> statuses;
    LoginButtons buttons;
    int panel_cleared = 0;
    int figures_shown = 0;
    std::vector<std::string> failures;
    int syncs = 0;
    int kept = 0;
    int lost = 0;
};

class AccountFlowWithoutAClient : public ::testing::Test {
protected:
    // Runs the worker's answer once it has been posted.
    void answer_arrives() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (loop_->posts() == posts_seen_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(loop_->posts(), posts_seen_);
        posts_seen_ = loop_->posts();
        loop_->advance(0);
    }

    core::AppSettings settings_;
    std::shared_ptr<testing::ManualEventLoop> loop_ = std::make_shared<testing::ManualEventLoop>();
    RecordingAccountView view_;
    AccountFlow flow_{settings_,
                      nullptr,
                      std::make_shared<core::ManualClock>(core::TimePoint{}),
                      loop_,
                      [] { return std::string("typed"); },
                      view_};
    int posts_seen_ = 0;
};

TEST_F(AccountFlowWithoutAClient, ARefusedSignInSaysWhyAndStartsNothing) {
    struct Case {
        bool confirm;
        AccountForm form;
        std::string refused;
        int syncs;
    } cases[] = {
        {false, {"", "alice", "pw"}, "请先填写投注地址", 0},
        // The address is completed in the form before the account is asked for.
        {false, {"example.test", "", "pw"}, "请输入账号（用于记录显示）", 1},
        {true, {"", "", "pw"}, "请先填写账号", 0},
    };
    for (const auto& c : cases) {
        view_.syncs = 0;
        const auto refused = c.confirm ? flow_.confirm_sign_in(c.form) : flow_.sign_in(c.form);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(view_.syncs, c.syncs) << c.refused;
        EXPECT_EQ(flow_.under_way(), SignInUnderWay::NONE);
        EXPECT_TRUE(view_.statuses.empty()) << c.refused;
    }
}

TEST_F(AccountFlowWithoutAClient, OneSignInAtATimeAndAFailureLeavesTheAccountSignedOut) {
    const AccountForm form{"https://example.test", "alice", "pw"};
    struct Case {
        bool confirm;
        const char* waiting;
        std::string colour;
        const char* failure;
    } cases[] = {
        {false, "等待浏览器登录...", "#f39c12", "登录异常：购彩平台客户端不可用"},
        {true, "正在确认登录...", "", "确认登录异常：购彩平台客户端不可用"},
    };
    for (const auto& c : cases) {
        view_.failures.clear();
        ASSERT_EQ(c.confirm ? flow_.confirm_sign_in(form) : flow_.sign_in(form), std::nullopt);
        EXPECT_EQ(flow_.under_way(), c.confirm ? SignInUnderWay::CONFIRM : SignInUnderWay::BROWSER);
        ASSERT_FALSE(view_.statuses.empty());
        EXPECT_EQ(view_.statuses.back().text, c.waiting);
        EXPECT_EQ(view_.statuses.back().colour, c.colour);
        EXPECT_EQ(view_.buttons, (LoginButtons{false, false, false}));
        // Pressed again meanwhile, either button starts nothing and says nothing.
        EXPECT_EQ(flow_.sign_in(form), std::nullopt);
        EXPECT_EQ(flow_.confirm_sign_in(form), std::nullopt);
        ASSERT_NO_FATAL_FAILURE(answer_arrives());
        EXPECT_EQ(view_.failures, std::vector<std::string>{c.failure});
        EXPECT_EQ(view_.statuses.back().text, "未登录");
        EXPECT_EQ(view_.statuses.back().colour, RED);
        EXPECT_EQ(view_.buttons, (LoginButtons{true, true, false}));
        EXPECT_EQ(flow_.session(), AccountSession::SIGNED_OUT);
        EXPECT_EQ(view_.kept, 0);
    }
    // Only the two sign-ins reached a worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(loop_->posts(), 2);
}

}  // namespace
}  // namespace zelmoro::ui
