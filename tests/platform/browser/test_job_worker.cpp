#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/browser/job_worker.hpp"

namespace zelmoro::platform::browser {
namespace {

constexpr double LIMIT = 30.0;

// Jobs that note their name when they run, and a job that holds the worker until released.
class JobWorkerTest : public ::testing::Test {
protected:
    std::shared_ptr<JobWorker> worker_ = JobWorker::start("test-worker", 5.0);
    std::mutex mutex_;
    std::vector<std::string> ran_;

    std::vector<std::string> ran() {
        std::lock_guard lock(mutex_);
        return ran_;
    }

    std::future<core::Result<int>> queue(Lane lane, std::string name) {
        const auto before = worker_->waiting();
        auto done = std::async(std::launch::async, [this, lane, name] {
            return worker_->call<int>(
                LIMIT, lane,
                [this, name](std::stop_token) {
                    std::lock_guard lock(mutex_);
                    ran_.push_back(name);
                    return 0;
                },
                "late", "stopped");
        });
        // Each job is in the queue (or already run) before the next one comes.
        while (worker_->waiting() == before) {
            const auto names = ran();
            if (std::find(names.begin(), names.end(), name) != names.end()) break;
            std::this_thread::yield();
        }
        return done;
    }

    // A job that runs until `release` (or, for upkeep, until it is told to give way) and
    // answers whether it was told to.
    std::future<core::Result<bool>> blocker(Lane lane, std::shared_future<void> release) {
        std::latch running(1);
        auto done = std::async(std::launch::async, [this, lane, &running, release] {
            return worker_->call<bool>(
                LIMIT, lane,
                [&running, release](std::stop_token give_way) {
                    running.count_down();
                    while (!give_way.stop_requested() && release.wait_for(std::chrono::milliseconds(
                                                             5)) != std::future_status::ready) {
                    }
                    return give_way.stop_requested();
                },
                "late", "stopped");
        });
        running.wait();
        return done;
    }
};

TEST_F(JobWorkerTest, BetStepsGoFirstAndRunningUpkeepGivesWay) {
    struct Case {
        const char* name;
        Lane running;
        bool gives_way;
    };
    for (const Case c : {Case{"upkeep running", Lane::upkeep, true},
                         Case{"sign-in running", Lane::steady, false}}) {
        SCOPED_TRACE(c.name);
        ran_.clear();
        std::promise<void> release;
        auto ahead = blocker(c.running, release.get_future().share());
        auto upkeep = queue(Lane::upkeep, "upkeep");
        auto steady = queue(Lane::steady, "steady");
        auto bet = queue(Lane::first, "bet");
        if (!c.gives_way) release.set_value();
        const auto told = ahead.get();
        ASSERT_TRUE(told.ok());
        EXPECT_EQ(told.value(), c.gives_way);
        for (auto* job : {&upkeep, &steady, &bet}) ASSERT_TRUE(job->get().ok());
        EXPECT_EQ(ran(), (std::vector<std::string>{"bet", "upkeep", "steady"}));
        if (c.gives_way) release.set_value();
    }
}

TEST_F(JobWorkerTest, WhileABetIsUnderWayOnlyItsStepsRun) {
    std::promise<void> release;
    auto ahead = blocker(Lane::upkeep, release.get_future().share());
    auto bet = worker_->hold_for_bet();
    EXPECT_TRUE(ahead.get().value()) << "the running upkeep job was not told to give way";
    auto upkeep = queue(Lane::upkeep, "upkeep");
    auto steady = queue(Lane::steady, "steady");
    auto step = queue(Lane::first, "bet step");
    ASSERT_TRUE(step.get().ok());
    EXPECT_EQ(ran(), std::vector<std::string>{"bet step"});
    bet.reset();
    ASSERT_TRUE(upkeep.get().ok());
    ASSERT_TRUE(steady.get().ok());
    EXPECT_EQ(ran(), (std::vector<std::string>{"bet step", "upkeep", "steady"}));
    release.set_value();
}

}  // namespace
}  // namespace zelmoro::platform::browser
