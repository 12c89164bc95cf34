#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "betting/auto_bet_engine.hpp"
#include "betting/run_watchdog.hpp"
#include "betting/stop_reason.hpp"
#include "core/clock.hpp"
#include "core/models.hpp"
#include "core/records_store.hpp"
#include "core/run_log.hpp"
#include "feeds/expert_feed.hpp"
#include "ui/event_loop.hpp"

// The run's control, without a display: the draw poll and the countdown, the engine's ticks on
// workers, start and stop, and the watchdog's feed. Whether the run goes is always asked of the
// engine, so the window never shows a run that the engine has ended.
namespace zelmoro::ui {

// What one tick worker brought back.
struct TickResult {
    std::optional<feeds::ExpertSnapshot> snapshot;
    std::map<std::string, std::optional<int>> plan_stats;
    std::optional<core::CurrentDraw> draw;
    std::optional<std::string> engine_message;
    std::vector<std::string> unrecorded_bets;
    bool ticked = false;  // a running engine's tick ran and returned
    // The run's last real bet failed for a lost session (the engine's state says so).
    bool session_lost = false;
};

// A run that the engine ended without the user's stop.
struct RunStop {
    betting::StopReason reason;
    std::string standing_alarms;  // the watchdog's alarms that stood when the run ended
};

// Stops after which the user has to look at the platform (a bet that may stand, a bet it
// refused, a session gone): these ask for it in a box, the others are told in passing.
bool stop_asks_to_act_on_platform(betting::StopKind kind);

// What the window shows of the run; every call comes on the GUI thread.
class RunView {
public:
    virtual ~RunView() = default;
    // The feed gave no draw; the last one stays.
    virtual void show_draw_failed() = 0;
    virtual void show_draw(const core::CurrentDraw& draw, bool numbers_changed) = 0;
    virtual void show_countdown(const std::string& text) = 0;
    // A tick result of the lottery and generation that still hold.
    virtual void show_tick(const TickResult& result) = 0;
    // Real bets that stand on the platform without a record; also from a stale result.
    virtual void show_unrecorded_bets(const std::vector<std::string>& bets) = 0;
    // The run ended without the user: the one place where the window learns of it.
    virtual void show_run_stopped(const RunStop& stop) = 0;
    // The watchdog raised or cleared alarms; `standing` is what still stands.
    virtual void show_watch_events(const std::vector<betting::WatchEvent>& events,
                                   const std::string& standing) = 0;
};

struct RunInputs {
    // The settings a tick runs with: the form's values, or the current ones when it is
    // incomplete. Read on the GUI thread when the tick is dispatched.
    std::function<core::AppSettings()> tick_settings;
    std::function<bool()> platform_signed_in;
};

class RunControl {
public:
    // `settings` is the window's current record; the lottery, the poll's pace and the fetch
    // time-out are read from it whenever they are needed.
    RunControl(const core::AppSettings& settings, std::shared_ptr<betting::AutoBetEngine> engine,
               std::shared_ptr<core::RecordsStore> records,
               std::shared_ptr<const core::Clock> clock, std::shared_ptr<core::RunLog> run_log,
               std::shared_ptr<EventLoop> loop, RunInputs inputs, RunView& view);
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // The first draw at once and the countdown every second.
    void begin();
    // Cancels the poll and the countdown; results still on their way are dropped.
    void end();

    void request_immediate_poll();
    void on_draw_polled(std::optional<core::CurrentDraw> draw, const std::string& lot_code,
                        int generation);
    // The lottery changed: older results are dropped and the draw is forgotten.
    void switch_lottery();

    betting::StartResult start(core::BetMode mode, bool cooldown_confirmed = false,
                               betting::LadderStart ladder = betting::LadderStart::CONTINUE);
    // The user's stop (or the window's end); no notice follows.
    void stop(const std::string& reason);
    // The platform session is gone while the run went: the alarm first, then the stop.
    void stop_for_lost_session(const std::string& reason);
    // Whether the run goes, as the engine said at its last tick or at the last second's look.
    bool running() const { return started_; }
    // Feeds the watchdog and tells what changed; every second, and after each tick.
    void watch();

    int poll_generation() const { return generation_; }
    bool draw_fetch_inflight() const { return draw_fetch_inflight_; }
    const std::optional<core::CurrentDraw>& current_draw() const { return current_; }
    const std::vector<int>& ball_numbers() const { return last_ball_numbers_; }

private:
    int _poll_interval_ms() const;
    void _schedule_poll();
    void _poll_tick();
    void _fetch_draw(bool force);
    void _dispatch_tick(const core::CurrentDraw& draw);
    void _on_tick(TickResult result);
    void _schedule_countdown();
    void _countdown_tick();
    void _update_countdown();
    // The window thought the run went and the engine has ended it.
    void _notice_engine_stop();

    const core::AppSettings& settings_;
    std::shared_ptr<betting::AutoBetEngine> engine_;
    std::shared_ptr<core::RecordsStore> records_;
    std::shared_ptr<const core::Clock> clock_;
    std::shared_ptr<core::RunLog> run_log_;
    std::shared_ptr<EventLoop> loop_;
    RunInputs inputs_;
    RunView& view_;
    std::shared_ptr<std::mutex> engine_lock_ = std::make_shared<std::mutex>();
    betting::RunWatchdog watchdog_;

    std::optional<core::CurrentDraw> current_;
    std::string next_open_time_;
    std::vector<int> last_ball_numbers_;
    std::optional<core::TimePoint> drawing_since_;
    TimerHandle poll_job_ = 0;
    TimerHandle countdown_job_ = 0;
    int generation_ = 0;
    bool draw_fetch_inflight_ = false;
    bool tick_inflight_ = false;
    bool draw_feed_failing_ = false;  // told to the run log once per outage
    // The user started a run and has not stopped it; the engine may have ended it since.
    bool started_ = false;
};

}  // namespace zelmoro::ui
