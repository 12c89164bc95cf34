/*
 * Runs queued jobs one after another on a detached thread. The thread and the `JobWorker` share
 * the queue, so either may outlive the other, and its one mutex and condition variable serve
 * start-up, posting and stopping.
 */
#include "platform/browser/job_worker.hpp"

#include <pthread.h>

#include <string>
#include <thread>

namespace zelmoro::platform::browser {

struct JobWorker::Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool running = false;
};

std::shared_ptr<JobWorker> JobWorker::start(const char* thread_name, double ready_seconds) {
    auto queue = std::make_shared<Queue>();
    std::thread([queue, name = std::string(thread_name)] {
        ::pthread_setname_np(::pthread_self(), name.c_str());
        std::unique_lock lock(queue->mutex);
        queue->running = true;
        queue->cv.notify_all();
        for (;;) {
            queue->cv.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
            // Reached with no jobs only when stopping, so work queued before `stop` still runs.
            if (queue->jobs.empty()) break;
            auto job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            // Jobs run unlocked so that others can post meanwhile; clearing `job` before relocking
            // also destroys its captures outside the lock.
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
        queue->running = false;
    }).detach();

    std::unique_lock lock(queue->mutex);
    if (!queue->cv.wait_for(lock, std::chrono::duration<double>(ready_seconds),
                            [&] { return queue->running; })) {
        // A thread that comes up too late finds this flag and an empty queue, and ends by itself.
        queue->stopping = true;
        return nullptr;
    }
    return std::shared_ptr<JobWorker>(new JobWorker(queue));
}

bool JobWorker::post(std::function<void()> job) {
    std::lock_guard lock(queue_->mutex);
    if (!queue_->running || queue_->stopping) return false;
    queue_->jobs.push_back(std::move(job));
    queue_->cv.notify_all();
    return true;
}

void JobWorker::stop() {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    queue_->cv.notify_all();
}

bool JobWorker::running() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->running && !queue_->stopping;
}

}  // namespace zelmoro::platform::browser
