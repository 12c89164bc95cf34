#pragma once

#include <optional>
#include <string>

#include "betting/strategy_state.hpp"
#include "core/models.hpp"
#include "feeds/expert_feed.hpp"

// Following a published expert plan: only a plan's first period, only while the expert's recent
// first-period record passes the gate, and paused after a lost bet until he hits again.
namespace zelmoro::betting {

ExpertBetDecision evaluate_expert_bet(const core::AppSettings& settings,
                                      const std::string& next_issue, ExpertStrategyState& strategy,
                                      const std::optional<feeds::ExpertSnapshot>& snapshot);

void on_expert_bet_placed(ExpertStrategyState& strategy, const std::string& plan_start_issue);
void on_expert_bet_lost(ExpertStrategyState& strategy, const std::string& settled_issue);

// One line for the strategy panel; `next_issue` may be empty.
std::string format_follow_hint(const std::optional<feeds::ExpertSnapshot>& snapshot,
                               const ExpertStrategyState& strategy, const std::string& next_issue);

}  // namespace zelmoro::betting
