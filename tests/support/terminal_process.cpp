#include "terminal_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace zelmoro::testing {

TerminalProcess::TerminalProcess(const std::string& executable,
                                 const std::vector<std::string>& args, bool own_process_group)
    : own_process_group_(own_process_group) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<std::string> words = {executable};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_process_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int spawned = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        pid_ = -1;
        throw std::runtime_error("cannot run " + executable);
    }
    reader_ = std::thread([this, fd = fds[0]] { _read_output(fd); });
}

TerminalProcess::~TerminalProcess() {
    if (pid_ > 0) {
        ::kill(own_process_group_ ? -pid_ : pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // The program's end closes the pipe, which ends the reader.
    if (reader_.joinable()) reader_.join();
}

void TerminalProcess::_read_output(int fd) {
    std::string pending;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        for (auto newline = pending.find('\n'); newline != std::string::npos;
             newline = pending.find('\n')) {
            lines_.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
        }
        printed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    if (!pending.empty()) lines_.push_back(pending);
    output_ended_ = true;
    printed_.notify_all();
}

bool TerminalProcess::wait_for_line(const std::string& part, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return printed_.wait_for(lock, limit, [&] {
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    });
}

int TerminalProcess::interrupt() {
    if (pid_ <= 0) return -1;
    ::kill(own_process_group_ ? -pid_ : pid_, SIGINT);
    return wait_exit();
}

int TerminalProcess::wait_exit() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // The reader may not have drained the pipe yet; a child the program left behind could hold
    // it open, so the wait is bounded.
    std::unique_lock lock(mutex_);
    printed_.wait_for(lock, std::chrono::seconds(5), [this] { return output_ended_; });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TerminalProcess::transcript() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
}

}  // namespace zelmoro::testing
