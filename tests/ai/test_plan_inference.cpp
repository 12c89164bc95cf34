/*
 * Checks the path from a draw history to a plan of codes: an analysis is built for one position, a
 * profile is chosen from the losing streak and issue number, codes are ranked by that profile's
 * score, and a repeat of the previous plan is broken up. These steps are tested singly on six
 * fixed draws, then through the entry point with a blank key, where the statistical ranking is the
 * answer. The last test pins the prompt wording for three profiles.
 */
#include <gtest/gtest.h>

#include "ai/plan_inference.hpp"
#include "core/catalogue.hpp"
#include "worked_example.hpp"

namespace zelmoro::ai {
namespace {

HistoryAnalysis worked_example() {
    const auto draws = testing::worked_example_draws();
    return _build_history_analysis(draws, 1, {}, 30, 1, 10, 10, &core::POSITION_NAMES);
}

TEST(PlanInference, WorkedExampleBestCodesPerProfile) {
    const HistoryAnalysis a = worked_example();
    struct Case {
        std::string profile;
        std::vector<int> best;
    };
    // Codes are listed best score first, not ascending, and the scores checked below follow that
    // order: under recent, 7 leads with 23.3, then 8 with 18.7 and 3 with 16.9.
    const Case cases[] = {
        {"freq", {8, 7, 6, 1, 9}},  {"recent", {7, 8, 3, 1, 9}}, {"omit", {9, 6, 10, 5, 7}},
        {"shift", {8, 7, 6, 9, 3}}, {"retry", {7, 3, 9, 8, 10}},
    };
    for (const auto& c : cases) EXPECT_EQ(_stat_pick_codes(5, a, c.profile), c.best) << c.profile;

    EXPECT_NEAR(_code_infer_score_recent(7, a), 23.3, 1e-9);
    EXPECT_NEAR(_code_infer_score_recent(8, a), 18.7, 1e-9);
    EXPECT_NEAR(_code_infer_score_recent(3, a), 16.9, 1e-9);
    EXPECT_NEAR(_code_infer_score_omit(9, a), 10.7, 1e-9);
    EXPECT_NEAR(_code_infer_score_omit(6, a), 9.95, 1e-9);
    EXPECT_NEAR(_code_infer_score_shift(8, a), 14.2, 1e-9);
    EXPECT_NEAR(_code_infer_score_alt(7, a), 18.5, 1e-9);
    EXPECT_NEAR(_code_infer_score_alt(3, a), 11.1, 1e-9);
    EXPECT_EQ(_code_infer_score(8, a), _code_keep_score(8, a));
    // An unknown profile name falls back to the general score, compared here by function address.
    EXPECT_EQ(_infer_score_for_profile("other"), &_code_infer_score);
    EXPECT_EQ(_with_pattern(7, a, 1.0), 1.0 + pattern_score_bonus(7, &*a.patterns));
}

TEST(PlanInference, RepeatAvoidanceWorkedExample) {
    const HistoryAnalysis a = worked_example();
    const auto pick = _stat_pick_codes(5, a, "freq");
    // The pick 8, 7, 6, 1, 9 holds the same codes as the previous plan, so its two lowest ranked,
    // 1 and 9, give way to 3 and 10, and the result comes back ascending.
    EXPECT_EQ(_avoid_repeat_codes(pick, std::vector<int>{1, 6, 7, 8, 9}, a, 5, "freq"),
              (std::vector<int>{3, 6, 7, 8, 10}));
    // Another order is still a repeat; a different set or no previous set passes unchanged.
    EXPECT_EQ(_avoid_repeat_codes({9, 8, 7, 6, 1}, std::vector<int>{1, 6, 7, 8, 9}, a, 5, "freq"),
              (std::vector<int>{3, 6, 7, 8, 10}));
    // One differing code, 2 in place of 9, is enough to pass, and the pick keeps its ranked order
    // instead of being sorted.
    EXPECT_EQ(_avoid_repeat_codes(pick, std::vector<int>{1, 6, 7, 8, 2}, a, 5, "freq"), pick);
    EXPECT_EQ(_avoid_repeat_codes(pick, std::nullopt, a, 5, "freq"), pick);
}

TEST(PlanInference, RepeatAvoidanceSwapCounts) {
    const HistoryAnalysis a = worked_example();
    auto changed = [&](int target) {
        const auto pick = _stat_pick_codes(target, a, "freq");
        // Passing the pick as its own predecessor forces a repeat at each target size.
        const auto result = _avoid_repeat_codes(pick, pick, a, target, "freq");
        EXPECT_TRUE(std::is_sorted(result.begin(), result.end()));
        EXPECT_EQ(static_cast<int>(result.size()), target);
        int swapped = 0;
        for (int code : result) swapped += contains_code(pick, code) ? 0 : 1;
        return swapped;
    };
    // The rows fit half the target rounded down, but at least two, capped by the target itself and
    // by the codes left outside the pick. Target 7 swaps 3; half of target 8 is 4, but only 2
    // codes are spare; target 10 has none to swap in, so the repeat stands.
    const std::pair<int, int> expected[] = {{1, 1}, {2, 2}, {5, 2}, {6, 3},
                                            {7, 3}, {8, 2}, {9, 1}, {10, 0}};
    for (const auto& [target, swaps] : expected) EXPECT_EQ(changed(target), swaps) << target;
}

TEST(PlanInference, IssueSeedAndProfile) {
    struct Case {
        std::string issue;
        long long seed;
        std::string profile;
    };
    // The seed equals the last six digits of the issue with other characters ignored: 2024-0101-05
    // gives 010105, so 10105. The profiles follow the seed modulo 3, in the order freq, recent,
    // omit; 10105 leaves 1, hence recent. Without digits the seed is 0 and the profile freq.
    const Case cases[] = {
        {"20240101001", 101001, "freq"},   {"20240101002", 101002, "recent"},
        {"20240101003", 101003, "omit"},   {"no digits", 0, "freq"},
        {"2024-0101-05", 10105, "recent"}, {"", 0, "freq"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_issue_seed(c.issue), c.seed) << c.issue;
        EXPECT_EQ(_resolve_infer_profile(0, "normal", c.issue), c.profile) << c.issue;
    }
    // Threshold 6: streaks 3-5 shift, 6 and more retry, 0-2 follow the issue.
    for (int streak = 0; streak <= 8; ++streak) {
        const std::string expected = streak >= 6 ? "retry" : streak >= 3 ? "shift" : "recent";
        EXPECT_EQ(_resolve_infer_profile(streak, "normal", "20240101002", 6), expected) << streak;
    }
    // Asking for retry by name wins even with no losing streak, where the issue alone would give
    // recent.
    EXPECT_EQ(_resolve_infer_profile(0, "retry", "20240101002"), "retry");
    EXPECT_EQ(_infer_profile_temperature("shift"), 0.38);
    EXPECT_EQ(_infer_profile_temperature("retry"), 0.55);
    EXPECT_EQ(_infer_profile_temperature("omit"), 0.32);
    EXPECT_EQ(_infer_profile_focus("anything"), "综合走势分析");
    EXPECT_EQ(_infer_profile_label("anything"), "综合");
}

TEST(PlanInference, ValidateAnswer) {
    // An answer needs exactly the requested count of distinct codes inside the range; the rejected
    // ones are a code short, hold a 0 below the range, or repeat 4.
    EXPECT_TRUE(_validate_ai_plan_codes({1, 4, 6, 8, 10}, 5, 1, 10));
    EXPECT_FALSE(_validate_ai_plan_codes({1, 4, 6, 8}, 5, 1, 10));
    EXPECT_FALSE(_validate_ai_plan_codes({0, 4, 6, 8, 10}, 5, 1, 10));
    EXPECT_FALSE(_validate_ai_plan_codes({4, 4, 6, 8, 10}, 5, 1, 10));
}

TEST(PlanInference, WithoutKeyTheStatisticsAreThePlan) {
    const auto draws = testing::rotating_draws(40);
    struct Case {
        int fail_streak;
        int threshold;
        std::string issue;
        std::string label_and_suffix;
    };
    const Case cases[] = {
        {0, 2, "20240101001", "综合统计"},
        {1, 2, "20240101001", "调整统计"},
        {6, 6, "20240101001", "换思路统计·连错6期"},
    };
    for (const auto& c : cases) {
        // A key made only of spaces counts as missing. The code range and position names are left
        // out, and the check below rebuilds the analysis with 1 to 10, so it also holds the
        // defaults to that range.
        const CodeChoice choice = infer_ai_plan_codes({.target_count = 5,
                                                       .position = 1,
                                                       .draw_history = draws,
                                                       .api_key = "  ",
                                                       .history_window = 30,
                                                       .fail_streak = c.fail_streak,
                                                       .next_issue = c.issue,
                                                       .retry_loss_threshold = c.threshold});
        EXPECT_EQ(choice.message, "未配置DeepSeek Key，按近30期" + c.label_and_suffix + "推理5码");
        const auto analysis =
            _build_history_analysis(draws, 1, {}, 30, 1, 10, 10, &core::POSITION_NAMES);
        const auto profile = _resolve_infer_profile(c.fail_streak, "normal", c.issue, c.threshold);
        EXPECT_EQ(choice.codes, _stat_pick_codes(5, analysis, profile));
    }
}

TEST(PlanInference, TargetIsClampedAndEmptyHistoryStillAnswers) {
    // Targets are pulled to the nearest possible size: 0 becomes 1, and 15 becomes 10, the number
    // of codes in the default range.
    const CodeChoice none = infer_ai_plan_codes({.target_count = 0, .position = 1});
    EXPECT_EQ(none.codes.size(), 1u);
    const CodeChoice all = infer_ai_plan_codes({.target_count = 15, .position = 1});
    EXPECT_EQ(all.codes.size(), 10u);
    EXPECT_NE(all.message.find("推理10码"), std::string::npos);
    const std::vector<std::string> balls = core::SSC_POSITION_NAMES;
    const CodeChoice ssc = infer_ai_plan_codes(
        {.target_count = 3, .position = 3, .code_min = 0, .code_max = 9, .position_names = &balls});
    EXPECT_EQ(ssc.codes.size(), 3u);
}

TEST(PlanInference, PromptsForEachProfile) {
    AiPlanPromptArgs args{.profile = "recent",
                          .target_count = 5,
                          .position_name = "冠军",
                          .history_text = "无近期开奖数据",
                          .stat_hint = {7, 8, 3, 1, 9},
                          .fail_streak = 0,
                          .last_plan_codes = std::vector<int>{9, 1, 8, 3, 7},
                          .next_issue = "20240101002"};
    Prompts p = _build_ai_plan_prompt(args);
    EXPECT_EQ(p.system,
              "你是彩票定码分析师。每个位置每期开出1个号码(1-10)。请根据近25-"
              "35期开奖走势、遗漏、热冷变化，"
              "独立推理最可能开出的5个号码，不依赖任何外部计划。" +
                  _AI_PATTERN_GUIDE +
                  "本期分析侧重：偏重近5期实开与短期走势。必须严格返回 "
                  "JSON：codes(整数数组、不重复、升序、长度=5)、reason(30字内中文)。");
    // The previous plan is printed sorted, while the statistical hint keeps its ranked order.
    EXPECT_EQ(
        p.user,
        "位置: 冠军\n目标: 推理5码\n分析侧重: 偏重近5期实开与短期走势\n统计建议: [7, 8, 3, 1, 9]\n"
        "无近期开奖数据\n待投期号: 20240101002\n"
        "上一组推理号码: [1, 3, 7, 8, 9]。请避免与其完全相同，至少更换2个号码。\n"
        "请从1-10中选出5个最可能开出的号码。\n返回: {\"codes\":[...], \"reason\":\"...\"}");

    args.profile = "retry";
    args.fail_streak = 3;
    // Clearing the issue and the previous plan removes their lines from the user prompt, so both
    // are optional.
    args.next_issue.clear();
    args.last_plan_codes.reset();
    p = _build_ai_plan_prompt(args);
    EXPECT_EQ(p.system,
              "你是彩票定码分析师。每个位置每期开出1个号码(1-10)"
              "。前3期推理连续失误，本期必须换思路：少看常规热号/频次，"
              "多看近3期实开、遗漏回补与走势反转，给出与上组明显不同的号码组合。" +
                  _AI_PATTERN_GUIDE +
                  "必须严格返回 JSON：codes(整数数组、不重复、升序、长度=5)、reason(30字内中文)。");
    EXPECT_EQ(p.user,
              "位置: 冠军\n目标: 推理5码\n分析侧重: "
              "连错后换思路：近3期实开、遗漏回补、走势反转\n统计建议: [7, 8, 3, 1, 9]\n"
              "无近期开奖数据\n注意：已连续失误3期，必须换思路。\n"
              "请从1-10中选出5个最可能开出的号码。\n返回: {\"codes\":[...], \"reason\":\"...\"}");

    args.profile = "shift";
    args.fail_streak = 1;
    p = _build_ai_plan_prompt(args);
    EXPECT_EQ(p.system,
              "你是彩票定码分析师。每个位置每期开出1个号码(1-10)"
              "。上期未中，请适度调整推理角度：加强近5期实开与遗漏回补，" +
                  _AI_PATTERN_GUIDE +
                  "至少更换2个号码，勿与上一组完全相同。必须严格返回 "
                  "JSON：codes(整数数组、不重复、升序、长度=5)、reason(30字内中文)。");
    // After one loss the system prompt mentions the miss, but the user prompt carries no warning
    // line, unlike the retry case with three.
    EXPECT_EQ(p.user.find("注意"), std::string::npos);
}

}  // namespace
}  // namespace zelmoro::ai
