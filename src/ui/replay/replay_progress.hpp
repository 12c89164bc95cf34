#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "replay/replay_runner.hpp"

// The replay's progress as the dialog shows it. The runner reports every period from each of
// its workers; the tally keeps the count and the latest period, and asks for a post to the GUI
// thread only when none is waiting, so a fast replay never floods the window's queue.
namespace zelmoro::ui {

struct ReplayProgressView {
    std::size_t done = 0;   // periods replayed over every set
    std::size_t total = 0;  // periods of the plan times the sets
    std::string text;       // e.g. "第 2/7 天 2026-12-09 · 第 15/1440 期 20261209015"
    bool operator==(const ReplayProgressView&) const = default;
};

std::string replay_progress_text(const replay::ReplayProgress& progress);

class ReplayProgressTally {
public:
    explicit ReplayProgressTally(std::size_t total) : total_(total) {}

    // Any thread: counts one replayed period; true when the caller should post a `take`.
    bool record(const replay::ReplayProgress& progress);
    // GUI thread: the progress so far; the next `record` may ask for a post again.
    ReplayProgressView take();

private:
    std::mutex mutex_;
    std::size_t total_;
    std::size_t done_ = 0;
    replay::ReplayProgress latest_;
    bool post_waiting_ = false;
};

}  // namespace zelmoro::ui
