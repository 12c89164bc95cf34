/*
 * Drives the engine through simulated periods on the AI strategy and checks when a plan of codes
 * is kept, renewed, skipped or carried over. A tick hands in the latest draw: it settles the bet
 * waiting on that period, then bets on the next one, so a test reads the newest record to learn
 * what was decided. The next losing or winning draw is built from that same record, which is why
 * the ticks must follow the periods in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.hpp"

namespace zelmoro::testing {
namespace {

using core::BetMode;
using namespace std::chrono_literals;

// The AI strategy without a chat key: plans come from the statistics over the loopback history.
class AiFlowTest : public EngineFixture {
protected:
    // Settings are filled in before make_engine because the engine takes them when it is built. A
    // failed ASSERT here leaves this helper, not the test that called it.
    void use_ai(int periods, int plan_codes = 3, int bet_codes = 3) {
        settings_.bet_strategy = "ai";
        settings_.ai_plan_periods = periods;
        settings_.ai_plan_code_count = plan_codes;
        settings_.bet_code_count = bet_codes;
        make_engine();
        ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    }

    // Draw `last` with position 1 showing a code of the newest bet (won) or one outside it.
    core::CurrentDraw settle_newest(int last, bool won) const {
        // Needs a saved bet with at least one code. `last` has to be the period of that bet, or
        // the draw does not settle it.
        const auto codes = records().front().codes;
        int first = codes.front();
        if (!won) {
            // Takes the lowest code the bet left out: a bet on 1, 2, 5 loses to a 3. A bet on all
            // ten codes would leave `first` a winner.
            for (int code = 1; code <= 10; ++code) {
                if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
                    first = code;
                    break;
                }
            }
        }
        // The other nine codes follow in ascending order, so the draw stays a full permutation of
        // 1 to 10.
        std::vector<int> numbers{first};
        for (int code = 1; code <= 10; ++code) {
            if (code != first) {
                numbers.push_back(code);
            }
        }
        return draw(last, numbers);
    }

    // The decision part of the newest record's remark: "模拟|AI计划|{decision}|{ai message}".
    std::string newest_decision() const {
        const auto remark = records().front().remark;
        // The inner find gives the first bar, the outer one the second, and the decision starts
        // just after it.
        const auto start = remark.find('|', remark.find('|') + 1) + 1;
        return remark.substr(start, remark.find('|', start) - start);
    }

    std::vector<int> opening() const { return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; }
};

TEST_F(AiFlowTest, ThreeLossesUseUpThePlanAndTheFourthPeriodInfersAgain) {
    use_ai(3);
    // The draw of 100 has no bet to settle; the tick opens a plan with its first bet on 101.
    const auto first = engine_->tick(draw(100, opening()), std::nullopt);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->rfind("模拟：AI计划第1/3期 · 3码 [", 0), 0u) << *first;
    const auto plan = records().front().codes;
    EXPECT_EQ(engine_->state().ai_plan.codes, plan);
    EXPECT_EQ(engine_->state().ai_plan.plan_start_issue, issue_of(101));

    // Losing 101 and 102 leads to bets on 102 and 103, both with the plan's codes.
    for (int last = 101; last <= 102; ++last) {
        ASSERT_TRUE(engine_->tick(settle_newest(last, false), std::nullopt));
        EXPECT_EQ(records().front().codes, plan);
    }
    EXPECT_EQ(newest_decision(), "AI计划第3/3期 · 3码");
    // The count covers settled periods: the bet on 103 is the third of the plan but is still
    // pending, so it reads 2.
    EXPECT_EQ(engine_->state().ai_plan.periods_used, 2);

    // The third loss uses up the plan, and the same tick infers for 104. The new plan is
    // recognised by its issue and zeroed count, since the statistics may pick the same codes
    // again.
    ASSERT_TRUE(engine_->tick(settle_newest(103, false), std::nullopt));
    EXPECT_EQ(newest_decision(), "AI计划第1/3期 · 3码");
    const auto state = engine_->state();
    EXPECT_EQ(state.ai_plan.last_infer_issue, issue_of(104));
    EXPECT_EQ(state.ai_plan.periods_used, 0);
    EXPECT_EQ(state.ai_plan.last_infer_codes, state.ai_plan.codes);
    // The streak runs across plans: renewal clears periods_used but not the losses.
    EXPECT_EQ(state.ai_fail_streak, 3);
    EXPECT_EQ(state.ai_plan.batch_fail_streak, 3);
}

TEST_F(AiFlowTest, AWinInTheSecondPeriodRenewsThePlanForTheThird) {
    use_ai(3);
    ASSERT_TRUE(engine_->tick(draw(100, opening()), std::nullopt));
    ASSERT_TRUE(engine_->tick(settle_newest(101, false), std::nullopt));
    EXPECT_EQ(newest_decision(), "AI计划第2/3期 · 3码");
    // The win on 102 ends the plan with one of its three periods unused, so 103 opens a new one.
    ASSERT_TRUE(engine_->tick(settle_newest(102, true), std::nullopt));
    EXPECT_EQ(newest_decision(), "AI计划第1/3期 · 3码");
    EXPECT_EQ(engine_->state().ai_plan.last_infer_issue, issue_of(103));
    EXPECT_EQ(engine_->state().ai_fail_streak, 0);
}

// A restart is a stop and a start: the plan under way goes on with its codes; asked for the
// first step, a start infers afresh.
TEST_F(AiFlowTest, APlanUnderWayOutlivesARestart) {
    use_ai(3);
    ASSERT_TRUE(engine_->tick(draw(100, opening()), std::nullopt));
    const auto plan = records().front().codes;
    make_engine();  // the program closed and opened again
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    // The rebuilt engine settles the bet its predecessor placed on 101, and the loss moves the
    // plan to its second period.
    ASSERT_TRUE(engine_->tick(settle_newest(101, false), std::nullopt));
    EXPECT_EQ(newest_decision(), "AI计划第2/3期 · 3码");
    EXPECT_EQ(records().front().codes, plan);

    engine_->stop("已手动停止");
    // With 101 and 102 both lost, a plain start would show period 3/3 here; FIRST_STEP gives 1/3.
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE, false, betting::LadderStart::FIRST_STEP).success);
    ASSERT_TRUE(engine_->tick(settle_newest(102, false), std::nullopt));
    EXPECT_EQ(newest_decision(), "AI计划第1/3期 · 3码");
}

TEST_F(AiFlowTest, OnePeriodInfersForEveryPeriodAlsoAfterASkip) {
    use_ai(1);
    ASSERT_TRUE(engine_->tick(draw(100, opening()), std::nullopt));
    EXPECT_EQ(engine_->state().ai_plan.last_infer_issue, issue_of(101));
    EXPECT_EQ(newest_decision(), "AI计划第1/1期 · 3码");

    // Period 102 is skipped at the deadline, without any settlement of a bet.
    EXPECT_EQ(engine_->tick(draw(101, opening(), 1s), std::nullopt), "距封盘不足2秒，跳过本期");
    // The inference for 102 is recorded although its bet was then dropped at the deadline.
    EXPECT_EQ(engine_->state().ai_plan.last_infer_issue, issue_of(102));
    EXPECT_EQ(engine_->state().ai_plan.status_message, "距封盘不足2秒，跳过本期");

    // No bet was placed on 102, so its draw brings no win or loss; 103 must still get an inference
    // of its own.
    ASSERT_TRUE(engine_->tick(draw(102, opening()), std::nullopt));
    EXPECT_EQ(engine_->state().ai_plan.last_infer_issue, issue_of(103));
    EXPECT_EQ(records().front().issue, issue_of(103));
}

TEST_F(AiFlowTest, SkipKeepsThePeriodCountAndTheCachedCodes) {
    use_ai(3);
    ASSERT_TRUE(engine_->tick(draw(100, opening()), std::nullopt));
    const auto plan = records().front().codes;
    // The draw of 101 settles the bet (lost) in the tick that then skips 102 at its deadline.
    auto skipped = settle_newest(101, false);
    // One second remains, under the two the engine asks for before it bets.
    skipped.next_open_time = core::format_local_time(clock_->now() + 1s);
    EXPECT_EQ(engine_->tick(skipped, std::nullopt), "距封盘不足2秒，跳过本期");
    const auto cache_key = engine_->state().ai_codes_cache_key;
    EXPECT_FALSE(cache_key.empty());

    // 102 closes unbet and unsettled; 103 bets the same codes as the plan's second period.
    clock_->advance(2s);
    // Two seconds later the opening time has passed, so the same draw now reports a closed period
    // instead of a skip.
    EXPECT_EQ(engine_->tick(skipped, std::nullopt), "本期已封盘，等待下一期");
    ASSERT_TRUE(engine_->tick(draw(102, opening()), std::nullopt));
    EXPECT_EQ(records().front().issue, issue_of(103));
    EXPECT_EQ(records().front().codes, plan);
    // 103 is the third issue since the plan began at 101 but its second bet: a skipped period uses
    // up nothing.
    EXPECT_EQ(newest_decision(), "AI计划第2/3期 · 3码");
    EXPECT_EQ(engine_->state().ai_plan.periods_used, 1);
    // An unchanged key shows that the codes were reused, not inferred again.
    EXPECT_EQ(engine_->state().ai_codes_cache_key, cache_key);
}

TEST_F(AiFlowTest, RetryModeFromTwicePeriodsLossesAndAWinResets) {
    use_ai(2);
    ASSERT_TRUE(engine_->tick(draw(100, opening()), std::nullopt));
    for (int last = 101; last <= 104; ++last) {
        // Looks at the bet before settling it, so it covers the bets on 101 to 104, placed after 0
        // to 3 losses. The threshold is 2 × 2 = 4, first reached by the bet on 105.
        EXPECT_EQ(records().front().remark.find("连错"), std::string::npos) << last;
        ASSERT_TRUE(engine_->tick(settle_newest(last, false), std::nullopt));
    }
    // Four straight losses on two-period plans: the plan inferred now runs in "retry".
    EXPECT_EQ(engine_->state().ai_fail_streak, 4);
    EXPECT_EQ(newest_decision(), "AI计划第1/2期 · 3码");
    const auto remark = records().front().remark;
    EXPECT_NE(remark.find("换思路"), std::string::npos) << remark;
    EXPECT_NE(remark.find("·连错4期"), std::string::npos) << remark;

    ASSERT_TRUE(engine_->tick(settle_newest(105, true), std::nullopt));
    EXPECT_EQ(engine_->state().ai_fail_streak, 0);
}

TEST_F(AiFlowTest, AdjustedCountShowsTheAdjustmentMessage) {
    // The plan holds five codes while a bet buys three, which forces a reduction.
    use_ai(3, 5, 3);
    const auto message = engine_->tick(draw(100, opening()), std::nullopt);
    ASSERT_TRUE(message.has_value());
    const auto state = engine_->state();
    ASSERT_TRUE(state.ai_plan.codes.has_value());
    EXPECT_EQ(state.ai_plan.codes->size(), 5u);
    const auto bought = records().front().codes;
    EXPECT_EQ(bought.size(), 3u);
    // The plan keeps all five codes; the three bought must come from among them.
    for (int code : bought) {
        EXPECT_NE(std::find(state.ai_plan.codes->begin(), state.ai_plan.codes->end(), code),
                  state.ai_plan.codes->end());
    }
    // The adjustment's message, not the inference's, goes with the bet.
    EXPECT_FALSE(state.ai_codes_message.empty());
    EXPECT_NE(message->find(" · " + state.ai_codes_message + " 单注"), std::string::npos)
        << *message;
    EXPECT_EQ(message->rfind("模拟：AI计划第1/3期 · 3码 [", 0), 0u) << *message;
}

}  // namespace
}  // namespace zelmoro::testing
