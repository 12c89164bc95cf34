#pragma once

#include <string_view>
#include <vector>

// The "martingale" ladder: the stake per code climbs one step on the trigger outcome and
// returns to the first step on the other.
namespace zelmoro::betting {

// 0 for an empty ladder; the step wraps so a ladder shortened between ticks never overruns.
double current_unit_amount(const std::vector<double>& amounts, int step);

// Next step after one settled period; `trigger` is the settings' martingale_strategy text,
// anything but "win" counting as "lose".
int next_ladder_step(const std::vector<double>& amounts, int step, std::string_view trigger,
                     bool won);

}  // namespace zelmoro::betting
