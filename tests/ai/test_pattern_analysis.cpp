/*
 * Checks how a newest-first series of drawn codes becomes parity, size, temperature and
 * mirror-position trends, and how those become text and a score bonus per code. Several tests
 * derive counts and omissions with a helper, hand them with the draw records to the builder, and
 * read the analysis; others call the label, hint and pairing functions directly or fill an
 * analysis by hand. Values, counts, omissions and draws are separate arguments, so a test must
 * keep them in step.
 */
#include <gtest/gtest.h>

#include <map>

#include "ai/pattern_analysis.hpp"
#include "core/catalogue.hpp"
#include "worked_example.hpp"

namespace zelmoro::ai {
namespace {

struct SeriesInputs {
    std::vector<int> values;
    CodeCounts freq;
    CodeCounts omission;
};

// The values must be newest first, because a code's omission is the index of its first match. For
// 7, 3, 8, 8, 1, 6 code 8 gets 2 and code 6 gets 5, while an absent code such as 9 gets the series
// length, 6. Omissions cover the whole code range, but freq holds only codes that occur.
SeriesInputs inputs_for(const std::vector<int>& values, int code_min = 1, int code_max = 10) {
    SeriesInputs in{values, {}, {}};
    for (int value : values) ++in.freq[value];
    for (int code = code_min; code <= code_max; ++code) {
        int index = 0;
        while (index < static_cast<int>(values.size()) &&
               values[static_cast<std::size_t>(index)] != code)
            ++index;
        in.omission[code] = index;
    }
    return in;
}

PatternAnalysis worked_example() {
    const auto draws = testing::worked_example_draws();
    const auto in = inputs_for({7, 3, 8, 8, 1, 6});
    return build_pattern_analysis(draws, 1, in.values, in.freq, in.omission, 6, 1, 10, 10,
                                  &core::POSITION_NAMES);
}

TEST(PatternAnalysis, WorkedExampleText) {
    // The series opens with two odd codes, 7 and 3, and a run of two carries on. Position 10 is
    // larger than position 1 in all six draws, and a run that long turns the hint round to 龙.
    const PatternAnalysis p = worked_example();
    EXPECT_EQ(format_pattern_text(&p),
              "规律分析:\n"
              "单双: 近窗单3次/双3次，当前连出单2期，倾向单\n"
              "大小(阈值≥6为大): 大4次/小2次，当前连出大1期，倾向大\n"
              "冷热: 热号[8, 7, 3]，温号[1, 6, 2, 4, 5, 9, 10]，冷号无\n"
              "单双走势(新→旧): 单→单→双→双→单→双\n"
              "大小走势(新→旧): 大→小→大→大→小→大\n"
              "龙虎(冠军vs第十名): 龙0次/虎6次/和0次，当前连出虎6期，倾向龙\n"
              "龙虎走势(新→旧): 虎→虎→虎→虎→虎→虎\n"
              "龙侧倾向号码: [6, 7, 8, 9, 10]，虎侧倾向号码: [1, 2, 3, 4, 5]");
}

TEST(PatternAnalysis, WorkedExampleBonuses) {
    const PatternAnalysis p = worked_example();
    // A total is the sum of the rows a code matches under the hints 单, 大 and 龙. Parity gives 1.6,
    // size and 龙虎 together 3.4, a hot code 1.3 and a warm one 0.7. Code 7 matches them with 1.6 +
    // 3.4 + 1.3 = 6.3; code 8 is even and loses 1.6, leaving 4.7; code 4 keeps only its warm 0.7.
    const std::map<int, double> expected = {{7, 6.3}, {9, 5.7}, {8, 4.7}, {6, 4.1}, {10, 4.1},
                                            {3, 2.9}, {1, 2.3}, {5, 2.3}, {2, 0.7}, {4, 0.7}};
    for (const auto& [code, bonus] : expected) {
        EXPECT_NEAR(pattern_score_bonus(code, &p), bonus, 1e-9) << "code " << code;
    }
    EXPECT_EQ(pattern_score_bonus(7, nullptr), 0.0);
    EXPECT_EQ(format_pattern_text(nullptr), "");
}

TEST(PatternAnalysis, ThresholdAndCodeSetsFollowTheRange) {
    const auto racing = inputs_for({});
    const PatternAnalysis r = build_pattern_analysis({}, 1, {}, racing.freq, racing.omission, 30);
    EXPECT_EQ(size_threshold_for(1, 10), 6);
    EXPECT_EQ(r.size_small_codes, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(r.size_big_codes, (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(r.tiger_favor_codes, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(r.dragon_favor_codes, (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(r.parity_odd_codes, (std::vector<int>{1, 3, 5, 7, 9}));

    EXPECT_EQ(size_threshold_for(0, 9), 5);
    EXPECT_EQ(size_label(5, 0, 9), "大");
    EXPECT_EQ(size_label(4, 0, 9), "小");
    EXPECT_EQ(parity_label(0), "双");
    // A tie label favours neither side, so the whole range of ten codes comes back.
    EXPECT_EQ(_favor_codes_by_side("和", 0, 9).size(), 10u);
}

TEST(PatternAnalysis, TrendHints) {
    struct Case {
        std::vector<std::string> labels;
        int odd;
        int even;
        std::string hint;
    };
    // Labels run newest first. In the third row the newest 单 is a run of one and odd holds 1 of 3,
    // so the hint goes to the majority, 双; at 3 of 7 the split is close enough to even that the
    // newest label decides.
    const Case cases[] = {
        {{"单", "单", "单", "双"}, 3, 1, "双"},                    // a run of three reverses
        {{"单", "单", "双"}, 2, 1, "单"},                          // a run of two continues
        {{"单", "双", "双"}, 1, 2, "双"},                          // share 0.33
        {{"单", "双", "单", "双", "双", "双", "单"}, 3, 4, "单"},  // share 0.43: newest label
        {{}, 0, 0, "均衡"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_next_trend_hint(c.labels, c.odd, c.even, "单", "双"), c.hint)
            << c.labels.size() << " labels";
    }
}

// Position 1 against position 10 of racing draws; labels newest first.
PatternAnalysis dragon_tiger_of(const std::vector<std::pair<int, int>>& pairs) {
    std::vector<core::DrawRecord> draws;
    std::vector<int> values;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        core::DrawRecord draw;
        draw.issue = std::to_string(100 - i);
        // The 5s only fill the middle places; the comparison uses index 0 and index 9. The label
        // is 龙 when the first is larger, 虎 when the tenth is, and 和 when they match.
        draw.numbers.assign(10, 5);
        draw.numbers[0] = pairs[i].first;
        draw.numbers[9] = pairs[i].second;
        draws.push_back(draw);
        values.push_back(pairs[i].first);
    }
    const auto in = inputs_for(values);
    return build_pattern_analysis(draws, 1, values, in.freq, in.omission,
                                  static_cast<int>(values.size()), 1, 10, std::nullopt,
                                  &core::POSITION_NAMES);
}

TEST(PatternAnalysis, DragonTigerRunsContinueAtThreeAndReverseAtFour) {
    EXPECT_EQ(dragon_tiger_of({{9, 1}, {8, 2}, {7, 3}, {1, 2}}).next_dragon_tiger_hint, "龙");
    EXPECT_EQ(dragon_tiger_of({{9, 1}, {8, 2}, {7, 3}, {6, 3}, {1, 2}}).next_dragon_tiger_hint,
              "虎");
    EXPECT_EQ(dragon_tiger_of({{4, 4}, {5, 5}}).next_dragon_tiger_hint, "均衡");

    const PatternAnalysis tie_first = dragon_tiger_of({{4, 4}, {9, 1}, {1, 9}, {8, 2}, {2, 3}});
    EXPECT_EQ(tie_first.dragon_tiger_streak_label, "和");
    EXPECT_EQ(tie_first.dragon_tiger_streak_len, 1);
    // Without the tie: 龙 once, then 虎, 龙, 虎: 2 of 4 and a run of one -> the newest, 龙.
    EXPECT_EQ(tie_first.next_dragon_tiger_hint, "龙");
    EXPECT_EQ(tie_first.tie_count, 1);
    EXPECT_EQ(tie_first.dragon_tiger_pair_desc, "冠军vs第十名");
}

TEST(PatternAnalysis, MirrorPairs) {
    // Position p is 1-based and yields the zero-based pair p - 1 and count - p: position 2 of 5
    // gives 1 and 3. When both come out equal, as 3 of 5 gives 2 and 2, there is no partner and
    // the result is empty.
    EXPECT_EQ(_dragon_tiger_pair_indices(1, 10), std::make_pair(0, 9));
    EXPECT_EQ(_dragon_tiger_pair_indices(5, 10), std::make_pair(4, 5));
    EXPECT_EQ(_dragon_tiger_pair_indices(2, 5), std::make_pair(1, 3));
    EXPECT_FALSE(_dragon_tiger_pair_indices(3, 5));
    EXPECT_FALSE(_dragon_tiger_pair_indices(1, 1));
}

TEST(PatternAnalysis, MiddleBallOfFiveHasNoMirror) {
    std::vector<core::DrawRecord> draws = {{"2", "", {1, 2, 3, 4, 5}, ""},
                                           {"1", "", {0, 9, 8, 7, 6}, ""}};
    const auto in = inputs_for({3, 8}, 0, 9);
    const PatternAnalysis p = build_pattern_analysis(draws, 3, in.values, in.freq, in.omission, 2,
                                                     0, 9, std::nullopt, &core::SSC_POSITION_NAMES);
    EXPECT_EQ(p.dragon_tiger_pair_desc, "无对称位");
    EXPECT_TRUE(p.dragon_tiger_recent.empty());
    EXPECT_EQ(p.next_dragon_tiger_hint, "均衡");
    EXPECT_EQ(p.dragon_favor_codes, (std::vector<int>{5, 6, 7, 8, 9}));
    const std::string text = format_pattern_text(&p);
    // The worked example has nine lines; without a mirror the three 龙虎 lines are dropped, leaving
    // six lines and five breaks.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);

    const PatternAnalysis first = build_pattern_analysis(draws, 1, {1, 0}, {{1, 1}, {0, 1}}, {}, 2,
                                                         0, 9, 5, &core::SSC_POSITION_NAMES);
    EXPECT_EQ(first.dragon_tiger_pair_desc, "第一球vs第五球");
    EXPECT_EQ(first.dragon_tiger_recent, (std::vector<std::string>{"虎", "虎"}));
}

TEST(PatternAnalysis, ShortRecordsAreSkippedAndMissingNamesAreNumbered) {
    std::vector<core::DrawRecord> draws = {{"3", "", {9, 1, 1, 1, 1, 1, 1, 1, 1, 2}, ""},
                                           {"2", "", {9, 1, 1}, ""},
                                           {"1", "", {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, ""}};
    const auto in = inputs_for({9, 9, 1});
    const PatternAnalysis p =
        build_pattern_analysis(draws, 1, in.values, in.freq, in.omission, 3, 1, 10, 10, nullptr);
    // The middle record has three numbers and no tenth place, so it adds no label: three values
    // give two labels, from 9 against 2 and 1 against 2.
    EXPECT_EQ(p.dragon_tiger_recent, (std::vector<std::string>{"龙", "虎"}));
    EXPECT_EQ(p.dragon_tiger_pair_desc, "第1名vs第10名");
}

TEST(PatternAnalysis, NoValuesMakesEveryCodeWarm) {
    // With an empty series each omission is 0, the series length, so no code looks long absent.
    const auto in = inputs_for({});
    const PatternAnalysis p = build_pattern_analysis({}, 1, {}, in.freq, in.omission, 30);
    EXPECT_EQ(p.parity_odd_count + p.parity_even_count + p.size_big_count, 0);
    EXPECT_EQ(p.parity_streak_label, "");
    EXPECT_EQ(p.parity_streak_len, 0);
    EXPECT_EQ(p.next_parity_hint, "均衡");
    EXPECT_EQ(p.next_size_hint, "均衡");
    EXPECT_TRUE(p.hot_codes.empty());
    EXPECT_TRUE(p.cold_codes.empty());
    EXPECT_EQ(p.warm_codes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(pattern_score_bonus(4, &p), 0.7);
    EXPECT_NE(format_pattern_text(&p).find("当前连出无0期，倾向均衡"), std::string::npos);
}

TEST(PatternAnalysis, HotAndColdCutOffsAtWindowThirty) {
    // 30 values: 2 drawn 4 times (hot), 1 in the newest three with a count of 1 (hot, first),
    // codes 9 and 10 absent (cold, omission 30), 8 last seen at index 16 (cold).
    std::vector<int> values = {1, 3, 4, 2, 3, 4, 5, 6, 7, 3, 4, 5, 6, 7, 3,
                               4, 8, 2, 5, 6, 7, 2, 5, 6, 3, 7, 2, 5, 6, 7};
    ASSERT_EQ(values.size(), 30u);
    const auto in = inputs_for(values);
    const HotWarmCold t = _classify_hot_warm_cold(values, in.freq, in.omission, 30, 1, 10);
    // Newest three first (by count, then the more recent), then the others by count.
    EXPECT_EQ(t.hot, (std::vector<int>{3, 4, 1, 5, 6, 7, 2}));
    // Codes 1 and 8 both occur once, so recency separates them: 1 is at index 0 and 8 at index 16.
    // Cold codes run from the longest omission down: 30, 30, then 16.
    EXPECT_EQ(t.cold, (std::vector<int>{9, 10, 8}));
    EXPECT_TRUE(t.warm.empty());
}

TEST(PatternAnalysis, BonusRowsAddUp) {
    PatternAnalysis p;
    p.parity_odd_codes = {1, 3, 5, 7, 9};
    p.size_big_codes = {6, 7, 8, 9, 10};
    p.dragon_favor_codes = {6, 7, 8, 9, 10};
    p.tiger_favor_codes = {1, 2, 3, 4, 5};
    p.hot_codes = {7};
    p.warm_codes = {1};
    p.cold_codes = {9, 10, 8};
    p.next_parity_hint = p.next_size_hint = p.next_dragon_tiger_hint = "均衡";
    // Only the two longest-absent cold codes earn the cold row.
    EXPECT_EQ(pattern_score_bonus(9, &p), 0.4);
    EXPECT_EQ(pattern_score_bonus(10, &p), 0.4);
    EXPECT_EQ(pattern_score_bonus(8, &p), 0.0);
    EXPECT_EQ(pattern_score_bonus(1, &p), 0.7);

    p.next_parity_hint = "单";
    p.next_size_hint = "大";
    p.next_dragon_tiger_hint = "龙";
    EXPECT_NEAR(pattern_score_bonus(7, &p), 6.3, 1e-12);
    p.next_parity_hint = "双";
    p.next_size_hint = "小";
    p.next_dragon_tiger_hint = "虎";
    // Code 2 is in none of the temperature lists, so its 5.0 comes from direction alone. It earns
    // the 双 and 小 rows although only the odd and big lists were filled in above.
    EXPECT_NEAR(pattern_score_bonus(2, &p), 1.6 + 1.6 + 1.8, 1e-12);
    EXPECT_EQ(pattern_score_bonus(7, &p), 1.3);
}

}  // namespace
}  // namespace zelmoro::ai
