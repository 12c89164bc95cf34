/*
 * Checks the AI plan rules as plain functions over one AiPlanStrategyState, with no engine, clock
 * or platform. Evaluation decides whether a plan can be reused or must be inferred, placing a bet
 * notes the start issue, settling counts periods, and the hint puts the state into words. The
 * tests set the state's fields by hand and step it through these calls, so the order of calls
 * within a test matters.
 */
#include <gtest/gtest.h>

#include "betting/ai_plan_betting.hpp"

namespace zelmoro::betting {
namespace {

core::AppSettings settings_with_periods(int periods) {
    core::AppSettings s;
    s.ai_plan_periods = periods;
    return s;
}

TEST(AiPlanState, FreshStateWaitsForInference) {
    // Zero periods are raised to one, so a plan has at least one period to bet.
    const AiPlanStrategyState fresh(0, true);
    EXPECT_EQ(fresh.periods_max, 1);
    EXPECT_TRUE(fresh.need_new_plan);
    EXPECT_EQ(fresh.status_message, "等待AI推理");
    EXPECT_EQ(format_ai_plan_hint(fresh, ""), "等待AI推理");
    EXPECT_EQ(ExpertStrategyState{}.status_message, "等待专家数据");
}

TEST(AiPlanThreshold, TwicePeriodsAtLeastTwo) {
    // Three periods give 2 × 3 = 6; zero and −4 would give 0 and −8 and are raised to the floor of
    // 2.
    EXPECT_EQ(ai_plan_retry_loss_threshold(3), 6);
    EXPECT_EQ(ai_plan_retry_loss_threshold(2), 4);
    EXPECT_EQ(ai_plan_retry_loss_threshold(0), 2);
    EXPECT_EQ(ai_plan_retry_loss_threshold(-4), 2);
}

TEST(AiPlanEvaluate, NeedsInferenceUntilAPlanExists) {
    AiPlanStrategyState plan(3, true);
    auto d = evaluate_ai_plan_bet(settings_with_periods(3), "101", plan);
    EXPECT_TRUE(d.should_bet);
    EXPECT_TRUE(d.need_inference);
    EXPECT_EQ(d.message, "AI计划需推理 · 推荐3期");

    plan.codes = std::vector<int>{1, 4, 7};
    plan.need_new_plan = false;
    // periods_used counts finished periods, so 1 of 3 is shown as the second period.
    plan.periods_used = 1;
    d = evaluate_ai_plan_bet(settings_with_periods(3), "102", plan);
    EXPECT_FALSE(d.need_inference);
    EXPECT_EQ(d.codes, (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(d.message, "AI计划第2/3期 · 3码");

    // An empty plan asks for inference even when no new plan is flagged.
    plan.codes = std::vector<int>{};
    EXPECT_TRUE(evaluate_ai_plan_bet(settings_with_periods(3), "103", plan).need_inference);
}

TEST(AiPlanEvaluate, OnePeriodPlanIsInferredForEveryIssue) {
    AiPlanStrategyState plan(1, false);
    plan.codes = std::vector<int>{2, 3};
    // A one-period plan belongs to the issue it was inferred for: asking for 101 reuses it, while
    // 102 needs a new one although codes exist and no new plan is flagged.
    plan.last_infer_issue = "101";
    EXPECT_FALSE(evaluate_ai_plan_bet(settings_with_periods(1), "101", plan).need_inference);
    const auto d = evaluate_ai_plan_bet(settings_with_periods(1), "102", plan);
    EXPECT_TRUE(d.need_inference);
    EXPECT_EQ(d.message, "AI计划需推理 · 1期");
}

TEST(AiPlanEvaluate, PeriodsFollowTheSettings) {
    AiPlanStrategyState plan(3, true);
    // The call is made for its side effect: it writes the settings' periods into the state, with 0
    // raised to 1.
    evaluate_ai_plan_bet(settings_with_periods(0), "101", plan);
    EXPECT_EQ(plan.periods_max, 1);
    evaluate_ai_plan_bet(settings_with_periods(5), "101", plan);
    EXPECT_EQ(plan.periods_max, 5);
}

TEST(AiPlanSettle, LossesUseUpThePlanAndAWinRenewsIt) {
    AiPlanStrategyState plan(3, false);
    plan.codes = std::vector<int>{1, 2, 3};
    plan.plan_start_issue = plan.last_infer_issue = "101";
    plan.status_message = "平台已封盘";

    // Two losses use two of the three periods and keep the plan; the third ends it and clears both
    // issues. Settling also resets the old status text.
    on_ai_plan_settle(plan, false);
    on_ai_plan_settle(plan, false);
    EXPECT_EQ(plan.periods_used, 2);
    EXPECT_FALSE(plan.need_new_plan);
    EXPECT_EQ(plan.plan_start_issue, "101");
    EXPECT_EQ(plan.status_message, "等待");

    on_ai_plan_settle(plan, false);
    EXPECT_TRUE(plan.need_new_plan);
    EXPECT_TRUE(plan.plan_start_issue.empty());
    EXPECT_TRUE(plan.last_infer_issue.empty());

    AiPlanStrategyState winner(3, false);
    winner.periods_used = 1;
    winner.last_infer_issue = "101";
    // A win in the second period ends the plan early and sets the count back to 0.
    on_ai_plan_settle(winner, true);
    EXPECT_EQ(winner.periods_used, 0);
    EXPECT_TRUE(winner.need_new_plan);
    EXPECT_TRUE(winner.last_infer_issue.empty());
}

TEST(AiPlanPlaced, EmptyIssueKeepsTheStart) {
    AiPlanStrategyState plan(3, false);
    on_ai_plan_bet_placed(plan, "105");
    EXPECT_EQ(plan.plan_start_issue, "105");
    on_ai_plan_bet_placed(plan, "");
    EXPECT_EQ(plan.plan_start_issue, "105");
}

TEST(AiPlanHint, Forms) {
    AiPlanStrategyState plan(3, false);
    plan.status_message = "等待";
    EXPECT_EQ(format_ai_plan_hint(plan, "101"), "AI计划：等待推理");

    plan.codes = std::vector<int>{3, 7, 9};
    plan.periods_used = 1;
    EXPECT_EQ(format_ai_plan_hint(plan, "101"), "AI计划 第2/3期 · 101 · [3,7,9]");
    // The third argument replaces the plan's own total, so 3 is shown as 5; with no issue the code
    // count is added.
    EXPECT_EQ(format_ai_plan_hint(plan, "", 5), "AI计划 第2/5期 · [3,7,9] (3码)");

    // A marked status wins, cut at 72 characters without splitting one.
    plan.status_message = "平台" + std::string(100, 'x') + "期";
    const auto hint = format_ai_plan_hint(plan, "101");
    // substr counts bytes: the two Chinese characters take 6 bytes in UTF-8, and with 70 letters
    // they make up the 72 characters.
    EXPECT_EQ(hint, plan.status_message.substr(0, 6 + 70));
}

}  // namespace
}  // namespace zelmoro::betting
