#pragma once

#include <string>

#include "betting/strategy_state.hpp"
#include "core/models.hpp"

// The AI plan: one inferred set of codes kept for up to `ai_plan_periods` periods, renewed on
// a win or when its periods are used up.
namespace zelmoro::betting {

// Consecutive lost settlements after which inference and adjustment switch to "retry".
int ai_plan_retry_loss_threshold(int periods);

AiPlanBetDecision evaluate_ai_plan_bet(const core::AppSettings& settings,
                                       const std::string& next_issue,
                                       AiPlanStrategyState& strategy);

void on_ai_plan_bet_placed(AiPlanStrategyState& strategy, const std::string& issue);
void on_ai_plan_settle(AiPlanStrategyState& strategy, bool won);

// One line for the strategy panel; `next_issue` may be empty.
std::string format_ai_plan_hint(const AiPlanStrategyState& strategy, const std::string& next_issue,
                                int max_periods = 3);

}  // namespace zelmoro::betting
