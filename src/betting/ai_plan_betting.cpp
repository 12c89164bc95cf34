/*
 * Decides period by period whether the current set of codes may still be bet or a new one must be
 * inferred, and counts how long the set has lasted. evaluate_ai_plan_bet answers before a bet,
 * on_ai_plan_bet_placed notes the issue after it, and on_ai_plan_settle moves the count once the
 * result is known. They share one AiPlanStrategyState; the caller does the inference and stores
 * the new codes in it.
 */
#include "betting/ai_plan_betting.hpp"

#include <algorithm>

#include "betting/hint_text.hpp"

namespace zelmoro::betting {

int ai_plan_retry_loss_threshold(int periods) { return 2 * std::max(1, periods); }

AiPlanBetDecision evaluate_ai_plan_bet(const core::AppSettings& settings,
                                       const std::string& next_issue,
                                       AiPlanStrategyState& strategy) {
    const int periods = std::max(1, settings.ai_plan_periods);
    strategy.periods_max = periods;
    const bool has_codes = strategy.codes.has_value() && !strategy.codes->empty();

    // With one period, a set is good just for the issue it was inferred for, so a new next_issue
    // asks for inference even if nothing was settled in between.
    if (periods == 1) {
        if (strategy.need_new_plan || !has_codes || strategy.last_infer_issue != next_issue) {
            return {true, {}, "AI计划需推理 · 1期", true};
        }
    } else if (strategy.need_new_plan || !has_codes) {
        return {true, {}, "AI计划需推理 · 推荐" + std::to_string(periods) + "期", true};
    }
    const auto& codes = *strategy.codes;
    return {true, codes,
            "AI计划第" + std::to_string(strategy.periods_used + 1) + "/" + std::to_string(periods) +
                "期 · " + std::to_string(codes.size()) + "码",
            false};
}

void on_ai_plan_bet_placed(AiPlanStrategyState& strategy, const std::string& issue) {
    if (!issue.empty()) {
        strategy.plan_start_issue = issue;
    }
}

void on_ai_plan_settle(AiPlanStrategyState& strategy, bool won) {
    const auto clear_plan = [&strategy] {
        strategy.need_new_plan = true;
        strategy.plan_start_issue.clear();
        strategy.last_infer_issue.clear();
    };
    if (won) {
        strategy.periods_used = 0;
        clear_plan();
    } else {
        strategy.periods_used += 1;
        // With periods_max 3, the first two losses leave periods_used at 1 and 2 and keep the
        // codes; the third makes it 3 and asks for new ones.
        if (strategy.periods_used >= strategy.periods_max) {
            clear_plan();
        } else {
            strategy.need_new_plan = false;
        }
    }
    strategy.status_message = "等待";
}

std::string format_ai_plan_hint(const AiPlanStrategyState& strategy, const std::string& next_issue,
                                int max_periods) {
    auto marked = marked_status(strategy.status_message,
                                {"平台", "封盘", "期号同步", "投注失败", "余额", "推理"});
    if (!marked.empty()) {
        return marked;
    }
    if (!strategy.codes.has_value() || strategy.codes->empty()) {
        return "AI计划：等待推理";
    }
    const auto& codes = *strategy.codes;
    const std::string period_note =
        "第" + std::to_string(strategy.periods_used + 1) + "/" + std::to_string(max_periods) + "期";
    if (!next_issue.empty()) {
        return "AI计划 " + period_note + " · " + next_issue + " · [" + join_codes(codes) + "]";
    }
    return "AI计划 " + period_note + " · [" + join_codes(codes) + "] (" +
           std::to_string(codes.size()) + "码)";
}

}  // namespace zelmoro::betting
