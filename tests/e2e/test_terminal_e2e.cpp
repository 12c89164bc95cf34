// The headless runner against the sandbox world, as a user starts it: it bets in simulate mode,
// keeps the run log in the data folder and raises the watchdog's alarms until it is told to stop.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/records_store.hpp"
#include "core/run_log.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_process.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;

constexpr int PERIOD_SECONDS = 5;

// The sandbox with a draw every `period_seconds`, the feed and the chat service on it, and a
// scratch application root holding `config` as config.json.
struct TerminalWorld {
    TerminalWorld(int period_seconds, const char* config)
        : sandbox(SandboxProcess::Options{.period_seconds = period_seconds, .seed = 5}) {
        std::ofstream(root.path() / "config.json") << config;
    }

    // Today's run log as written so far; empty when there is none.
    std::string run_log() const {
        return core::read_file(core::RunLog::day_file(root.path() / "data" / "logs",
                                                      core::local_day(core::SystemClock().now())))
            .value_or("");
    }

    SandboxProcess sandbox;
    TempDir root;
    ScopedEnv app_root{"ZELMORO_APP_ROOT", root.path().string()};
    ScopedEnv api_base{"ZELMORO_API_BASE", sandbox.draw_origin()};
    ScopedEnv chat_base{"ZELMORO_CHAT_API_BASE", sandbox.origin("chat-completion")};
};

TEST(TerminalEndToEnd, WritesTheRunLogOfASimulatedRun) {
    const TerminalWorld world(
        PERIOD_SECONDS, R"({"lot_code": "10037", "bet_strategy": "ai", "poll_interval_ms": 1000})");

    TerminalProcess terminal(ZELMORO_TERMINAL_EXE);
    const auto deadline =
        std::chrono::steady_clock::now() + 6 * std::chrono::seconds(PERIOD_SECONDS);
    while (world.run_log().find(" 结算 ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(terminal.interrupt(), 0);

    const std::string text = world.run_log();
    for (const char* line :
         {" 启动 模拟运行中 · AI计划", " 开奖 第 ", " 投注 期号 ", " 结算 期号 ", " 停止 已停止"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from:\n" << text;
    }
}

// The day file also holds the window's bets: the closing summary keeps the run's own apart and
// sums the rest by mode, and each of the run's settlements is printed once.
TEST(TerminalEndToEnd, KeepsTheRunsOwnBetsApartFromTheWindowsInItsSummary) {
    const TerminalWorld world(
        PERIOD_SECONDS, R"({"lot_code": "10037", "bet_strategy": "ai", "poll_interval_ms": 1000})");
    const auto clock = std::make_shared<core::SystemClock>();
    core::RecordsStore store(world.root.path() / "data", clock);
    // A real bet of the window still waiting for its draw, and a simulated one it won.
    auto pending_real = core::create_demo_record("99999999", 1, "冠军", 2, {3, 4}, 5, *clock);
    pending_real.bet_mode = "real";
    auto won = core::create_demo_record("99999998", 1, "冠军", 1, {7}, 10, *clock);
    won.status = core::BetStatus::WON;
    won.win_amount = 98.0;
    won.profit_loss = 88.0;
    ASSERT_TRUE(store.add_record(pending_real).ok());
    ASSERT_TRUE(store.add_record(won).ok());

    TerminalProcess terminal(ZELMORO_TERMINAL_EXE);
    // A settlement of the run's own, in either of its forms.
    ASSERT_TRUE(terminal.wait_for_line(" 盈亏", 8 * std::chrono::seconds(PERIOD_SECONDS)))
        << terminal.transcript();
    EXPECT_EQ(terminal.interrupt(), 0);
    const std::string out = terminal.transcript();

    const std::regex own(R"(本次运行：模拟 (\d+) 中 (\d+) 未中)");
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(out, figures, own)) << out;
    EXPECT_GE(std::stoi(figures[1]) + std::stoi(figures[2]), 1) << out;
    EXPECT_NE(out.find("今日其他投注（窗口或早先的运行，未计入上行）：真实 0 中 0 未中 1 待开奖 · "
                       "盈亏 +0.00；模拟 1 中 0 未中 · 盈亏 +88.00"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("期号 99999999"), std::string::npos) << out;
    // Once as the engine's settlement or once as the run's own line, never both.
    const std::regex settled(R"(期号 (\d+) 结算：)");
    for (std::sregex_iterator it(out.begin(), out.end(), settled), end; it != end; ++it) {
        EXPECT_EQ(out.find("期号 " + (*it)[1].str() + " 开奖 "), std::string::npos) << out;
    }
}

// Stopped with Ctrl-C just after its bet and started again within the same period, the runner
// finds the bet in the day file and does not bet the period again.
TEST(TerminalEndToEnd, ARestartWithinAPeriodNeverBetsItAgain) {
    constexpr int long_period = 20;
    const TerminalWorld world(
        long_period, R"({"lot_code": "10037", "bet_strategy": "ai", "poll_interval_ms": 1000})");
    {
        TerminalProcess first(ZELMORO_TERMINAL_EXE);
        ASSERT_TRUE(first.wait_for_line("模拟：", 3 * std::chrono::seconds(long_period)))
            << first.transcript();
        EXPECT_EQ(first.interrupt(), 0);
    }
    TerminalProcess again(ZELMORO_TERMINAL_EXE);
    ASSERT_TRUE(again.wait_for_line("运行中", 10s)) << again.transcript();
    std::this_thread::sleep_for(4s);  // several polls of the same period
    EXPECT_EQ(again.interrupt(), 0);

    const auto clock = std::make_shared<core::SystemClock>();
    core::RecordsStore store(world.root.path() / "data", clock);
    std::map<std::string, int> bets_of;
    for (const auto& r : store.load_records(std::nullopt, false)) ++bets_of[r.issue];
    ASSERT_FALSE(bets_of.empty());
    for (const auto& [issue, bets] : bets_of) {
        EXPECT_EQ(bets, 1) << "period " << issue << " was bet twice\n" << again.transcript();
    }
}

// The draw-data service goes away for longer than three periods and comes back: the runner
// prints the alarm, then the all-clear, and keeps both in the run log.
TEST(TerminalEndToEnd, RaisesTheDrawAlarmAndClearsItWhenDrawsReturn) {
    constexpr int period = 2;
    TerminalWorld world(period,
                        R"({"lot_code": "10037", "bet_strategy": "ai", "request_timeout": 2})");

    TerminalProcess terminal(ZELMORO_TERMINAL_EXE);
    ASSERT_TRUE(terminal.wait_for_line("期开奖", 30s)) << terminal.transcript();
    world.sandbox.stop();
    // Three periods of silence, plus the polls' and the check's own pace.
    const std::string alarm = "警报：已连续 3 期没有新开奖";
    ASSERT_TRUE(terminal.wait_for_line("!! " + alarm, 3 * std::chrono::seconds(period) + 15s))
        << terminal.transcript();
    world.sandbox.restart();
    const std::string cleared = "已恢复：重新收到新开奖";
    EXPECT_TRUE(terminal.wait_for_line(cleared, 30s)) << terminal.transcript();
    EXPECT_EQ(terminal.interrupt(), 0) << terminal.transcript();
    EXPECT_EQ(terminal.transcript().find("投注引擎"), std::string::npos)
        << "without draws only the draw alarm speaks\n"
        << terminal.transcript();

    const std::string logged = world.run_log();
    EXPECT_NE(logged.find(" 看门狗 " + alarm), std::string::npos) << logged;
    EXPECT_NE(logged.find(" 看门狗 " + cleared), std::string::npos) << logged;
}

// The runner tells the phone when its run starts and stops, over the channel of the settings,
// and names the channel, never its address, on the terminal and in the run log.
TEST(TerminalEndToEnd, TellsThePhoneWhenTheRunStartsAndStops) {
    TerminalWorld world(PERIOD_SECONDS, "{}");
    const std::string token = "term-hook-7f3a9c";
    const std::string secret = "SECsandbox-notice";
    core::Json config = {
        {"lot_code", "10037"},
        {"bet_strategy", "ai"},
        {"notify_channel", "feishu"},
        {"notify_url", world.sandbox.origin("notice") + "/feishu/open-apis/bot/v2/hook/" + token},
        {"notify_secret", secret},
        // Whatever the hour the test runs at.
        {"notify_summary", false}};
    std::ofstream(world.root.path() / "config.json") << config.dump();

    TerminalProcess terminal(ZELMORO_TERMINAL_EXE);
    ASSERT_TRUE(terminal.wait_for_line("通知：飞书机器人（加签）", 30s)) << terminal.transcript();
    ASSERT_TRUE(terminal.wait_for_line("期开奖", 30s)) << terminal.transcript();
    EXPECT_EQ(terminal.interrupt(), 0) << terminal.transcript();

    httplib::Client receiver(world.sandbox.origin("notice"));
    const auto listed = receiver.Get("/__admin/notices");
    ASSERT_TRUE(listed);
    const auto notices = core::Json::parse(listed->body);
    ASSERT_EQ(notices.size(), 2u) << listed->body;
    for (const auto& notice : notices) {
        EXPECT_EQ(notice["outcome"], "ok");
        EXPECT_EQ(notice["signature_ok"], true);
        EXPECT_EQ(notice["token"], token);
    }
    EXPECT_NE(notices[0]["text"].get<std::string>().find("运行开始"), std::string::npos);
    EXPECT_NE(notices[1]["text"].get<std::string>().find("停止原因：手动停止\n已停止"),
              std::string::npos)
        << notices[1]["text"];
    const std::string seen = terminal.transcript() + world.run_log();
    EXPECT_EQ(seen.find(token), std::string::npos);
    EXPECT_EQ(seen.find(secret), std::string::npos);
}

}  // namespace
}  // namespace zelmoro::testing
