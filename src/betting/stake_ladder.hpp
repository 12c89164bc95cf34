#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/models.hpp"

// The "martingale" ladder: the stake per code climbs one step on the trigger outcome and
// returns to the first step on the other.
namespace zelmoro::betting {

// 0 for an empty ladder; the step wraps so a ladder shortened between ticks never overruns.
double current_unit_amount(const std::vector<double>& amounts, int step);

// Next step after one settled period; `trigger` is the settings' martingale_strategy text,
// anything but "win" counting as "lose".
int next_ladder_step(const std::vector<double>& amounts, int step, std::string_view trigger,
                     bool won);

// What one full losing run of the ladder costs: every step's stake, held at the cap when one is
// set (above 0), times the number of codes bought.
double ladder_worst_case(const std::vector<double>& amounts, int code_count, int stake_cap);

// The deepest step (0-based) the records' stakes reached: the highest step whose amount one of
// them staked; absent when none did.
std::optional<int> deepest_step_reached(const std::vector<double>& amounts,
                                        const std::vector<core::BetRecord>& records);

}  // namespace zelmoro::betting
