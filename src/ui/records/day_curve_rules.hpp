#pragma once

#include <span>
#include <vector>

#include "core/models.hpp"

// The records card's small curve: the running result of the day's settled bets, one line for
// simulated and one for real bets.
namespace zelmoro::ui {

// `step` counts the day's settled bets of both modes in the order they were placed (0 is the
// start of the day, before any); `running` is the mode's result after that bet, 2 decimals.
struct DayCurvePoint {
    int step = 0;
    double running = 0.0;
    bool operator==(const DayCurvePoint&) const = default;
};

struct DayCurve {
    // Each line starts at (0, 0) when the mode has a settled bet; empty otherwise.
    std::vector<DayCurvePoint> simulated;
    std::vector<DayCurvePoint> real;
    int steps = 0;        // settled bets of both modes
    double lowest = 0.0;  // the range both lines take, 0 always inside
    double highest = 0.0;
    bool operator==(const DayCurve&) const = default;
};

// Won and lost records in order of (bet time, issue), the order the statistics count streaks
// in; pending and failed ones count nowhere, and an unknown mode counts as simulated, as in the
// table.
DayCurve day_curve(std::span<const core::BetRecord> records);

}  // namespace zelmoro::ui
