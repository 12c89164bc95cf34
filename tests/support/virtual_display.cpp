/*
 * Starts Xvfb, and openbox when asked for, as child processes and returns an object that owns
 * both. start() checks the programs, spawns the server, reads the display number it reports, sets
 * DISPLAY and only then spawns the window manager, which inherits that variable. Each failure
 * writes why_not and returns null; children started by then are ended by the object's destructor.
 */
#include "support/virtual_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace zelmoro::testing {
namespace {

constexpr const char* XVFB = "/usr/bin/Xvfb";
constexpr const char* OPENBOX = "/usr/bin/openbox";

// `args` is taken by value because argv needs writable pointers; they point into its strings,
// which live until the call returns. The child gets the current environ, and a failed spawn gives
// -1.
pid_t spawn(std::vector<std::string> args, const posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Ids of 0 or below are skipped, since kill() would take them as process groups. Waiting reaps the
// child, and the reset to -1 makes a second call do nothing.
void end(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(bool with_window_manager,
                                                      std::string& why_not) {
    if (::access(XVFB, X_OK) != 0) {
        why_not = "Xvfb is not installed";
        return nullptr;
    }
    if (with_window_manager && ::access(OPENBOX, X_OK) != 0) {
        why_not = "openbox is not installed";
        return nullptr;
    }
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay());

    // Xvfb picks a free display itself and writes its number to the given fd.
    int number_pipe[2];
    if (::pipe(number_pipe) != 0) {
        why_not = "no pipe for Xvfb";
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child needs only the write end. The parent closes its own copy after the spawn, so a
    // server that dies early gives end of file below instead of a full wait.
    posix_spawn_file_actions_addclose(&actions, number_pipe[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    display->server_ = spawn({XVFB, "-displayfd", std::to_string(number_pipe[1]), "-screen", "0",
                              "1280x800x24", "-nolisten", "tcp"},
                             &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(number_pipe[1]);

    std::string number;
    pollfd ready{number_pipe[0], POLLIN, 0};
    char c = 0;
    // Waits up to 20 s for each byte and stops at the newline or at end of file: "99\n" gives the
    // number "99" and the name ":99".
    while (::poll(&ready, 1, 20000) > 0 && ::read(number_pipe[0], &c, 1) == 1 && c != '\n') {
        number.push_back(c);
    }
    ::close(number_pipe[0]);
    if (display->server_ <= 0 || number.empty()) {
        why_not = "Xvfb did not start";
        return nullptr;
    }
    display->name_ = ":" + number;
    display->display_.emplace("DISPLAY", display->name_);

    if (with_window_manager) {
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        // Openbox runs its start-up command once it manages the screen; that file is the sign.
        const auto ready_sign = display->scratch_.path() / "window-manager-ready";
        display->window_manager_ =
            spawn({OPENBOX, "--startup", "/usr/bin/touch " + ready_sign.string()}, &quiet);
        posix_spawn_file_actions_destroy(&quiet);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A failed spawn skips the wait; otherwise the sign is looked for every 50 ms, for 20 s at
        // most.
        while (display->window_manager_ > 0 && !std::filesystem::exists(ready_sign) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (display->window_manager_ <= 0 || !std::filesystem::exists(ready_sign)) {
            why_not = "openbox did not start";
            return nullptr;
        }
    }
    return display;
}

// The window manager goes before the server it is connected to, and DISPLAY is given up while that
// server still runs.
VirtualDisplay::~VirtualDisplay() {
    end(window_manager_);
    display_.reset();
    end(server_);
}

}  // namespace zelmoro::testing
