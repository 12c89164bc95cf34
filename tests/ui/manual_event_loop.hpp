/*
 * Keeps callbacks in a map keyed by handle and runs them on the thread that calls advance(),
 * against a counter of milliseconds instead of a real clock. schedule(), post() and cancel()
 * change the map under one mutex, which advance() releases around each callback.
 */
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "ui/event_loop.hpp"

namespace zelmoro::testing {

// Timers run only when the test advances the time; workers may post from any thread.
class ManualEventLoop final : public ui::EventLoop {
public:
    ui::TimerHandle schedule(int delay_ms, std::function<void()> callback) override {
        std::lock_guard lock(mutex_);
        const ui::TimerHandle handle = next_++;
        timers_[handle] = {now_ms_ + delay_ms, std::move(callback)};
        return handle;
    }
    void cancel(ui::TimerHandle handle) override {
        std::lock_guard lock(mutex_);
        timers_.erase(handle);
    }
    void post(std::function<void()> callback) override {
        // schedule() locks the same non-recursive mutex, so the lock for the counter is taken only
        // after it returns.
        schedule(0, std::move(callback));
        std::lock_guard lock(mutex_);
        ++posts_;
    }
    int posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }

    // Runs, in time order, every timer due within `ms` from now.
    void advance(int ms) {
        std::unique_lock lock(mutex_);
        const long long until = now_ms_ + ms;
        for (;;) {
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                // The strict < keeps the lowest handle on a tie: with timers at 50, 50 and 20,
                // advance(50) runs the third, then the first, then the second.
                if (it->second.at <= until &&
                    (due == timers_.end() || it->second.at < due->second.at)) {
                    due = it;
                }
            }
            if (due == timers_.end()) break;
            now_ms_ = due->second.at;
            // Moved out and erased before the unlocked call, so the callback may schedule or
            // cancel timers itself; one it adds that is due by `until` still runs in this
            // advance().
            auto callback = std::move(due->second.callback);
            timers_.erase(due);
            lock.unlock();
            callback();
            lock.lock();
        }
        now_ms_ = until;
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return timers_.size();
    }

private:
    struct Timer {
        long long at;
        std::function<void()> callback;
    };
    mutable std::mutex mutex_;
    std::map<ui::TimerHandle, Timer> timers_;
    int posts_ = 0;
    ui::TimerHandle next_ = 1;
    long long now_ms_ = 0;
};

}  // namespace zelmoro::testing
