/*
 * Reduces a stream of per-period reports to a count and one line of text. `record` raises a flag
 * under the mutex and `take` lowers it, so a burst of periods between two takes asks for one post.
 */
#include "ui/replay/replay_progress.hpp"

namespace zelmoro::ui {

std::string replay_progress_text(const replay::ReplayProgress& p) {
    return "第 " + std::to_string(p.day_number) + "/" + std::to_string(p.day_count) + " 天 " +
           p.day + " · 第 " + std::to_string(p.period) + "/" + std::to_string(p.periods_in_day) +
           " 期 " + p.issue;
}

bool ReplayProgressTally::record(const replay::ReplayProgress& progress) {
    std::lock_guard lock(mutex_);
    ++done_;
    latest_ = progress;
    if (post_waiting_) return false;
    post_waiting_ = true;
    return true;
}

ReplayProgressView ReplayProgressTally::take() {
    std::lock_guard lock(mutex_);
    post_waiting_ = false;
    return {done_, total_, done_ == 0 ? std::string() : replay_progress_text(latest_)};
}

}  // namespace zelmoro::ui
