/*
 * Checks the lottery table and the helpers that turn loosely typed input into valid keys for it.
 * Most lookups repair what they are given: an unknown lottery code, plan or strategy becomes a
 * default and a position is pulled into range. Two of them report a miss instead: the platform id
 * lookup with a null pointer and `platform_position_game` with an error text.
 */
#include <gtest/gtest.h>

#include "core/catalogue.hpp"

using namespace zelmoro::core;

TEST(Catalogue, SixLotteriesInOfferingOrder) {
    std::vector<std::string> codes;
    for (const auto& l : list_lotteries()) codes.push_back(l.lot_code);
    // Compared as a vector, so both the set of codes and their order are fixed; 10037 comes first
    // and is also the default for unknown codes.
    EXPECT_EQ(codes,
              (std::vector<std::string>{"10037", "10035", "10057", "10012", "10010", "10036"}));
    const auto& ssc = get_lottery("10036");
    EXPECT_EQ(ssc.platform_lottery_id, "SSCJSC");
    EXPECT_EQ(ssc.expert_group_code, 2);
    EXPECT_EQ(ssc.current_api_path, "/CQShiCai/getBaseCQShiCai.do");
    EXPECT_EQ(ssc.code_min, 0);
    EXPECT_EQ(ssc.code_max, 9);
    EXPECT_EQ(get_lottery("10035").expert_plans[2], (std::pair<std::string, int>{"plan3", 119}));
    EXPECT_EQ(EXPERT_PLANS().size(), 1u);
}

TEST(Catalogue, LookupsFallBackToTheDefault) {
    EXPECT_EQ(get_lottery("99999").lot_code, "10037");
    EXPECT_EQ(get_lottery("").lot_code, "10037");
    EXPECT_EQ(get_lottery(10010).lot_code, "10010");
    ASSERT_NE(get_lottery_by_platform_id("xyft"), nullptr);
    EXPECT_EQ(get_lottery_by_platform_id("xyft")->lot_code, "10057");
    EXPECT_EQ(get_lottery_by_platform_id("NOPE"), nullptr);
}

TEST(Catalogue, PositionNamesAndColours) {
    EXPECT_EQ(position_names_for("10036"), SSC_POSITION_NAMES);
    EXPECT_EQ(position_names_for("10012").size(), 10u);
    EXPECT_EQ(position_names_for("10012")[3], "第四名");
    // Colour depends on the lottery as well as the number: 0 is grey for 10037 but red for 10010.
    EXPECT_EQ(ball_color_for(0, "10037"), (BallColor{"#bdc3c7", "#333"}));
    EXPECT_EQ(ball_color_for(10, "10010"), (BallColor{"#bdc3c7", "#333"}));
    EXPECT_EQ(ball_color_for(0, "10010"), (BallColor{"#e74c3c", "#fff"}));
    EXPECT_EQ(ball_color_for(1, "10057"), (BallColor{"#f9d71c", "#333"}));
}

TEST(Catalogue, NormalizeBetPosition) {
    struct Case {
        Json position;
        const char* lot_code;
        int expected;
    } cases[] = {
        {7, "10010", 5},   {0, "10037", 1},       {"abc", "10037", 1},
        {"8", "10037", 8}, {3.9, "10037", 3},     {-4, "10037", 1},
        {11, "10037", 10}, {nullptr, "10037", 1}, {"2.5", "10037", 1},
    };
    // Numbers are cut to whole ones and clamped to the lottery's positions: 3.9 gives 3, -4 gives
    // 1, 11 gives 10, and 7 gives 5 in 10010. Text must be a whole number, so "2.5" falls back to
    // 1 instead of being cut to 2.
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_bet_position(c.position, c.lot_code), c.expected) << c.position.dump();
    }
}

TEST(Catalogue, ExpertPlanKeys) {
    EXPECT_EQ(expert_plan_label("plan3"), "计划3");
    EXPECT_EQ(expert_plan_label("plan02"), "计划02");
    EXPECT_EQ(expert_plan_label("plan"), "plan");
    EXPECT_EQ(expert_plan_label("planA"), "planA");
    EXPECT_EQ(expert_plan_label("xplan1"), "xplan1");
    EXPECT_EQ(resolve_expert_user_id("plan9", "10037"), 125);
    EXPECT_EQ(resolve_expert_user_id("plan2", "10035"), 103);
    EXPECT_EQ(normalize_expert_plan("plan4", "10012"), "plan1");
    EXPECT_EQ(normalize_expert_plan("plan3", "10057"), "plan3");
}

TEST(Catalogue, StrategyAndPlatformKeys) {
    EXPECT_EQ(normalize_bet_strategy(" AI "), "ai");
    EXPECT_EQ(normalize_bet_strategy("aix"), "expert");
    EXPECT_EQ(normalize_bet_strategy(""), "expert");
    EXPECT_EQ(position_odds_key(1, 7), "B1_7");
    EXPECT_EQ(platform_position_game(6).value(), "B6");
    EXPECT_EQ(platform_position_game(11).error(), "无效投注位置: 11");
    // The second argument is the number of positions: 6 is accepted above without it, yet refused
    // when only 5 exist.
    EXPECT_EQ(platform_position_game(6, 5).error(), "无效投注位置: 6");
    EXPECT_EQ(platform_position_game(0).error(), "无效投注位置: 0");
    EXPECT_EQ(position_odds_key_candidates(1, 7, "pk10jsc"),
              (std::vector<std::string>{"B1_7", "b1_7", "PK10JSCB1_7", "PK10JSC_B1_7", "BALL1_7",
                                        "PK10JSCBALL1_7"}));
}
