/*
 * Plain data for the two strategies: the state structs carry what lasts between evaluations, the
 * decision structs carry one answer. The only logic is the lower bound on periods_max and the
 * comparison of AI plan states.
 */
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "feeds/expert_feed.hpp"

// Per-run state of the two strategies and the decisions their evaluations answer.
namespace zelmoro::betting {

struct ExpertBetDecision {
    bool should_bet = false;
    std::vector<int> codes;
    std::string message;
    std::string plan_start_issue;
};

struct ExpertStrategyState {
    bool paused_after_loss = false;
    std::string pause_marker_issue;
    std::string last_bet_plan_start;
    std::string last_seen_p1_win_start;
    std::optional<feeds::ExpertSnapshot> snapshot;
    std::string status_message = "等待专家数据";
};

struct AiPlanStrategyState {
    AiPlanStrategyState() = default;
    // A count below 1 is raised to 1, so 0 and -2 both give one period; the default constructor
    // keeps 3.
    AiPlanStrategyState(int periods, bool new_plan_needed)
        : periods_max(std::max(1, periods)), need_new_plan(new_plan_needed) {}

    std::optional<std::vector<int>> codes;
    std::string inference_message;
    int periods_max = 3;
    int periods_used = 0;
    std::string plan_start_issue;
    std::string last_infer_issue;
    std::optional<std::vector<int>> last_infer_codes;
    int batch_fail_streak = 0;
    bool need_new_plan = true;
    std::string status_message = "等待AI推理";
    // Compares every member, so two states that differ only in status_message are unequal.
    bool operator==(const AiPlanStrategyState&) const = default;
};

struct AiPlanBetDecision {
    bool should_bet = false;
    std::vector<int> codes;
    std::string message;
    bool need_inference = false;
};

}  // namespace zelmoro::betting
