/*
 * Checks how a plan's codes are cut down or filled up to a target count when no chat service takes
 * part, and what the prompts for that service say. The early tests cover the small rules: when to
 * change the approach, which action a target implies and when a result counts as a miss. The
 * middle ones run adjust_bet_codes on cleaned plans and on the worked example. The prompt tests
 * start from one shared argument set, change single fields and compare the text.
 */
#include <gtest/gtest.h>

#include "ai/code_adjustment.hpp"
#include "ai/history_stats.hpp"
#include "core/catalogue.hpp"
#include "worked_example.hpp"

namespace zelmoro::ai {
namespace {

// A retry needs the mode "retry" or, in these cases, a streak of two. A shift is the milder step
// before it: it starts at half the threshold and ends when the threshold is reached, so 2 gives
// only streak 1, and 6 gives streaks 3 to 5. The retry mode rules a shift out.
TEST(CodeAdjustment, RetryAndShiftRules) {
    EXPECT_TRUE(_should_retry_ai(0, "retry"));
    EXPECT_TRUE(_should_retry_ai(2, "normal"));
    EXPECT_FALSE(_should_retry_ai(1, "normal"));
    const std::pair<int, bool> threshold_two[] = {{0, false}, {1, true}, {2, false}};
    for (const auto& [streak, shift] : threshold_two) {
        EXPECT_EQ(_should_shift_ai(streak, "normal", 2), shift) << streak;
    }
    const std::pair<int, bool> threshold_six[] = {
        {2, false}, {3, true}, {4, true}, {5, true}, {6, false}};
    for (const auto& [streak, shift] : threshold_six) {
        EXPECT_EQ(_should_shift_ai(streak, "normal", 6), shift) << streak;
    }
    EXPECT_FALSE(_should_shift_ai(1, "retry", 2));
}

TEST(CodeAdjustment, ActionsAndInferenceFailures) {
    EXPECT_EQ(infer_adjust_action(5, 3), "reduce");
    EXPECT_EQ(infer_adjust_action(2, 4), "expand");
    EXPECT_EQ(infer_adjust_action(3, 3), "same");
    // A reduction fails when the drawn code was in the plan but was cut: 3 is in {1, 2, 3} and not
    // in {1, 2}. A drawn 7 was never in the plan, so the cut is not to blame. An expansion fails
    // when even the enlarged set misses the draw. The action "same" and a true last argument do
    // not count as failures.
    EXPECT_TRUE(is_ai_inference_failure("reduce", {1, 2, 3}, {1, 2}, 3, false));
    EXPECT_FALSE(is_ai_inference_failure("reduce", {1, 2, 3}, {1, 2}, 7, false));
    EXPECT_TRUE(is_ai_inference_failure("expand", {1, 2}, {1, 2, 5}, 7, false));
    EXPECT_FALSE(is_ai_inference_failure("expand", {1, 2}, {1, 2, 5}, 1, false));
    EXPECT_FALSE(is_ai_inference_failure("reduce", {1, 2, 3}, {1, 2}, 3, true));
    EXPECT_FALSE(is_ai_inference_failure("same", {1, 2, 3}, {1, 2}, 3, false));
}

// Repeats and codes outside 1 to 10 go first, and the action is chosen from what is left. Here {3,
// 3, 12, 5} becomes {3, 5}, which already has the target size, so the plan is kept although a key
// is given.
TEST(CodeAdjustment, PlanIsCleanedBeforeAnyChoice) {
    const CodeChoice same =
        adjust_bet_codes({.plan_codes = {3, 3, 12, 5}, .target_count = 2, .api_key = "k"});
    EXPECT_EQ(same.codes, (std::vector<int>{3, 5}));
    EXPECT_EQ(same.message, "与计划同2码");

    // Both 0 and 11 are out of range, so nothing remains. The result stays empty and is not filled
    // up to the target.
    const CodeChoice empty = adjust_bet_codes({.plan_codes = {0, 11}, .target_count = 2});
    EXPECT_TRUE(empty.codes.empty());
    EXPECT_EQ(empty.message, "专家号码为空");

    // The target is held between 1 and the number of possible codes: 0 acts as 1, and 15 acts as
    // 10. An expansion keeps the plan codes in front, in their own order.
    EXPECT_EQ(adjust_bet_codes({.plan_codes = {4, 5}, .target_count = 0}).codes.size(), 1u);
    const CodeChoice all = adjust_bet_codes({.plan_codes = {4, 5}, .target_count = 15});
    EXPECT_EQ(all.codes.size(), 10u);
    EXPECT_EQ(std::vector<int>(all.codes.begin(), all.codes.begin() + 2), (std::vector<int>{4, 5}));
}

TEST(CodeAdjustment, WithoutKeyTheStatisticsDecide) {
    const auto draws = testing::worked_example_draws();
    const auto analysis =
        _build_history_analysis(draws, 1, {}, 30, 1, 10, 10, &core::POSITION_NAMES);
    struct Case {
        std::vector<int> plan;
        int target;
        int fail_streak;
        std::string mode;
        std::vector<int> codes;
        std::string message;
    };
    // A streak of two and the mode "retry" both switch to the other-way picks. In the third row 6
    // and 1 are added because 9.1 and 8.3 are the best scores outside the plan; in the last row
    // the recently drawn 3 comes first, then the long absent 9 and 10.
    const Case cases[] = {
        {{1, 3, 6, 7, 8}, 3, 0, "normal", {8, 7, 6}, "未配置DeepSeek Key，按近6期统计杀码"},
        {{1, 3, 6, 7, 8}, 3, 2, "normal", {7, 3, 8}, "未配置DeepSeek Key，按近6期统计换思路杀码"},
        {{7, 8}, 4, 0, "normal", {7, 8, 6, 1}, "未配置DeepSeek Key，按近6期统计补码"},
        {{7, 8}, 5, 0, "retry", {7, 8, 3, 9, 10}, "未配置DeepSeek Key，按近6期统计换思路补码"},
    };
    for (const auto& c : cases) {
        const CodeChoice choice = adjust_bet_codes({.plan_codes = c.plan,
                                                    .target_count = c.target,
                                                    .position = 1,
                                                    .draw_history = draws,
                                                    .fail_streak = c.fail_streak,
                                                    .strategy_mode = c.mode});
        EXPECT_EQ(choice.codes, c.codes) << c.message;
        EXPECT_EQ(choice.message, c.message);
    }
}

// History and expert text are fixed strings, so the prompt tests can compare whole prompts without
// depending on draws or statistics.
AdjustPromptArgs reduce_prompt_args() {
    return {.action = "reduce",
            .plan_codes = {1, 3, 6, 7, 8},
            .target_count = 3,
            .position_name = "冠军",
            .history_text = "无近期开奖数据",
            .expert_text = "无专家历史行",
            .stat_hint = {8, 7, 6}};
}

TEST(CodeAdjustment, ReducePrompts) {
    AdjustPromptArgs args = reduce_prompt_args();
    Prompts p = _build_prompt(args);
    EXPECT_EQ(p.system,
              "你是彩票定码分析师。每个位置每期开出1个号码(1-10)。请结合近25-"
              "35期走势、遗漏、热冷变化，以及专家计划历史命中规律做决策。" +
                  _AI_PATTERN_GUIDE +
                  "杀码时保留更可能开出的号码；补码时选择计划外且走势更强的号码。必须严格返回 "
                  "JSON：codes(整数数组、不重复、升序)、reason(30字内中文)。");
    EXPECT_EQ(p.user,
              "位置: 冠军\n专家计划(5码): [1, 3, 6, 7, 8]\n目标: 3码，需剔除2码\n统计建议保留: [8, "
              "7, 6]\n"
              "无近期开奖数据\n专家历史行:\n无专家历史行\n"
              "优先剔除：频次低、遗漏过长、与单双大小龙虎规律相悖、专家第1期命中弱的号码。\n"
              "返回: {\"codes\":[...], \"removed\":[...], \"reason\":\"...\"}");

    args.fail_streak = 2;
    p = _build_prompt(args);
    EXPECT_EQ(
        p.system,
        "你是彩票定码分析师。每个位置每期开出1个号码(1-10)"
        "。前2期推理连续失误，本期必须换思路：少看常规热号/频次，"
        "多看近3期实开、遗漏回补与走势反转。杀码时保留近3期出现过的计划内号码，剔除长期未出的冷号；"
        "补码时优先补入近3期实开但不在计划内的号码。" +
            _AI_PATTERN_GUIDE +
            "必须严格返回 JSON：codes(整数数组、不重复、升序)、reason(30字内中文)。");
    // The part up to the expert rows was compared above, so the text is cut just after that marker
    // and only the changed instructions are checked.
    EXPECT_EQ(
        p.user.substr(p.user.find("无专家历史行\n") + std::string("无专家历史行\n").size()),
        "换思路杀码：优先保留近3期实开过的计划内号码，剔除长期冷号；结合单双/大小/龙虎反转。\n"
        "注意：近2期AI推理连续失误，本期请换思路，勿重复上一策略。\n"
        "返回: {\"codes\":[...], \"removed\":[...], \"reason\":\"...\"}");

    // Forced by the mode alone: the same prompts without the failure note.
    args.fail_streak = 0;
    // The streak is back at 0, so the mode alone asks for the other way. The system text stays
    // equal to the one for two misses, but the user text must not claim misses that did not
    // happen.
    args.strategy_mode = "retry";
    const Prompts forced = _build_prompt(args);
    EXPECT_EQ(forced.system, p.system);
    EXPECT_EQ(forced.user.find("注意"), std::string::npos);
}

TEST(CodeAdjustment, ExpandPrompts) {
    AdjustPromptArgs args = reduce_prompt_args();
    args.action = "expand";
    args.plan_codes = {7, 8};
    args.target_count = 4;
    args.stat_hint = {6, 1};
    // The range of the game has to reach the system text, which otherwise says 1-10 and would
    // invite codes that do not exist here.
    args.code_min = 0;
    args.code_max = 9;
    Prompts p = _build_prompt(args);
    EXPECT_NE(p.system.find("开出1个号码(0-9)。"), std::string::npos);
    EXPECT_EQ(p.user,
              "位置: 冠军\n专家计划(2码): [7, 8]\n目标: 4码，需补2码\n统计建议补入: [6, 1]\n"
              "无近期开奖数据\n专家历史行:\n无专家历史行\n"
              "补码必须来自计划外号码；优先近窗热号、单双大小龙虎规律一致且走势强的号码。最终 "
              "codes 必须包含全部专家计划号码。\n"
              "返回: {\"codes\":[...], \"added\":[...], \"reason\":\"...\"}");

    // The note names the actual streak, 3 here and 2 in the reduce test. The demand to keep all
    // plan codes must survive the change of approach, since validation refuses an expansion that
    // drops one.
    args.fail_streak = 3;
    p = _build_prompt(args);
    EXPECT_EQ(p.user.substr(p.user.find("无专家历史行\n") + std::string("无专家历史行\n").size()),
              "换思路补码：必须来自计划外；优先近3期实开号码，结合单双大小龙虎规律。\n"
              "注意：近3期AI推理连续失误，本期请换思路，勿重复上一策略。最终 codes "
              "必须包含全部专家计划号码。\n"
              "返回: {\"codes\":[...], \"added\":[...], \"reason\":\"...\"}");
}

// Positions count from 1, and a null table means the default names. A position outside the table,
// such as 11 or 0, gets a numbered name instead of reading past its ends.
TEST(CodeAdjustment, PositionNames) {
    EXPECT_EQ(_position_name(1, nullptr), "冠军");
    EXPECT_EQ(_position_name(11, nullptr), "第11名");
    EXPECT_EQ(_position_name(2, &core::SSC_POSITION_NAMES), "第二球");
    EXPECT_EQ(_position_name(0, &core::SSC_POSITION_NAMES), "第0名");
}

}  // namespace
}  // namespace zelmoro::ai
