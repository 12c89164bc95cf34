#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "replay/replay_runner.hpp"

// The replay chart's lines: the running result over the bets' own times, and the drawdown as
// the band between the running high and the running result. Made on a worker: a month of
// bets is tens of thousands of points per set.
namespace zelmoro::ui {

struct ChartPoint {
    double time_ms = 0.0;  // the bet's local time, milliseconds since the epoch
    double value = 0.0;
    bool operator==(const ChartPoint&) const = default;
};

// The running result, starting from 0 at the first bet's time; points whose time does not
// read are left out.
std::vector<ChartPoint> running_line(std::span<const replay::CurvePoint> curve);

// Over the same times: the highest running result so far (0 counts as a high). Where it lies
// above the running result, the run is in drawdown.
std::vector<ChartPoint> running_high(std::span<const ChartPoint> running);

// Indexes of at most about `max_points` points that keep the line's shape: the first and the
// last, and in each stretch its lowest and highest point, in order.
std::vector<std::size_t> thinned_indexes(std::span<const ChartPoint> line, std::size_t max_points);

// The time axis of a chart with no bet on it: the local day `today`, from its midnight to the
// next; no time of a day to come.
struct TimeSpan {
    double first_ms = 0.0;
    double last_ms = 0.0;
    bool operator==(const TimeSpan&) const = default;
};
TimeSpan empty_chart_span(core::Day today);

struct ChartLine {
    std::string label;
    std::vector<ChartPoint> running;
    std::vector<ChartPoint> high;  // same times as `running`
    bool operator==(const ChartLine&) const = default;
};

// A line per set, thinned to at most about `max_points` points each.
std::vector<ChartLine> chart_lines(std::span<const replay::SetResult> sets, std::size_t max_points);

}  // namespace zelmoro::ui
