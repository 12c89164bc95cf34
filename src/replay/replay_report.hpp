#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "betting/stake_ladder.hpp"
#include "betting/stop_reason.hpp"
#include "core/models.hpp"

namespace zelmoro::replay {

// The live run's own stop reasons.
using StopKind = betting::StopKind;

// What a report calls a stop of that kind, e.g. "止盈".
std::string stop_kind_title(StopKind kind);

// Why a replayed day's run stopped, or why a start was refused.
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

// One day of the range as the day list shows it.
struct DayLine {
    std::string day;              // YYYY-MM-DD
    std::optional<double> close;  // the running result after the day's last settled bet
    std::string not_run;          // why no run was started that day; empty when one was
    bool operator==(const DayLine&) const = default;
};

// The figures of one replay (one settings set over the chosen days). Money in yuan, rounded
// to 2 decimals.
struct ReplayReport {
    double final_profit_loss = 0.0;
    // Settled bets in order of bet time, thinned to a few thousand points that keep every
    // stretch's low and high.
    std::vector<CurvePoint> curve;
    double max_drawdown = 0.0;  // deepest fall from a running high (0 counts as a high)
    Stretch drawdown_at;        // from that high to the low
    int longest_losing_run = 0;
    Stretch losing_run_at;
    int deepest_ladder_step = 0;      // 1-based position on the ladder; 0 when none
    double largest_unit_stake = 0.0;  // per code, as the main window's 单注金额
    double largest_bet_total = 0.0;   // one whole bet: the stake per code times its codes
    // The most money out at once: the stake then at risk less the running result before it.
    double bankroll_needed = 0.0;
    std::string bankroll_needed_at;  // the bet time of that stake
    int bets = 0;                    // placed bets, pending ones included
    int wins = 0;
    int losses = 0;
    int pending = 0;
    double win_rate = 0.0;  // per cent, 1 decimal
    int days = 0;
    double bets_per_day = 0.0;
    // How often each kind stopped a run or refused a start, in the order of the kinds.
    std::vector<std::pair<StopKind, int>> stop_counts;
    std::vector<DayLine> day_lines;  // in day order
    bool operator==(const ReplayReport&) const = default;
};

// Makes a report from records fed one at a time in the order they were placed, so that a
// replay of any length keeps only its running figures and a thinned curve.
class ReportBuilder {
public:
    explicit ReportBuilder(betting::LadderRule ladder);

    // Failed records count nowhere. Returns the running result after the record.
    double add(const core::BetRecord& record);
    void add_stop(const StopEvent& stop);
    void day_not_run(const std::string& day, const std::string& reason);
    ReplayReport finish(int days) const;

private:
    void keep_curve_point(const CurvePoint& point);
    void note_day_close(const std::string& day, double running);

    betting::LadderWalk walk_;
    ReplayReport report_;
    double running_ = 0.0;
    double high_ = 0.0;
    std::optional<std::pair<std::string, std::string>> high_at_;  // issue, bet time
    std::optional<std::pair<std::string, std::string>> first_;
    int losing_ = 0;
    std::pair<std::string, std::string> losing_from_;
    std::string open_issue_;
    double open_amount_ = 0.0;
    double running_before_open_ = 0.0;
    // The curve in buckets of `bucket_size_` settled bets, each kept as its low and high.
    struct Bucket {
        CurvePoint low, high;
        std::size_t low_at = 0, high_at = 0;  // which settled bet each was
        std::size_t count = 0;
    };
    std::vector<Bucket> buckets_;
    std::size_t bucket_size_ = 1;
    std::size_t settled_ = 0;
    std::optional<CurvePoint> last_point_;
    std::vector<DayLine> day_lines_;
};

// The report over a replay's records in any order, with the ladder that was used, the stops
// and the number of days replayed.
ReplayReport build_report(std::span<const core::BetRecord> records,
                          const betting::LadderRule& ladder, std::span<const StopEvent> stops,
                          int days);

// The figures a comparison can be sorted by.
enum class Figure {
    FINAL_PROFIT_LOSS,
    MAX_DRAWDOWN,
    LONGEST_LOSING_RUN,
    DEEPEST_LADDER_STEP,
    LARGEST_UNIT_STAKE,
    LARGEST_BET_TOTAL,
    BANKROLL_NEEDED,
    WIN_RATE,
    BETS_PER_DAY,
    PROFIT_TARGET_STOPS,
    LOSS_LIMIT_STOPS,
    GUARD_STOPS,
    REFUSED_STARTS,
    DAYS_NOT_RUN,
};
inline constexpr Figure ALL_FIGURES[] = {
    Figure::FINAL_PROFIT_LOSS,   Figure::MAX_DRAWDOWN,       Figure::LONGEST_LOSING_RUN,
    Figure::DEEPEST_LADDER_STEP, Figure::LARGEST_UNIT_STAKE, Figure::LARGEST_BET_TOTAL,
    Figure::BANKROLL_NEEDED,     Figure::WIN_RATE,           Figure::BETS_PER_DAY,
    Figure::PROFIT_TARGET_STOPS, Figure::LOSS_LIMIT_STOPS,   Figure::GUARD_STOPS,
    Figure::REFUSED_STARTS,      Figure::DAYS_NOT_RUN,
};

// Column title, e.g. "最大回撤".
std::string figure_title(Figure figure);
double figure_value(const ReplayReport& report, Figure figure);
// The figure as a table cell shows it.
std::string figure_text(const ReplayReport& report, Figure figure);

// How often `kind` stopped a run or refused a start.
int stops_of(const ReplayReport& report, StopKind kind);

// Indexes of `reports` ordered by the figure (stable: equal figures keep their order).
std::vector<std::size_t> order_by(std::span<const ReplayReport* const> reports, Figure figure,
                                  bool descending);

}  // namespace zelmoro::replay
