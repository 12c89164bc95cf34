// The headless runner against the sandbox world: the draw-data service goes away for longer
// than three periods and comes back; the runner prints the alarm, then the all-clear.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

// posix_spawn is handed this environment as it stands at the moment of the spawn, so the variables
// a test sets must be in place before it builds a TerminalProcess.
extern char** environ;

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;

constexpr int PERIOD_SECONDS = 2;

// zelmoro-terminal as a child process whose output is read line by line.
class TerminalProcess {
public:
    TerminalProcess() {
        int fds[2];
        // Close-on-exec keeps both raw pipe ends out of the runner. The copy that dup2 places on
        // STDOUT_FILENO does not carry the flag, so standard output stays open there; standard
        // error is not redirected.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(ZELMORO_TERMINAL_EXE), nullptr};
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (spawned != 0) throw std::runtime_error("cannot run zelmoro-terminal");
    }
    // A pid is left here when a failed ASSERT ended the test before interrupt(). Killing and
    // reaping it keeps the runner from outliving the test.
    ~TerminalProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // Reads until a line holding `part` comes; false when none came within `limit`.
    bool wait_for(const std::string& part, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Lines already buffered are searched before more is read. The search stops at the
            // first match and leaves later lines in pending_ for the next call, so a line is taken
            // once and successive waits follow the order of the output.
            for (auto newline = pending_.find('\n'); newline != std::string::npos;
                 newline = pending_.find('\n')) {
                const std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                lines_.push_back(line);
                if (line.find(part) != std::string::npos) return true;
            }
            // Waiting at most 200 ms at a time lets the loop look at the deadline again; a bare
            // read would block for as long as the runner stays silent.
            pollfd item{out_, POLLIN, 0};
            if (::poll(&item, 1, 200) <= 0) continue;
            char buffer[1024];
            const auto n = ::read(out_, buffer, sizeof buffer);
            // End of output or a read error ends the wait at once, without using up the limit.
            if (n <= 0) return false;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
        return false;
    }
    // Ctrl-C; the exit status.
    int interrupt() {
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The process is reaped, so its pid may be reused; resetting it keeps the destructor from
        // signalling or waiting for it again.
        pid_ = -1;
        return status;
    }
    // Holds the lines that wait_for has taken so far. Output after the last match is not included,
    // since interrupt() does not read the pipe.
    std::string transcript() const {
        std::string text;
        for (const auto& line : lines_) text += line + "\n";
        return text;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

TEST(WatchdogEndToEnd, TerminalRaisesTheDrawAlarmAndClearsItWhenDrawsReturn) {
    SandboxProcess sandbox(SandboxProcess::Options{.period_seconds = PERIOD_SECONDS, .seed = 5});
    TempDir root;
    ASSERT_TRUE(core::write_file_atomically(root.path() / "config.json",
                                            R"({"bet_strategy": "ai", "request_timeout": 2})")
                    .ok());
    ScopedEnv app_root("ZELMORO_APP_ROOT", root.path().string());
    ScopedEnv home("HOME", root.path().string());
    ScopedEnv config_home("XDG_CONFIG_HOME", (root.path() / "config").string());
    ScopedEnv api_base("ZELMORO_API_BASE", sandbox.draw_origin());
    ScopedEnv chat_base("ZELMORO_CHAT_API_BASE", sandbox.origin("chat-completion"));

    // Built after the environment overrides so that the runner inherits them, and destroyed before
    // them and the scratch folder.
    TerminalProcess terminal;
    ASSERT_TRUE(terminal.wait_for("期开奖", 30s)) << terminal.transcript();
    sandbox.stop();
    // Three periods of silence, plus the polls' and the check's own pace.
    ASSERT_TRUE(terminal.wait_for("!! 警报：已连续 3 期没有新开奖", 3 * PERIOD_SECONDS * 1s + 15s))
        << terminal.transcript();
    sandbox.restart();
    EXPECT_TRUE(terminal.wait_for("已恢复：重新收到新开奖", 30s)) << terminal.transcript();
    const int status = terminal.interrupt();
    // interrupt() hands back the raw wait status, so a normal exit and its code are checked
    // separately; death by the signal would fail the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal.transcript();
    EXPECT_EQ(terminal.transcript().find("投注引擎"), std::string::npos)
        << "without draws only the draw alarm speaks\n"
        << terminal.transcript();
}

}  // namespace
}  // namespace zelmoro::testing
