// The headless runner against the sandbox world, as a user starts it: it bets in simulate mode
// and keeps the run log in the data folder until it is told to stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/run_log.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;

constexpr int PERIOD_SECONDS = 5;

// zelmoro-terminal as a child process, its output discarded; ended with SIGINT (Ctrl-C).
class Terminal {
public:
    Terminal() {
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(ZELMORO_TERMINAL_EXE), nullptr};
        if (posix_spawn(&pid_, argv[0], &quiet, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
    }
    ~Terminal() { (void)interrupt(); }
    bool started() const { return pid_ > 0; }

    // The exit status, or -1.
    int interrupt() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(TerminalEndToEnd, WritesTheRunLogOfASimulatedRun) {
    SandboxProcess sandbox(SandboxProcess::Options{.period_seconds = PERIOD_SECONDS, .seed = 5});
    TempDir root;
    ScopedEnv app_root("ZELMORO_APP_ROOT", root.path().string());
    ScopedEnv api_base("ZELMORO_API_BASE", sandbox.draw_origin());
    ScopedEnv chat_base("ZELMORO_CHAT_API_BASE", sandbox.origin("chat-completion"));
    std::ofstream(root.path() / "config.json")
        << R"({"lot_code": "10037", "bet_strategy": "ai", "poll_interval_ms": 1000})";

    Terminal terminal;
    ASSERT_TRUE(terminal.started());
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

}  // namespace
}  // namespace zelmoro::testing
