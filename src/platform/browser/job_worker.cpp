#include "platform/browser/job_worker.hpp"

#include <pthread.h>

#include <string>
#include <thread>

namespace zelmoro::platform::browser {

struct JobWorker::Queue {
    struct Entry {
        Lane lane = Lane::steady;
        std::function<void(std::stop_token)> run;
    };

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Entry> first_jobs;
    std::deque<Entry> other_jobs;
    int bets_under_way = 0;
    // Asks the upkeep job that runs now, if any, to give way.
    std::optional<std::stop_source> running_upkeep;
    bool stopping = false;
    bool running = false;

    // Under `mutex`.
    void make_upkeep_give_way() {
        if (running_upkeep) running_upkeep->request_stop();
    }
    bool others_may_run() const { return bets_under_way == 0 || stopping; }
};

std::shared_ptr<JobWorker> JobWorker::start(const char* thread_name, double ready_seconds) {
    auto queue = std::make_shared<Queue>();
    std::thread([queue, name = std::string(thread_name)] {
        ::pthread_setname_np(::pthread_self(), name.c_str());
        std::unique_lock lock(queue->mutex);
        queue->running = true;
        queue->cv.notify_all();
        for (;;) {
            queue->cv.wait(lock, [&] {
                return queue->stopping || !queue->first_jobs.empty() ||
                       (!queue->other_jobs.empty() && queue->others_may_run());
            });
            auto& from = !queue->first_jobs.empty() ? queue->first_jobs : queue->other_jobs;
            if (from.empty()) break;
            auto job = std::move(from.front());
            from.pop_front();
            std::stop_token give_way;
            if (job.lane == Lane::upkeep) {
                queue->running_upkeep.emplace();
                give_way = queue->running_upkeep->get_token();
                // A bet that began while this job waited is not held up by it.
                if (queue->bets_under_way > 0) queue->make_upkeep_give_way();
            }
            lock.unlock();
            job.run(std::move(give_way));
            job = {};
            lock.lock();
            queue->running_upkeep.reset();
        }
        queue->running = false;
    }).detach();

    std::unique_lock lock(queue->mutex);
    if (!queue->cv.wait_for(lock, std::chrono::duration<double>(ready_seconds),
                            [&] { return queue->running; })) {
        queue->stopping = true;
        return nullptr;
    }
    return std::shared_ptr<JobWorker>(new JobWorker(queue));
}

bool JobWorker::post(Lane lane, std::function<void(std::stop_token)> job) {
    std::lock_guard lock(queue_->mutex);
    if (!queue_->running || queue_->stopping) return false;
    if (lane == Lane::first) {
        queue_->first_jobs.push_back({lane, std::move(job)});
        queue_->make_upkeep_give_way();
    } else {
        queue_->other_jobs.push_back({lane, std::move(job)});
    }
    queue_->cv.notify_all();
    return true;
}

std::shared_ptr<void> JobWorker::hold_for_bet() {
    {
        std::lock_guard lock(queue_->mutex);
        ++queue_->bets_under_way;
        queue_->make_upkeep_give_way();
    }
    return std::shared_ptr<void>(nullptr, [queue = queue_](void*) {
        std::lock_guard lock(queue->mutex);
        --queue->bets_under_way;
        queue->cv.notify_all();
    });
}

void JobWorker::stop() {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    queue_->cv.notify_all();
}

std::size_t JobWorker::waiting() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->first_jobs.size() + queue_->other_jobs.size();
}

bool JobWorker::running() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->running && !queue_->stopping;
}

}  // namespace zelmoro::platform::browser
