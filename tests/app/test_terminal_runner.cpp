// zelmoro-terminal as a person starts it: its flags, and a data folder it cannot make.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_process.hpp"

namespace zelmoro::testing {
namespace {

struct Run {
    int exit_code = -1;
    std::string output;  // standard output and error together
};

Run run_terminal(const std::vector<std::string>& args) {
    TerminalProcess terminal(ZELMORO_TERMINAL_EXE, args);
    const int exit_code = terminal.wait_exit();
    return {exit_code, terminal.transcript()};
}

TEST(TerminalRunner, FlagsAreUsageOrRefusedNeverARun) {
    // An application root with no settings: a run would start here and be seen to.
    const TempDir root;
    const ScopedEnv app_root("ZELMORO_APP_ROOT", root.path().string());
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "用法：zelmoro-terminal"},
        {{"-h"}, 0, "用法：zelmoro-terminal"},
        {{"--bogus"}, 2, "未知参数 --bogus"},
        {{"--help", "extra"}, 0, "用法：zelmoro-terminal"},
        {{"run"}, 2, "未知参数 run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto run = run_terminal(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(root.path() / "data")) << run.output;
    }
    // The help names the replay and the files this copy really reads and writes.
    const auto help = run_terminal({"--help"}).output;
    for (const auto& part :
         {std::string("zelmoro-terminal replay"), (root.path() / "config.json").string(),
          (root.path() / "data" / "records_YYYY-MM-DD.json").string(),
          (root.path() / "data" / "logs").string()}) {
        EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
    }
}

TEST(TerminalRunner, ADataFolderThatCannotBeMadeEndsTheRunWithAMessage) {
    const TempDir root;
    const ScopedEnv app_root("ZELMORO_APP_ROOT", root.path().string());
    ASSERT_TRUE(core::write_file_atomically(root.path() / "data", "in the folder's way").ok());
    const auto run = run_terminal({});
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("无法创建数据文件夹"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("terminate"), std::string::npos) << run.output;
}

TEST(TerminalRunner, ASecondRunOnTheSameDataFolderIsRefusedUntilTheFirstEnds) {
    // No draw service answers here: the first run keeps polling, holding its folder.
    const TempDir root;
    const ScopedEnv app_root("ZELMORO_APP_ROOT", root.path().string());
    const ScopedEnv api_base("ZELMORO_API_BASE", "http://127.0.0.1:9");
    {
        TerminalProcess first(ZELMORO_TERMINAL_EXE);
        ASSERT_TRUE(first.wait_for_line("开奖数据", std::chrono::seconds(30)))
            << first.transcript();
        const auto second = run_terminal({});
        EXPECT_EQ(second.exit_code, 1) << second.output;
        EXPECT_NE(second.output.find("正在被另一个程序使用（zelmoro-terminal，进程 "),
                  std::string::npos)
            << second.output;
        EXPECT_EQ(second.output.find("开奖数据"), std::string::npos) << second.output;
    }  // the first is killed, as a crash would end it

    TerminalProcess after_crash(ZELMORO_TERMINAL_EXE);
    EXPECT_TRUE(after_crash.wait_for_line("开奖数据", std::chrono::seconds(30)))
        << after_crash.transcript();
    EXPECT_EQ(after_crash.interrupt(), 0) << after_crash.transcript();
}

}  // namespace
}  // namespace zelmoro::testing
