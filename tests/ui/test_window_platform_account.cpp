// The main window's platform account against the sandbox's betting platform: the person signs
// in in headless Chromium, the window shows the odds, bets for real, follows the platform's
// balance, and reacts to a lost, a recovered and a refused session.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/numbers.hpp"
#include "core/records_store.hpp"
#include "core/run_log.hpp"
#include "platform/browser/browser_session.hpp"
#include "support/sandbox_platform_world.hpp"
#include "ui/main_window/main_app.hpp"
#include "window_support.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;
using ui::MainApp;

// Long enough for the engine's buffer before the platform closes a period.
constexpr int PERIOD_SECONDS = 30;
constexpr const char* LOTTERY = "PK10JSC";

class WindowPlatformAccount : public ::testing::Test {
protected:
    WindowPlatformAccount()
        : world_(PERIOD_SECONDS, 13),
          records_(std::make_shared<core::RecordsStore>(world_.app_root() / "data", clock_)),
          settings_(world_.real_run_settings()) {
        settings_.poll_interval_ms = 1000;
    }

    ~WindowPlatformAccount() override {
        if (window_) window_->close();
        spin_events(100ms);
    }

    void open() {
        ui::MainAppServices services;
        services.clock = clock_;
        services.records = records_;
        services.prompter = prompter_;
        services.make_platform = [client = world_.client()](const std::string&, double,
                                                            const std::optional<std::string>&) {
            return client;
        };
        member::MemberInfo member;
        member.username = "demo";
        window_ = new MainApp(settings_, member, services);
        window_->show();
        find<QRadioButton>("mode_real")->setChecked(true);
    }

    // What a user does: types the account into the window, presses "浏览器登录" and signs in
    // in the browser window that opens.
    void sign_in() {
        find<QLineEdit>("platform_user")->setText("demo");
        find<QLineEdit>("platform_pass")->setText("demo1234");
        find<QPushButton>("login_button")->click();
        std::atomic<bool> ended{false};
        auto person = std::async(std::launch::async, [&] {
            return sign_in_at_login_window(*world_.client(), [&] { return ended.load(); });
        });
        const bool signed_in =
            wait_until([&] { return status().starts_with("已登录：demo"); }, 180s);
        ended = true;
        const auto acted = person.get();
        ASSERT_TRUE(acted.ok()) << acted.error();
        ASSERT_TRUE(signed_in) << status() << " " << boxes();
    }

    template <class W>
    W* find(const char* name) {
        return find_child<W>(*window_, name);
    }
    std::string text(const char* label) { return label_text(*window_, label); }
    std::string status() { return text("login_status"); }
    std::string field(const char* name) { return find<QLineEdit>(name)->text().toStdString(); }
    std::string boxes() const {
        std::string all;
        for (const auto& box : prompter_->boxes()) all += box.kind + ": " + box.text + "\n";
        return all;
    }

    // Bets the platform answered; a record whose request is still on its way does not count.
    std::size_t real_bets_placed() const {
        const auto records = records_->load_records(std::nullopt, false);
        return std::count_if(records.begin(), records.end(), [](const core::BetRecord& r) {
            return r.bet_mode == "real" && r.status != core::BetStatus::FAILED && !r.unconfirmed;
        });
    }

    SandboxPlatformWorld world_;
    std::shared_ptr<core::SystemClock> clock_ = std::make_shared<core::SystemClock>();
    std::shared_ptr<core::RecordsStore> records_;
    std::shared_ptr<RecordingPrompter> prompter_ = std::make_shared<RecordingPrompter>();
    core::AppSettings settings_;
    QPointer<MainApp> window_;
};

TEST_F(WindowPlatformAccount, SignInShowsTheOddsAndARealRunFollowsThePlatformBalance) {
    open();
    ASSERT_NO_FATAL_FAILURE(sign_in());
    const auto& client = world_.client();

    // The initial odds stage shows the sample odds of code 1.
    const std::string odds_prefix = "已登录：demo · 冠军1号赔率 ";
    ASSERT_TRUE(wait_until([&] { return status().starts_with(odds_prefix); }, 30s)) << status();
    const auto sample = client->peek_code_odds(1, 1, LOTTERY);
    ASSERT_TRUE(sample);
    EXPECT_EQ(status(), odds_prefix + core::format_fixed(*sample, 3));
    // The keep-alive's word keeps the odds on the line.
    window_->_session_keepalive_tick();
    spin_events(1500ms);
    EXPECT_EQ(status(), odds_prefix + core::format_fixed(*sample, 3));
    EXPECT_EQ(text("header_account"), "账号 demo");
    const auto opening = client->fetch_balance();
    ASSERT_TRUE(opening);
    const auto balance_shown = [&](double balance) {
        return text("header_balance") == "余额 " + core::format_fixed(balance) + " 元";
    };
    EXPECT_TRUE(wait_until([&] { return balance_shown(*opening); }, 30s)) << text("header_balance");

    auto session_cookies = client->cookies();
    prompter_->answer_next({true});  // the day's first real start asks
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running()) << boxes();
    ASSERT_TRUE(wait_until([&] { return real_bets_placed() >= 1; }, 150s))
        << text("auto_status") << " " << boxes();

    // The header follows the platform's ledger once the balance is refreshed; a settlement
    // between reading and showing moves it again, so read it afresh.
    bool followed = false;
    double moved_to = *opening;
    for (int attempt = 0; attempt < 3 && !followed; ++attempt) {
        const auto now = client->fetch_balance();
        ASSERT_TRUE(now);
        moved_to = *now;
        find<QPushButton>("refresh_balance")->click();
        followed = wait_until([&] { return balance_shown(moved_to); }, 10s);
    }
    EXPECT_TRUE(followed) << text("header_balance");
    EXPECT_NE(moved_to, *opening);
    // One balance: the login panel shows the header's figure.
    EXPECT_EQ(text("platform_balance"), text("header_balance"));

    // A session the platform refused for a moment comes back through the recovery.
    world_.add_fault("http_401", 2, "/member/period");
    window_->_schedule_session_recovery();
    EXPECT_TRUE(wait_until([&] { return status() == "已登录：demo · 会话已恢复"; }, 60s))
        << status();
    EXPECT_TRUE(window_->auto_running());

    // A real bet whose record cannot be written first is never sent: the write fault is said
    // once, in a box, and nothing reaches the platform while it lasts.
    const auto ledger_size = [&] {
        const auto reply = world_.client()->_cookie_request("GET", "/web/rest/member/bets");
        return reply.payload ? reply.payload->value("result", core::Json::array()).size()
                             : std::size_t{0};
    };
    const std::size_t bets_before = ledger_size();
    const auto day_file = records_->day_file();
    const auto kept_aside = day_file.parent_path() / "kept-aside.json";
    std::filesystem::rename(day_file, kept_aside);
    std::filesystem::create_directories(day_file / "in-the-way");
    const auto write_fault_boxes = [&] {
        const auto all = prompter_->boxes();
        return std::count_if(all.begin(), all.end(),
                             [](const auto& box) { return box.title == "投注记录无法写入"; });
    };
    ASSERT_TRUE(wait_until([&] { return write_fault_boxes() > 0; }, 120s))
        << text("auto_status") << " " << boxes();
    spin_events(5s);
    EXPECT_EQ(write_fault_boxes(), 1);
    EXPECT_EQ(ledger_size(), bets_before);
    EXPECT_TRUE(window_->auto_running());
    std::filesystem::remove_all(day_file);
    std::filesystem::rename(kept_aside, day_file);

    window_->_stop_auto();
    EXPECT_FALSE(window_->engine().running());
    for (const auto& cookie : client->cookies()) session_cookies.push_back(cookie);

    // The window's run log tells the real run and holds none of its secrets: neither the
    // password typed into the window and the browser, nor the chat key, nor a session cookie.
    const auto log_file =
        core::RunLog::day_file(world_.app_root() / "data" / "logs", core::local_day(clock_->now()));
    std::string logged;
    EXPECT_TRUE(wait_until(
        [&] {
            logged = core::read_file(log_file).value_or("");
            return logged.find(" 停止 已手动停止") != std::string::npos;
        },
        5s))
        << logged;
    for (const char* line : {" 开奖 第 ", " 启动 真实运行中", " 投注 期号 "}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line << " missing from:\n" << logged;
    }
    for (const auto& secret : world_.run_secrets(session_cookies)) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << "the run log holds " << secret;
    }

    // "退出" signs out and closes the browser.
    find<QPushButton>("logout_button")->click();
    EXPECT_EQ(status(), "未登录");
    EXPECT_EQ(client->browser_session(), nullptr);
    EXPECT_FALSE(client->is_logged_in());
}

TEST_F(WindowPlatformAccount, ALostOrRefusedSessionStopsTheRun) {
    open();
    ASSERT_NO_FATAL_FAILURE(sign_in());
    prompter_->answer_next({true});  // the day's first real start asks; the second does not
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running()) << boxes();

    // While a slow keep-alive is out, the client is marked logged out (as a failed recovery
    // elsewhere does); the keep-alive's answer finds it so.
    world_.add_fault("slow", 3, "/member/period");
    window_->_session_keepalive_tick();
    spin_events(500ms);
    world_.client()->mark_session_expired();
    ASSERT_TRUE(wait_until([&] { return status() == "未登录"; }, 30s)) << status();
    // A tick already out may still report its own message afterwards; the run stays stopped.
    EXPECT_FALSE(window_->auto_running());
    EXPECT_FALSE(window_->engine().running());
    EXPECT_TRUE(find<QPushButton>("start_button")->isEnabled());
    EXPECT_EQ(text("header_account"), "未登录");
    EXPECT_FALSE(find<QPushButton>("logout_button")->isEnabled());

    // The browser is still signed in, so "我已登录" brings the account back. The odds of the
    // first sign-in may still arrive meanwhile: the confirmation has answered once its button
    // is back.
    auto* confirm = find<QPushButton>("confirm_button");
    confirm->click();
    EXPECT_FALSE(confirm->isEnabled());
    ASSERT_TRUE(wait_until(
        [&] { return confirm->isEnabled() && status().starts_with("已登录：demo"); }, 90s))
        << status() << " " << boxes();
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running()) << boxes();

    // The platform ends the session; the recovery cannot bring it back.
    find<QLineEdit>("platform_user")->clear();
    find<QLineEdit>("platform_pass")->clear();
    world_.add_fault("session_expired", 1, "/member/period");
    window_->_schedule_session_recovery();
    ASSERT_TRUE(wait_until([&] { return status() == "会话已过期，请重新点击浏览器登录"; }, 90s))
        << status();
    EXPECT_FALSE(window_->auto_running());
    EXPECT_FALSE(world_.client()->is_logged_in());
    EXPECT_TRUE(find<QPushButton>("login_button")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("logout_button")->isEnabled());
    EXPECT_EQ(field("platform_user"), "demo");
    EXPECT_EQ(field("platform_pass"), "demo1234");
}

TEST_F(WindowPlatformAccount, ClosingTheWindowDuringASignInClosesItAndTheBrowserAtOnce) {
    open();
    find<QLineEdit>("platform_user")->setText("demo");
    find<QPushButton>("login_button")->click();
    // Nobody signs in: the login waits for a person at the browser window.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto session = world_.client()->browser_session();
            return session && session->is_alive();
        },
        60s));
    const auto browser = world_.client()->browser_session();
    spin_events(1s);

    window_->close();
    // The close did not wait for the sign-in: the window is gone and the browser goes with it,
    // long before the sign-in wait would have ended.
    spin_events(100ms);
    EXPECT_TRUE(window_.isNull());
    EXPECT_TRUE(wait_until([&] { return !browser->is_alive(); }, 30s));
    EXPECT_FALSE(world_.client()->is_logged_in());
}

}  // namespace
}  // namespace zelmoro::testing
