/*
 * Checks the statistics behind the code choices: draws and expert rows are turned into counts,
 * absences and trends, these into a score per code, and the scores into picks. Most numbers come
 * from one worked example of six draws, so the tests can be followed from values through scores to
 * picks and text. Later tests cover short or empty history, ties, and the handling of a chat
 * answer, which is normalized, validated and then merged with the statistical pick. Draws and
 * expert rows are given newest first throughout.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ai/history_stats.hpp"
#include "core/catalogue.hpp"
#include "worked_example.hpp"

namespace zelmoro::ai {
namespace {

HistoryAnalysis worked_example(std::optional<int> window = 30) {
    const auto draws = testing::worked_example_draws();
    return _build_history_analysis(draws, 1, {}, window, 1, 10, 10, &core::POSITION_NAMES);
}

// Builds a plan row covering three issues, from `start` to `start` + 2. The text form of the codes
// has to be joined before the vector is moved into the row.
feeds::ExpertPlanRow expert_row(const std::string& start, const std::string& result, int rank,
                                std::vector<int> codes) {
    feeds::ExpertPlanRow row;
    row.start_issue = start;
    row.end_issue = std::to_string(std::stoll(start) + 2);
    row.pre_issue = start;
    row.result = result;
    row.rank = rank;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        row.recommend_code += (i > 0 ? "," : "") + std::to_string(codes[i]);
    }
    row.codes = std::move(codes);
    return row;
}

TEST(HistoryStats, WorkedExampleStatistics) {
    // All three window sizes give the same result because only six draws exist, and the window
    // shrinks to that number.
    for (int window = 25; window <= 35; window += 5) {
        const HistoryAnalysis a = worked_example(window);
        EXPECT_EQ(a.window, 6);
        EXPECT_EQ(a.values, (std::vector<int>{7, 3, 8, 8, 1, 6}));
        // Taken from the five newest values 7, 3, 8, 8, 1: 8 leads with two hits, and the single
        // hits follow from newest to oldest.
        EXPECT_EQ(a.hot_recent, (std::vector<int>{8, 7, 3, 1}));
        // With so few draws the comparison of newer and older half comes down to plain counts: the
        // least drawn codes count as warming and the most drawn as cooling, with the lower code
        // first among equals.
        EXPECT_EQ(a.warming, (std::vector<int>{2, 4, 5}));
        EXPECT_EQ(a.cooling, (std::vector<int>{8, 1, 3}));
        // Absence is the number of draws since the code last came: 0 for the newest value 7, 5 for
        // the oldest value 6. A code that never came gets the window size, 6.
        EXPECT_EQ(
            a.omission,
            (CodeCounts{
                {1, 4}, {2, 6}, {3, 1}, {4, 6}, {5, 6}, {6, 5}, {7, 0}, {8, 2}, {9, 6}, {10, 6}}));
        EXPECT_EQ(a.freq, (CodeCounts{{1, 1}, {3, 1}, {6, 1}, {7, 1}, {8, 2}}));
    }
}

TEST(HistoryStats, WorkedExampleKeepScores) {
    const HistoryAnalysis a = worked_example();
    // The picks in the next tests follow from this table. Codes 2 and 4 tie at 4.2, and the
    // expansion score is the same function of the code as the keep score.
    const std::map<int, double> expected = {{8, 12.2}, {7, 11.8}, {6, 9.1}, {1, 8.3}, {9, 7.7},
                                            {3, 7.4},  {10, 6.1}, {5, 5.8}, {2, 4.2}, {4, 4.2}};
    for (const auto& [code, score] : expected) {
        EXPECT_NEAR(_code_keep_score(code, a), score, 1e-9) << "code " << code;
        EXPECT_EQ(_code_expand_score(code, a), _code_keep_score(code, a));
    }
}

TEST(HistoryStats, WorkedExamplePicks) {
    const HistoryAnalysis a = worked_example();
    // The ordinary reduction sorts the plan by score: 8 (12.2), 7 (11.8), 6 (9.1). The other way
    // sorts by the latest appearance instead, which gives 7, 3, 8 and passes over 6, the oldest
    // draw.
    EXPECT_EQ(_stat_reduce({1, 3, 6, 7, 8}, 3, a), (std::vector<int>{8, 7, 6}));
    EXPECT_EQ(_stat_reduce_alt({1, 3, 6, 7, 8}, 3, a), (std::vector<int>{7, 3, 8}));
    EXPECT_EQ(_stat_expand({7, 8}, 4, a), (std::vector<int>{7, 8, 6, 1}));
    // Recency first (3 is the second newest), then the longest absent, then the score.
    EXPECT_EQ(_stat_expand_alt({7, 8}, 5, a), (std::vector<int>{7, 8, 3, 9, 10}));
}

TEST(HistoryStats, WorkedExampleHistoryText) {
    const HistoryAnalysis a = worked_example();
    const std::string text = _format_history_text(a, "冠军");
    const std::string head =
        "分析窗口: 近6期 冠军\n"
        "期号→号码(新→旧): 106:7, 105:3, 104:8, 103:8, 102:1, 101:6\n"
        "频次: 8号×2, 1号×1, 3号×1, 6号×1, 7号×1, 2号×0, 4号×0, 5号×0, 9号×0, 10号×0\n"
        "遗漏(距上次): 1号:4期, 2号:6期, 3号:1期, 4号:6期, 5号:6期, 6号:5期, 7号:0期, 8号:2期, "
        "9号:6期, 10号:6期\n"
        "近5期热号: [8, 7, 3, 1]\n"
        "后半段升温: [2, 4, 5]\n"
        "后半段降温: [8, 1, 3]\n";
    // The head holds seven of the fifteen line breaks, the pattern text the other eight. The
    // counts list also names codes that were never drawn, although the frequency map has no entry
    // for them.
    EXPECT_EQ(text, head + format_pattern_text(&*a.patterns));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
}

TEST(HistoryStats, WindowIsClampedOrDrawn) {
    // A given window is held within 25 to 35, and a missing one is drawn at random from that
    // range.
    EXPECT_EQ(_clamp_history_window(10), 25);
    EXPECT_EQ(_clamp_history_window(50), 35);
    EXPECT_EQ(_clamp_ai_plan_history_window(30), 30);
    EXPECT_EQ(_pick_history_window(3, 1, 5), 3);
    std::set<int> drawn;
    for (int i = 0; i < 200; ++i) {
        const int window = _clamp_history_window(std::nullopt);
        ASSERT_GE(window, 25);
        ASSERT_LE(window, 35);
        drawn.insert(window);
    }
    EXPECT_GT(drawn.size(), 1u);  // drawn afresh on every call
}

TEST(HistoryStats, FewerDrawsThanWindow) {
    const auto draws = testing::rotating_draws(10);
    const HistoryAnalysis a = _build_history_analysis(draws, 1, {}, 30);
    EXPECT_EQ(a.window, 10);
    // The newer half holds all ten values: warming = least drawn, cooling = most drawn.
    std::vector<std::pair<int, int>> by_count;
    // The frequency map holds only codes that were drawn, and at() throws on a missing key, hence
    // the check before it.
    for (int code = 1; code <= 10; ++code)
        by_count.emplace_back(a.freq.count(code) ? a.freq.at(code) : 0, code);
    // The list starts in ascending code order, and a stable sort keeps that order among equal
    // counts. The second sort relies on it too, as equal counts are still in code order after the
    // first.
    std::stable_sort(by_count.begin(), by_count.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    EXPECT_EQ(a.warming,
              (std::vector<int>{by_count[0].second, by_count[1].second, by_count[2].second}));
    std::stable_sort(by_count.begin(), by_count.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    EXPECT_EQ(a.cooling,
              (std::vector<int>{by_count[0].second, by_count[1].second, by_count[2].second}));
}

// Without draws the requested window is kept and every absence is 0, not the window size. The text
// shrinks to a single notice.
TEST(HistoryStats, NoDraws) {
    const HistoryAnalysis a = _build_history_analysis({}, 1, {}, 28);
    EXPECT_EQ(a.window, 28);
    for (int code = 1; code <= 10; ++code) EXPECT_EQ(a.omission.at(code), 0);
    EXPECT_EQ(_format_history_text(a, "冠军"), "无近期开奖数据");
    EXPECT_EQ(a.patterns->warm_codes.size(), 10u);
}

TEST(HistoryStats, PositionSeriesSkipsShortRecordsAndStopsAtWindow) {
    std::vector<core::DrawRecord> draws = {
        {"5", "", {1, 2, 3}, ""}, {"4", "", {4}, ""}, {"3", "", {5, 6}, ""}, {"2", "", {7, 8}, ""}};
    // Position 2 is missing from the record of issue 4, so that record is skipped without using up
    // the window. Two values are then complete and issue 2 is not reached.
    const PositionSeries series = _position_series(draws, 2, 2);
    EXPECT_EQ(series.values, (std::vector<int>{2, 6}));
    EXPECT_EQ(series.issues, (std::vector<std::string>{"5", "3"}));
    EXPECT_TRUE(_position_series(draws, 0, 5).values.empty());
}

TEST(HistoryStats, ExpertFirstPeriodHits) {
    std::vector<feeds::ExpertPlanRow> rows = {
        expert_row("100", "中", 1, {3, 1, 11}), expert_row("97", "中", 2, {5, 6}),
        expert_row("94", "错", 0, {7}), expert_row("91", "中", 1, {1, 9}),
        expert_row("88", "", 1, {2})};
    // Only rows that hit in their first period count: issue 97 hit in the second, 94 missed and 88
    // has no result yet. Code 11 is out of range. Code 1 appears in two rows, and the counts stay
    // in the order in which codes were first seen.
    const OrderedCounts counts = _expert_first_period_hit_freq(rows, 1, 10);
    EXPECT_EQ(counts, (OrderedCounts{{3, 1}, {1, 2}, {9, 1}}));
    EXPECT_TRUE(_expert_first_period_hit_freq({}, 1, 10).empty());

    // Counting stops after the row that brings the total to 36 or more.
    std::vector<feeds::ExpertPlanRow> many;
    // Five rows of seven codes make 35, still below 36, so the sixth is counted in full and the
    // total ends at 42.
    for (int i = 0; i < 6; ++i)
        many.push_back(expert_row(std::to_string(300 - 3 * i), "中", 1, {1, 2, 3, 4, 5, 6, 7}));
    int total = 0;
    for (const auto& [code, count] : _expert_first_period_hit_freq(many, 1, 10)) total += count;
    EXPECT_EQ(total, 42);

    const auto draws = testing::worked_example_draws();
    const HistoryAnalysis a = _build_history_analysis(draws, 1, rows, 30);
    EXPECT_NE(_format_history_text(a, "冠军").find(
                  "\n专家近行第1期命中计划内码频次: 1号×2, 3号×1, 9号×1\n规律分析:"),
              std::string::npos);
    // Two first-period hits raise the score of code 1 by 5.0; everything else in the two analyses
    // is equal for that code.
    EXPECT_NEAR(_code_keep_score(1, a) - _code_keep_score(1, worked_example()), 5.0, 1e-9);
}

TEST(HistoryStats, ExpertRowsSummary) {
    std::vector<feeds::ExpertPlanRow> rows = {expert_row("100", "中", 2, {3, 1}),
                                              expert_row("97", "错", 0, {5}),
                                              expert_row("94", "", 1, {7})};
    EXPECT_EQ(_summarize_expert_rows(rows),
              "100-102 第2期中 预测[3,1]\n97-99 3期全错 预测[5]\n94-96 进行中 预测[7]");
    EXPECT_EQ(_summarize_expert_rows({}), "无专家历史行");
    std::vector<feeds::ExpertPlanRow> fifteen(15, rows[1]);
    const std::string text = _summarize_expert_rows(fifteen);
    // Eleven line breaks mean twelve lines, so the summary leaves out the last three of the
    // fifteen rows.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

TEST(HistoryStats, EqualScoresKeepPlanOrderOrPreferLowerCode) {
    const HistoryAnalysis empty = _build_history_analysis({}, 1, {}, 30);
    // Without draws 4..10 score alike; 1, 2 and 3 are both warming and cooling (+0.5).
    EXPECT_EQ(_stat_reduce({9, 6, 5, 4}, 2, empty), (std::vector<int>{9, 6}));
    EXPECT_EQ(_stat_expand({9, 6}, 5, empty), (std::vector<int>{9, 6, 1, 2, 3}));
    EXPECT_EQ(_stat_expand({9, 1, 2, 3}, 6, empty), (std::vector<int>{9, 1, 2, 3, 4, 5}));
}

// A stand-in analysis whose keep order of plan [1, 2, 3, 4, 5] at target 3 is [4, 1, 2].
HistoryAnalysis keep_order_4_1_2() {
    HistoryAnalysis a;
    a.window = 30;
    a.freq = {{4, 3}, {1, 2}, {2, 1}};
    // An equal absence for every code leaves the frequencies to decide the order: 4 three times, 1
    // twice, 2 once.
    for (int code = 1; code <= 10; ++code) a.omission[code] = 20;
    return a;
}

TEST(HistoryStats, MergeReduceKeepsTheStatisticalSet) {
    const HistoryAnalysis a = keep_order_4_1_2();
    ASSERT_EQ(_stat_reduce({1, 2, 3, 4, 5}, 3, a), (std::vector<int>{4, 1, 2}));
    // The answer {2, 4, 5} shares 4 and 2 with the statistical set {4, 1, 2}. These come first by
    // score, and 1 replaces 5. The answer therefore changes the order but not the set.
    EXPECT_EQ(_merge_reduce({1, 2, 3, 4, 5}, {2, 4, 5}, 3, a), (std::vector<int>{4, 2, 1}));
    EXPECT_EQ(_merge_reduce({1, 2, 3, 4, 5}, {3, 5, 4}, 3, a), (std::vector<int>{4, 1, 2}));
}

TEST(HistoryStats, MergeExpandNeedsOneCommonAddition) {
    HistoryAnalysis a;
    a.window = 30;
    a.freq = {{7, 3}, {8, 2}};
    for (int code = 1; code <= 10; ++code) a.omission[code] = 20;
    ASSERT_EQ(_stat_expand({1, 2}, 4, a), (std::vector<int>{1, 2, 7, 8}));
    // The statistics would add 7 and 8. The answer adds 9 and 7, and sharing 7 is enough to keep
    // it whole, including 9. Adding 9 and 10 shares nothing, so the statistical expansion is
    // returned instead.
    EXPECT_EQ(_merge_expand({1, 2}, {1, 2, 9, 7}, 4, a), (std::vector<int>{1, 2, 9, 7}));
    EXPECT_EQ(_merge_expand({1, 2}, {1, 2, 9, 10}, 4, a), (std::vector<int>{1, 2, 7, 8}));
}

TEST(HistoryStats, NormalizeCodes) {
    struct Case {
        const char* raw;
        std::vector<int> codes;
    };
    // Fractions are cut towards zero, so 4.9 counts as 4, while -2.5 falls out of the range.
    // Number text may have spaces around it. Repeats, nested values and numbers too large for an
    // int are dropped without spoiling the rest, and anything but an array gives no codes.
    const Case cases[] = {
        {R"(["3", 3, 4.9, "x", 11, 0])", {3, 4}},
        {R"({"codes": [1]})", {}},
        {R"("1,2")", {}},
        {R"([" 7 ", -2.5, null, [1], {"a": 1}, 1e300, 10, 2.0, "2.0"])", {7, 10, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_normalize_codes(core::Json::parse(c.raw), 1, 10), c.codes) << c.raw;
    }
}

TEST(HistoryStats, Validation) {
    const std::vector<int> plan = {1, 2, 3, 4, 5};
    // A reduction must have exactly the target size and take every code from the plan; 6 is not in
    // it.
    EXPECT_TRUE(_validate_reduce(plan, 3, {1, 4, 5}));
    EXPECT_FALSE(_validate_reduce(plan, 3, {1, 4}));
    EXPECT_FALSE(_validate_reduce(plan, 3, {1, 4, 6}));

    const std::vector<int> small = {1, 2};
    // An expansion must keep the whole plan, reach the target size and stay in range. The repeated
    // 9 brings the list to four entries but only three different codes, so it is refused.
    EXPECT_TRUE(_validate_expand(small, 4, {1, 2, 9, 7}, 1, 10));
    EXPECT_FALSE(_validate_expand(small, 4, {1, 9, 7, 8}, 1, 10));  // drops a plan code
    EXPECT_FALSE(_validate_expand(small, 4, {1, 2, 9}, 1, 10));
    EXPECT_FALSE(_validate_expand(small, 4, {1, 2, 9, 11}, 1, 10));
    EXPECT_FALSE(_validate_expand(small, 4, {1, 2, 9, 9}, 1, 10));
}

}  // namespace
}  // namespace zelmoro::ai
