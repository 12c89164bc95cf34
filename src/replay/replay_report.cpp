/*
 * Turns a stream of bet records into the figures of one replay, and compares such reports by a
 * chosen figure. ReportBuilder::add carries a running result from record to record and updates the
 * stake, streak, drawdown, curve and day figures from it, so records must arrive in placing order.
 * Stops and days without a run come in through their own calls, and finish derives the averages,
 * flattens the curve and sorts the day lines. build_report does all this for records in any order
 * by sorting them first. The functions after it read one figure from a finished report as a title,
 * a number or cell text, and order_by sorts on that number.
 */
#include "replay/replay_report.hpp"

#include <algorithm>
#include <numeric>

#include "core/numbers.hpp"

namespace zelmoro::replay {
namespace {

// Buckets of the curve kept at most; when they are full, neighbours merge two by two.
constexpr std::size_t CURVE_BUCKETS = 2048;

}  // namespace

ReportBuilder::ReportBuilder(betting::LadderRule ladder) : walk_(std::move(ladder)) {}

// Stake figures are updated before the pending check, result figures after it. A pending bet
// therefore counts as money out, but leaves the running result, the curve and a losing run as they
// were.
double ReportBuilder::add(const core::BetRecord& r) {
    if (r.status == core::BetStatus::FAILED) return running_;
    ReplayReport& report = report_;
    ++report.bets;
    // Kept as the start of a drawdown for a replay whose result has not yet risen above 0.
    if (!first_) first_ = {r.issue, r.bet_time};
    report.largest_unit_stake = std::max(report.largest_unit_stake, r.unit_amount);
    report.largest_bet_total = std::max(report.largest_bet_total, r.amount);
    // The step found is zero-based and the report's is 1-based, so step 0 is reported as 1. A bet
    // without a step leaves the deepest one alone.
    if (const auto step = walk_.step_of(r)) {
        report.deepest_ladder_step = std::max(report.deepest_ladder_step, *step + 1);
    }
    // Bets of one period are out together.
    if (open_issue_.empty() || r.issue != open_issue_) {
        open_issue_ = r.issue;
        open_amount_ = 0.0;
        // Frozen at the period's first bet, so that a bet of the period settling before the next
        // is added does not change what the period needed.
        running_before_open_ = running_;
    }
    open_amount_ = core::round_to(open_amount_ + r.amount, 2);
    // With a running result of -30, bets of 10 and 20 on one issue need 40 and then 60. With +50,
    // a bet of 20 gives -30, which never passes the starting 0: winnings cover it.
    const double out = core::round_to(open_amount_ - running_before_open_, 2);
    if (out > report.bankroll_needed) {
        report.bankroll_needed = out;
        report.bankroll_needed_at = r.bet_time;
    }
    if (r.status == core::BetStatus::PENDING) {
        ++report.pending;
        return running_;
    }
    (r.status == core::BetStatus::WON ? report.wins : report.losses) += 1;
    // Rounding at each step keeps binary fractions from piling up over a long replay.
    running_ = core::round_to(running_ + r.profit_loss, 2);
    keep_curve_point({r.bet_time, r.issue, running_});
    note_day_close(r.bet_time.substr(0, 10), running_);

    if (r.status == core::BetStatus::LOST) {
        // The post-increment makes this true only for the first loss of a run, whose place is then
        // held until a settled bet that is not lost resets the count.
        if (losing_++ == 0) losing_from_ = {r.issue, r.bet_time};
        // Strictly longer, so of two equally long runs the earlier keeps its place.
        if (losing_ > report.longest_losing_run) {
            report.longest_losing_run = losing_;
            report.losing_run_at = {losing_from_.first, losing_from_.second, r.issue, r.bet_time};
        }
    } else {
        losing_ = 0;
    }
    // The high starts at 0 and high_at_ stays empty until the result exceeds it. An equal later
    // result does not move the high.
    if (running_ > high_) {
        high_ = running_;
        high_at_ = {r.issue, r.bet_time};
    }
    // Results of 10, 40, 15, 25 give falls of 0, 0, 25, 15, so the drawdown is 25, from the second
    // bet to the third.
    const double fall = core::round_to(high_ - running_, 2);
    if (fall > report.max_drawdown) {
        report.max_drawdown = fall;
        // A fall from the start counts from the first bet.
        const auto& from = high_at_ ? *high_at_ : *first_;
        report.drawdown_at = {from.first, from.second, r.issue, r.bet_time};
    }
    return running_;
}

// Thins the curve as it grows: each bucket covers a fixed number of settled bets and remembers
// only its lowest and highest point. When the buckets run out, pairs are merged and the bucket
// size doubles, so memory stays bounded for any number of bets.
void ReportBuilder::keep_curve_point(const CurvePoint& point) {
    const std::size_t at = settled_++;
    last_point_ = point;
    if (buckets_.empty() || buckets_.back().count == bucket_size_) {
        // Reached only when the last bucket is full too, so every bucket holds exactly
        // bucket_size_ bets. Bet 2049 is the first to get here: 2048 buckets of 1 become 1024 of
        // 2, and the bet opens the next one.
        if (buckets_.size() == CURVE_BUCKETS) {
            // Two neighbours become one: the lower low and the higher high.
            std::vector<Bucket> merged;
            merged.reserve(CURVE_BUCKETS / 2 + 1);
            for (std::size_t i = 0; i < buckets_.size(); i += 2) {
                Bucket b = buckets_[i];
                if (i + 1 < buckets_.size()) {
                    const Bucket& next = buckets_[i + 1];
                    // Strict comparisons keep the earlier point on a tie, here and when a single
                    // point is added.
                    if (next.low.running < b.low.running) {
                        b.low = next.low;
                        b.low_at = next.low_at;
                    }
                    if (next.high.running > b.high.running) {
                        b.high = next.high;
                        b.high_at = next.high_at;
                    }
                    b.count += next.count;
                }
                merged.push_back(std::move(b));
            }
            buckets_ = std::move(merged);
            // Must go together with the merge: the merged buckets hold twice as many bets, and
            // fullness is judged by this size.
            bucket_size_ *= 2;
        }
        // Asked again because an odd number of buckets would leave the last merged one half full,
        // with room for this point.
        if (buckets_.empty() || buckets_.back().count == bucket_size_) {
            buckets_.push_back({point, point, at, at, 1});
            return;
        }
    }
    Bucket& b = buckets_.back();
    ++b.count;
    if (point.running < b.low.running) {
        b.low = point;
        b.low_at = at;
    }
    if (point.running > b.high.running) {
        b.high = point;
        b.high_at = at;
    }
}

// Looks only at the last line, so a day's settled bets must follow one another without another
// day's line between them. Each one overwrites the close, leaving that of the last.
void ReportBuilder::note_day_close(const std::string& day, double running) {
    if (day_lines_.empty() || day_lines_.back().day != day) {
        day_lines_.push_back({day, running, {}});
    } else {
        day_lines_.back().close = running;
    }
}

void ReportBuilder::add_stop(const StopEvent& stop) {
    auto& counts = report_.stop_counts;
    auto found = std::find_if(counts.begin(), counts.end(),
                              [&](const auto& count) { return count.first == stop.kind; });
    if (found == counts.end()) {
        counts.emplace_back(stop.kind, 0);
        // Pairs sort by kind first, and each kind occurs once, so the count never decides the
        // order.
        std::sort(counts.begin(), counts.end());
        // Searched again because the insertion may move the storage and the sort may move the
        // entry, so the earlier iterator cannot be used.
        found = std::find_if(counts.begin(), counts.end(),
                             [&](const auto& count) { return count.first == stop.kind; });
    }
    ++found->second;
}

int stops_of(const ReplayReport& report, StopKind kind) {
    for (const auto& [counted, count] : report.stop_counts) {
        if (counted == kind) return count;
    }
    return 0;
}

std::string stop_kind_title(StopKind kind) {
    switch (kind) {
        case StopKind::PROFIT_TARGET:
            return "止盈";
        case StopKind::LOSS_LIMIT:
            return "止损";
        case StopKind::GUARD_LOSS_STREAK:
            return "连输保护";
        case StopKind::GUARD_STAKE_CAP:
            return "单注上限";
        case StopKind::GUARD_DRAWDOWN:
            return "回撤保护";
        case StopKind::COOLDOWN:
            return "冷静期拒绝启动";
        case StopKind::USER:
            return "手动停止";
        case StopKind::NOT_SIGNED_IN:
        case StopKind::OUTCOME_UNCONFIRMED:
        case StopKind::BET_FAILED:
        case StopKind::SESSION_LOST:
            break;  // real runs only: a replay is simulated
    }
    return "停止";
}

// The reason must not be empty: a non-empty not_run is what marks and counts a day as not run.
void ReportBuilder::day_not_run(const std::string& day, const std::string& reason) {
    day_lines_.push_back({day, std::nullopt, reason});
}

// Works on a copy and changes nothing in the builder, so more records may be added afterwards and
// finish called again.
ReplayReport ReportBuilder::finish(int days) const {
    ReplayReport report = report_;
    report.final_profit_loss = running_;
    // Pending bets are left out: 7 wins and 5 losses give 58.3 whatever is still open. With
    // nothing settled the rate is 0, which avoids dividing by zero.
    report.win_rate = report.wins + report.losses > 0
                          ? core::round_to(100.0 * report.wins / (report.wins + report.losses), 1)
                          : 0.0;
    report.days = days;
    report.bets_per_day = days > 0 ? core::round_to(double(report.bets) / days, 2) : 0.0;
    std::size_t last_at = 0;
    for (const auto& b : buckets_) {
        // A bucket's two points are put out in the order they happened, so the curve stays in time
        // order. At most 2048 buckets give 4096 points, plus the last one.
        const bool low_first = b.low_at <= b.high_at;
        const auto& [first, first_at] =
            low_first ? std::pair{b.low, b.low_at} : std::pair{b.high, b.high_at};
        const auto& [second, second_at] =
            low_first ? std::pair{b.high, b.high_at} : std::pair{b.low, b.low_at};
        report.curve.push_back(first);
        last_at = first_at;
        // Low and high are the same bet when the bucket holds one bet or all its results are
        // equal; it is then put out once.
        if (second_at != first_at) {
            report.curve.push_back(second);
            last_at = second_at;
        }
    }
    // The last settled bet may be neither low nor high of its bucket; adding it makes the curve
    // end at the final result.
    if (last_point_ && settled_ > 0 && last_at != settled_ - 1)
        report.curve.push_back(*last_point_);
    report.day_lines = day_lines_;
    // Lines for days not run may be added before the bets of earlier days. YYYY-MM-DD text sorts
    // in date order.
    std::stable_sort(report.day_lines.begin(), report.day_lines.end(),
                     [](const DayLine& a, const DayLine& b) { return a.day < b.day; });
    return report;
}

ReplayReport build_report(std::span<const core::BetRecord> records,
                          const betting::LadderRule& ladder, std::span<const StopEvent> stops,
                          int days) {
    // Pointers are sorted instead of the records, which leaves the caller's span untouched and
    // copies no record.
    std::vector<const core::BetRecord*> placed;
    for (const auto& r : records) placed.push_back(&r);
    std::stable_sort(placed.begin(), placed.end(),
                     [](const core::BetRecord* a, const core::BetRecord* b) {
                         return core::placed_before(*a, *b);
                     });
    ReportBuilder builder(ladder);
    for (const auto* r : placed) builder.add(*r);
    for (const auto& stop : stops) builder.add_stop(stop);
    return builder.finish(days);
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
        case Figure::LARGEST_UNIT_STAKE:
            return "最大单注(每码)";
        case Figure::LARGEST_BET_TOTAL:
            return "最大一注总额";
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
        case Figure::GUARD_STOPS:
            return "保护停止次数";
        case Figure::REFUSED_STARTS:
            return "冷静期拒启次数";
        case Figure::DAYS_NOT_RUN:
            return "未运行天数";
    }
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
        case Figure::LARGEST_UNIT_STAKE:
            return report.largest_unit_stake;
        case Figure::LARGEST_BET_TOTAL:
            return report.largest_bet_total;
        case Figure::BANKROLL_NEEDED:
            return report.bankroll_needed;
        case Figure::WIN_RATE:
            return report.win_rate;
        case Figure::BETS_PER_DAY:
            return report.bets_per_day;
        case Figure::PROFIT_TARGET_STOPS:
            return stops_of(report, StopKind::PROFIT_TARGET);
        case Figure::LOSS_LIMIT_STOPS:
            return stops_of(report, StopKind::LOSS_LIMIT);
        case Figure::GUARD_STOPS:
            return stops_of(report, StopKind::GUARD_LOSS_STREAK) +
                   stops_of(report, StopKind::GUARD_DRAWDOWN);
        case Figure::REFUSED_STARTS:
            return stops_of(report, StopKind::COOLDOWN);
        case Figure::DAYS_NOT_RUN:
            // Counted from the day lines, so only days reported through day_not_run add to it.
            return static_cast<double>(
                std::count_if(report.day_lines.begin(), report.day_lines.end(),
                              [](const DayLine& line) { return !line.not_run.empty(); }));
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
        case Figure::LARGEST_UNIT_STAKE:
        case Figure::LARGEST_BET_TOTAL:
        case Figure::BANKROLL_NEEDED:
        case Figure::BETS_PER_DAY:
            return core::format_fixed(value, 2);
        default:
            // The figures left for this branch are whole counts, so the cast drops no fraction.
            return std::to_string(static_cast<long long>(value));
    }
}

std::vector<std::size_t> order_by(std::span<const ReplayReport* const> reports, Figure figure,
                                  bool descending) {
    std::vector<std::size_t> order(reports.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double va = figure_value(*reports[a], figure);
        const double vb = figure_value(*reports[b], figure);
        // Descending flips the comparison rather than reversing the result, so ties keep their
        // order both ways: values 5, 8, 5 give 1, 0, 2 descending and 0, 2, 1 ascending.
        return descending ? va > vb : va < vb;
    });
    return order;
}

}  // namespace zelmoro::replay
