/*
 * Drives a run from two timers and two kinds of worker. The poll timer fetches a draw on a worker;
 * on_draw_polled takes the answer, updates the view and sends the draw on to an engine tick on
 * another worker, whose result ends in _on_tick. The countdown timer refreshes the clock text each
 * second and lets the watchdog look. Results carry the generation and lottery they were sent with,
 * and are dropped for the panels when either has changed. started_ is only the window's belief
 * about the run; wherever it disagrees with the engine, _notice_engine_stop settles it.
 */
#include "ui/main_window/run_control.hpp"

#include <exception>
#include <utility>

#include "core/catalogue.hpp"
#include "feeds/draw_feed.hpp"
#include "feeds/poll_schedule.hpp"
#include "ui/main_window/countdown.hpp"

namespace zelmoro::ui {

bool stop_asks_to_act_on_platform(betting::StopKind kind) {
    using betting::StopKind;
    return kind == StopKind::OUTCOME_UNCONFIRMED || kind == StopKind::BET_FAILED ||
           kind == StopKind::SESSION_LOST;
}

// The clock is copied into clock_ and only then moved into watchdog_. Members are initialised in
// the order of their declaration, so watchdog_ must stay declared after clock_.
RunControl::RunControl(const core::AppSettings& settings,
                       std::shared_ptr<betting::AutoBetEngine> engine,
                       std::shared_ptr<core::RecordsStore> records,
                       std::shared_ptr<const core::Clock> clock,
                       std::shared_ptr<core::RunLog> run_log, std::shared_ptr<EventLoop> loop,
                       RunInputs inputs, RunView& view)
    : settings_(settings),
      engine_(std::move(engine)),
      records_(std::move(records)),
      clock_(clock),
      run_log_(std::move(run_log)),
      loop_(std::move(loop)),
      inputs_(std::move(inputs)),
      view_(view),
      watchdog_(std::move(clock)) {}

void RunControl::begin() {
    request_immediate_poll();
    _schedule_countdown();
}

void RunControl::end() {
    cancel_timer(*loop_, poll_job_);
    cancel_timer(*loop_, countdown_job_);
    // Workers already under way are not stopped; the new number makes their results fail the
    // comparison when they return. Unrecorded bets are still shown.
    ++generation_;
}

int RunControl::_poll_interval_ms() const {
    return feeds::poll_interval_ms(settings_.poll_interval_ms, next_open_time_, clock_->now());
}

void RunControl::_schedule_poll() {
    cancel_timer(*loop_, poll_job_);
    poll_job_ = loop_->schedule(_poll_interval_ms(), [this] { _poll_tick(); });
}

void RunControl::_poll_tick() {
    // This timer has fired, so its handle is forgotten before _schedule_poll cancels whatever
    // poll_job_ holds.
    poll_job_ = 0;
    _fetch_draw(false);
    _schedule_poll();
}

void RunControl::request_immediate_poll() {
    cancel_timer(*loop_, poll_job_);
    _fetch_draw(true);
    _schedule_poll();
}

void RunControl::_fetch_draw(bool force) {
    // A timer poll waits for the answer under way; a forced one goes out beside it.
    if (draw_fetch_inflight_ && !force) return;
    // Copied here because settings_ refers to the window's live record, which may change while the
    // worker runs.
    const std::string lot_code = settings_.lot_code;
    const int generation = generation_;
    const double timeout = settings_.request_timeout;
    draw_fetch_inflight_ = true;
    run_worker<std::optional<core::CurrentDraw>>(
        loop_, [lot_code, timeout] { return feeds::fetch_current(lot_code, timeout); },
        [this, lot_code, generation](std::optional<core::CurrentDraw> draw) {
            on_draw_polled(std::move(draw), lot_code, generation);
        });
}

void RunControl::on_draw_polled(std::optional<core::CurrentDraw> draw, const std::string& lot_code,
                                int generation) {
    // Cleared before the stale check: returning first would leave the flag set, and timer polls
    // would be skipped until another answer cleared it.
    draw_fetch_inflight_ = false;
    if (generation != generation_ || lot_code != settings_.lot_code) return;
    if (!draw) {
        if (run_log_ && !draw_feed_failing_) {
            run_log_->write(core::RunEvent::ERROR, "获取开奖失败，稍后重试");
        }
        draw_feed_failing_ = true;
        view_.show_draw_failed();
        return;
    }
    draw_feed_failing_ = false;
    // Read before current_ is overwritten. After issue 101, a second 101 logs nothing, while 102
    // ends the drawing phase and is logged; after switch_lottery the first non-empty issue counts
    // as new.
    const std::string previous = current_ ? current_->last_issue : std::string();
    current_ = draw;
    watchdog_.draw_polled(*draw);
    if (!draw->last_issue.empty() && draw->last_issue != previous) {
        drawing_since_.reset();
        if (run_log_) run_log_->write(core::RunEvent::DRAW, core::draw_seen_text(*draw));
    }
    // Must be set before _update_countdown, which would otherwise count towards the old opening
    // time.
    next_open_time_ = draw->next_open_time;
    const bool numbers_changed = draw->numbers != last_ball_numbers_;
    if (numbers_changed) last_ball_numbers_ = draw->numbers;
    view_.show_draw(*draw, numbers_changed);
    _update_countdown();
    // A repeated draw is ticked as well, not only a new issue.
    _dispatch_tick(*draw);
}

void RunControl::_dispatch_tick(const core::CurrentDraw& draw) {
    // The next poll brings the draw again, so a slow tick makes later draws skip theirs.
    if (tick_inflight_) return;
    core::AppSettings settings = inputs_.tick_settings();
    // Taken out before settings is moved into the worker's closure; the result is checked against
    // it on return.
    const std::string lot_code = settings.lot_code;
    const int generation = generation_;
    tick_inflight_ = true;
    // The worker's closure holds copies and shared owners, never this, so the worker itself
    // touches no member of RunControl.
    run_worker<TickResult>(
        loop_,
        [settings = std::move(settings), draw, engine = engine_, engine_lock = engine_lock_,
         run_log = run_log_] {
            TickResult result;
            result.draw = draw;
            const bool expert = core::normalize_bet_strategy(settings.bet_strategy) == "expert";
            if (expert) {
                try {
                    result.snapshot = feeds::load_expert_snapshot(settings);
                    result.plan_stats = feeds::load_all_plan_first_wins(settings);
                } catch (const std::exception&) {
                    // What loaded before the failure stays; the tick runs without the rest.
                }
            }
            // A stopped engine is ticked too: it settles the bets whose draw came out since.
            // Whether it runs is asked now, under the lock, never taken from before the fetches.
            try {
                // switch_lottery clears tick_inflight_ while an old tick may still run, so two
                // workers can meet here. The lock keeps one's settings from slipping in between
                // the other's set_settings and tick.
                std::lock_guard lock(*engine_lock);
                engine->set_settings(settings);
                const bool running = engine->running();
                result.engine_message =
                    engine->tick(draw, running && expert ? result.snapshot : std::nullopt);
                // Reached only when tick returned, so a throw leaves it false. running was read
                // before the tick, so a run that this very tick ended still counts as ticked.
                result.ticked = running;
                result.session_lost =
                    running && engine->state().session_loss != betting::SessionLoss::NONE;
                result.unrecorded_bets = engine->take_unrecorded_bets();
            } catch (const std::exception& e) {
                // A throw after tick had returned would otherwise leave its message to be shown
                // beside the logged error.
                result.engine_message.reset();
                if (run_log) {
                    run_log->write(core::RunEvent::ERROR, std::string("投注引擎出错：") + e.what());
                }
            }
            return result;
        },
        [this, lot_code, generation](TickResult result) {
            tick_inflight_ = false;
            if (generation != generation_ || lot_code != settings_.lot_code) {
                // Stale for the panels, never for a bet that stands without its record.
                view_.show_unrecorded_bets(result.unrecorded_bets);
                if (started_ && !engine_->running()) _notice_engine_stop();
                return;
            }
            _on_tick(std::move(result));
        });
}

void RunControl::_on_tick(TickResult result) {
    // The tick of a stopped engine tells the watchdog nothing, though its result is still shown
    // below.
    if (result.ticked) {
        watchdog_.tick_finished();
        if (engine_->state().mode == core::BetMode::REAL) {
            records_->read_records(std::nullopt, [&](std::span<const core::BetRecord> today) {
                watchdog_.records_seen(today);
            });
        }
    }
    view_.show_tick(result);
    view_.show_unrecorded_bets(result.unrecorded_bets);
    // Comes last, so the view has the final tick and its bets before it hears that the run ended.
    if (started_ && !engine_->running()) _notice_engine_stop();
}

void RunControl::_schedule_countdown() {
    cancel_timer(*loop_, countdown_job_);
    countdown_job_ = loop_->schedule(1000, [this] { _countdown_tick(); });
}

void RunControl::_countdown_tick() {
    countdown_job_ = 0;
    _update_countdown();
    watch();
    // Set only after this second's work is done, so slow work delays the next call and never piles
    // calls up.
    _schedule_countdown();
}

void RunControl::_update_countdown() {
    const auto step = countdown_step(next_open_time_, clock_->now(), drawing_since_);
    // The step's answer is kept and handed back at the next call; this is how the drawing phase
    // lasts from one second to the next.
    drawing_since_ = step.drawing_since;
    view_.show_countdown(step.text);
    if (step.request_poll) request_immediate_poll();
}

void RunControl::switch_lottery() {
    ++generation_;
    // Both flags are freed so that the new lottery's first poll and tick need not wait for the old
    // one's workers.
    draw_fetch_inflight_ = false;
    tick_inflight_ = false;
    current_.reset();
    last_ball_numbers_.clear();
}

betting::StartResult RunControl::start(core::BetMode mode, bool cooldown_confirmed,
                                       betting::LadderStart ladder) {
    auto started = engine_->start(mode, cooldown_confirmed, ladder);
    // A refused start leaves started_ and the watchdog as they were.
    if (!started.success) return started;
    started_ = true;
    watchdog_.start(mode);
    return started;
}

void RunControl::stop(const std::string& reason) {
    if (started_ || engine_->running()) engine_->stop(reason);
    // Cleared before watch(), which would otherwise take the user's stop for one by the engine and
    // report it through show_run_stopped.
    started_ = false;
    watchdog_.stop();
    watch();
}

void RunControl::stop_for_lost_session(const std::string& reason) {
    watchdog_.session_seen(false);
    // Has to run while the watchdog is still going, since stop() ends it. If the engine has
    // already ended the run, this reports that end instead.
    watch();
    stop(reason);
}

void RunControl::watch() {
    // Between ticks too: a run the engine ended is never shown as going for long.
    if (started_ && !engine_->running()) {
        _notice_engine_stop();
        return;
    }
    if (inputs_.platform_signed_in) watchdog_.session_seen(inputs_.platform_signed_in());
    auto events = watchdog_.check();
    if (run_log_) {
        for (const auto& event : events) run_log_->write(core::RunEvent::WATCHDOG, event.text);
    }
    // Called even without new events, so the view gets the standing text at each look.
    view_.show_watch_events(events, watchdog_.alarm_text());
}

void RunControl::_notice_engine_stop() {
    // Cleared first, so a call that comes back into watch() from the view cannot report the same
    // end twice.
    started_ = false;
    // What was raised up to the stop is told with it, not dropped without a word.
    if (inputs_.platform_signed_in) watchdog_.session_seen(inputs_.platform_signed_in());
    auto events = watchdog_.check();
    if (run_log_) {
        for (const auto& event : events) run_log_->write(core::RunEvent::WATCHDOG, event.text);
    }
    // An engine without a stop reason is reported as a USER stop with its last message. The alarm
    // text is taken here, before the watchdog is stopped, so that it tells what stood at the end.
    RunStop stop{engine_->stop_reason().value_or(
                     betting::StopReason{betting::StopKind::USER, engine_->message()}),
                 watchdog_.alarm_text()};
    watchdog_.stop();
    if (!events.empty()) view_.show_watch_events(events, stop.standing_alarms);
    view_.show_run_stopped(stop);
    // Gives the view the alarm text as it is after the watchdog's stop, in place of the one that
    // went with the notice.
    view_.show_watch_events({}, watchdog_.alarm_text());
}

}  // namespace zelmoro::ui
