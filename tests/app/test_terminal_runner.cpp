// zelmoro-terminal as a person starts it: its flags, and a data folder it cannot make.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/files.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace zelmoro::testing {
namespace {

struct Run {
    int exit_code = -1;
    std::string output;  // standard output and error together
};

Run run_terminal(const std::vector<std::string>& args) {
    std::vector<std::string> all = {ZELMORO_TERMINAL_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    Run run;
    if (spawned != 0) {
        ::close(fds[0]);
        return run;
    }
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) run.output.append(chunk, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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

}  // namespace
}  // namespace zelmoro::testing
