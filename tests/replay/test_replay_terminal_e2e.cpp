// `zelmoro-terminal replay` as a user runs it, against the sandbox's draw-data service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "support/program_run.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {
namespace {

ProgramRun run_terminal(std::vector<std::string> args) {
    args.insert(args.begin(), {ZELMORO_TERMINAL_EXE, "replay"});
    return run_program(std::move(args));
}

std::string day_before_today(int days) {
    const auto today = std::chrono::sys_days(core::local_day(core::SystemClock().now()));
    return core::format_day(core::Day(today - std::chrono::days(days)));
}

constexpr const char* CHAT_KEY = "sk-replay-terminal";

class ReplayTerminal : public ::testing::Test {
protected:
    ReplayTerminal()
        : sandbox_({.period_seconds = 600, .extra_args = {"--chat-key", CHAT_KEY}}),
          api_base_("ZELMORO_API_BASE", sandbox_.draw_origin()),
          app_root_("ZELMORO_APP_ROOT", root_.path().string()) {}

    void write_config(const std::string& name, const std::string& ladder) const {
        std::ofstream(root_.path() / name)
            << R"({"lot_code": "10037", "bet_strategy": "ai", "martingale_amounts": )" << ladder
            << R"(, "profit_target": 100000, "loss_limit": 100000})";
    }

    SandboxProcess sandbox_;
    TempDir root_;
    ScopedEnv api_base_;
    ScopedEnv app_root_;
};

TEST_F(ReplayTerminal, ReplaysPastSandboxDaysFromTheCacheTheSecondTime) {
    write_config("config.json", "[1, 2, 4, 8]");
    const auto csv = root_.path() / "bets.csv";
    const std::vector<std::string> args = {
        "--lottery",         "10037", "--from",    day_before_today(2), "--to",
        day_before_today(1), "--csv", csv.string()};
    const auto first = run_terminal(args);
    ASSERT_EQ(first.exit_code, 0) << first.output;
    for (const char* part : {"2 天 288 期", "设置「config.json」", "最终盈亏", "最大回撤",
                             "最长连输", "所需本金", "止盈触发", "每日收盘累计", "回测已保存"}) {
        EXPECT_NE(first.output.find(part), std::string::npos) << part << "\n" << first.output;
    }
    const auto rows = core::read_file(csv).value_or("");
    EXPECT_EQ(rows.substr(0, rows.find('\n')),
              "设置,期号,投注时间,位置,号码,单注(每码),总额,赔率,状态,盈亏,累计盈亏,备注");
    // One bet per period but the range's last: the run goes on over midnight.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 287);

    // The days are kept: a second replay needs no draw service and reports the same.
    sandbox_.stop();
    const auto second = run_terminal(args);
    ASSERT_EQ(second.exit_code, 0) << second.output;
    const auto figures = [](const std::string& text) {
        const auto at = text.find("最终盈亏");
        return text.substr(at, text.find("回测已保存") - at);
    };
    EXPECT_EQ(figures(second.output), figures(first.output));
}

TEST_F(ReplayTerminal, ComparesSettingsFilesAndRefusesBadInputWithAClearMessage) {
    write_config("steep.json", "[1, 3, 9]");
    write_config("flat.json", "[2]");
    write_config("broken.json", R"("1,2,x")");
    // Made for a racing game: its eighth car has no place among five digits.
    std::ofstream(root_.path() / "racing.json")
        << R"({"lot_code": "10037", "bet_strategy": "ai", "bet_position": 8})";
    // A stake no ladder holds: as a whole number it would not survive being saved.
    write_config("boundless.json", "[1, 2, 1e308, 8]");
    const auto fifo = root_.path() / "settings.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string day = day_before_today(1);
    const auto both = run_terminal({"--lottery", "10037", "--from", day, "--to", day, "--settings",
                                    (root_.path() / "steep.json").string(), "--settings",
                                    (root_.path() / "flat.json").string()});
    ASSERT_EQ(both.exit_code, 0) << both.output;
    EXPECT_NE(both.output.find("对比："), std::string::npos) << both.output;
    EXPECT_NE(both.output.find("  steep.json | "), std::string::npos) << both.output;
    EXPECT_NE(both.output.find("  flat.json | "), std::string::npos) << both.output;

    // A racing game's settings on a five-digit game: made for it, every bet settles there.
    std::ofstream(root_.path() / "racing3.json")
        << R"({"lot_code": "10037", "platform_lottery_id": "PK10JSC", "bet_strategy": "ai",)"
        << R"( "bet_position": 3, "profit_target": 100000, "loss_limit": 100000})";
    const auto five_digit = run_terminal({"--lottery", "10036", "--from", day, "--to", day,
                                          "--settings", (root_.path() / "racing3.json").string()});
    ASSERT_EQ(five_digit.exit_code, 0) << five_digit.output;
    EXPECT_NE(five_digit.output.find("设置「racing3.json」· 极速时时彩"), std::string::npos)
        << five_digit.output;
    EXPECT_NE(five_digit.output.find("未结算 0）"), std::string::npos) << five_digit.output;

    const auto help = run_terminal({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const std::string& part :
         {std::string("--lottery"), std::string("--from"), std::string("--to"),
          std::string("--strategy"), std::string("--settings"), std::string("--csv"),
          (root_.path() / "config.json").string()}) {
        EXPECT_NE(help.output.find(part), std::string::npos) << part;
    }

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string future = core::format_day(core::Day(
        std::chrono::sys_days(core::local_day(core::SystemClock().now())) + std::chrono::days(3)));
    const std::vector<Case> cases = {
        {{"--lottery", "123", "--from", day, "--to", day}, "未知彩种 123"},
        {{"--lottery", "10037", "--from", future, "--to", future}, "还没有到"},
        {{"--lottery", "10037", "--from", day, "--to", day, "--settings",
          (root_.path() / "broken.json").string()},
         "martingale_amounts 格式错误"},
        {{"--lottery", "10036", "--from", day, "--to", day, "--settings",
          (root_.path() / "racing.json").string()},
         "设置「racing.json」的投注位置 8 不在极速时时彩的 1–5 位之内"},
        {{"--lottery", "10037", "--from", day, "--to", day, "--settings",
          (root_.path() / "boundless.json").string()},
         "martingale_amounts 格式错误"},
        // Neither a device nor a FIFO is read (one never ends, the other never starts).
        {{"--lottery", "10037", "--from", day, "--to", day, "--settings", "/dev/zero"},
         "/dev/zero 不是普通文件"},
        {{"--lottery", "10037", "--from", day, "--to", day, "--settings", fifo.string()},
         "settings.fifo 不是普通文件"},
        // Refused before the replay, and never written over a device node.
        {{"--lottery", "10037", "--from", day, "--to", day, "--csv", "/dev/full"},
         "/dev/full 不是普通文件，不会被替换"},
        {{"--lottery", "10037", "--from", day, "--to", day, "--csv",
          (root_.path() / "missing" / "bets.csv").string()},
         "不存在"},
        {{"--lottery", "10037", "--from", "2026-13-01", "--to", day}, "YYYY-MM-DD"},
        {{"--lottery", "10037", "--from", day}, "缺少 --from 或 --to"},
        {{"--lottery", "10037", "--from", day, "--to", day, "--strategy", "dice"}, "ai 或 expert"},
        {{"--lottery", "10037", "--from", day, "--to", day, "--bogus", "1"}, "未知参数 --bogus"},
    };
    for (const auto& c : cases) {
        const auto run = run_terminal(c.args);
        EXPECT_NE(run.exit_code, 0) << c.message;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("最终盈亏"), std::string::npos) << run.output;
    }
    // No draws in the range: the draw service is gone.
    sandbox_.stop();
    const std::string old_day = day_before_today(30);
    const auto none = run_terminal(
        {"--lottery", "10037", "--from", old_day, "--to", old_day, "--strategy", "ai"});
    EXPECT_NE(none.exit_code, 0);
    EXPECT_NE(none.output.find("没有开奖数据"), std::string::npos) << none.output;
}

// The chat service costs money per request: it is asked only on --chat, and only after the user
// agreed to the bound that was shown.
TEST_F(ReplayTerminal, AsksTheChatServiceOnlyAfterTheUserAgreedToTheBound) {
    std::ofstream(root_.path() / "config.json")
        << R"({"lot_code": "10037", "bet_strategy": "ai", "bet_code_count": 5,)"
        << R"( "ai_plan_code_count": 5, "deepseek_api_key": ")" << CHAT_KEY
        << R"(", "profit_target": 100000, "loss_limit": 100000})";
    ScopedEnv chat_base("ZELMORO_CHAT_API_BASE", sandbox_.origin("chat-completion"));
    const std::string day = day_before_today(1);
    std::vector<std::string> args = {"--lottery", "10037", "--from", day, "--to", day, "--chat"};
    const std::string bound = "AI辅助回测最多将调用AI对话服务 144 次";

    // Nobody at the terminal to agree: nothing is replayed.
    const auto unattended = run_terminal(args);
    EXPECT_EQ(unattended.exit_code, 2) << unattended.output;
    EXPECT_NE(unattended.output.find(bound), std::string::npos) << unattended.output;
    EXPECT_NE(unattended.output.find("未确认AI请求次数"), std::string::npos) << unattended.output;
    EXPECT_EQ(unattended.output.find("最终盈亏"), std::string::npos) << unattended.output;

    args.push_back("--yes");
    const auto agreed = run_terminal(args);
    ASSERT_EQ(agreed.exit_code, 0) << agreed.output;
    EXPECT_NE(agreed.output.find(bound), std::string::npos) << agreed.output;
    const auto made_at = agreed.output.find("AI请求 ");
    ASSERT_NE(made_at, std::string::npos) << agreed.output;
    const int made = std::stoi(agreed.output.substr(made_at + std::string("AI请求 ").size()));
    EXPECT_GT(made, 0) << agreed.output;
    EXPECT_LE(made, 144) << agreed.output;
    EXPECT_EQ(agreed.output.find(CHAT_KEY), std::string::npos) << "the key is never printed";

    const auto stray = run_terminal({"--lottery", "10037", "--from", day, "--to", day, "--yes"});
    EXPECT_EQ(stray.exit_code, 2);
    EXPECT_NE(stray.output.find("--yes 只与 --chat 同用"), std::string::npos) << stray.output;
}

}  // namespace
}  // namespace zelmoro::testing
