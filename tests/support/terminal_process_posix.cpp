/*
 * Starts the program with posix_spawn, its output tied to a pipe that a reader thread drains.
 * wait_exit() reaps the child and sets child_ to -1, so that no later call signals a process id
 * the system may have reused. The destructor kills and reaps a child that is still running, then
 * joins the reader, which uses this object until the pipe ends.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "support/terminal_process.hpp"

extern char** environ;

namespace zelmoro::testing {

TerminalProcess::TerminalProcess(const std::string& executable,
                                 const std::vector<std::string>& args, bool own_process_group)
    : own_process_group_(own_process_group) {
    int fds[2];
    // O_CLOEXEC closes both ends in the child at exec; the copies made by dup2 do not carry the
    // flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<std::string> words = {executable};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into these strings, so `words` has to stay unchanged until the spawn.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_process_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 stands for a new group numbered as the child's own pid, which is why kill can
        // reach it through -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    // argv[0] is used as a path, without a search through PATH. Errors come back as the return
    // value, not in errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // This process's write end is closed by now; while it was open, the reader could not have seen
    // the pipe's end.
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot run " + executable);
    }
    child_ = pid;
    reader_ = std::thread([this, fd = fds[0]] { _read_output(fd); });
}

TerminalProcess::~TerminalProcess() {
    if (child_ > 0) {
        const auto pid = static_cast<pid_t>(child_);
        ::kill(own_process_group_ ? -pid : pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // The program's end closes the pipe, which ends the reader.
    if (reader_.joinable()) reader_.join();
}

void TerminalProcess::_read_output(std::intptr_t pipe) {
    const int fd = static_cast<int>(pipe);
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        _add_output(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    _end_output();
}

int TerminalProcess::interrupt() {
    if (child_ <= 0) return -1;
    const auto pid = static_cast<pid_t>(child_);
    ::kill(own_process_group_ ? -pid : pid, SIGINT);
    return wait_exit();
}

int TerminalProcess::wait_exit() {
    if (child_ <= 0) return -1;
    int status = 0;
    ::waitpid(static_cast<pid_t>(child_), &status, 0);
    child_ = -1;
    _await_output_end();
    // A program that a signal ended has no exit code: one that dies of SIGINT gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zelmoro::testing
