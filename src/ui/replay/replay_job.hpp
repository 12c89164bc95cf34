#pragma once

#include <functional>
#include <memory>

#include "core/outcome.hpp"
#include "replay/replay_runner.hpp"
#include "ui/event_loop.hpp"
#include "ui/replay/replay_progress.hpp"

// One replay started from the window. Preparing (the days' draws from the cache or the
// service) and the run itself happen on workers; every answer comes back on the GUI thread
// through the loop. Dropping the job cancels its run and lets the runner go on a worker, so
// the GUI thread never waits for a replay to stop.
namespace zelmoro::ui {

// A finished replay, shared by the dialog and the workers that make its views.
using SharedReplayResult = std::shared_ptr<const replay::ReplayResult>;

class ReplayJob {
public:
    struct Callbacks {
        std::function<void(const core::Result<replay::ReplayPlan>&)> prepared;
        std::function<void(const ReplayProgressView&)> progress;
        // Also after a cancel: the result then holds what was replayed until it.
        std::function<void(const core::Result<SharedReplayResult>&)> done;
    };

    ReplayJob(std::shared_ptr<EventLoop> loop, replay::ReplayRequest request,
              replay::ReplayEnvironment environment, Callbacks callbacks);
    ~ReplayJob();
    ReplayJob(const ReplayJob&) = delete;
    ReplayJob& operator=(const ReplayJob&) = delete;

    // `prepared` follows.
    void prepare();
    // After a successful `prepared`: `progress` follows now and then, `done` once.
    void run();
    void cancel();

private:
    struct Shared {
        Callbacks callbacks;
        bool alive = true;            // GUI thread only: false once the job is dropped
        int periods = 0;              // of the prepared plan
        bool progress_shown = false;  // GUI thread only
    };

    std::shared_ptr<EventLoop> loop_;
    std::shared_ptr<replay::ReplayRunner> runner_;
    std::shared_ptr<Shared> shared_;
    std::size_t set_count_;
};

}  // namespace zelmoro::ui
