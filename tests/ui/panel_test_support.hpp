#pragma once

#include <QCoreApplication>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/event_loop.hpp"
#include "ui/prompter.hpp"

// What the panels' tests share: message boxes that answer from a script, an event loop
// driven by hand, and waiting on Qt's own loop.
namespace zelmoro::ui::testing {

// Records every box; yes/no questions take the next scripted answer (no when none is left).
class ScriptedPrompter final : public Prompter {
public:
    struct Box {
        std::string kind, title, text;
        bool operator==(const Box&) const = default;
    };

    void warning(const std::string& title, const std::string& text) override {
        boxes.push_back({"warning", title, text});
    }
    void error(const std::string& title, const std::string& text) override {
        boxes.push_back({"error", title, text});
    }
    void information(const std::string& title, const std::string& text) override {
        boxes.push_back({"information", title, text});
    }
    bool ask_yes_no(const std::string& title, const std::string& text) override {
        boxes.push_back({"question", title, text});
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<Box> boxes;
    std::deque<bool> answers;
};

// Timers run only when the test advances the time; workers may post from any thread.
class ManualEventLoop final : public EventLoop {
public:
    TimerHandle schedule(int delay_ms, std::function<void()> callback) override {
        std::lock_guard lock(mutex_);
        const TimerHandle handle = next_++;
        timers_[handle] = {now_ms_ + delay_ms, std::move(callback)};
        return handle;
    }
    void cancel(TimerHandle handle) override {
        std::lock_guard lock(mutex_);
        timers_.erase(handle);
    }
    void post(std::function<void()> callback) override {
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
                if (it->second.at <= until &&
                    (due == timers_.end() || it->second.at < due->second.at)) {
                    due = it;
                }
            }
            if (due == timers_.end()) break;
            now_ms_ = due->second.at;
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
    std::map<TimerHandle, Timer> timers_;
    int posts_ = 0;
    TimerHandle next_ = 1;
    long long now_ms_ = 0;
};

// Lets Qt's loop run until `done` holds or the limit passes; true when it holds.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zelmoro::ui::testing
