/*
 * Works out when a run has to stop, how far a stake is cut and how long a restart is held back.
 * Settled periods feed the loss streak in GuardState and the day's result feeds its remembered
 * peak; the two checks compare these with their limits and, once one is reached, return a
 * GuardStop and leave a copy in last_stop. restart_hold later measures the cooldown from that
 * copy. Nothing is remembered here between calls: the caller owns the state and passes in the
 * time.
 */
#include "betting/run_guards.hpp"

#include <algorithm>
#include <chrono>

#include "core/numbers.hpp"

namespace zelmoro::betting {
namespace {

using core::BetRecord;
using core::BetStatus;

bool counts(const BetRecord& record, bool real_only) {
    return !real_only || record.bet_mode == core::value_of(core::BetMode::REAL);
}

}  // namespace

std::string_view guard_name(Guard guard) {
    switch (guard) {
        case Guard::LOSS_STREAK:
            return "连输保护";
        case Guard::STAKE_CAP:
            return "单注上限";
        case Guard::DRAWDOWN:
            return "回撤保护";
    }
    return "";
}

void note_settled_period(GuardState& state, bool won) {
    state.loss_streak = won ? 0 : state.loss_streak + 1;
}

Stake cap_stake(double ladder_unit, int stake_cap) {
    // Only an amount strictly above the cap is cut: with a cap of 50, 80 becomes 50 and is marked
    // capped, while exactly 50 passes unmarked.
    if (stake_cap > 0 && ladder_unit > stake_cap) {
        return {static_cast<double>(stake_cap), true};
    }
    return {ladder_unit, false};
}

std::string stake_cap_notice(int stake_cap, double ladder_unit) {
    return std::string(guard_name(Guard::STAKE_CAP)) + "：阶梯单注 " +
           core::format_amount(ladder_unit) + " 元超过上限，按 " + std::to_string(stake_cap) +
           " 元投注";
}

std::string stake_cap_mark(int stake_cap) { return "单注封顶" + std::to_string(stake_cap) + "元"; }

std::optional<GuardStop> check_loss_streak(GuardState& state, int limit, core::TimePoint now) {
    if (limit <= 0 || state.loss_streak < limit) {
        return std::nullopt;
    }
    GuardStop stop{Guard::LOSS_STREAK, now,
                   std::string(guard_name(Guard::LOSS_STREAK)) + "：连续未中 " +
                       std::to_string(state.loss_streak) + " 期，已停止"};
    // The reason prints the count, so it has to be built before the count goes back to 0.
    state.loss_streak = 0;
    state.last_stop = stop;
    return stop;
}

double day_peak_of(std::span<const BetRecord> newest_first, bool real_only) {
    double total = 0.0;
    double peak = 0.0;
    // Goes from the oldest record to the newest, as a running total depends on the order. Results
    // of +10, -4 and +7 give totals of 10, 6 and 13, so the peak is 13; a day of losses alone
    // stays at 0.
    for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
        if (counts(*it, real_only)) {
            total += it->profit_loss;
            peak = std::max(peak, core::round_to(total, 2));
        }
    }
    return peak;
}

std::optional<GuardStop> check_drawdown(GuardState& state, double limit, double today,
                                        std::span<const BetRecord> day_records, core::Day day,
                                        bool real_only, core::TimePoint now) {
    today = core::round_to(today, 2);
    // A new day, a new mode's figure, or the first look since the program started.
    if (!state.day_peak || state.peak_day != day || state.peak_real_only != real_only) {
        state.day_peak = day_peak_of(day_records, real_only);
        state.peak_day = day;
        state.peak_real_only = real_only;
    }
    // Comes before the test of the limit, so the peak is kept up even while the guard is off.
    state.day_peak = std::max(*state.day_peak, today);
    const double fall = core::round_to(*state.day_peak - today, 2);
    if (limit <= 0 || fall < core::round_to(limit, 2)) {
        return std::nullopt;
    }
    GuardStop stop{Guard::DRAWDOWN, now,
                   std::string(guard_name(Guard::DRAWDOWN)) + "：今日盈亏" +
                       core::format_signed(today) + "，较今日高点" +
                       core::format_signed(*state.day_peak) + "回落 " +
                       core::format_fixed(fall, 2) + " 元，已停止"};
    // With a peak of 120, a limit of 50 and 70 today, the fall is exactly 50 and stops the run.
    // The peak then drops to 70, so without a new rise the next stop comes at 20 or less.
    state.day_peak = today;
    state.last_stop = stop;
    return stop;
}

bool mark_guard_stop(std::span<BetRecord> records, const std::string& issue,
                     const std::string& reason, bool real_only) {
    bool changed = false;
    for (auto& record : records) {
        const bool settled = record.status == BetStatus::WON || record.status == BetStatus::LOST;
        // A remark that already holds the reason is passed over, so marking the same stop twice
        // adds nothing and reports no change.
        if (record.issue == issue && settled && counts(record, real_only) &&
            record.remark.find(reason) == std::string::npos) {
            record.remark += (record.remark.empty() ? "" : "|") + reason;
            changed = true;
        }
    }
    return changed;
}

std::optional<RestartHold> restart_hold(const GuardState& state, int cooldown_minutes,
                                        core::TimePoint now) {
    if (cooldown_minutes <= 0 || !state.last_stop) {
        return std::nullopt;
    }
    const auto ends = state.last_stop->at + std::chrono::minutes(cooldown_minutes);
    if (now >= ends) {
        return std::nullopt;
    }
    const auto seconds_left = std::chrono::duration_cast<std::chrono::seconds>(ends - now).count();
    // Rounds up to whole minutes, so 61 seconds show as 2. With less than a second left this gives
    // 0, which is lifted to 1 below because the hold still applies.
    const int minutes_left = static_cast<int>((seconds_left + 59) / 60);
    const std::string name(guard_name(state.last_stop->guard));
    const std::string left = std::to_string(std::max(1, minutes_left));
    return RestartHold{state.last_stop->guard, std::max(1, minutes_left),
                       name + "停止后的冷静期未满，还需 " + left + " 分钟",
                       "「" + name + "」停止了自动投注（" + state.last_stop->reason +
                           "）。\n冷静期还剩 " + left + " 分钟，确定现在重新启动吗？"};
}

}  // namespace zelmoro::betting
