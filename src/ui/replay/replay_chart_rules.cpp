/*
 * Turns the curve of each set into the points the chart draws. A curve becomes timed points, the
 * running high is taken over all of them, and only then are both thinned with the same indexes, so
 * the high misses no peak and the two lists stay aligned.
 */
#include "ui/replay/replay_chart_rules.hpp"

#include <algorithm>
#include <chrono>

#include "core/clock.hpp"

namespace zelmoro::ui {
namespace {

double epoch_ms(core::TimePoint at) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

double local_midnight_ms(core::Day day) {
    const auto at = core::parse_local_time(core::format_day(day) + " 00:00:00");
    return at ? epoch_ms(*at) : 0.0;
}

}  // namespace

std::vector<ChartPoint> running_line(std::span<const replay::CurvePoint> curve) {
    std::vector<ChartPoint> line;
    for (const auto& point : curve) {
        const auto at = core::parse_local_time(point.bet_time);
        if (!at) continue;
        const double ms = epoch_ms(*at);
        // The first bet's time appears twice: an opening loss of 20 draws as a drop from 0 to -20.
        if (line.empty()) line.push_back({ms, 0.0});
        line.push_back({ms, point.running});
    }
    return line;
}

std::vector<ChartPoint> running_high(std::span<const ChartPoint> running) {
    std::vector<ChartPoint> high;
    high.reserve(running.size());
    // Values 0, -20, 30, 10 give highs 0, 0, 30, 30.
    double highest = 0.0;
    for (const auto& point : running) {
        highest = std::max(highest, point.value);
        high.push_back({point.time_ms, highest});
    }
    return high;
}

std::vector<std::size_t> thinned_indexes(std::span<const ChartPoint> line, std::size_t max_points) {
    std::vector<std::size_t> kept;
    if (line.size() <= std::max<std::size_t>(max_points, 2)) {
        for (std::size_t i = 0; i < line.size(); ++i) kept.push_back(i);
        return kept;
    }
    // Two points per stretch, plus the first and the last.
    const std::size_t stretches = std::max<std::size_t>(1, (max_points - 2) / 2);
    // Rounded up so the stretches cover the inner points: 1000 points with a limit of 600 make 299
    // stretches of 4, of which 250 are used, keeping at most 502 points.
    const std::size_t stretch = (line.size() - 2 + stretches - 1) / stretches;
    kept.push_back(0);
    for (std::size_t begin = 1; begin + 1 < line.size(); begin += stretch) {
        const std::size_t end = std::min(begin + stretch, line.size() - 1);
        const auto [low, high] = std::minmax_element(
            line.begin() + static_cast<std::ptrdiff_t>(begin),
            line.begin() + static_cast<std::ptrdiff_t>(end),
            [](const ChartPoint& a, const ChartPoint& b) { return a.value < b.value; });
        // Whichever of the two comes earlier goes first, which keeps time running forward.
        const auto first = static_cast<std::size_t>(std::min(low, high) - line.begin());
        const auto second = static_cast<std::size_t>(std::max(low, high) - line.begin());
        kept.push_back(first);
        // They coincide in a stretch of one point, which must not be kept twice.
        if (second != first) kept.push_back(second);
    }
    kept.push_back(line.size() - 1);
    return kept;
}

TimeSpan empty_chart_span(core::Day today) {
    // Going through sys_days carries over month and year ends: 31 December is followed by 1
    // January.
    const core::Day tomorrow(std::chrono::sys_days(today) + std::chrono::days(1));
    return {local_midnight_ms(today), local_midnight_ms(tomorrow)};
}

std::vector<ChartLine> chart_lines(std::span<const replay::SetResult> sets,
                                   std::size_t max_points) {
    std::vector<ChartLine> lines;
    for (const auto& set : sets) {
        const auto running = running_line(set.report.curve);
        const auto high = running_high(running);
        ChartLine line{set.set.label, {}, {}};
        for (const std::size_t i : thinned_indexes(running, max_points)) {
            line.running.push_back(running[i]);
            line.high.push_back(high[i]);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace zelmoro::ui
