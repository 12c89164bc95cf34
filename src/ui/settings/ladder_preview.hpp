#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "betting/stake_ladder.hpp"
#include "core/models.hpp"

// The ladder's figures the settings card shows while the user types: what one full losing run
// costs, and how deep today's bets went.
namespace zelmoro::ui {

// From the amounts as typed, the code count, the stake cap and the loss-streak guard (0: none).
std::string ladder_worst_case_text(std::string_view amounts_text, int code_count, int stake_cap,
                                   int loss_streak_stop);

// From the ladder in force and today's records (failed bets staked nothing).
std::string deepest_step_text(const betting::LadderRule& ladder,
                              const std::vector<core::BetRecord>& today);

}  // namespace zelmoro::ui
