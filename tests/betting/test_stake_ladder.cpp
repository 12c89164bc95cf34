#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "betting/stake_ladder.hpp"

namespace zelmoro::betting {
namespace {

struct LadderCase {
    const char* name;
    std::vector<double> amounts;
    std::string trigger;
    std::vector<bool> outcomes;  // settled periods in order, true = won
    std::vector<double> stakes;  // unit stake before each period and after the last
};

class LadderWalk : public ::testing::TestWithParam<LadderCase> {};

TEST_P(LadderWalk, StakesFollowTheTrigger) {
    const auto& c = GetParam();
    int step = 0;
    std::vector<double> seen{current_unit_amount(c.amounts, step)};
    for (bool won : c.outcomes) {
        step = next_ladder_step(c.amounts, step, c.trigger, won);
        seen.push_back(current_unit_amount(c.amounts, step));
    }
    EXPECT_EQ(seen, c.stakes);
}

INSTANTIATE_TEST_SUITE_P(
    Ladders, LadderWalk,
    ::testing::Values(
        LadderCase{
            "lose_climbs_then_wraps", {1, 2, 4}, "lose", {false, false, false}, {1, 2, 4, 1}},
        LadderCase{"lose_win_resets", {1, 2, 4}, "lose", {false, false, true}, {1, 2, 4, 1}},
        LadderCase{"win_climbs_then_wraps", {1, 2, 4}, "win", {true, true, true}, {1, 2, 4, 1}},
        LadderCase{"win_loss_resets", {1, 2, 4}, "win", {true, false}, {1, 2, 1}},
        LadderCase{"one_amount_never_moves", {5}, "lose", {false, false, true}, {5, 5, 5, 5}},
        LadderCase{"unknown_trigger_is_lose", {1, 2, 4}, "doubling", {false, true}, {1, 2, 1}},
        LadderCase{"empty_ladder_stakes_nothing", {}, "lose", {false}, {0, 0}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(StakeLadder, StepBeyondAShortenedLadderWraps) {
    // Step 4 was reached on a five-amount ladder; the user then shortened it to three.
    const std::vector<double> shortened{1, 2, 4};
    EXPECT_EQ(current_unit_amount(shortened, 4), 2);
    EXPECT_EQ(next_ladder_step(shortened, 4, "lose", false), 2);
}

TEST(LadderFigures, WorstCaseIsOneFullLosingRunTimesTheCodes) {
    EXPECT_EQ(ladder_worst_case({1, 2, 4, 8, 16}, 3, 0), 93.0);
    EXPECT_EQ(ladder_worst_case({1, 2, 4, 8, 16}, 3, 5), 51.0);  // 1+2+4+5+5 at the cap
    EXPECT_EQ(ladder_worst_case({}, 3, 0), 0.0);
}

TEST(LadderFigures, DeepestStepIsTheHighestStepAStakeMatched) {
    const auto staked = [](std::vector<double> units) {
        std::vector<core::BetRecord> records;
        for (double unit : units) {
            core::BetRecord r;
            r.unit_amount = unit;
            records.push_back(r);
        }
        return records;
    };
    EXPECT_EQ(deepest_step_reached({1, 2, 4, 8}, staked({1, 4, 2, 1})), 2);
    EXPECT_EQ(deepest_step_reached({1, 1, 2}, staked({1})), 1);
    EXPECT_EQ(deepest_step_reached({1, 2}, staked({3})), std::nullopt);
    EXPECT_EQ(deepest_step_reached({1, 2}, {}), std::nullopt);
}

}  // namespace
}  // namespace zelmoro::betting
