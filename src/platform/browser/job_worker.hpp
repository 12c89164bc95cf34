#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/outcome.hpp"

namespace zelmoro::platform::browser {

// Where a job stands against the others in the queue.
enum class Lane {
    // A bet's step: runs before every queued job, and a running upkeep job gives way to it.
    first,
    // Upkeep (keep-alive, balance, odds, the page): waits while a bet is under way, and is told
    // through its stop token to give way when a bet's job comes while it runs.
    upkeep,
    // Everything else, in queue order, never told to give way (a sign-in a person is in).
    steady,
};

// One named background thread running jobs one at a time: jobs of the first lane before all
// others, the rest in queue order. A caller waits for its job's answer up to a limit. A job
// whose caller gave up before it started is dropped unrun; one that had started finishes, its
// answer is thrown away and the jobs behind it wait.
class JobWorker {
public:
    // Starts the thread (detached: it never keeps the process alive) and waits up to
    // `ready_seconds` for it to run; absent when it does not.
    static std::shared_ptr<JobWorker> start(const char* thread_name, double ready_seconds);

    // Runs `job` on the worker; an exception thrown by the job is its failure text. The job's
    // stop token asks an upkeep job to give way; it never fires for the other lanes. When
    // `started` is given it tells, on any answer, whether the job began to run.
    template <class T>
    core::Result<T> call(double limit_seconds, Lane lane, std::function<T(std::stop_token)> job,
                         const std::string& late_text, const std::string& stopped_text,
                         bool* started = nullptr);

    // While the answer lives a bet is under way: upkeep and steady jobs are not started, and a
    // running upkeep job is told to give way. Holds may nest and overlap.
    [[nodiscard]] std::shared_ptr<void> hold_for_bet();

    // Lets the jobs already queued run, then ends the thread.
    void stop();
    bool running() const;
    // Jobs queued and not started yet.
    std::size_t waiting() const;

private:
    struct Queue;
    explicit JobWorker(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    bool post(Lane lane, std::function<void(std::stop_token)> job);

    enum class Phase { queued, running, abandoned };

    template <class T>
    struct Reply {
        std::mutex mutex;
        std::condition_variable cv;
        Phase phase = Phase::queued;
        std::optional<core::Result<T>> answer;
        // The worker's side: false when the caller already gave up, so the job must not run.
        bool begin() {
            std::lock_guard lock(mutex);
            if (phase != Phase::queued) return false;
            phase = Phase::running;
            return true;
        }
        void set(core::Result<T> value) {
            std::lock_guard lock(mutex);
            answer.emplace(std::move(value));
            cv.notify_all();
        }
    };

    std::shared_ptr<Queue> queue_;
};

template <class T>
core::Result<T> JobWorker::call(double limit_seconds, Lane lane,
                                std::function<T(std::stop_token)> job, const std::string& late_text,
                                const std::string& stopped_text, bool* started) {
    if (started) *started = false;
    auto reply = std::make_shared<Reply<T>>();
    const bool posted = post(lane, [job = std::move(job), reply](std::stop_token give_way) {
        if (!reply->begin()) return;
        try {
            reply->set(core::Result<T>::success(job(std::move(give_way))));
        } catch (const std::exception& e) {
            reply->set(core::Result<T>::failure(e.what()));
        }
    });
    if (!posted) return core::Result<T>::failure(stopped_text);
    std::unique_lock lock(reply->mutex);
    const auto limit = std::chrono::duration<double>(limit_seconds);
    const bool answered =
        reply->cv.wait_for(lock, limit, [&] { return reply->answer.has_value(); });
    if (!answered && reply->phase == Phase::queued) reply->phase = Phase::abandoned;
    if (started) *started = reply->phase == Phase::running;
    if (!answered) return core::Result<T>::failure(late_text);
    return std::move(*reply->answer);
}

}  // namespace zelmoro::platform::browser
