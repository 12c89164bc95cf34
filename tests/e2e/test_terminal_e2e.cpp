// The headless runner against the sandbox world, as a user starts it: it bets in simulate mode,
// keeps the run log in the data folder and raises the watchdog's alarms until it is told to stop.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/run_log.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_process.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;

constexpr int PERIOD_SECONDS = 5;

TEST(TerminalEndToEnd, WritesTheRunLogOfASimulatedRun) {
    SandboxProcess sandbox(SandboxProcess::Options{.period_seconds = PERIOD_SECONDS, .seed = 5});
    TempDir root;
    ScopedEnv app_root("ZELMORO_APP_ROOT", root.path().string());
    ScopedEnv api_base("ZELMORO_API_BASE", sandbox.draw_origin());
    ScopedEnv chat_base("ZELMORO_CHAT_API_BASE", sandbox.origin("chat-completion"));
    std::ofstream(root.path() / "config.json")
        << R"({"lot_code": "10037", "bet_strategy": "ai", "poll_interval_ms": 1000})";

    TerminalProcess terminal(ZELMORO_TERMINAL_EXE);
    const auto log_file = core::RunLog::day_file(root.path() / "data" / "logs",
                                                 core::local_day(core::SystemClock().now()));
    const auto logged = [&] { return core::read_file(log_file).value_or(""); };
    const auto deadline =
        std::chrono::steady_clock::now() + 6 * std::chrono::seconds(PERIOD_SECONDS);
    while (logged().find(" 结算 ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(terminal.interrupt(), 0);

    const std::string text = logged();
    for (const char* line :
         {" 启动 模拟运行中 · AI计划", " 开奖 第 ", " 投注 期号 ", " 结算 期号 ", " 停止 已停止"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from:\n" << text;
    }
}

// The draw-data service goes away for longer than three periods and comes back: the runner
// prints the alarm, then the all-clear, and keeps both in the run log.
TEST(TerminalEndToEnd, RaisesTheDrawAlarmAndClearsItWhenDrawsReturn) {
    constexpr int period = 2;
    SandboxProcess sandbox(SandboxProcess::Options{.period_seconds = period, .seed = 5});
    TempDir root;
    ScopedEnv app_root("ZELMORO_APP_ROOT", root.path().string());
    ScopedEnv api_base("ZELMORO_API_BASE", sandbox.draw_origin());
    ScopedEnv chat_base("ZELMORO_CHAT_API_BASE", sandbox.origin("chat-completion"));
    std::ofstream(root.path() / "config.json")
        << R"({"lot_code": "10037", "bet_strategy": "ai", "request_timeout": 2})";

    TerminalProcess terminal(ZELMORO_TERMINAL_EXE);
    ASSERT_TRUE(terminal.wait_for_line("期开奖", 30s)) << terminal.transcript();
    sandbox.stop();
    // Three periods of silence, plus the polls' and the check's own pace.
    const std::string alarm = "警报：已连续 3 期没有新开奖";
    ASSERT_TRUE(terminal.wait_for_line("!! " + alarm, 3 * std::chrono::seconds(period) + 15s))
        << terminal.transcript();
    sandbox.restart();
    const std::string cleared = "已恢复：重新收到新开奖";
    EXPECT_TRUE(terminal.wait_for_line(cleared, 30s)) << terminal.transcript();
    EXPECT_EQ(terminal.interrupt(), 0) << terminal.transcript();
    EXPECT_EQ(terminal.transcript().find("投注引擎"), std::string::npos)
        << "without draws only the draw alarm speaks\n"
        << terminal.transcript();

    const auto logged =
        core::read_file(core::RunLog::day_file(root.path() / "data" / "logs",
                                               core::local_day(core::SystemClock().now())))
            .value_or("");
    EXPECT_NE(logged.find(" 看门狗 " + alarm), std::string::npos) << logged;
    EXPECT_NE(logged.find(" 看门狗 " + cleared), std::string::npos) << logged;
}

}  // namespace
}  // namespace zelmoro::testing
