// `make run-terminal` as a person runs it: the demo script starts the sandbox and the terminal
// runner, and Ctrl-C at the terminal ends both with the runner's own exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_process.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;

TEST(DemoScript, CtrlCEndsTheTerminalRunWithStatusZero) {
    const TempDir root;
    std::ofstream(root.path() / "config.json")
        << R"({"lot_code": "10037", "bet_strategy": "ai", "poll_interval_ms": 1000})";
    const int base = pick_free_port_base();
    const auto origin = [base](int offset) {
        return "http://127.0.0.1:" + std::to_string(base + offset);
    };
    const ScopedEnv app_root("ZELMORO_APP_ROOT", root.path().string());
    const ScopedEnv sandbox_args("SANDBOX_ARGS", "--port-base " + std::to_string(base));
    const ScopedEnv api_base("ZELMORO_API_BASE", origin(0));
    const ScopedEnv chat_base("ZELMORO_CHAT_API_BASE", origin(3));
    const ScopedEnv period("PERIOD", "5");

    TerminalProcess demo(DEMO_SCRIPT, {BUILD_DIR, "terminal"}, /*own_process_group=*/true);
    ASSERT_TRUE(demo.wait_for_line("期开奖", 60s)) << demo.transcript();
    EXPECT_EQ(demo.interrupt(), 0) << demo.transcript();
    EXPECT_NE(demo.transcript().find("本次运行："), std::string::npos) << demo.transcript();
}

}  // namespace
}  // namespace zelmoro::testing
