#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelmoro::testing {

// zelmoro-terminal as a child process in the test's environment; a thread of its own reads
// the output line by line, so the program never blocks on a full pipe.
class TerminalProcess {
public:
    // Throws std::runtime_error when the program cannot be started. Standard error goes with
    // standard output.
    // With `own_process_group`, it runs in a process group of its own, as a command started at
    // a terminal does, and interrupt() reaches the whole group, as Ctrl-C does there.
    explicit TerminalProcess(const std::string& executable,
                             const std::vector<std::string>& args = {},
                             bool own_process_group = false);
    // Kills the program if it still runs.
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // True once a line holding `part` was printed; false when none came within `limit`.
    bool wait_for_line(const std::string& part, std::chrono::milliseconds limit);
    // Ctrl-C; the exit code, or -1 when the program did not exit normally.
    int interrupt();
    // Waits for the program to end by itself and for what it printed last; the exit code as
    // for interrupt().
    int wait_exit();
    // Every line printed so far.
    std::string transcript() const;

private:
    // Reads the program's output until its end (the pipe's read end is the system's handle).
    void _read_output(std::intptr_t pipe);
    void _add_output(const char* data, std::size_t size);
    void _end_output();
    // Waits a little for the reader to have taken everything the program printed.
    void _await_output_end();

    // The process id on Linux, the process handle on Windows; -1 once it has ended.
    std::intptr_t child_ = -1;
    std::string pending_;
    bool own_process_group_ = false;
    mutable std::mutex mutex_;
    std::condition_variable printed_;
    std::vector<std::string> lines_;
    // The pipe reached its end: everything printed is in `lines_`.
    bool output_ended_ = false;
    std::thread reader_;
};

}  // namespace zelmoro::testing
