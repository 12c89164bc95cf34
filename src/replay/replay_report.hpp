#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/models.hpp"

namespace zelmoro::replay {

enum class StopKind { PROFIT_TARGET, LOSS_LIMIT };

// A daily stop target that ended a replayed day's run.
struct StopEvent {
    std::string day;  // YYYY-MM-DD
    StopKind kind = StopKind::PROFIT_TARGET;
    std::string message;
    bool operator==(const StopEvent&) const = default;
};

// The running result after one settled bet.
struct CurvePoint {
    std::string bet_time;
    std::string issue;
    double running = 0.0;
    bool operator==(const CurvePoint&) const = default;
};

// Where a figure happened: the bet that began it and the bet that ended it.
struct Stretch {
    std::string from_issue, from_time;
    std::string to_issue, to_time;
    bool operator==(const Stretch&) const = default;
};

// The figures of one replay (one settings set over the chosen days). Money in yuan, rounded
// to 2 decimals.
struct ReplayReport {
    double final_profit_loss = 0.0;
    std::vector<CurvePoint> curve;  // settled bets in order of bet time
    double max_drawdown = 0.0;      // deepest fall from a running high (0 counts as a high)
    Stretch drawdown_at;            // from that high to the low
    int longest_losing_run = 0;
    Stretch losing_run_at;
    int deepest_ladder_step = 0;   // 1-based step of the stake ladder
    double largest_stake = 0.0;    // total of one bet
    double bankroll_needed = 0.0;  // how far the running result fell below zero at its lowest
    std::string lowest_point_time;
    int bets = 0;  // placed bets, pending ones included
    int wins = 0;
    int losses = 0;
    int pending = 0;
    double win_rate = 0.0;  // per cent, 1 decimal
    int days = 0;
    double bets_per_day = 0.0;
    int profit_target_stops = 0;
    int loss_limit_stops = 0;
    bool operator==(const ReplayReport&) const = default;
};

// The report over a replay's records (any order; failed records count nowhere), with the
// ladder that was used, the stop targets that fired and the number of days replayed.
ReplayReport build_report(std::span<const core::BetRecord> records,
                          const std::vector<double>& ladder, std::span<const StopEvent> stops,
                          int days);

// The figures a comparison can be sorted by.
enum class Figure {
    FINAL_PROFIT_LOSS,
    MAX_DRAWDOWN,
    LONGEST_LOSING_RUN,
    DEEPEST_LADDER_STEP,
    LARGEST_STAKE,
    BANKROLL_NEEDED,
    WIN_RATE,
    BETS_PER_DAY,
    PROFIT_TARGET_STOPS,
    LOSS_LIMIT_STOPS,
};
inline constexpr Figure ALL_FIGURES[] = {
    Figure::FINAL_PROFIT_LOSS,
    Figure::MAX_DRAWDOWN,
    Figure::LONGEST_LOSING_RUN,
    Figure::DEEPEST_LADDER_STEP,
    Figure::LARGEST_STAKE,
    Figure::BANKROLL_NEEDED,
    Figure::WIN_RATE,
    Figure::BETS_PER_DAY,
    Figure::PROFIT_TARGET_STOPS,
    Figure::LOSS_LIMIT_STOPS,
};

// Column title, e.g. "最大回撤".
std::string figure_title(Figure figure);
double figure_value(const ReplayReport& report, Figure figure);
// The figure as a table cell shows it.
std::string figure_text(const ReplayReport& report, Figure figure);

// Indexes of `reports` ordered by the figure (stable: equal figures keep their order).
std::vector<std::size_t> order_by(std::span<const ReplayReport* const> reports, Figure figure,
                                  bool descending);

}  // namespace zelmoro::replay
