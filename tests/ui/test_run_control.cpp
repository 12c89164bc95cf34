// The run's control without a display: a real engine and records, the draw feed on a loopback
// server that holds its replies until told, timers and posts by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "betting/auto_bet_engine.hpp"
#include "core/clock.hpp"
#include "core/models.hpp"
#include "core/records_store.hpp"
#include "manual_event_loop.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "ui/main_window/run_control.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;

// Records what the window would show.
class RecordingView final : public ui::RunView {
public:
    void show_draw_failed() override { ++draw_failures; }
    void show_draw(const core::CurrentDraw&, bool) override { ++draws; }
    void show_countdown(const std::string&) override {}
    void show_tick(const ui::TickResult& result) override { ticks.push_back(result); }
    void show_unrecorded_bets(const std::vector<std::string>&) override {}
    void show_run_stopped(const ui::RunStop& stop) override { stops.push_back(stop); }
    void show_watch_events(const std::vector<betting::WatchEvent>& events,
                           const std::string& standing) override {
        for (const auto& event : events) watch_events.push_back(event);
        standing_alarms = standing;
    }

    int draw_failures = 0;
    int draws = 0;
    std::vector<ui::TickResult> ticks;
    std::vector<ui::RunStop> stops;
    std::vector<betting::WatchEvent> watch_events;
    std::string standing_alarms;
};

class RunControlTest : public ::testing::Test {
protected:
    RunControlTest() {
        // Every outside call of a tick waits here until the test lets it go, then finds nothing.
        feed_.http().get(".*", [this](const http::Request&, http::Response& res) {
            feed_.wait_or_release(20);
            res.status = 404;
        });
        feed_.start();
        settings_.lot_code = "10037";
        settings_.bet_strategy = "expert";
        settings_.bet_mode = "simulate";
        settings_.request_timeout = 5;
    }

    ui::RunControl& control() {
        if (!control_) {
            control_ = std::make_unique<ui::RunControl>(
                settings_, engine_, records_, clock_, nullptr, loop_,
                ui::RunInputs{[this] { return settings_; }, [] { return true; }}, view_);
        }
        return *control_;
    }

    core::CurrentDraw draw(const std::string& issue) const {
        core::CurrentDraw d;
        d.last_issue = issue;
        d.next_issue = std::to_string(std::stoll(issue) + 1);
        d.numbers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        d.next_open_time = core::format_local_time(clock_->now() + 60s);
        return d;
    }

    // Runs the loop until the tick worker's result has been shown.
    bool tick_shown(std::size_t count) {
        for (int i = 0; i < 400 && view_.ticks.size() < count; ++i) {
            std::this_thread::sleep_for(25ms);
            loop_->advance(0);
        }
        return view_.ticks.size() >= count;
    }

    LoopbackServer feed_;
    ScopedEnv api_base_{"ZELMORO_API_BASE", feed_.origin()};
    TempDir dir_;
    std::shared_ptr<core::ManualClock> clock_ =
        std::make_shared<core::ManualClock>(*core::parse_local_time("2027-01-03 12:00:30"));
    std::shared_ptr<core::RecordsStore> records_ =
        std::make_shared<core::RecordsStore>(dir_.path() / "data", clock_);
    core::AppSettings settings_;
    std::shared_ptr<betting::AutoBetEngine> engine_ =
        std::make_shared<betting::AutoBetEngine>(settings_, nullptr, records_, clock_);
    std::shared_ptr<ManualEventLoop> loop_ = std::make_shared<ManualEventLoop>();
    RecordingView view_;
    std::unique_ptr<ui::RunControl> control_;
};

// A start pressed while a tick's fetches are under way, and that tick ending the run at a
// target already met: the window learns of the stop from the engine, never keeps "running".
TEST_F(RunControlTest, AStartDuringATicksFetchesStillSeesTheEngineStopItself) {
    settings_.profit_target = 0;  // met by an empty day
    control().on_draw_polled(draw("20270103100"), settings_.lot_code, 0);
    ASSERT_TRUE(view_.ticks.empty());

    ASSERT_TRUE(control().start(core::BetMode::SIMULATE).success);
    ASSERT_TRUE(control().running());
    feed_.release_waiters();
    ASSERT_TRUE(tick_shown(1));

    EXPECT_TRUE(view_.ticks[0].ticked);
    EXPECT_FALSE(engine_->running());
    EXPECT_FALSE(control().running());
    ASSERT_EQ(view_.stops.size(), 1u);
    EXPECT_EQ(view_.stops[0].reason,
              (betting::StopReason{betting::StopKind::PROFIT_TARGET, "已达盈利目标 0.00 元"}));
}

TEST_F(RunControlTest, TheUsersStopIsNoNoticeAndAStaleTickStillReportsTheEnginesStop) {
    settings_.profit_target = 0;
    feed_.release_waiters();
    ASSERT_TRUE(control().start(core::BetMode::SIMULATE).success);
    control().stop("已手动停止");
    EXPECT_FALSE(control().running());
    EXPECT_TRUE(view_.stops.empty());

    // A lottery switch makes the tick stale for the panels, not for the run's state.
    ASSERT_TRUE(control().start(core::BetMode::SIMULATE).success);
    control().on_draw_polled(draw("20270103101"), settings_.lot_code, 0);
    control().switch_lottery();
    for (int i = 0; i < 400 && engine_->running(); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_FALSE(engine_->running());
    for (int i = 0; i < 40 && view_.stops.empty(); ++i) {
        std::this_thread::sleep_for(25ms);
        loop_->advance(0);
    }
    EXPECT_TRUE(view_.ticks.empty());
    ASSERT_EQ(view_.stops.size(), 1u);
    EXPECT_FALSE(control().running());
}

TEST_F(RunControlTest, TheEngineEndingTheRunBetweenTicksIsSeenWithinASecond) {
    feed_.release_waiters();
    control().begin();
    ASSERT_TRUE(control().start(core::BetMode::SIMULATE).success);
    engine_->stop(betting::StopReason{betting::StopKind::OUTCOME_UNCONFIRMED, "结果未确认"});
    loop_->advance(1000);
    EXPECT_FALSE(control().running());
    ASSERT_EQ(view_.stops.size(), 1u);
    EXPECT_EQ(view_.stops[0].reason.kind, betting::StopKind::OUTCOME_UNCONFIRMED);
    control().end();
}

TEST_F(RunControlTest, AStandingAlarmIsToldWithTheStopThatEndsTheRun) {
    feed_.release_waiters();
    ASSERT_TRUE(control().start(core::BetMode::SIMULATE).success);
    // Three periods without a draw raise the watchdog's alarm.
    clock_->advance(4min);
    control().watch();
    ASSERT_FALSE(view_.standing_alarms.empty());
    engine_->stop(betting::StopReason{betting::StopKind::LOSS_LIMIT, "已达止损 50.00 元"});
    control().watch();
    ASSERT_EQ(view_.stops.size(), 1u);
    EXPECT_EQ(view_.stops[0].standing_alarms, view_.watch_events.at(0).text);
    EXPECT_TRUE(view_.standing_alarms.empty());
}

}  // namespace
}  // namespace zelmoro::testing
