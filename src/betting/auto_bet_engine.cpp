// Concurrency. Ticks run on worker threads, one at a time (tick_mutex_, on top of the caller's
// engine lock); start, stop, set_settings and the strategy reset run on the GUI thread and
// never wait for a tick:
// - `running_` is atomic; stop clears it and a tick sees that at its next check (after the
//   settlement, and again just before a bet is placed, so a stop during a slow chat request
//   places nothing).
// - Everything else lives in `state_` and `settings_`, guarded by the small `state_mutex_`,
//   which is held only to copy or assign, never across network or file work.
// - A tick takes its own copies at its start (the settings as a shared pointer to an immutable
//   record, the state by value) and works on them unlocked. When it publishes, it writes back
//   the fields only ticks change (ladder step, issue markers) and the per-run strategy state
//   only if no start or reset happened meanwhile (`run_generation_`), so neither of those ever
//   has its fresh state overwritten, and the tick never sees its state replaced under it.
#include "betting/auto_bet_engine.hpp"

#include <chrono>
#include <cmath>
#include <utility>

#include "betting/auto_bet_engine.hpp"
#include "betting/engine_tick.hpp"
#include "core/numbers.hpp"
#include "feeds/draw_feed.hpp"

namespace zelmoro::betting {

using core::BetMode;
using core::BetRecord;

namespace {

// Said by `start` when a run in the other mode starts the ladder again.
constexpr const char* LADDER_RESET_NOTE = "（模式已切换，倍投从第1级开始）";
// Said by `start` when the person asked for the first step of a ladder that had climbed.
constexpr const char* FIRST_STEP_NOTE = "（倍投从第1级开始）";

// Fills in the sources the caller left out, so the rest of the engine can call these three without
// a null test. A caller that passes its own keeps them, and can thereby run the engine on stored
// draws or a fixed random sequence.
EngineSources with_live_defaults(EngineSources sources) {
    if (!sources.day_history) {
        sources.day_history = [](const core::AppSettings& s, core::Day day) {
            return feeds::fetch_history(s.lot_code, day, s.request_timeout);
        };
    }
    if (!sources.expert_snapshot) {
        sources.expert_snapshot = [](const core::AppSettings& s) {
            return feeds::load_expert_snapshot(s);
        };
    }
    if (!sources.random) {
        sources.random = std::make_shared<core::ProcessRandomSource>();
    }
    return sources;
}

}  // namespace

std::string_view describe(SessionLoss loss) {
    switch (loss) {
        case SessionLoss::EXPIRED:
            return "平台会话已过期";
        case SessionLoss::NETWORK:
            return "网络中断或平台无响应";
        case SessionLoss::BROWSER_CLOSED:
            return "浏览器已关闭";
        case SessionLoss::NONE:
            break;
    }
    return "";
}

AutoBetEngine::AutoBetEngine(core::AppSettings settings,
                             std::shared_ptr<platform::PlatformSurface> platform,
                             std::shared_ptr<core::RecordsStore> records,
                             std::shared_ptr<const core::Clock> clock,
                             std::shared_ptr<core::RunLog> run_log, EngineSources sources)
    : platform_(std::move(platform)),
      records_(std::move(records)),
      clock_(std::move(clock)),
      run_log_(std::move(run_log)),
      sources_(with_live_defaults(std::move(sources))),
      settings_(std::make_shared<const core::AppSettings>(std::move(settings))) {
    run_state_ =
        sources_.run_state
            ? sources_.run_state
            : std::make_shared<RunStateStore>(records_->day_file().parent_path() / RUN_STATE_FILE);
    if (const auto saved = run_state_->load()) {
        std::lock_guard lock(state_mutex_);
        _restore(*saved);
    }
}

void AutoBetEngine::_restore(const RunState& saved) {
    state_.mode = saved.mode;
    state_.simulate_step = saved.simulate_step;
    state_.real_step = saved.real_step;
    state_.martingale_index = saved.step_of(saved.mode);
    state_.last_bet_issue = saved.last_bet_issue;
    state_.last_bet_feed_issue = saved.last_bet_feed_issue;
    state_.last_settled_issue = saved.last_settled_issue;
    state_.session_fail_issue = saved.session_fail_issue;
    state_.period_fail_issue = saved.period_fail_issue;
    state_.guards.loss_streak = saved.loss_streak;
    state_.guards.last_stop = saved.guard_stop;
    // A plan of another lottery says nothing of this one.
    if (saved.lottery == settings_->lot_code) {
        state_.ai_plan = plan_carried_on(saved.ai_plan, settings_->ai_plan_periods);
    }
}

RunState AutoBetEngine::_run_state(const std::string& lottery) const {
    RunState saved;
    saved.lottery = lottery;
    saved.mode = state_.mode;
    saved.simulate_step = state_.simulate_step;
    saved.real_step = state_.real_step;
    saved.step_of(state_.mode) = state_.martingale_index;
    saved.last_bet_issue = state_.last_bet_issue;
    saved.last_bet_feed_issue = state_.last_bet_feed_issue;
    saved.last_settled_issue = state_.last_settled_issue;
    saved.session_fail_issue = state_.session_fail_issue;
    saved.period_fail_issue = state_.period_fail_issue;
    saved.loss_streak = state_.guards.loss_streak;
    saved.guard_stop = state_.guards.last_stop;
    saved.ai_plan = state_.ai_plan;
    // Only the plan's progress is kept: the hint changes with every look and says nothing.
    saved.ai_plan.status_message = AiPlanStrategyState().status_message;
    saved.ai_plan.periods_max = AiPlanStrategyState().periods_max;
    return saved;
}

void AutoBetEngine::set_settings(core::AppSettings settings) {
    // The record is built before the lock is taken, so the lock covers no more than a pointer
    // assignment. A tick under way keeps the old record to its end; the next one picks up the new.
    auto fresh = std::make_shared<const core::AppSettings>(std::move(settings));
    std::lock_guard lock(state_mutex_);
    settings_ = std::move(fresh);
}

core::AppSettings AutoBetEngine::settings() const {
    std::lock_guard lock(state_mutex_);
    return *settings_;
}

std::string AutoBetEngine::message() const {
    std::lock_guard lock(state_mutex_);
    return state_.message;
}

EngineState AutoBetEngine::state() const {
    std::lock_guard lock(state_mutex_);
    EngineState copy = state_;
    // start and stop change the atomic and not the field in `state_`, so the copy takes its value
    // from the atomic.
    copy.running = running_.load();
    return copy;
}

StartResult AutoBetEngine::start(BetMode mode, bool cooldown_confirmed, LadderStart ladder) {
    std::shared_ptr<const core::AppSettings> settings;
    std::optional<RestartHold> hold;
    {
        std::lock_guard lock(state_mutex_);
        settings = settings_;
        hold = restart_hold(state_.guards, settings->guard_cooldown_minutes, clock_->now());
    }
    if (mode == BetMode::REAL && !(platform_ && platform_->is_logged_in())) {
        return {false, "真实投注需先登录购彩平台", std::nullopt, StopKind::NOT_SIGNED_IN};
    }
    if (hold && !cooldown_confirmed) {
        _log(core::RunEvent::GUARD, "不启动：" + hold->message);
        std::string refused = hold->message;
        return {false, std::move(refused), std::move(hold), StopKind::COOLDOWN};
    }
    if (hold) {
        _log(core::RunEvent::GUARD, "用户确认在冷静期内重新启动：" + hold->message);
    }
    const std::string label(core::label_of(mode));
    std::string text;
    bool ladder_reset = false;
    if (is_ai_strategy(*settings)) {
        text = label + "运行中 · AI计划 " + std::to_string(settings->ai_plan_code_count) + "码×" +
               std::to_string(settings->ai_plan_periods) + "期";
    } else {
        text = label + "运行中 · " + core::expert_plan_label(settings->expert_plan) + "(ID" +
               std::to_string(
                   core::resolve_expert_user_id(settings->expert_plan, settings->lot_code)) +
               ")";
    }
    int step = 0;
    {
        std::lock_guard lock(state_mutex_);
        // Each mode climbs its own ladder: simulated losses must not set the first real stake.
        const auto step_of = [this](BetMode of) -> int& {
            return of == BetMode::REAL ? state_.real_step : state_.simulate_step;
        };
        const int left_at = state_.martingale_index;
        step_of(state_.mode) = left_at;
        if (ladder == LadderStart::FIRST_STEP) {
            step_of(mode) = 0;
        }
        step = step_of(mode);
        if (step > 0) {
            text += "（倍投从第" + std::to_string(step + 1) + "级继续）";
        } else if (mode != state_.mode && left_at != 0) {
            text += LADDER_RESET_NOTE;
            ladder_reset = true;
        } else if (ladder == LadderStart::FIRST_STEP && left_at != 0) {
            text += FIRST_STEP_NOTE;
        }
        if (step != left_at) {
            ++ladder_generation_;
        }
        state_.martingale_index = step;
        state_.mode = mode;
        // A plan under way goes on like the ladder, unless the person starts afresh.
        const AiPlanStrategyState plan = state_.ai_plan;
        _renew_strategy_states(settings->ai_plan_periods);
        if (ladder == LadderStart::CONTINUE) {
            state_.ai_plan = plan_carried_on(plan, settings->ai_plan_periods);
        }
        clear_adjustment_cache(state_);
        state_.ai_fail_streak = 0;
        state_.session_loss = SessionLoss::NONE;
        state_.session_loss_periods = 0;
        state_.session_loss_issue.clear();
        // Once restarted, a later stop and start of the user's is not held back again.
        state_.guards.last_stop.reset();
        state_.message = text;
        state_.stop_reason.reset();
    }
    running_.store(true);
    _log(core::RunEvent::START, text);
    return {true, text, std::nullopt, std::nullopt, ladder_reset, step};
}

void AutoBetEngine::stop(const std::string& reason) { stop(StopReason{StopKind::USER, reason}); }

void AutoBetEngine::stop(StopReason reason) {
    const bool was_running = running_.exchange(false);
    if (was_running) {
        _log(core::RunEvent::STOP, reason.message);
    }
    std::lock_guard lock(state_mutex_);
    state_.message = reason.message;
    state_.stop_reason = std::move(reason);
}

std::optional<StopReason> AutoBetEngine::stop_reason() const {
    std::lock_guard lock(state_mutex_);
    return state_.stop_reason;
}

void AutoBetEngine::_log(core::RunEvent event, std::string_view text) const {
    if (run_log_) {
        run_log_->write(event, text);
    }
}

// Records why a period gets no bet. The same reason comes back on poll after poll, so it is logged
// just when it differs from `previous`, a copy of the status that both flows take before they
// evaluate the strategy.
void AutoBetEngine::_note_no_bet(const TickContext& ctx, std::string& status,
                                 const std::string& previous, const std::string& reason) const {
    if (reason != previous) {
        _log(core::RunEvent::DECISION, "期号 " + ctx.draw->next_issue + " 不投注：" + reason);
    }
    status = reason;
}

void AutoBetEngine::reset_strategy_states() {
    std::lock_guard lock(state_mutex_);
    _renew_strategy_states(settings_->ai_plan_periods);
}

// The caller must hold state_mutex_, as `start` and reset_strategy_states do; it is not taken
// here.
void AutoBetEngine::_renew_strategy_states(int ai_plan_periods) {
    state_.expert = ExpertStrategyState{};
    state_.ai_plan = AiPlanStrategyState(ai_plan_periods, true);
    // A tick in flight sees the new generation and leaves these fresh states alone.
    ++run_generation_;
}

bool AutoBetEngine::_run_unchanged(const TickContext& ctx) const {
    std::lock_guard lock(state_mutex_);
    return run_generation_ == ctx.generation;
}

void AutoBetEngine::_commit(const TickContext& ctx) {
    _publish(ctx);
    _save_run_state(ctx);
}

void AutoBetEngine::_publish(const TickContext& ctx) {
    const EngineState& w = ctx.work;
    std::lock_guard lock(state_mutex_);
    // A start in the other mode began the ladder again meanwhile; that stands.
    if (ladder_generation_ == ctx.ladder_generation) {
        state_.martingale_index = w.martingale_index;
    }
    state_.last_bet_issue = w.last_bet_issue;
    state_.last_bet_feed_issue = w.last_bet_feed_issue;
    state_.last_settled_issue = w.last_settled_issue;
    state_.session_fail_issue = w.session_fail_issue;
    state_.period_fail_issue = w.period_fail_issue;
    const auto acknowledged_stop = state_.guards.last_stop;
    state_.guards = w.guards;
    if (run_generation_ != ctx.generation) {
        // A start meanwhile has dealt with the last guard's stop.
        state_.guards.last_stop = acknowledged_stop;
        return;
    }
    state_.session_loss = w.session_loss;
    state_.session_loss_periods = w.session_loss_periods;
    state_.session_loss_issue = w.session_loss_issue;
    state_.expert = w.expert;
    state_.ai_plan = w.ai_plan;
    state_.ai_codes_cache_key = w.ai_codes_cache_key;
    state_.ai_codes_cached = w.ai_codes_cached;
    state_.ai_codes_message = w.ai_codes_message;
    state_.ai_fail_streak = w.ai_fail_streak;
}

void AutoBetEngine::_save_run_state(const TickContext& ctx) {
    RunState saved;
    {
        std::lock_guard lock(state_mutex_);
        saved = _run_state(ctx.settings().lot_code);
    }
    // Unwritten, the state is tried again at the next tick; the day file still guards the
    // period that was bet.
    if (const auto written = run_state_->save(saved); !written.ok()) {
        _log(core::RunEvent::ERROR, "运行状态无法写入：" + written.error());
    }
}

std::vector<std::string> AutoBetEngine::take_unrecorded_bets() {
    std::lock_guard lock(state_mutex_);
    // Hands over the list and leaves an empty one behind in one locked step, so a warning is given
    // out once and one added at the same moment is not lost.
    return std::exchange(unrecorded_bets_, {});
}

std::optional<std::string> AutoBetEngine::tick(
    const std::optional<core::CurrentDraw>& draw,
    const std::optional<feeds::ExpertSnapshot>& snapshot) {
    if (!draw) {
        return std::nullopt;
    }
    std::lock_guard tick_lock(tick_mutex_);
    TickContext ctx;
    {
        std::lock_guard lock(state_mutex_);
        ctx.settings_ptr = settings_;
        ctx.work = state_;
        ctx.generation = run_generation_;
        ctx.ladder_generation = ladder_generation_;
    }
    ctx.draw = &*draw;
    ctx.period_closes = core::parse_local_time(draw->next_open_time);
    ctx.running = running_.load();
    if (run_bets_generation_ != ctx.generation) {
        run_bets_.clear();
        run_bets_generation_ = ctx.generation;
    }

    // Before the settlement, so a bet found to stand is settled in the same tick.
    const bool running_before = running_.load();
    auto found_out = _find_out_unconfirmed(ctx);
    auto settled = _settle(ctx);
    auto late = _settle_published(ctx);
    if (!settled) {
        settled = std::move(late);
    }
    if (found_out && (!settled || (running_before && !running_.load()))) {
        settled = std::move(found_out);
    }
    _commit(ctx);
    if (!running_.load()) {
        return settled;
    }
    if (auto stopped = _check_stop_targets(ctx)) {
        return stopped;
    }
    if (auto stopped = _check_guards(ctx)) {
        _commit(ctx);
        return stopped;
    }
    if (ctx.awaiting_check) {
        return ctx.awaiting_check;
    }
    auto placed = is_ai_strategy(ctx.settings()) ? _ai_flow(ctx) : _expert_flow(ctx, snapshot);
    _commit(ctx);
    if (ctx.record_unwritten) {
        return ctx.unrecorded_bet;
    }
    if (ctx.stopped_while_choosing && settled) {
        return settled;
    }
    if (placed) {
        return placed;
    }
    if (settled) {
        return settled;
    }
    return "等待";
}

// Asks the platform for the winning code first, if there is one, then for the bet's codes in
// order, and takes the first positive odds. With codes 3 and 7 and a win on 7 it asks for 7, 3, 7.
// Without a platform, a login or an answer, the default from the settings is used.
double AutoBetEngine::_resolve_odds(const TickContext& ctx, int position,
                                    const std::vector<int>& codes,
                                    std::optional<int> winning_code) const {
    std::vector<int> candidates;
    if (winning_code) {
        candidates.push_back(*winning_code);
    }
    candidates.insert(candidates.end(), codes.begin(), codes.end());
    if (platform_ && !candidates.empty() && platform_->is_logged_in()) {
        for (int code : candidates) {
            const auto odds =
                platform_->peek_code_odds(position, code, ctx.settings().platform_lottery_id);
            if (odds && *odds > 0) {
                return *odds;
            }
        }
    }
    return ctx.settings().default_odds;
}

std::optional<std::string> AutoBetEngine::_check_stop_targets(TickContext& ctx) {
    const core::AppSettings& s = ctx.settings();
    const double today =
        records_->today_profit_loss(std::nullopt, ctx.work.mode == BetMode::REAL, false);
    StopReason reason;
    if (today >= s.profit_target) {
        reason = {StopKind::PROFIT_TARGET,
                  "已达盈利目标 " + core::format_fixed(s.profit_target, 2) + " 元"};
    } else if (today <= -std::fabs(s.loss_limit)) {
        reason = {StopKind::LOSS_LIMIT,
                  "已达止损 " + core::format_fixed(std::fabs(s.loss_limit), 2) + " 元"};
    } else {
        return std::nullopt;
    }
    std::string message = reason.message;
    stop(std::move(reason));
    return message;
}

std::optional<std::string> AutoBetEngine::_check_guards(TickContext& ctx) {
    const core::AppSettings& s = ctx.settings();
    GuardState& guards = ctx.work.guards;
    const auto now = clock_->now();
    const bool real_only = ctx.work.mode == BetMode::REAL;
    const core::Day day = core::local_day(now);
    auto stop_by = check_loss_streak(guards, s.guard_loss_streak, now);
    if (!stop_by && s.guard_drawdown > 0) {
        stop_by = records_->read_records(day, [&](std::span<const BetRecord> records) {
            return check_drawdown(guards, s.guard_drawdown,
                                  core::profit_loss_of(records, real_only), records, day, real_only,
                                  now);
        });
    }
    if (!stop_by) {
        return std::nullopt;
    }
    // A remark that cannot be written changes nothing else: the stop message still tells.
    (void)records_
        ->edit_records(day,
                       [&](std::span<BetRecord> records) {
                           return mark_guard_stop(records, ctx.work.last_settled_issue,
                                                  stop_by->reason, real_only);
                       })
        .ok();
    _log(core::RunEvent::GUARD, stop_by->reason);
    stop(StopReason{stop_kind_of(stop_by->guard), stop_by->reason});
    return stop_by->reason;
}

}  // namespace zelmoro::betting
