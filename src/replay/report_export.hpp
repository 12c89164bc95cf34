#pragma once

#include <span>
#include <string>

#include "replay/replay_runner.hpp"

// A replay's report as text and CSV (UTF-8, comma-separated, a header line first).
namespace zelmoro::replay {

// One row per bet of every set: set, issue, bet time, codes, stakes, odds, status, result,
// running result of that set.
std::string bets_csv(std::span<const SetResult> sets);

// One row per set with every figure, in the given order (see order_by).
std::string comparison_csv(std::span<const SetResult> sets, std::span<const std::size_t> order);

// The report as the terminal prints it: each set's figures, where they happened, the running
// result at the end of each day, and a comparison table when there are several sets.
std::string report_text(const ReplayResult& result, const std::string& lottery_name);

}  // namespace zelmoro::replay
