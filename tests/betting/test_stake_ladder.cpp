/*
 * Checks how the stake per code moves along a list of amounts as periods are won or lost, and what
 * can be read back from placed bets. The first half feeds each step into the next, as a run does,
 * and compares the stakes. The second half goes the other way: it builds bet records, newest
 * first, and recovers the ladder step behind each one from its order, outcome and stake. Steps
 * count from 0, and a cap of 0 means no cap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// Shares its name with the class under test in the enclosing namespace. Inside this unnamed
// namespace the plain name means the fixture; the class needs `betting::` in front.
class LadderWalk : public ::testing::TestWithParam<LadderCase> {};

TEST_P(LadderWalk, StakesFollowTheTrigger) {
    const auto& c = GetParam();
    int step = 0;
    std::vector<double> seen{current_unit_amount(c.amounts, step)};
    for (bool won : c.outcomes) {
        // The trigger outcome climbs one step and wraps after the last; the other outcome returns
        // to step 0. Amounts 1, 2, 4 on "lose" with loss, loss, win go through steps 0, 1, 2, 0
        // and stake 1, 2, 4, 1.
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
    // Step 4 on three amounts wraps to 4 mod 3 = 1, which stakes 2; a loss from there leads on to
    // step 2.
    EXPECT_EQ(current_unit_amount(shortened, 4), 2);
    EXPECT_EQ(next_ladder_step(shortened, 4, "lose", false), 2);
}

TEST(LadderFigures, WorstCaseIsOneFullLosingRunTimesTheCodes) {
    // 1+2+4+8+16 = 31 for each code, times 3 codes.
    EXPECT_EQ(ladder_worst_case({1, 2, 4, 8, 16}, 3, 0), 93.0);
    EXPECT_EQ(ladder_worst_case({1, 2, 4, 8, 16}, 3, 5), 51.0);  // 1+2+4+5+5 at the cap
    EXPECT_EQ(ladder_worst_case({}, 3, 0), 0.0);
}

// Bets as (stake per code, outcome), placed a minute apart in that order; 'W' won, 'L' lost,
// 'P' pending, 'F' failed.
std::vector<core::BetRecord> walked(const std::vector<std::pair<double, char>>& bets) {
    std::vector<core::BetRecord> records;
    for (std::size_t i = 0; i < bets.size(); ++i) {
        core::BetRecord r;
        // Starting at 10 keeps both numbers at two digits, so their text sorts in placing order.
        // The minutes stay valid for up to 50 bets.
        r.issue = "2026050100" + std::to_string(10 + i);
        r.bet_time = "2026-05-01 12:" + std::to_string(10 + i) + ":00";
        r.unit_amount = bets[i].first;
        const char outcome = bets[i].second;
        // A letter other than W, L or F ends up pending.
        r.status = outcome == 'W'   ? core::BetStatus::WON
                   : outcome == 'L' ? core::BetStatus::LOST
                   : outcome == 'F' ? core::BetStatus::FAILED
                                    : core::BetStatus::PENDING;
        records.push_back(r);
    }
    // The store holds the newest first; the walk goes by placing order whatever it is given.
    std::reverse(records.begin(), records.end());
    return records;
}

TEST(LadderFigures, DeepestStepFollowsTheLaddersPositionNotTheAmount) {
    struct Case {
        const char* what;
        LadderRule rule;
        std::vector<std::pair<double, char>> bets;
        std::optional<int> deepest;
    };
    // Each rule gives amounts, trigger and cap. In the capped case the steps 3 and 4 (8 and 16)
    // both stake 5, so only the walk tells them apart: the second 5 follows a loss on step 3 and
    // stands on 4. A failed bet neither counts as reached nor moves the ladder, while a pending
    // one counts. After the stray 3, the 4 is placed by its amount, at step 2.
    const std::vector<Case> cases = {
        {"repeated amounts keep their own steps",
         {{1, 1, 2, 2, 4, 4, 8, 8}, "lose", 0},
         {{1, 'L'}, {1, 'L'}, {2, 'L'}, {2, 'L'}, {4, 'L'}, {4, 'L'}, {8, 'L'}, {8, 'P'}},
         7},
        {"a capped stake stands on its step above the cap",
         {{1, 2, 4, 8, 16}, "lose", 5},
         {{1, 'L'}, {2, 'L'}, {4, 'L'}, {5, 'L'}, {5, 'W'}, {1, 'W'}},
         4},
        {"a win returns to the first step",
         {{1, 2, 4, 8}, "lose", 0},
         {{1, 'L'}, {2, 'W'}, {1, 'L'}, {2, 'L'}, {4, 'W'}},
         2},
        {"climbing on a win", {{1, 1, 3}, "win", 0}, {{1, 'W'}, {1, 'W'}, {3, 'L'}, {1, 'P'}}, 2},
        {"a failed bet staked nothing",
         {{1, 2, 4, 8}, "lose", 0},
         {{1, 'L'}, {8, 'F'}, {2, 'W'}},
         1},
        {"a stake off the ladder is found again where it stands",
         {{1, 2, 4}, "lose", 0},
         {{3, 'L'}, {4, 'L'}, {1, 'P'}},
         2},
        {"no stake on the ladder", {{1, 2}, "lose", 0}, {{3, 'P'}}, std::nullopt},
        {"no bets", {{1, 2}, "lose", 0}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deepest_step_reached(c.rule, walked(c.bets)), c.deepest);
    }
}

TEST(LadderFigures, BetsOfOnePeriodShareItsStep) {
    // A restart within a period left two bets of one issue: the ladder moved once for them.
    auto records = walked({{1, 'L'}, {1, 'L'}, {2, 'P'}});
    // The list is newest first, so this gives the second bet the issue of the first.
    records[1].issue = records[2].issue;
    betting::LadderWalk walk({{1, 2, 4}, "lose", 0});
    std::vector<std::optional<int>> steps;
    // Walks from the oldest bet, because step_of carries the ladder's position from call to call.
    // Had the shared issue moved it twice, the last bet would be due on step 2, whose stake is 4
    // and not 2.
    for (auto it = records.rbegin(); it != records.rend(); ++it) steps.push_back(walk.step_of(*it));
    EXPECT_EQ(steps, (std::vector<std::optional<int>>{0, 0, 1}));
}

}  // namespace
}  // namespace zelmoro::betting
