#include "ui/replay/replay_job.hpp"

#include <thread>
#include <utility>

namespace zelmoro::ui {
namespace {

constexpr int PROGRESS_INTERVAL_MS = 50;

}  // namespace

ReplayJob::ReplayJob(std::shared_ptr<EventLoop> loop, replay::ReplayRequest request,
                     replay::ReplayEnvironment environment, Callbacks callbacks)
    : loop_(std::move(loop)), set_count_(request.sets.size()) {
    runner_ = std::make_shared<replay::ReplayRunner>(std::move(request), std::move(environment));
    shared_ = std::make_shared<Shared>();
    shared_->callbacks = std::move(callbacks);
}

ReplayJob::~ReplayJob() {
    shared_->alive = false;
    runner_->cancel();
    // The runner's destructor waits for its run to stop within a period; not here.
    std::thread([runner = std::move(runner_)]() mutable { runner.reset(); }).detach();
}

void ReplayJob::prepare() {
    run_worker<core::Result<replay::ReplayPlan>>(
        loop_, [runner = runner_] { return runner->prepare(); },
        [shared = shared_](core::Result<replay::ReplayPlan> plan) {
            if (!shared->alive) return;
            if (plan) shared->periods = plan->periods;
            shared->callbacks.prepared(plan);
        });
}

void ReplayJob::run() {
    auto tally = std::make_shared<ReplayProgressTally>(static_cast<std::size_t>(shared_->periods) *
                                                       set_count_);
    const auto show_progress = [shared = shared_, tally] {
        if (shared->alive) shared->callbacks.progress(tally->take());
    };
    // A period takes well under a millisecond: after the first, shown at once, the window is
    // told a few times a second, not after every one, and keeps its core for itself.
    const auto show_progress_soon = [loop = loop_, shared = shared_, show_progress] {
        if (shared->progress_shown) {
            loop->schedule(PROGRESS_INTERVAL_MS, show_progress);
        } else {
            shared->progress_shown = true;
            show_progress();
        }
    };
    // Neither callback holds the runner: it must never be let go on its own thread.
    runner_->start(
        [loop = loop_, tally, show_progress_soon](const replay::ReplayProgress& progress) {
            if (tally->record(progress)) loop->post(show_progress_soon);
        },
        [loop = loop_, shared = shared_,
         show_progress](const core::Result<replay::ReplayResult>& result) {
            // The one copy of a large result is made here, off the GUI thread.
            auto answer = result ? core::Result<SharedReplayResult>::success(
                                       std::make_shared<const replay::ReplayResult>(*result))
                                 : core::Result<SharedReplayResult>::failure(result.error());
            loop->post([shared, show_progress, answer = std::move(answer)] {
                show_progress();
                if (shared->alive) shared->callbacks.done(answer);
            });
        });
}

void ReplayJob::cancel() { runner_->cancel(); }

}  // namespace zelmoro::ui
