/*
 * Turns the bets and stops of a replay into one set of figures, and gives those figures titles,
 * values and texts. build_report drops failed bets, puts the rest in order and walks them once,
 * carrying the running balance, its highest and lowest points and the current losing streak. The
 * display functions share figure_value, so a table is sorted by the same number that its text is
 * made from. A new Figure needs a case in each of the switches.
 */
#include "replay/replay_report.hpp"

#include <algorithm>
#include <numeric>

#include "core/numbers.hpp"
#include "core/records_store.hpp"

namespace zelmoro::replay {
namespace {

int ladder_step(const std::vector<double>& ladder, double unit) {
    // Matched by exact equality, so the unit must be the very value the ladder holds. Steps count
    // from 1; 0 means the unit is not on the ladder.
    const auto found = std::find(ladder.begin(), ladder.end(), unit);
    return found == ladder.end() ? 0 : static_cast<int>(found - ladder.begin()) + 1;
}

}  // namespace

ReplayReport build_report(std::span<const core::BetRecord> records,
                          const std::vector<double>& ladder, std::span<const StopEvent> stops,
                          int days) {
    // A sorted copy, which must not grow or be reordered after this: `high_at` and `losing_from`
    // below point into it.
    std::vector<core::BetRecord> placed;
    for (const auto& r : records) {
        if (r.status != core::BetStatus::FAILED) placed.push_back(r);
    }
    std::stable_sort(placed.begin(), placed.end(), core::placed_before);

    ReplayReport report;
    const auto stats = core::summarize_records_stats(placed);
    report.wins = stats.win_count;
    report.losses = stats.loss_count;
    report.win_rate = stats.win_rate;
    report.bets = static_cast<int>(placed.size());
    report.days = days;
    report.bets_per_day = days > 0 ? core::round_to(double(report.bets) / days, 2) : 0.0;

    double running = 0.0;
    double high = 0.0;
    const core::BetRecord* high_at = nullptr;
    double lowest = 0.0;
    int losing = 0;
    const core::BetRecord* losing_from = nullptr;
    for (const auto& r : placed) {
        report.largest_stake = std::max(report.largest_stake, r.amount);
        report.deepest_ladder_step =
            std::max(report.deepest_ladder_step, ladder_step(ladder, r.unit_amount));
        // A pending bet already counts for the largest stake and the ladder step, but has no
        // result yet. It adds no point to the curve and neither extends nor ends a losing streak.
        if (r.status == core::BetStatus::PENDING) {
            ++report.pending;
            continue;
        }
        // Rounded at each step, so that small binary errors do not add up over a long run and
        // upset the comparisons below.
        running = core::round_to(running + r.profit_loss, 2);
        report.curve.push_back({r.bet_time, r.issue, running});

        if (r.status == core::BetStatus::LOST) {
            if (losing++ == 0) losing_from = &r;
            // Strictly longer, so of two equal streaks the earlier one is reported.
            if (losing > report.longest_losing_run) {
                report.longest_losing_run = losing;
                report.losing_run_at = {losing_from->issue, losing_from->bet_time, r.issue,
                                        r.bet_time};
            }
        } else {
            losing = 0;
        }

        // The high starts at 0, so a run that never gets ahead is measured from its starting
        // balance. Results of +10, -4, -8, +5 give balances 10, 6, -2, 3: the largest fall is 12,
        // from 10 to -2.
        if (running > high) {
            high = running;
            high_at = &r;
        }
        const double fall = core::round_to(high - running, 2);
        if (fall > report.max_drawdown) {
            report.max_drawdown = fall;
            // A fall from the start counts from the first bet.
            const core::BetRecord& from = high_at ? *high_at : placed.front();
            report.drawdown_at = {from.issue, from.bet_time, r.issue, r.bet_time};
        }
        if (running < lowest) {
            lowest = running;
            report.lowest_point_time = r.bet_time;
        }
    }
    report.final_profit_loss = running;
    // What is needed to cover the lowest balance, 2 when that was -2. Adding 0.0 turns the -0.0 of
    // a run that never went below its start into plain 0.
    report.bankroll_needed = core::round_to(-lowest, 2) + 0.0;
    for (const auto& stop : stops) {
        // Every kind other than PROFIT_TARGET is counted as a loss limit, so a third kind would
        // need its own branch.
        ++(stop.kind == StopKind::PROFIT_TARGET ? report.profit_target_stops
                                                : report.loss_limit_stops);
    }
    return report;
}

std::string figure_title(Figure figure) {
    switch (figure) {
        case Figure::FINAL_PROFIT_LOSS:
            return "最终盈亏";
        case Figure::MAX_DRAWDOWN:
            return "最大回撤";
        case Figure::LONGEST_LOSING_RUN:
            return "最长连输";
        case Figure::DEEPEST_LADDER_STEP:
            return "最深倍投级";
        case Figure::LARGEST_STAKE:
            return "最大单注";
        case Figure::BANKROLL_NEEDED:
            return "所需本金";
        case Figure::WIN_RATE:
            return "胜率%";
        case Figure::BETS_PER_DAY:
            return "日均注数";
        case Figure::PROFIT_TARGET_STOPS:
            return "止盈次数";
        case Figure::LOSS_LIMIT_STOPS:
            return "止损次数";
    }
    // Reached only by a value that has no case above.
    return {};
}

double figure_value(const ReplayReport& report, Figure figure) {
    switch (figure) {
        case Figure::FINAL_PROFIT_LOSS:
            return report.final_profit_loss;
        case Figure::MAX_DRAWDOWN:
            return report.max_drawdown;
        case Figure::LONGEST_LOSING_RUN:
            return report.longest_losing_run;
        case Figure::DEEPEST_LADDER_STEP:
            return report.deepest_ladder_step;
        case Figure::LARGEST_STAKE:
            return report.largest_stake;
        case Figure::BANKROLL_NEEDED:
            return report.bankroll_needed;
        case Figure::WIN_RATE:
            return report.win_rate;
        case Figure::BETS_PER_DAY:
            return report.bets_per_day;
        case Figure::PROFIT_TARGET_STOPS:
            return report.profit_target_stops;
        case Figure::LOSS_LIMIT_STOPS:
            return report.loss_limit_stops;
    }
    return 0.0;
}

std::string figure_text(const ReplayReport& report, Figure figure) {
    const double value = figure_value(report, figure);
    switch (figure) {
        case Figure::FINAL_PROFIT_LOSS:
            return core::format_signed(value);
        case Figure::WIN_RATE:
            return core::format_fixed(value, 1);
        case Figure::MAX_DRAWDOWN:
        case Figure::LARGEST_STAKE:
        case Figure::BANKROLL_NEEDED:
        case Figure::BETS_PER_DAY:
            return core::format_fixed(value, 2);
        default:
            // Counts print as whole numbers. A new figure without its own case lands here and
            // loses its fraction.
            return std::to_string(static_cast<long long>(value));
    }
}

std::vector<std::size_t> order_by(std::span<const ReplayReport* const> reports, Figure figure,
                                  bool descending) {
    // Returns positions into `reports` and moves nothing; the pointers must not be null.
    std::vector<std::size_t> order(reports.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double va = figure_value(*reports[a], figure);
        const double vb = figure_value(*reports[b], figure);
        // Strict either way, so the stable sort leaves equal values in their given order in both
        // directions. Values 5, 9, 5 give 1, 0, 2 descending and 0, 2, 1 ascending.
        return descending ? va > vb : va < vb;
    });
    return order;
}

}  // namespace zelmoro::replay
