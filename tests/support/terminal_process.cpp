/*
 * Turns the program's raw output into lines a test can wait for. The reader thread feeds
 * _add_output and finishes with _end_output, while the test's thread waits in wait_for_line or
 * _await_output_end. Both sides meet in lines_ and output_ended_, guarded by mutex_, and printed_
 * announces the changes.
 */
#include "support/terminal_process.hpp"

#include <algorithm>
#include <utility>

namespace zelmoro::testing {

void TerminalProcess::_add_output(const char* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    pending_.append(data, size);
    // A read can end in mid-line: with "ab" pending, "c\nde" stores "abc" and keeps "de" for the
    // next read.
    for (auto newline = pending_.find('\n'); newline != std::string::npos;
         newline = pending_.find('\n')) {
        lines_.push_back(pending_.substr(0, newline));
        pending_.erase(0, newline + 1);
    }
    printed_.notify_all();
}

void TerminalProcess::_end_output() {
    std::lock_guard lock(mutex_);
    // A last line without a newline still counts.
    if (!pending_.empty()) lines_.push_back(std::exchange(pending_, {}));
    output_ended_ = true;
    printed_.notify_all();
}

void TerminalProcess::_await_output_end() {
    // The reader may not have drained the pipe yet; a child the program left behind could hold
    // it open, so the wait is bounded.
    std::unique_lock lock(mutex_);
    printed_.wait_for(lock, std::chrono::seconds(5), [this] { return output_ended_; });
}

bool TerminalProcess::wait_for_line(const std::string& part, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return printed_.wait_for(lock, limit, [&] {
        // The search covers all lines so far, so one printed before the call satisfies it at once.
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    });
}

std::string TerminalProcess::transcript() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
}

}  // namespace zelmoro::testing
