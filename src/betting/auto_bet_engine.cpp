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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "ai/code_adjustment.hpp"
#include "ai/plan_inference.hpp"
#include "betting/ai_plan_betting.hpp"
#include "betting/expert_following.hpp"
#include "betting/hint_text.hpp"
#include "betting/stake_ladder.hpp"
#include "core/catalogue.hpp"
#include "core/numbers.hpp"
#include "core/random.hpp"
#include "core/text.hpp"
#include "feeds/draw_feed.hpp"

namespace zelmoro::betting {

using core::BetMode;
using core::BetRecord;
using core::BetStatus;
using platform::BetFailure;

namespace {

constexpr double CHAT_TIMEOUT_FLOOR = 45.0;
constexpr int REAL_DEADLINE_BUFFER = 10;
constexpr int SIMULATE_DEADLINE_BUFFER = 2;
// Said on a record settled after its run stopped or moved past its draw.
constexpr const char* LATE_SETTLEMENT_NOTE = "|补结算：按已公布开奖结算，不计入倍投与策略";
// How long into a new day the bets of the day before are still settled.
constexpr auto LAST_DAY_LOOKED_AT = std::chrono::hours(1);
// Said by `start` when a run in the other mode starts the ladder again.
constexpr const char* LADDER_RESET_NOTE = "（模式已切换，倍投从第1级开始）";

bool is_ai_strategy(const core::AppSettings& settings) {
    return core::normalize_bet_strategy(settings.bet_strategy) == "ai";
}

std::string position_name(const core::AppSettings& settings, int position) {
    const auto names = core::position_names_for(settings.lot_code);
    if (position >= 1 && static_cast<std::size_t>(position) <= names.size()) {
        return names[static_cast<std::size_t>(position) - 1];
    }
    return "第" + std::to_string(position) + "名";
}

double chat_timeout(const core::AppSettings& settings) {
    return std::max(settings.request_timeout, CHAT_TIMEOUT_FLOOR);
}

void clear_adjustment_cache(EngineState& state) {
    state.ai_codes_cache_key.clear();
    state.ai_codes_cached.clear();
    state.ai_codes_message.clear();
}

void update_fail_streak(EngineState& state, bool won) {
    state.ai_fail_streak = won ? 0 : state.ai_fail_streak + 1;
    state.ai_codes_cache_key.clear();
}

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

struct AutoBetEngine::TickContext {
    std::shared_ptr<const core::AppSettings> settings_ptr;
    EngineState work;
    std::uint64_t generation = 0;
    std::uint64_t ladder_generation = 0;
    const core::CurrentDraw* draw = nullptr;
    std::optional<core::DrawHistory> history;
    // Whether the run was on when the tick began.
    bool running = false;
    // Days of draws read from the feed for late settlements, by "lot_code|day".
    std::map<std::string, core::DrawHistory> published;
    // The bet's record could not be written: the tick answers nothing, as for any failed tick,
    // unless the bet stands on the platform, which it answers with this warning.
    bool record_unwritten = false;
    std::optional<std::string> unrecorded_bet;
    // The run was stopped while the codes were being chosen.
    bool stopped_while_choosing = false;

    const core::AppSettings& settings() const { return *settings_ptr; }
};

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
      settings_(std::make_shared<const core::AppSettings>(std::move(settings))) {}

void AutoBetEngine::set_settings(core::AppSettings settings) {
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
    copy.running = running_.load();
    return copy;
}

StartResult AutoBetEngine::start(BetMode mode, bool cooldown_confirmed) {
    std::shared_ptr<const core::AppSettings> settings;
    std::optional<RestartHold> hold;
    {
        std::lock_guard lock(state_mutex_);
        settings = settings_;
        hold = restart_hold(state_.guards, settings->guard_cooldown_minutes, clock_->now());
    }
    if (mode == BetMode::REAL && !(platform_ && platform_->is_logged_in())) {
        return {false, "真实投注需先登录购彩平台", std::nullopt};
    }
    if (hold && !cooldown_confirmed) {
        _log(core::RunEvent::GUARD, "不启动：" + hold->message);
        std::string refused = hold->message;
        return {false, std::move(refused), std::move(hold)};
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
    {
        std::lock_guard lock(state_mutex_);
        // The ladder climbed in one mode does not carry into the other: simulated losses must
        // not set the first real stake.
        if (mode != state_.mode && state_.martingale_index != 0) {
            state_.martingale_index = 0;
            ++ladder_generation_;
            text += LADDER_RESET_NOTE;
            ladder_reset = true;
        }
        state_.mode = mode;
        _renew_strategy_states(settings->ai_plan_periods);
        clear_adjustment_cache(state_);
        state_.ai_fail_streak = 0;
        state_.session_loss = SessionLoss::NONE;
        state_.session_loss_periods = 0;
        state_.session_loss_issue.clear();
        // Once restarted, a later stop and start of the user's is not held back again.
        state_.guards.last_stop.reset();
        state_.message = text;
    }
    running_.store(true);
    _log(core::RunEvent::START, text);
    return {true, text, std::nullopt, ladder_reset};
}

void AutoBetEngine::stop(const std::string& reason) {
    const bool was_running = running_.exchange(false);
    {
        std::lock_guard lock(state_mutex_);
        state_.message = reason;
    }
    if (was_running) {
        _log(core::RunEvent::STOP, reason);
    }
}

void AutoBetEngine::_log(core::RunEvent event, std::string_view text) const {
    if (run_log_) {
        run_log_->write(event, text);
    }
}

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

std::vector<std::string> AutoBetEngine::take_unrecorded_bets() {
    std::lock_guard lock(state_mutex_);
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
    ctx.running = running_.load();

    auto settled = _settle(ctx);
    auto late = _settle_published(ctx);
    if (!settled) {
        settled = std::move(late);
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

std::string AutoBetEngine::_lottery_of(const TickContext& ctx, const BetRecord& record) const {
    const auto known = bet_lotteries_.find(record.id);
    return known != bet_lotteries_.end() ? known->second : ctx.settings().lot_code;
}

AutoBetEngine::IssueSettlement AutoBetEngine::_settle_issue(const TickContext& ctx, core::Day day,
                                                            const std::string& issue,
                                                            const std::string& lot_code,
                                                            const std::vector<int>& numbers,
                                                            bool late) {
    const auto is_due = [&](const BetRecord& r) {
        return r.issue == issue && r.status == BetStatus::PENDING &&
               _lottery_of(ctx, r) == lot_code;
    };
    IssueSettlement outcome;
    double odds = 0.0;
    {
        const auto newest = records_->read_records(
            day, [&](const std::vector<BetRecord>& records) -> std::optional<BetRecord> {
                const auto found = std::find_if(records.begin(), records.end(), is_due);
                if (found == records.end()) return std::nullopt;
                return *found;
            });
        if (!newest || newest->position < 1 ||
            static_cast<std::size_t>(newest->position) > numbers.size()) {
            outcome.kind = IssueSettlement::NOTHING_DUE;
            return outcome;
        }
        // A stopped run has moved on, and a bet of the other mode never steered this one:
        // such bets are settled, but they do not move the ladder or the strategies.
        outcome.steers_run = !late && newest->bet_mode == core::value_of(ctx.work.mode);
        late = !outcome.steers_run;
        outcome.winning = numbers[static_cast<std::size_t>(newest->position) - 1];
        outcome.won = std::find(newest->codes.begin(), newest->codes.end(), outcome.winning) !=
                      newest->codes.end();
        // Outside the store's lock: the platform client may be slow to answer, and the
        // window's listing must not wait for it.
        odds = _resolve_odds(ctx, newest->position, newest->codes,
                             outcome.won ? std::optional<int>(outcome.winning) : std::nullopt);
    }
    // One read-change-write under the store's lock, so no record added or deleted meanwhile
    // is lost. Every pending record of the issue takes the outcome decided above, with its
    // own stake.
    std::optional<double> newest_result;
    std::vector<std::string> settled_ids;
    const auto saved = records_->update_records(day, [&](std::vector<BetRecord>& records) {
        for (auto& record : records) {
            if (!is_due(record)) {
                continue;
            }
            if (record.odds <= 0) {
                record.odds = odds;
            }
            if (outcome.won) {
                record.status = BetStatus::WON;
                record.win_amount = core::round_to(record.unit_amount * record.odds, 2);
                record.profit_loss = core::round_to(record.win_amount - record.amount, 2);
            } else {
                record.status = BetStatus::LOST;
                record.win_amount = 0.0;
                record.profit_loss = core::round_to(-record.amount, 2);
            }
            if (late) {
                record.remark += LATE_SETTLEMENT_NOTE;
            }
            if (!newest_result) {
                newest_result = record.profit_loss;
            }
            settled_ids.push_back(record.id);
        }
        return newest_result.has_value();
    });
    // Settled or deleted meanwhile: the issue is looked at again on the next tick.
    if (!newest_result) {
        outcome.kind = IssueSettlement::UNCHANGED;
        return outcome;
    }
    // A file that cannot be written leaves the issue unsettled; the next tick tries again.
    if (!saved.ok()) {
        _log(core::RunEvent::ERROR, "期号 " + issue + " 的结算无法写入：" + saved.error());
        outcome.kind = IssueSettlement::UNCHANGED;
        return outcome;
    }
    for (const auto& id : settled_ids) {
        bet_lotteries_.erase(id);
    }
    outcome.kind = IssueSettlement::SETTLED;
    outcome.message = "期号 " + issue + " 开奖 " + std::to_string(outcome.winning) + " → " +
                      (outcome.won ? "中" : "未中") + " 盈亏" + core::format_signed(*newest_result);
    _log(core::RunEvent::SETTLEMENT, late ? outcome.message + "（补结算）" : outcome.message);
    return outcome;
}

std::optional<std::string> AutoBetEngine::_settle(TickContext& ctx) {
    const core::CurrentDraw& draw = *ctx.draw;
    EngineState& w = ctx.work;
    const std::string& issue = draw.last_issue;
    if (issue.empty() || issue == w.last_settled_issue || draw.numbers.empty()) {
        return std::nullopt;
    }
    // One day for the whole read-change-write, so a tick across midnight never writes one
    // day's records over the next day's file.
    const core::Day day = core::local_day(clock_->now());
    const core::AppSettings& s = ctx.settings();
    const auto outcome = _settle_issue(ctx, day, issue, s.lot_code, draw.numbers, !ctx.running);
    if (outcome.kind == IssueSettlement::NOTHING_DUE) {
        w.last_settled_issue = issue;
    }
    if (outcome.kind != IssueSettlement::SETTLED) {
        return std::nullopt;
    }
    const bool won = outcome.won;
    if (outcome.steers_run) {
        w.martingale_index =
            next_ladder_step(s.martingale_amounts, w.martingale_index, s.martingale_strategy, won);
        if (is_ai_strategy(s)) {
            on_ai_plan_settle(w.ai_plan, won);
        }
        update_fail_streak(w, won);
        note_settled_period(w.guards, won);
        if (!won && !is_ai_strategy(s)) {
            on_expert_bet_lost(w.expert, issue);
        }
    }
    w.last_settled_issue = issue;
    return outcome.message;
}

std::optional<std::vector<int>> AutoBetEngine::_published_numbers(TickContext& ctx,
                                                                  const std::string& issue,
                                                                  const std::string& lot_code,
                                                                  core::Day day) {
    const core::CurrentDraw& draw = *ctx.draw;
    if (lot_code == ctx.settings().lot_code && issue == draw.last_issue) {
        return draw.numbers;
    }
    if (feed_days_read_at_ != draw.last_issue) {
        feed_days_read_at_ = draw.last_issue;
        feed_days_read_.clear();
    }
    // A bet written just before midnight is drawn on the next day.
    std::vector<core::Day> days = {day};
    if (const core::Day today = core::local_day(clock_->now()); today != day) {
        days.push_back(today);
    }
    for (const core::Day from : days) {
        const std::string key = lot_code + "|" + core::format_day(from);
        auto draws = ctx.published.find(key);
        if (draws == ctx.published.end()) {
            // A day's draws change only with a new draw: once read for this one, they hold
            // nothing more until the next.
            if (feed_days_read_.contains(key)) {
                continue;
            }
            core::AppSettings of_lottery = ctx.settings();
            of_lottery.lot_code = lot_code;
            auto fetched = sources_.day_history(of_lottery, from);
            if (!fetched.empty()) {
                feed_days_read_.insert(key);
            }
            draws = ctx.published.emplace(key, std::move(fetched)).first;
        }
        const auto found =
            std::find_if(draws->second.begin(), draws->second.end(),
                         [&](const core::DrawRecord& d) { return d.issue == issue; });
        if (found != draws->second.end()) {
            return found->numbers;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AutoBetEngine::_settle_published(TickContext& ctx) {
    const core::CurrentDraw& draw = *ctx.draw;
    const auto now = clock_->now();
    const core::Day today = core::local_day(now);
    std::vector<core::Day> days = {today};
    // A bet written just before midnight lands in the day before, and is drawn in the first
    // minutes of the new day; later, that day's file is left alone.
    const auto midnight = core::parse_local_time(core::format_day(today) + " 00:00:00");
    if (midnight && now - *midnight < LAST_DAY_LOOKED_AT) {
        days.push_back(core::Day(std::chrono::sys_days(today) - std::chrono::days(1)));
    }
    std::optional<std::string> message;
    for (const core::Day day : days) {
        // Pending issues, newest first; the coming draw's bet is not due yet.
        std::vector<std::pair<std::string, std::string>> due;
        records_->read_records(day, [&](const std::vector<BetRecord>& records) {
            for (const auto& record : records) {
                if (record.status != BetStatus::PENDING || record.issue.empty() ||
                    record.issue == draw.next_issue) {
                    continue;
                }
                std::pair<std::string, std::string> key{record.issue, _lottery_of(ctx, record)};
                if (std::find(due.begin(), due.end(), key) == due.end()) {
                    due.push_back(std::move(key));
                }
            }
        });
        for (const auto& [issue, lot_code] : due) {
            const auto numbers = _published_numbers(ctx, issue, lot_code, day);
            if (!numbers || numbers->empty()) {
                continue;
            }
            auto outcome = _settle_issue(ctx, day, issue, lot_code, *numbers, true);
            if (outcome.kind == IssueSettlement::SETTLED && !message) {
                message = std::move(outcome.message);
            }
        }
    }
    return message;
}

std::optional<std::string> AutoBetEngine::_check_stop_targets(TickContext& ctx) {
    const core::AppSettings& s = ctx.settings();
    const double today =
        records_->today_profit_loss(std::nullopt, ctx.work.mode == BetMode::REAL, false);
    std::string reason;
    if (today >= s.profit_target) {
        reason = "已达盈利目标 " + core::format_fixed(s.profit_target, 2) + " 元";
    } else if (today <= -std::fabs(s.loss_limit)) {
        reason = "已达止损 " + core::format_fixed(std::fabs(s.loss_limit), 2) + " 元";
    } else {
        return std::nullopt;
    }
    stop(reason);
    return reason;
}

std::optional<std::string> AutoBetEngine::_check_guards(TickContext& ctx) {
    const core::AppSettings& s = ctx.settings();
    GuardState& guards = ctx.work.guards;
    const auto now = clock_->now();
    const bool real_only = ctx.work.mode == BetMode::REAL;
    const core::Day day = core::local_day(now);
    auto stop_by = check_loss_streak(guards, s.guard_loss_streak, now);
    if (!stop_by && s.guard_drawdown > 0) {
        stop_by = records_->read_records(day, [&](const std::vector<BetRecord>& records) {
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
        ->update_records(day,
                         [&](std::vector<BetRecord>& records) {
                             return mark_guard_stop(records, ctx.work.last_settled_issue,
                                                    stop_by->reason, real_only);
                         })
        .ok();
    _log(core::RunEvent::GUARD, stop_by->reason);
    stop(stop_by->reason);
    return stop_by->reason;
}

std::optional<std::string> AutoBetEngine::_bet_issue(const TickContext& ctx) const {
    const std::string& next = ctx.draw->next_issue;
    if (next.empty() || next == ctx.work.last_bet_issue || next == ctx.work.last_bet_feed_issue) {
        return std::nullopt;
    }
    return next;
}

std::span<const core::DrawRecord> AutoBetEngine::_history(TickContext& ctx) const {
    if (!ctx.history) {
        ctx.history = sources_.day_history(ctx.settings(), core::local_day(clock_->now()));
    }
    return ctx.history->draws();
}

int AutoBetEngine::_history_window(int min_window, int max_window) const {
    return static_cast<int>(sources_.random->between(min_window, max_window));
}

void AutoBetEngine::_adjust_codes(TickContext& ctx, const std::string& cache_key,
                                  const std::vector<int>& plan_codes,
                                  std::span<const feeds::ExpertPlanRow> expert_rows,
                                  int fail_streak, int threshold) const {
    EngineState& w = ctx.work;
    if (cache_key == w.ai_codes_cache_key && !w.ai_codes_cached.empty()) {
        return;
    }
    const core::AppSettings& s = ctx.settings();
    const auto& lottery = core::get_lottery(s.lot_code);
    const auto names = core::position_names_for(s.lot_code);
    auto [codes, text] = ai::adjust_bet_codes({
        .plan_codes = plan_codes,
        .target_count = s.bet_code_count,
        .position = s.bet_position,
        .draw_history = _history(ctx),
        .expert_rows = expert_rows,
        .api_key = s.deepseek_api_key,
        .timeout = chat_timeout(s),
        .history_window = _history_window(core::AI_HISTORY_MIN, core::AI_HISTORY_MAX),
        .code_min = lottery.code_min,
        .code_max = lottery.code_max,
        .position_names = &names,
        .fail_streak = fail_streak,
        .strategy_mode = fail_streak >= threshold ? "retry" : "normal",
        .retry_loss_threshold = threshold,
        .on_chat_request = sources_.on_chat_request,
    });
    w.ai_codes_cache_key = cache_key;
    w.ai_codes_cached = std::move(codes);
    w.ai_codes_message = std::move(text);
}

std::optional<std::string> AutoBetEngine::_expert_flow(
    TickContext& ctx, std::optional<feeds::ExpertSnapshot> snapshot) {
    const auto issue = _bet_issue(ctx);
    if (!issue) {
        return std::nullopt;
    }
    const core::AppSettings& s = ctx.settings();
    EngineState& w = ctx.work;
    if (!snapshot) {
        snapshot = sources_.expert_snapshot(s);
    }
    const std::string previous_status = w.expert.status_message;
    const ExpertBetDecision decision = evaluate_expert_bet(s, *issue, w.expert, snapshot);
    if (!decision.should_bet) {
        _note_no_bet(ctx, w.expert.status_message, previous_status, decision.message);
        return std::nullopt;
    }
    const int position = s.bet_position;
    const int target = s.bet_code_count;
    const int threshold = ai::DEFAULT_AI_RETRY_LOSS_THRESHOLD;
    const std::string cache_key = decision.plan_start_issue + ":" + std::to_string(target) + ":" +
                                  join_codes(decision.codes) + ":f" +
                                  std::to_string(w.ai_fail_streak);
    _adjust_codes(ctx, cache_key, decision.codes, snapshot->completed_rows, w.ai_fail_streak,
                  threshold);
    if (w.ai_codes_cached.empty()) {
        _note_no_bet(ctx, w.expert.status_message, previous_status,
                     w.ai_codes_message.empty() ? "选码失败" : w.ai_codes_message);
        return std::nullopt;
    }
    BetRequest request;
    request.issue = *issue;
    request.pos = position;
    request.pos_name = position_name(s, position);
    request.codes = w.ai_codes_cached;
    request.plan_label = core::expert_plan_label(s.expert_plan);
    request.decision_message = decision.message;
    request.ai_msg = w.ai_codes_message;
    request.on_placed = [start = decision.plan_start_issue](EngineState& state) {
        on_expert_bet_placed(state.expert, start);
    };
    request.status_setter = [](EngineState& state, const std::string& text) {
        state.expert.status_message = text;
    };
    return _place_bet(ctx, request);
}

std::optional<std::string> AutoBetEngine::_ai_flow(TickContext& ctx) {
    const auto issue = _bet_issue(ctx);
    if (!issue) {
        return std::nullopt;
    }
    const core::AppSettings& s = ctx.settings();
    EngineState& w = ctx.work;
    AiPlanStrategyState& plan = w.ai_plan;
    const std::string previous_status = plan.status_message;
    const AiPlanBetDecision decision = evaluate_ai_plan_bet(s, *issue, plan);
    const int position = s.bet_position;
    const auto& lottery = core::get_lottery(s.lot_code);
    const auto names = core::position_names_for(s.lot_code);

    int period_index = plan.periods_used + 1;
    std::vector<int> plan_codes = plan.codes && !plan.codes->empty() ? *plan.codes : decision.codes;
    const int threshold = ai_plan_retry_loss_threshold(s.ai_plan_periods);

    if (decision.need_inference || plan_codes.empty()) {
        std::optional<std::vector<int>> previous;
        if (plan.last_infer_codes && !plan.last_infer_codes->empty()) {
            previous = plan.last_infer_codes;
        }
        auto [codes, text] = ai::infer_ai_plan_codes({
            .target_count = s.ai_plan_code_count,
            .position = position,
            .draw_history = _history(ctx),
            .api_key = s.deepseek_api_key,
            .timeout = chat_timeout(s),
            .history_window = _history_window(core::AI_PLAN_HISTORY_MIN, core::AI_PLAN_HISTORY_MAX),
            .code_min = lottery.code_min,
            .code_max = lottery.code_max,
            .position_names = &names,
            .fail_streak = w.ai_fail_streak,
            .strategy_mode = w.ai_fail_streak >= threshold ? "retry" : "normal",
            .last_plan_codes = previous,
            .next_issue = *issue,
            .retry_loss_threshold = threshold,
            .on_chat_request = sources_.on_chat_request,
        });
        if (codes.empty()) {
            _note_no_bet(ctx, plan.status_message, previous_status,
                         text.empty() ? "AI推理失败" : text);
            return std::nullopt;
        }
        plan.last_infer_codes = codes;
        plan.codes = codes;
        plan.batch_fail_streak = w.ai_fail_streak;
        plan.inference_message = text;
        plan.need_new_plan = false;
        plan.periods_used = 0;
        plan.plan_start_issue = *issue;
        plan.last_infer_issue = *issue;
        plan.status_message = "等待";
        clear_adjustment_cache(w);
        period_index = 1;
        plan_codes = std::move(codes);
    }

    const int target = s.bet_code_count;
    const std::string batch = plan.plan_start_issue.empty() ? *issue : plan.plan_start_issue;
    const std::string cache_key =
        "ai:batch:" + batch + ":" + std::to_string(target) + ":" + join_codes(plan_codes);
    _adjust_codes(ctx, cache_key, plan_codes, {}, plan.batch_fail_streak, threshold);
    const std::string& adjust_text = w.ai_codes_message;
    if (w.ai_codes_cached.empty()) {
        _note_no_bet(ctx, plan.status_message, previous_status,
                     !adjust_text.empty()              ? adjust_text
                     : !plan.inference_message.empty() ? plan.inference_message
                                                       : "选码失败");
        return std::nullopt;
    }
    const bool counts_differ = static_cast<std::size_t>(target) != plan_codes.size();
    const std::string& first = counts_differ ? adjust_text : plan.inference_message;
    const std::string& second = counts_differ ? plan.inference_message : adjust_text;

    BetRequest request;
    request.issue = *issue;
    request.pos = position;
    request.pos_name = position_name(s, position);
    request.codes = w.ai_codes_cached;
    request.plan_label = "AI计划";
    request.decision_message = "AI计划第" + std::to_string(period_index) + "/" +
                               std::to_string(s.ai_plan_periods) + "期 · " +
                               std::to_string(request.codes.size()) + "码";
    request.ai_msg = first.empty() ? second : first;
    request.on_placed = [bet_issue = *issue](EngineState& state) {
        on_ai_plan_bet_placed(state.ai_plan, bet_issue);
    };
    return _place_bet(ctx, request);
}

std::optional<std::string> AutoBetEngine::_place_bet(TickContext& ctx, const BetRequest& request) {
    // Stopped or restarted while the codes were being chosen: place nothing.
    if (!running_.load()) {
        ctx.stopped_while_choosing = true;
        return message();
    }
    if (!_run_unchanged(ctx)) {
        return std::nullopt;
    }
    const core::AppSettings& s = ctx.settings();
    EngineState& w = ctx.work;
    const bool real = w.mode == BetMode::REAL;
    const auto set_status = [&](const std::string& text) {
        if (request.status_setter) {
            request.status_setter(w, text);
        } else if (is_ai_strategy(s)) {
            w.ai_plan.status_message = text;
        }
    };

    if (const auto deadline = core::parse_local_time(ctx.draw->next_open_time)) {
        const double seconds_left =
            std::chrono::duration<double>(*deadline - clock_->now()).count();
        if (seconds_left <= 0) {
            std::string text = "本期已封盘，等待下一期";
            set_status(text);
            w.last_bet_issue = request.issue;
            _log(core::RunEvent::DECISION, "期号 " + request.issue + " 不投注：" + text);
            return text;
        }
        const int buffer = real ? REAL_DEADLINE_BUFFER : SIMULATE_DEADLINE_BUFFER;
        if (seconds_left < buffer) {
            std::string text = "距封盘不足" + std::to_string(buffer) + "秒，跳过本期";
            set_status(text);
            _log(core::RunEvent::DECISION, "期号 " + request.issue + " 暂不投注：" + text);
            return text;
        }
    }

    const double ladder_unit = current_unit_amount(s.martingale_amounts, w.martingale_index);
    const Stake stake = cap_stake(ladder_unit, s.guard_stake_cap);
    const double unit = stake.unit;
    const std::string cap_note = stake.capped ? "|" + stake_cap_mark(s.guard_stake_cap) : "";
    const int count = static_cast<int>(request.codes.size());
    const double total = core::round_to(unit * count, 2);
    const double odds = _resolve_odds(ctx, request.pos, request.codes, std::nullopt);
    const std::string mode_label(core::label_of(w.mode));
    std::string remark = mode_label + "|" + request.plan_label + "|" + request.decision_message;
    if (!request.ai_msg.empty()) {
        remark += "|" + request.ai_msg;
    }
    remark += cap_note;

    BetRecord record;
    record.issue = request.issue;
    record.position = request.pos;
    record.position_name = request.pos_name;
    record.code_count = count;
    record.codes = request.codes;
    record.unit_amount = unit;
    record.amount = total;
    record.odds = odds;
    record.bet_mode = std::string(core::value_of(w.mode));

    bool outcome_unknown = false;
    std::string platform_message;
    std::string platform_note;
    if (real) {
        const auto result = platform_->place_bet(request.issue, request.pos, request.codes, unit,
                                                 s.platform_lottery_id, false);
        if (!result.draw_number.empty()) {
            record.issue = result.draw_number;
        }
        if (result.odds_used && *result.odds_used > 0) {
            record.odds = *result.odds_used;
        }
        record.remark = "真实|" + request.plan_label + "|" + result.message + cap_note;
        platform_note = " · 平台：" + result.message;
        if (result.sent) {
            // Whatever became of it, a bet that may have reached the platform is never sent
            // for this period again.
            w.last_bet_issue = record.issue;
            w.last_bet_feed_issue = request.issue;
        }
        outcome_unknown = !result.success && result.failure == BetFailure::OUTCOME_UNKNOWN;
        platform_message = result.message;
        if (!result.success && !outcome_unknown) {
            return _record_failure(ctx, request, std::move(record), result, set_status);
        }
    } else {
        record.remark = std::move(remark);
    }
    record.id = sources_.random->record_id();
    record.bet_time = core::format_local_time(clock_->now());
    record.status = BetStatus::PENDING;

    const auto written = records_->add_record(record);
    const bool recorded = written.ok();
    // A real bet stands on the platform even when the file cannot be written: the period is
    // marked all the same so it is never bet twice, and the user is told loudly. A simulated
    // one is simply tried again.
    ctx.record_unwritten = !recorded;
    const std::string where = "期号 " + record.issue + " " + request.pos_name + " ";
    if (!recorded) {
        _log(core::RunEvent::ERROR, where + "投注记录无法写入：" + written.error() +
                                        (real ? "（平台已接受此注）" : "") + platform_note);
    }
    if (!recorded && !real) {
        return std::nullopt;
    }
    if (recorded) {
        bet_lotteries_[record.id] = s.lot_code;
    } else {
        ctx.unrecorded_bet = "真实投注已在平台下单，但投注记录无法写入（" + written.error() +
                             "）：期号 " + record.issue + " 金额 " + core::format_amount(total) +
                             " 元，请到平台核对";
        std::lock_guard lock(state_mutex_);
        unrecorded_bets_.push_back(*ctx.unrecorded_bet);
    }
    w.last_bet_issue = record.issue;
    w.last_bet_feed_issue = request.issue;
    w.session_fail_issue.clear();
    w.period_fail_issue.clear();
    w.session_loss = SessionLoss::NONE;
    w.session_loss_periods = 0;
    w.session_loss_issue.clear();
    std::string cap_notice =
        stake.capped ? stake_cap_notice(s.guard_stake_cap, ladder_unit) : std::string();
    if (!cap_notice.empty() && cap_notice != w.guards.stake_cap_notice) {
        _log(core::RunEvent::GUARD, cap_notice);
    }
    w.guards.stake_cap_notice = std::move(cap_notice);
    if (request.on_placed) {
        request.on_placed(w);
    }
    if (outcome_unknown) {
        // Kept as a bet so it is settled if it stands; the person must look before betting on.
        std::string reason = "真实投注结果未确认，已停止：请到购彩平台核对期号 " + record.issue +
                             " 的注单后再启动（" + platform_message + "）";
        _log(core::RunEvent::BET, where + "结果未确认" + platform_note);
        set_status(reason);
        stop(reason);
        if (recorded) {
            return reason;
        }
    }
    if (!recorded) {
        return std::nullopt;
    }
    const std::string ai_note = request.ai_msg.empty() ? "" : " · " + request.ai_msg;
    std::string placed =
        mode_label + "：" + request.decision_message + " [" + join_codes(request.codes) + "]" +
        ai_note + " 单注" + core::format_amount(unit) + "×" + std::to_string(count) + "=" +
        core::format_amount(total) + "元 赔率" + core::format_fixed(record.odds, 3) +
        (stake.capped ? " · " + stake_cap_mark(s.guard_stake_cap) : "");
    _log(core::RunEvent::BET, where + placed + platform_note);
    return placed;
}

std::optional<std::string> AutoBetEngine::_record_failure(
    TickContext& ctx, const BetRequest& request, BetRecord record,
    const platform::PlaceBetResult& result,
    const std::function<void(const std::string&)>& set_status) {
    EngineState& w = ctx.work;
    const std::string& message = result.message;
    record.id = sources_.random->record_id();
    record.bet_time = core::format_local_time(clock_->now());
    record.status = BetStatus::FAILED;
    record.win_amount = 0.0;
    record.profit_loss = 0.0;
    set_status(message);
    // A failure record that cannot be written changes nothing else: the message still tells.
    const auto add = [this, &record] { (void)records_->add_record(record).ok(); };
    // One failure record per issue for the kinds that retry the same period.
    const auto add_once = [&](std::string& marker) {
        if (marker != record.issue) {
            add();
            marker = record.issue;
        }
    };

    const auto refused = [&](std::string text) {
        _log(core::RunEvent::BET, "期号 " + record.issue + " " + request.pos_name + " [" +
                                      join_codes(request.codes) + "] " + text);
        return text;
    };

    // The session is gone: retried while the window recovers it, for a few periods, then the
    // run stops instead of failing every period for ever.
    if (result.session_loss != SessionLoss::NONE) {
        add_once(w.session_fail_issue);
        w.session_loss = result.session_loss;
        if (w.session_loss_issue != request.issue) {
            w.session_loss_issue = request.issue;
            ++w.session_loss_periods;
        }
        const std::string which(describe(result.session_loss));
        if (w.session_loss_periods >= SESSION_LOSS_PERIODS_MAX) {
            std::string reason = "真实投注已停止：" + which + "，连续" +
                                 std::to_string(w.session_loss_periods) + "期未能恢复（" + message +
                                 "），请检查网络后重新点击浏览器登录";
            stop(refused(reason));
            return reason;
        }
        return refused("真实投注未成功：" + message + "（下一期将重试） · " + which +
                       "，正在恢复会话");
    }
    w.session_loss = SessionLoss::NONE;
    switch (result.failure) {
        case BetFailure::SESSION:
            add_once(w.session_fail_issue);
            return refused("真实投注未成功：" + message + "（下一期将重试）");
        case BetFailure::PERIOD_CLOSED:
        // The platform is past the period decided for: it is skipped, the next one decided anew.
        case BetFailure::PERIOD_MOVED:
            if (!result.sent) {
                w.last_bet_issue = request.issue;
            }
            return refused("真实投注跳过：" + message + "（等待下一期）");
        case BetFailure::PLATFORM_PERIOD:
            add_once(w.period_fail_issue);
            return refused("真实投注未成功：" + message + "（等待平台开盘后将重试）");
        case BetFailure::REJECTED:
        case BetFailure::OUTCOME_UNKNOWN:
            break;
    }
    add();
    w.last_bet_issue = record.issue;
    std::string reason = refused("真实投注失败：" + message);
    stop(reason);
    return reason;
}

}  // namespace zelmoro::betting
