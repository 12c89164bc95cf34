#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace zelmoro::ui {

// Opaque handle of a pending one-shot timer; 0 is never handed out.
using TimerHandle = std::uint64_t;

// What the window's controller needs of the GUI toolkit's event loop. Timers belong to the GUI
// thread; `post` may be called from any thread, also after the window is gone (then the
// callback is dropped).
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Runs `callback` once on the GUI thread after `delay_ms`.
    virtual TimerHandle schedule(int delay_ms, std::function<void()> callback) = 0;
    // A handle that already fired or was cancelled is ignored.
    virtual void cancel(TimerHandle handle) = 0;
    // Runs `callback` on the GUI thread as soon as it is free.
    virtual void post(std::function<void()> callback) = 0;
};

// Cancels a timer held in an optional-like slot and clears the slot.
inline void cancel_timer(EventLoop& loop, TimerHandle& handle) {
    if (handle != 0) loop.cancel(handle);
    handle = 0;
}

// Runs `job` on a new worker that is never joined and hands its result to `done` on the GUI
// thread; once the loop's window is gone the result is dropped.
template <class Result>
void run_worker(std::shared_ptr<EventLoop> loop, std::function<Result()> job,
                std::function<void(Result)> done) {
    std::thread([loop = std::move(loop), job = std::move(job), done = std::move(done)]() mutable {
        Result result = job();
        loop->post([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    }).detach();
}

}  // namespace zelmoro::ui
