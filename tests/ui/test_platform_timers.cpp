// The platform account timers' decisions on an event loop and a clock the test drives.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "manual_event_loop.hpp"
#include "ui/account/platform_timers.hpp"

namespace zelmoro::ui {
namespace {

using namespace std::chrono_literals;
using testing::ManualEventLoop;

TEST(PlatformTimers, OddsStepAfterEachFetch) {
    struct Case {
        bool empty, initial;
        int attempt;
        bool debug;
        OddsStep expected;
    };
    const std::vector<Case> cases = {
        {false, true, 0, true, {}},                     // odds at once: periodic stage
        {false, true, 2, false, {}},                    //
        {true, true, 0, true, {1, false}},              // retry
        {true, true, 1, false, {2, false}},             //
        {true, true, 2, true, {std::nullopt, true}},    // third empty: default odds
        {true, true, 2, false, {std::nullopt, false}},  // ... unless the client said nothing
        {true, false, 0, true, {std::nullopt, true}},   // the periodic stage never retries
        {false, false, 0, true, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_odds_step(c.empty, c.initial, c.attempt, c.debug), c.expected)
            << c.empty << c.initial << c.attempt << c.debug;
    }
}

// The odds timer driven as the window drives it: each fetch answers from the script (true:
// odds came), and the test notes when each fetch ran.
TEST(PlatformTimers, InitialOddsStageEndsAtTheFirstOddsOrAfterThreeEmptyFetches) {
    struct Case {
        std::vector<bool> answers;
        std::vector<int> fetch_at_ms;  // within the first 125 s
        int default_texts;
    };
    const std::vector<Case> cases = {
        {{true, true}, {400, 120400}, 0},
        {{false, true, true}, {400, 1600, 121600}, 0},
        {{false, false, true, true}, {400, 1600, 2800, 122800}, 0},
        {{false, false, false, false}, {400, 1600, 2800, 122800}, 2},
    };
    for (const auto& c : cases) {
        auto loop = std::make_shared<ManualEventLoop>();
        AccountTimers timers(loop);
        std::vector<int> fetched_at;
        int clock_ms = 0, default_texts = 0;
        std::function<void(bool, int)> arm = [&](bool initial, int attempt) {
            timers.arm_odds(initial, attempt, [&, initial, attempt] {
                fetched_at.push_back(clock_ms);
                const bool odds = c.answers.at(fetched_at.size() - 1);
                const auto step = next_odds_step(!odds, initial, attempt, true);
                default_texts += step.show_default_odds;
                if (step.retry_attempt) return arm(true, *step.retry_attempt);
                // The periodic stage waits twice before its fetch.
                timers.arm_odds(false, 0, [&] { arm(false, 0); });
            });
        };
        arm(true, 0);
        while (clock_ms < 125000) {
            clock_ms += 100;
            loop->advance(100);
        }
        EXPECT_EQ(fetched_at, c.fetch_at_ms) << c.answers.size();
        EXPECT_EQ(default_texts, c.default_texts) << c.answers.size();
    }
}

TEST(PlatformTimers, SessionRecoveriesStartOnceAtATimeAndAtMostEvery180Seconds) {
    // Each step: seconds since the start, the client logged in, credentials stored, whether
    // the recovery under way answers first, and whether one starts.
    struct Step {
        int at_sec;
        bool logged_in, credentials, finish_first, starts;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"two within 180 s start one",
         {{0, true, true, false, true}, {100, true, true, true, false}}},
        {"one after 180 s starts another",
         {{0, true, true, false, true},
          {100, true, true, true, false},
          {180, true, true, false, true}}},
        {"one at a time, even after the cooldown",
         {{0, true, true, false, true},
          {200, true, true, false, false},
          {201, true, true, true, true}}},
        {"logged out: only with stored credentials",
         {{0, false, false, false, false}, {1, false, true, false, true}}},
        {"a refused start does not restart the cooldown",
         {{0, true, true, false, true},
          {179, true, true, true, false},
          {180, true, true, false, true}}},
    };
    const auto start = std::chrono::system_clock::time_point(1'700'000'000s);
    for (const auto& c : cases) {
        auto clock = std::make_shared<core::ManualClock>(start);
        SessionRecoveryGate gate(clock);
        for (const auto& step : c.steps) {
            clock->set(start + std::chrono::seconds(step.at_sec));
            if (step.finish_first) gate.finish();
            EXPECT_EQ(gate.try_start(step.logged_in, step.credentials), step.starts)
                << c.name << " at " << step.at_sec;
            if (step.starts) {
                EXPECT_TRUE(gate.inflight()) << c.name;
            }
        }
    }
}

TEST(PlatformTimers, CancellingLeavesNoTimerArmedAndNoTickFollows) {
    auto loop = std::make_shared<ManualEventLoop>();
    int ticks = 0;
    {
        AccountTimers timers(loop);
        timers.arm_balance([&] { ++ticks; });
        timers.arm_odds(true, 0, [&] { ++ticks; });
        timers.arm_keepalive([&] { ++ticks; });
        loop->advance(400);  // the first odds fetch fires and leaves its timer unarmed
        EXPECT_EQ(ticks, 1);
        EXPECT_FALSE(timers.odds_armed());
        EXPECT_TRUE(timers.balance_armed());
        timers.arm_odds(false, 0, [&] { ++ticks; });
        timers.arm_odds(false, 0, [&] { ++ticks; });  // re-arming replaces, never doubles
        EXPECT_EQ(loop->pending(), 3u);
        timers.cancel_all();
        EXPECT_FALSE(timers.balance_armed() || timers.odds_armed() || timers.keepalive_armed());
        EXPECT_EQ(loop->pending(), 0u);
        timers.arm_keepalive([&] { ++ticks; });
    }
    // A window that goes away takes its timers along.
    EXPECT_EQ(loop->pending(), 0u);
    loop->advance(600000);
    EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace zelmoro::ui
