#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "betting/run_guards.hpp"
#include "betting/run_state.hpp"
#include "betting/settlement.hpp"
#include "betting/stop_reason.hpp"
#include "betting/strategy_state.hpp"
#include "core/clock.hpp"
#include "core/draw_history.hpp"
#include "core/models.hpp"
#include "core/random.hpp"
#include "core/records_store.hpp"
#include "core/run_log.hpp"
#include "feeds/expert_feed.hpp"
#include "platform/platform_surface.hpp"

namespace zelmoro::betting {

using platform::SessionLoss;

// What the status line says of a lost session: "平台会话已过期", "网络中断或平台无响应",
// "浏览器已关闭".
std::string_view describe(SessionLoss loss);

// Periods in a row whose bets failed for a lost session before the run stops.
inline constexpr int SESSION_LOSS_PERIODS_MAX = 3;

struct EngineState {
    bool running = false;
    core::BetMode mode = core::BetMode::SIMULATE;
    int martingale_index = 0;
    std::string last_bet_issue;
    std::string last_settled_issue;
    std::string session_fail_issue;
    std::string period_fail_issue;
    std::string message = "未启动";
    ExpertStrategyState expert;
    AiPlanStrategyState ai_plan;
    std::string ai_codes_cache_key;
    std::vector<int> ai_codes_cached;
    std::string ai_codes_message;
    int ai_fail_streak = 0;
    // The feed's issue of the last placed bet; guards that period when the platform recorded
    // the bet under a number of its own.
    std::string last_bet_feed_issue;
    // The session was lost at the last real bet (the window then starts a recovery), and for
    // how many periods in a row, the last of them `session_loss_issue`.
    SessionLoss session_loss = SessionLoss::NONE;
    int session_loss_periods = 0;
    std::string session_loss_issue;
    GuardState guards;
    // Why the run last stopped; absent while it runs and before its first stop.
    std::optional<StopReason> stop_reason;
    // The step each mode's ladder was left at; `martingale_index` is the running mode's.
    int simulate_step = 0;
    int real_step = 0;
};

// Where a run reads the day's draws, the expert's table and its chance from. A live run uses
// the draw-data service and the process-wide generator (any member left empty); a replay its
// cached draws as they stood at its clock's time, its rebuilt tables and a seed.
struct EngineSources {
    std::function<core::DrawHistory(const core::AppSettings&, core::Day)> day_history;
    std::function<std::optional<feeds::ExpertSnapshot>(const core::AppSettings&)> expert_snapshot;
    std::shared_ptr<core::RandomSource> random;
    // Told before each request to the chat service; may be empty.
    std::function<void()> on_chat_request;
    // Where the run's state outlives the program; absent: a file beside the day files.
    std::shared_ptr<RunStateStore> run_state;
};

// Where a start takes the ladder up.
enum class LadderStart {
    // Where the mode's ladder was left, by the last run or before a restart.
    CONTINUE,
    // The first step, as the person asked.
    FIRST_STEP,
};

struct StartResult {
    bool success = false;
    std::string message;
    // Refused within the cooling-off time after a guard's stop: what the user is asked.
    std::optional<RestartHold> hold;
    // What refused the start (COOLDOWN, NOT_SIGNED_IN); absent when it went ahead.
    std::optional<StopKind> refused_by;
    // The run is in the other mode than the ladder's last one: its ladder starts again, and
    // the message says so.
    bool ladder_reset = false;
    // The ladder's step (0-based) the run begins at.
    int ladder_step = 0;
};

// Runs the automatic betting: settles the completed draw, checks the daily stop targets and
// once per period has the active strategy choose codes and places the bet.
class AutoBetEngine {
public:
    // Starts, stops, decisions, bets, settlements and failures go to `run_log` when given.
    AutoBetEngine(core::AppSettings settings, std::shared_ptr<platform::PlatformSurface> platform,
                  std::shared_ptr<core::RecordsStore> records,
                  std::shared_ptr<const core::Clock> clock,
                  std::shared_ptr<core::RunLog> run_log = nullptr, EngineSources sources = {});

    // Within the cooling-off time after a guard stopped the run, only a start the user
    // confirmed goes ahead.
    // The ladder goes on where the mode's last run left it (across a restart too) unless the
    // person asks for the first step; the message says which step a continued ladder is at.
    StartResult start(core::BetMode mode, bool cooldown_confirmed = false,
                      LadderStart ladder = LadderStart::CONTINUE);
    // The person's stop (StopKind::USER).
    void stop(const std::string& reason = "已停止");
    void stop(StopReason reason);
    // Absent without a draw, when a stopped engine settled nothing, or when a simulated bet
    // could not be recorded.
    std::optional<std::string> tick(const std::optional<core::CurrentDraw>& draw,
                                    const std::optional<feeds::ExpertSnapshot>& snapshot);

    // The caller replaces the settings between ticks; a tick in flight keeps its own.
    void set_settings(core::AppSettings settings);
    core::AppSettings settings() const;
    // Fresh strategy states for a lottery switch.
    void reset_strategy_states();

    // Real bets that stand on the platform but whose records could not be written, each as
    // a warning for the user, since the last call.
    std::vector<std::string> take_unrecorded_bets();

    bool running() const { return running_.load(); }
    std::string message() const;
    // Why the run last stopped; absent while it runs.
    std::optional<StopReason> stop_reason() const;
    // A consistent copy for display.
    EngineState state() const;

    // One placement request of a strategy flow.
    struct BetRequest {
        std::string issue;
        int pos = 1;
        std::string pos_name;
        std::vector<int> codes;
        std::string plan_label;
        std::string decision_message;
        std::string ai_msg;
        std::function<void(EngineState&)> on_placed;
        std::function<void(EngineState&, const std::string&)> status_setter;
    };

private:
    struct TickContext;

    std::optional<std::string> _settle(TickContext& ctx);
    // Settles the pending records of every draw already published (the run stopped before
    // that draw reached it, or a poll missed it), without moving the ladder or the
    // strategies.
    std::optional<std::string> _settle_published(TickContext& ctx);
    // Settles the issue's records and steers the run by those that are its own to steer.
    IssueSettlement _settle_issue(TickContext& ctx, core::Day day, const std::string& issue,
                                  const std::string& lot_code, const std::vector<int>& numbers,
                                  bool late);
    // The numbers drawn for `issue`: the current draw, else that day's history.
    std::optional<std::vector<int>> _published_numbers(TickContext& ctx, const std::string& issue,
                                                       const std::string& lot_code, core::Day day);
    // The lottery a record was bet on: its own, else (an older file) the settings'.
    std::string _lottery_of(const TickContext& ctx, const core::BetRecord& record) const;
    // One settled period of the run moves its ladder, its guards and its strategy.
    void _steer_run(TickContext& ctx, const std::string& issue, bool won);
    std::optional<std::string> _check_stop_targets(TickContext& ctx);
    std::optional<std::string> _check_guards(TickContext& ctx);
    std::optional<std::string> _expert_flow(TickContext& ctx,
                                            std::optional<feeds::ExpertSnapshot> snapshot);
    std::optional<std::string> _ai_flow(TickContext& ctx);
    std::optional<std::string> _place_bet(TickContext& ctx, const BetRequest& request);
    // Takes back the record of a bet that never left.
    void _withdraw(core::Day day, const std::string& record_id);
    // Finds out, once their periods have closed, the real bets the platform never answered.
    std::optional<std::string> _find_out_unconfirmed(TickContext& ctx);
    // A bet on `issue` of this lottery and mode is already in today's books (a restart within
    // the period).
    bool _in_books(const TickContext& ctx, const std::string& issue) const;
    std::optional<std::string> _record_failure(
        TickContext& ctx, const BetRequest& request, core::BetRecord record,
        const platform::PlaceBetResult& result,
        const std::function<void(const std::string&)>& set_status);
    // Fills the adjustment cache for `cache_key` unless it already holds codes for it.
    void _adjust_codes(TickContext& ctx, const std::string& cache_key,
                       const std::vector<int>& plan_codes,
                       std::span<const feeds::ExpertPlanRow> expert_rows, int fail_streak,
                       int threshold) const;
    // A fresh analysis window for each code choice, drawn from the run's own chance.
    int _history_window(int min_window, int max_window) const;
    // Today's draws, fetched at most once per tick.
    std::span<const core::DrawRecord> _history(TickContext& ctx) const;
    double _resolve_odds(const TickContext& ctx, int position, const std::vector<int>& codes,
                         std::optional<int> winning_code) const;
    std::optional<std::string> _bet_issue(const TickContext& ctx) const;
    bool _run_unchanged(const TickContext& ctx) const;
    // Fresh expert and AI plan states for a new run; the caller holds state_mutex_.
    void _renew_strategy_states(int ai_plan_periods);
    // Publishes the tick's state and saves what outlives the program.
    void _commit(const TickContext& ctx);
    void _publish(const TickContext& ctx);
    void _save_run_state(const TickContext& ctx);
    // Takes up the state a run of this program left (the caller holds state_mutex_).
    void _restore(const RunState& saved);
    // The part of the state that outlives the program (the caller holds state_mutex_).
    RunState _run_state(const std::string& lottery) const;
    void _log(core::RunEvent event, std::string_view text) const;
    // Sets a strategy's status to why the period is not bet on; a reason other than the status
    // the tick began with goes to the log, so a reason that holds for many ticks is told once.
    void _note_no_bet(const TickContext& ctx, std::string& status, const std::string& previous,
                      const std::string& reason) const;

    std::shared_ptr<platform::PlatformSurface> platform_;
    std::shared_ptr<core::RecordsStore> records_;
    std::shared_ptr<const core::Clock> clock_;
    std::shared_ptr<core::RunLog> run_log_;
    EngineSources sources_;
    std::shared_ptr<RunStateStore> run_state_;

    std::atomic<bool> running_{false};
    // Serialises ticks; start, stop and the reset never take it.
    std::mutex tick_mutex_;
    // The small lock: held only for copies and assignments, never across work.
    mutable std::mutex state_mutex_;
    std::shared_ptr<const core::AppSettings> settings_;
    EngineState state_;
    std::vector<std::string> unrecorded_bets_;
    std::uint64_t run_generation_ = 0;
    // Counts the ladder restarts of `start`, so a tick in flight does not undo one.
    std::uint64_t ladder_generation_ = 0;

    // Ticks only (tick_mutex_):
    // The bets this run placed and that are not settled yet, by record id: settled late, they
    // still steer it. Emptied when a new run begins (`run_bets_generation_`).
    std::set<std::string> run_bets_;
    std::uint64_t run_bets_generation_ = 0;
    // Days of draws already read from the feed since the draw `feed_days_read_at_`.
    std::string feed_days_read_at_;
    std::set<std::string> feed_days_read_;
};

}  // namespace zelmoro::betting
