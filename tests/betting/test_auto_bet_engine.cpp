/*
 * Drives the auto-bet engine one tick at a time against a scripted platform and a clock that moves
 * only when a test moves it. A tick first settles the pending records of the issue just drawn,
 * then may bet on the next issue, and answers with a text or nothing. The stock expert plan bets
 * 2, 5 and 8 at position 1, so a draw whose first number is 5 wins and one starting with 1 loses.
 * Tests that change settings_ call make_engine() before start(), and records() lists the newest
 * bet first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/json_value.hpp"
#include "engine_fixture.hpp"

namespace zelmoro::testing {
namespace {

using betting::AutoBetEngine;
using core::BetMode;
using core::BetStatus;
using platform::BetFailure;
using namespace std::chrono_literals;

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// never scanned.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The size check has to come first: with a suffix longer than the text the subtraction would wrap
// around and compare would throw.
bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Gives the plain tests a suite name of their own. The parameterized suites below derive from
// EngineFixture directly, since googletest wants one fixture class for each suite.
class EngineTest : public EngineFixture {};

// A refused start leaves the engine as it was, down to the message "未启动". The refusal also carries
// a StopKind, so a caller need not read the text to learn the reason.
TEST_F(EngineTest, StartMessagesAndRealStartNeedsLogin) {
    auto refused = engine_->start(BetMode::REAL);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, "真实投注需先登录购彩平台");
    EXPECT_EQ(refused.refused_by, betting::StopKind::NOT_SIGNED_IN);
    EXPECT_FALSE(engine_->running());
    EXPECT_EQ(engine_->message(), "未启动");

    auto started = engine_->start(BetMode::SIMULATE);
    EXPECT_TRUE(started.success);
    EXPECT_EQ(started.message, "模拟运行中 · 计划1(ID125)");

    auto s = settings_;
    // The spaces and capitals are deliberate: the engine has to read " AI " as the AI strategy,
    // which the start message below proves.
    s.bet_strategy = " AI ";
    s.ai_plan_code_count = 5;
    s.ai_plan_periods = 2;
    engine_->set_settings(s);
    platform_->set_logged_in(true);
    // This start comes while the simulated run is still on. It has to take over both the new mode
    // and the settings given since, including the period count copied into ai_plan.
    started = engine_->start(BetMode::REAL);
    EXPECT_EQ(started.message, "真实运行中 · AI计划 5码×2期");
    EXPECT_EQ(engine_->state().ai_plan.periods_max, 2);
    engine_->stop();
    EXPECT_EQ(engine_->message(), "已停止");
}

// The engine is never started here, so a draw with nothing pending gives neither a settlement text
// nor a bet.
TEST_F(EngineTest, NoDrawAnswersNothingAndAStoppedEngineOnlySettles) {
    EXPECT_EQ(engine_->tick(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(expert_tick(draw(100, numbers_with_first(1))), std::nullopt);
    EXPECT_TRUE(records().empty());
}

// Draw 100 opens issue 101, and the bet is filed under that coming issue. The ladder step is the
// stake for one code: step 1 on three codes gives an amount of 1 × 3 = 3.
TEST_F(EngineTest, SimulatedBetIsRecordedPendingWithTheLadderStake) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    const auto message = expert_tick(draw(100, numbers_with_first(1)));
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(starts_with(*message, "模拟：跟投第1期 " + issue_of(101) + " · 3码 [2,5,8]"))
        << *message;
    EXPECT_TRUE(ends_with(*message, " 单注1×3=3元 赔率9.800")) << *message;

    const auto saved = records();
    ASSERT_EQ(saved.size(), 1u);
    const auto& r = saved.front();
    EXPECT_EQ(r.issue, issue_of(101));
    EXPECT_EQ(r.status, BetStatus::PENDING);
    EXPECT_EQ(r.codes, (std::vector<int>{2, 5, 8}));
    EXPECT_EQ(r.code_count, 3);
    EXPECT_EQ(r.unit_amount, 1.0);
    EXPECT_EQ(r.amount, 3.0);
    EXPECT_EQ(r.odds, 9.8);
    EXPECT_EQ(r.bet_mode, "simulate");
    EXPECT_EQ(r.position_name, "冠军");
    EXPECT_EQ(r.bet_time, "2026-05-01 12:00:00");
    EXPECT_TRUE(starts_with(r.remark, "模拟|计划1|跟投第1期 " + issue_of(101) + " · 3码"));
    EXPECT_EQ(r.id.size(), 12u);

    // Later ticks of the same period do not bet again.
    EXPECT_EQ(expert_tick(draw(100, numbers_with_first(1))), "等待");
    // The repeated tick answers "等待" and adds nothing, so polling the same draw many times is
    // harmless to the books.
    EXPECT_EQ(records().size(), 1u);
}

// With a ladder of one step at 2, each bet costs 2 × 3 = 6. The second tick settles issue 101 and
// bets on 102 at once, so the settled record moves to index 1.
TEST_F(EngineTest, SettlementMessagesForLossAndWin) {
    settings_.martingale_amounts = {2};
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    ASSERT_TRUE(expert_tick(draw(100, numbers_with_first(1))));

    // Issue 101 draws 1 at position 1: the bet on 2,5,8 loses 6.
    ASSERT_TRUE(expert_tick(draw(101, numbers_with_first(1))));
    auto saved = records();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].status, BetStatus::LOST);
    EXPECT_EQ(saved[1].profit_loss, -6.0);
    EXPECT_EQ(saved[1].win_amount, 0.0);
    EXPECT_EQ(engine_->state().last_settled_issue, issue_of(101));

    // Issue 102 draws 5: a win at 9.8 pays 19.60 for a result of +13.60.
    const auto won = engine_->tick(draw(102, numbers_with_first(5)), std::nullopt);
    // This tick has no expert snapshot, so no new bet follows. The answer is then the settlement
    // text alone, and the bet on 102 is still the newest record at index 0.
    ASSERT_TRUE(won.has_value());
    EXPECT_TRUE(ends_with(*won, " 中 盈亏+13.60")) << *won;
    EXPECT_TRUE(starts_with(*won, "期号 " + issue_of(102) + " 开奖 5 → 中")) << *won;
    saved = records();
    EXPECT_EQ(saved[0].status, BetStatus::WON);
    EXPECT_EQ(saved[0].win_amount, 19.6);
    EXPECT_EQ(saved[0].profit_loss, 13.6);
}

// The whole text is compared here, so anything added before or after the settlement message fails
// the test. The loss is 2 × 3 codes = 6.00.
TEST_F(EngineTest, LossSettlementMessageEndsWithTheSignedResult) {
    settings_.martingale_amounts = {2};
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    ASSERT_TRUE(expert_tick(draw(100, numbers_with_first(1))));
    // A stopped engine still settles and answers the settlement message alone.
    engine_->stop();
    EXPECT_EQ(engine_->tick(draw(101, numbers_with_first(1)), std::nullopt),
              "期号 " + issue_of(101) + " 开奖 1 → 未中 盈亏-6.00");
}

// One ladder scenario. The tick that settles an outcome also places the next bet, which is why the
// stakes outnumber the outcomes by one.
struct LadderRun {
    const char* name;
    const char* trigger;
    std::vector<bool> outcomes;
    std::vector<double> stakes;  // unit stake of each bet, one more than outcomes
};

class EngineLadder : public EngineFixture, public ::testing::WithParamInterface<LadderRun> {};

// The draw for issue 101 settles the first bet, so the loop starts there and goes up one issue for
// each outcome. Every tick must both settle and bet, or the stakes would no longer line up with
// the outcomes.
TEST_P(EngineLadder, StakeOfEachBetFollowsSettledOutcomes) {
    const auto& run = GetParam();
    settings_.martingale_strategy = run.trigger;
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    ASSERT_TRUE(expert_tick(draw(100, numbers_with_first(1))));
    int last = 101;
    for (bool won : run.outcomes) {
        ASSERT_TRUE(expert_tick(draw(last, numbers_with_first(won ? 5 : 1))));
        ++last;
    }
    // Records come newest first; they are turned round to compare the stakes in the order they
    // were placed.
    auto saved = records();
    std::reverse(saved.begin(), saved.end());
    std::vector<double> stakes;
    for (const auto& r : saved) {
        stakes.push_back(r.unit_amount);
    }
    EXPECT_EQ(stakes, run.stakes);
}

// The stock ladder has the steps 1, 2, 4. With "lose", three losses go 1, 2, 4 and then wrap round
// to 1, while a win goes straight back to 1. "win" mirrors this. A trigger the engine does not
// know, such as "martingale", acts as "lose".
INSTANTIATE_TEST_SUITE_P(
    Triggers, EngineLadder,
    ::testing::Values(LadderRun{"on_lose", "lose", {false, false, false}, {1, 2, 4, 1}},
                      LadderRun{"on_lose_win_resets", "lose", {false, true}, {1, 2, 1}},
                      LadderRun{"on_win", "win", {true, true, true}, {1, 2, 4, 1}},
                      LadderRun{"on_win_loss_resets", "win", {true, false}, {1, 2, 1}},
                      LadderRun{"unknown_is_lose", "martingale", {false, false}, {1, 2, 4}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A loss and then a win both leave the index at 0, as a ladder of one step has nowhere to move.
TEST_F(EngineTest, OneAmountLadderNeverMoves) {
    settings_.martingale_amounts = {3};
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    ASSERT_TRUE(expert_tick(draw(100, numbers_with_first(1))));
    ASSERT_TRUE(expert_tick(draw(101, numbers_with_first(1))));
    ASSERT_TRUE(expert_tick(draw(102, numbers_with_first(5))));
    for (const auto& r : records()) {
        EXPECT_EQ(r.unit_amount, 3.0);
    }
    EXPECT_EQ(engine_->state().martingale_index, 0);
}

// Records of one issue are judged one by one, but the ladder counts the issue as a single outcome.
// Otherwise two bets on one issue would climb two steps after one lost draw.
TEST_F(EngineTest, TwoPendingRecordsOfOneIssueSettleByTheirOwnCodesAndMoveTheLadderOnce) {
    // The older record has no odds; the newer keeps its own odds.
    add_record(pending(issue_of(101), {1, 2, 3}, 1.0));
    add_record(pending(issue_of(101), {4, 5, 6}, 2.0, 9.5));
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);

    const auto message = engine_->tick(draw(101, numbers_with_first(5)), std::nullopt);
    ASSERT_TRUE(message.has_value());
    // The newer record wins 2 × 9.5 = 19 and cost 2 × 3 = 6, hence +13.00. The message gives that
    // record's result, not the sum with the older record's loss of 3, which would be +10.00.
    EXPECT_TRUE(starts_with(*message, "期号 " + issue_of(101) + " 开奖 5 → 中 盈亏+13.00"))
        << *message;
    const auto saved = records();
    // Counting from the end finds the two added records even if newer ones stand in front of them.
    ASSERT_GE(saved.size(), 2u);
    const auto& newer = saved[saved.size() - 2];
    const auto& older = saved[saved.size() - 1];
    EXPECT_EQ(newer.status, BetStatus::WON);
    EXPECT_EQ(newer.win_amount, 19.0);
    EXPECT_EQ(newer.profit_loss, 13.0);
    // 5 is not among the older record's codes.
    EXPECT_EQ(older.status, BetStatus::LOST);
    EXPECT_EQ(older.odds, 9.8);
    EXPECT_EQ(older.win_amount, 0.0);
    EXPECT_EQ(older.profit_loss, -3.0);

    // "lose" trigger: a win keeps step 0; check the move count with a loss on "lose".
    add_record(pending(issue_of(102), {1, 2, 3}, 1.0));
    add_record(pending(issue_of(102), {4, 5, 6}, 2.0));
    // The number 9 is in neither record, so both lose. The index must read 1 afterwards; one move
    // for each record would make it 2.
    engine_->tick(draw(102, numbers_with_first(9)), std::nullopt);
    EXPECT_EQ(engine_->state().martingale_index, 1);
}

// The record is for position 8 but the draw has only five numbers, so there is nothing to judge it
// by. It must not be booked as a loss or move the ladder, and the issue is still marked as
// settled.
TEST_F(EngineTest, RecordBeyondTheDrawStaysPendingAndTheIssueCountsSettled) {
    add_record(pending(issue_of(101), {1, 2}, 1.0, 0.0, 8));
    engine_->tick(draw(101, {3, 1, 4, 1, 5}), std::nullopt);
    EXPECT_EQ(records().front().status, BetStatus::PENDING);
    EXPECT_EQ(engine_->state().last_settled_issue, issue_of(101));
    EXPECT_EQ(engine_->state().martingale_index, 0);
}

// The record has no odds of its own, so the settlement asks the platform. Code 2 stands first in
// the record at 9.7, but 5 was drawn, so its 9.9 is what the win is paid at.
TEST_F(EngineTest, SettlementUsesPlatformOddsWithTheWinningCodeFirst) {
    platform_->set_logged_in(true);
    platform_->set_code_odds(1, 2, 9.7);
    platform_->set_code_odds(1, 5, 9.9);
    add_record(pending(issue_of(101), {2, 5}, 1.0));
    engine_->tick(draw(101, numbers_with_first(5)), std::nullopt);
    EXPECT_EQ(records().front().odds, 9.9);
    EXPECT_EQ(records().front().win_amount, 9.9);
}

// An odds look-up may be slow, and holding the store's lock through it would block whoever wants
// to list the records meanwhile. The hook probes the lock at the moment of each look-up.
TEST_F(EngineTest, OddsAreLookedUpWithoutHoldingTheRecordsLock) {
    platform_->set_logged_in(true);
    std::vector<bool> store_free;
    platform_->on_odds_lookup([&] {
        // Another thread, as the window's listing would be.
        auto probe = std::async(std::launch::async, [&] {
            // Only another thread can tell whether the lock is held: a recursive mutex would let
            // its owner in again, and for a plain one a second try_lock by the owner is undefined.
            const bool free = store_->mutex().try_lock();
            if (free) store_->mutex().unlock();
            return free;
        });
        store_free.push_back(probe.get());
    });
    add_record(pending(issue_of(101), {2, 5}, 1.0));
    engine_->tick(draw(101, numbers_with_first(5)), std::nullopt);
    EXPECT_EQ(records().front().status, BetStatus::WON);
    // Without this check the test would also pass if no look-up had happened, because an empty
    // list holds no false either.
    ASSERT_FALSE(store_free.empty());
    EXPECT_EQ(std::count(store_free.begin(), store_free.end(), false), 0);
}

// The day must be fixed once for both reading and writing. If the settlement asked the clock again
// when saving, the records read from 1 May would be written over those of 2 May.
TEST_F(EngineTest, SettlementAcrossMidnightWritesTheDayItRead) {
    const auto day = [](const char* text) { return *core::parse_day(text); };
    clock_->set(*core::parse_local_time("2026-05-01 23:59:59"));
    add_record(pending(issue_of(101), {2, 5}, 1.0));
    // This record lies in the next day's file as a witness: it must come through the settlement
    // unchanged.
    const auto tomorrow = pending("20260502001", {3}, 1.0);
    ASSERT_TRUE(store_->add_record(tomorrow, day("2026-05-02")).ok());
    platform_->set_logged_in(true);
    // Midnight passes while the settlement looks up the odds.
    platform_->on_odds_lookup(
        [this] { clock_->set(*core::parse_local_time("2026-05-02 00:00:01")); });

    engine_->tick(draw(101, numbers_with_first(5)), std::nullopt);
    const auto settled_day = store_->load_records(day("2026-05-01"), false);
    ASSERT_EQ(settled_day.size(), 1u);
    EXPECT_EQ(settled_day.front().status, BetStatus::WON);
    EXPECT_EQ(store_->load_records(day("2026-05-02"), false),
              std::vector<core::BetRecord>{tomorrow});
}

// The profit is the payout less the stored amount, not less unit × codes. In the first case 1 ×
// 9.8 − 0.025 = 9.775, which is written as 9.78.
TEST_F(EngineTest, ResultUsesTheRecordsOwnAmountAndZeroIsNeverNegative) {
    const struct {
        double unit;
        double amount;
        std::vector<int> codes;
        double expected_result;
        const char* message_end;
    } cases[] = {
        // 9.80 − 0.025 rounds to 9.78; rounding the amount first would give 9.77.
        {1.0, 0.025, {5}, 9.78, " 中 盈亏+9.78"},
        {0.0, 0.0, {2}, 0.0, " 未中 盈亏+0.00"},
    };
    int issue = 101;
    for (const auto& c : cases) {
        auto record = pending(issue_of(issue), c.codes, c.unit, 9.8);
        // The amount is set apart from the unit stake on purpose, so that a settlement working
        // from the unit stake would give another result.
        record.amount = c.amount;
        add_record(record);
        const auto message = engine_->tick(draw(issue, numbers_with_first(5)), std::nullopt);
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(ends_with(*message, c.message_end)) << *message;
        // As written by the settlement (a later reading recalculates from the rounded stake).
        const auto stored = core::Json::parse(*core::read_file(store_->day_file()))[0];
        EXPECT_EQ(stored["profit_loss"].get<double>(), c.expected_result);
        // Negative zero compares equal to 0.0, so the check above cannot see it. Only the sign bit
        // shows a "-0" that would otherwise reach the file or the screen.
        EXPECT_FALSE(std::signbit(stored["profit_loss"].get<double>()));
        EXPECT_FALSE(std::signbit(records().front().profit_loss));
        ++issue;
    }
}

// Zero is a real target and not "no target": a profit of 0 already reaches it. The check comes
// before betting, so the engine stops without a record.
TEST_F(EngineTest, ProfitTargetOfZeroStopsOnTheFirstTick) {
    settings_.profit_target = 0;
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    EXPECT_EQ(expert_tick(draw(100, numbers_with_first(1))), "已达盈利目标 0.00 元");
    EXPECT_FALSE(engine_->running());
    EXPECT_EQ(engine_->message(), "已达盈利目标 0.00 元");
    EXPECT_EQ(engine_->stop_reason(),
              (betting::StopReason{betting::StopKind::PROFIT_TARGET, "已达盈利目标 0.00 元"}));
    EXPECT_TRUE(records().empty());
}

// One pairing of the current run's mode with the mode of an earlier loss, and whether that loss
// has to stop the run.
struct LossLimitCase {
    const char* name;
    BetMode run_mode;
    const char* earlier_mode;
    bool stops;
};

class EngineLossLimit : public EngineFixture,
                        public ::testing::WithParamInterface<LossLimitCase> {};

// The earlier loss of 150 exceeds the limit of 100, so the only open question is whether its mode
// is counted.
TEST_P(EngineLossLimit, CountsRecordsOfTheRightModes) {
    const auto& c = GetParam();
    settings_.loss_limit = -100;  // read as its absolute value
    make_engine();
    auto lost = pending(issue_of(90), {1}, 150.0);
    lost.status = BetStatus::LOST;
    lost.profit_loss = -150.0;
    lost.bet_mode = c.earlier_mode;
    add_record(lost);
    platform_->set_logged_in(true);
    ASSERT_TRUE(engine_->start(c.run_mode).success);
    const auto message = expert_tick(draw(100, numbers_with_first(1)));
    if (c.stops) {
        EXPECT_EQ(message, "已达止损 100.00 元");
        EXPECT_FALSE(engine_->running());
        EXPECT_EQ(engine_->stop_reason()->kind, betting::StopKind::LOSS_LIMIT);
    } else {
        // The old loss plus the bet just placed make two records, which shows that the run went on
        // to bet and did not merely stay running.
        EXPECT_TRUE(engine_->running());
        EXPECT_EQ(records().size(), 2u);
    }
}

// A simulated run counts losses of both modes, while a real run counts real ones alone, so
// practice losses cannot end it.
INSTANTIATE_TEST_SUITE_P(
    Modes, EngineLossLimit,
    ::testing::Values(LossLimitCase{"simulate_counts_real", BetMode::SIMULATE, "real", true},
                      LossLimitCase{"simulate_counts_simulate", BetMode::SIMULATE, "simulate",
                                    true},
                      LossLimitCase{"real_ignores_simulate", BetMode::REAL, "simulate", false},
                      LossLimitCase{"real_counts_real", BetMode::REAL, "real", true}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The two refusals differ in what they leave behind. Too close to the deadline, the issue stays
// unmarked; once the deadline has passed, the issue is marked as done and later ticks only wait.
TEST_F(EngineTest, SimulateDeadlineBufferThenClosedPeriod) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    // 1.5 s before the next draw.
    clock_->advance(500ms);
    // The draw keeps its deadline while the clock moves on: 1.5 seconds are left at the first
    // tick, and at the second it is 0.5 seconds past.
    const auto d = draw(100, numbers_with_first(1), 2s);
    EXPECT_EQ(expert_tick(d), "距封盘不足2秒，跳过本期");
    EXPECT_EQ(engine_->state().expert.status_message, "距封盘不足2秒，跳过本期");
    EXPECT_TRUE(engine_->state().last_bet_issue.empty());

    clock_->advance(2s);
    EXPECT_EQ(expert_tick(d), "本期已封盘，等待下一期");
    EXPECT_EQ(engine_->state().last_bet_issue, issue_of(101));
    // Given up: no further attempt on that period.
    EXPECT_EQ(expert_tick(d), "等待");
    EXPECT_TRUE(records().empty());
}

// The limit itself is still allowed: 9 seconds before the deadline is refused and exactly 10 is
// bet. The refused tick must not mark the issue, or the second tick would find it already done.
TEST_F(EngineTest, RealDeadlineBufferIsTenSeconds) {
    platform_->set_logged_in(true);
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    EXPECT_EQ(expert_tick(draw(100, numbers_with_first(1), 9s)), "距封盘不足10秒，跳过本期");
    EXPECT_TRUE(platform_->bet_calls().empty());
    ASSERT_TRUE(expert_tick(draw(100, numbers_with_first(1), 10s)));
    EXPECT_EQ(platform_->bet_calls().size(), 1u);
}

// A deadline that cannot be parsed must not stop betting, so each of these texts still leads to a
// bet.
TEST_F(EngineTest, UnreadableDeadlineSkipsTheCheck) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    int last = 100;
    for (const char* text : {"", "2026-05-01 25:00:00", "soon", "2026-05-01T12:00:30"}) {
        // Each text gets a draw of its own, since a second tick on the same draw would answer
        // "等待". From the second text on, the tick also settles the bet before it, and the new
        // bet's text still leads the answer.
        auto d = draw(last++, numbers_with_first(1));
        d.next_open_time = text;
        const auto message = expert_tick(d);
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(starts_with(*message, "模拟：")) << text << " -> " << *message;
    }
}

// One refusal by the platform and what three ticks on the same draw must make of it: the text, the
// records written, the bets sent and whether the engine still runs.
struct FailureCase {
    const char* name;
    const char* platform_message;
    platform::BetFailure kind;
    const char* draw_number;
    const char* expected;  // with {m} for the platform message
    std::size_t records_after_three_ticks;
    bool still_running;
    std::size_t calls_after_three_ticks;
};

class EngineRealFailure : public EngineFixture,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineRealFailure, ActsOnTheKindOfFailure) {
    const auto& c = GetParam();
    platform_->set_logged_in(true);
    // Five answers are more than three ticks can use. Once the script is empty the platform
    // accepts bets, so a shorter one could turn an unwanted extra attempt into a success.
    platform_->script_bet_answers(std::vector<platform::PlaceBetResult>(
        5, failed_bet(c.platform_message, c.kind, c.draw_number)));
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);

    std::string expected = c.expected;
    // Each expected text has to contain {m}: without it find returns npos and replace throws.
    expected.replace(expected.find("{m}"), 3, c.platform_message);
    const auto d = draw(100, numbers_with_first(1));
    EXPECT_EQ(expert_tick(d), expected);
    expert_tick(d);
    expert_tick(d);
    const auto saved = records();
    EXPECT_EQ(saved.size(), c.records_after_three_ticks);
    for (const auto& r : saved) {
        EXPECT_EQ(r.status, BetStatus::FAILED);
        EXPECT_EQ(r.bet_mode, "real");
        EXPECT_EQ(r.remark, std::string("真实|计划1|") + c.platform_message);
        // The record takes the platform's draw number when the refusal names one, as with "P777",
        // and otherwise the issue the bet was sent for.
        EXPECT_EQ(r.issue, *c.draw_number ? c.draw_number : issue_of(101));
        EXPECT_EQ(r.amount, 3.0);
    }
    EXPECT_EQ(engine_->running(), c.still_running);
    if (!c.still_running) {
        EXPECT_EQ(engine_->stop_reason(),
                  (betting::StopReason{betting::StopKind::BET_FAILED, expected}));
    }
    EXPECT_EQ(platform_->bet_calls().size(), c.calls_after_three_ticks);
}

// Session and platform-period failures are tried again on each tick, so three calls are made, but
// only one record is written. A closed or moved period gets one call and no record. Any other
// rejection leaves one record and stops the engine. The kind alone decides this, and the message
// text is only passed on.
INSTANTIATE_TEST_SUITE_P(
    Classes, EngineRealFailure,
    ::testing::Values(
        FailureCase{"session_401", "HTTP 401 请重新登录", BetFailure::SESSION, "",
                    "真实投注未成功：{m}（下一期将重试）", 1, true, 3},
        FailureCase{"session_on_platform_issue", "会话已过期", BetFailure::SESSION, "P777",
                    "真实投注未成功：{m}（下一期将重试）", 1, true, 3},
        FailureCase{"closed", "平台已封盘", BetFailure::PERIOD_CLOSED, "",
                    "真实投注跳过：{m}（等待下一期）", 0, true, 1},
        FailureCase{"closed_406", "HTTP 406 validation_fail", BetFailure::PERIOD_CLOSED, "P777",
                    "真实投注跳过：{m}（等待下一期）", 0, true, 1},
        // Past on the platform: skipped, never retried into the next period.
        FailureCase{"period_moved", "平台已进入期号 P102，期号 P101 未下注",
                    BetFailure::PERIOD_MOVED, "P101", "真实投注跳过：{m}（等待下一期）", 0, true,
                    1},
        FailureCase{"platform_period", "平台未开盘", BetFailure::PLATFORM_PERIOD, "",
                    "真实投注未成功：{m}（等待平台开盘后将重试）", 1, true, 3},
        FailureCase{"other_stops", "HTTP 500 服务器错误", BetFailure::REJECTED, "",
                    "真实投注失败：{m}", 1, false, 1},
        // Digits are no class: a draw number holding 401 or 406 says nothing of the session.
        FailureCase{"digits_are_no_session", "投注内容错误 期号20240401406", BetFailure::REJECTED,
                    "", "真实投注失败：{m}", 1, false, 1},
        FailureCase{"words_do_not_override_the_kind", "平台未开盘 请重新登录",
                    BetFailure::PLATFORM_PERIOD, "", "真实投注未成功：{m}（等待平台开盘后将重试）",
                    1, true, 3}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Repeated failures on one issue leave one record, so a long session outage does not fill the
// books. The marker that holds back further records has to go once a bet is accepted.
TEST_F(EngineTest, SessionFailureOnFiveTicksWritesOneRecordThenSuccessClearsTheMarker) {
    platform_->set_logged_in(true);
    platform_->script_bet_answers(std::vector<platform::PlaceBetResult>(
        5, failed_bet("401 unauthorized", BetFailure::SESSION)));
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    const auto d = draw(100, numbers_with_first(1));
    for (int i = 0; i < 5; ++i) {
        expert_tick(d);
    }
    EXPECT_EQ(records().size(), 1u);
    EXPECT_TRUE(engine_->running());
    // The sixth attempt is accepted.
    const auto message = expert_tick(d);
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(starts_with(*message, "真实：")) << *message;
    EXPECT_EQ(records().front().status, BetStatus::PENDING);
    EXPECT_TRUE(engine_->state().session_fail_issue.empty());
}

// Feed and platform number the same period differently here: 101 and "P102". The record takes the
// platform's number, yet the next tick must still see that feed issue 101 has been bet.
TEST_F(EngineTest, PlatformNumberReplacesTheFeedIssueAndThePeriodIsNotBetTwice) {
    platform_->set_logged_in(true);
    platform_->set_code_odds(1, 2, 9.93);
    platform_->script_bet_answers({placed_bet("投注成功 期号P102", "P102")});
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    const auto d = draw(100, numbers_with_first(1));
    const auto message = expert_tick(d);
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(ends_with(*message, "赔率9.930")) << *message;
    const auto saved = records();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].issue, "P102");
    EXPECT_EQ(saved[0].bet_mode, "real");
    EXPECT_EQ(saved[0].remark, "真实|计划1|投注成功 期号P102");
    // The platform's answer gave no odds, so the record takes the ones listed for the first code
    // bet, code 2.
    EXPECT_EQ(saved[0].odds, 9.93);

    EXPECT_EQ(expert_tick(d), "等待");
    const auto calls = platform_->bet_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The platform is sent the feed's issue and the stake for one code, 1.0, not the total of 3.
    EXPECT_EQ(calls[0].issue, issue_of(101));
    EXPECT_EQ(calls[0].amount, 1.0);
    EXPECT_EQ(calls[0].lottery, "PK10JSC");
    EXPECT_EQ(calls[0].codes, (std::vector<int>{2, 5, 8}));
}

// A session failure is normally tried again on the next tick, but this one is flagged as sent. A
// second attempt could place the bet twice, so the period is closed after one call even though the
// engine runs on.
TEST_F(EngineTest, AFailedBetThatMayHaveArrivedIsNeverSentAgainForItsPeriod) {
    platform_->set_logged_in(true);
    platform_->script_bet_answers(std::vector<platform::PlaceBetResult>(
        3, failed_bet("会话已过期，请重新登录", BetFailure::SESSION, "P102", true)));
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    const auto d = draw(100, numbers_with_first(1));
    EXPECT_EQ(expert_tick(d), "真实投注未成功：会话已过期，请重新登录（下一期将重试）");
    EXPECT_EQ(expert_tick(d), "等待");
    EXPECT_EQ(platform_->bet_calls().size(), 1u);
    const auto state = engine_->state();
    // Both numbers are kept: the platform's for the books, and the feed's to recognise the same
    // draw on the next tick.
    EXPECT_EQ(state.last_bet_issue, "P102");
    EXPECT_EQ(state.last_bet_feed_issue, issue_of(101));
    EXPECT_TRUE(engine_->running());
}

// Odds reported with the accepted bet, 9.71, win over the listed 9.93, because they are what the
// bet will be paid at.
TEST_F(EngineTest, RecordKeepsTheOddsTheBetWentAt) {
    platform_->set_logged_in(true);
    platform_->set_code_odds(1, 2, 9.93);
    platform_->script_bet_answers({placed_bet("下注成功(3注)", issue_of(101), 9.71)});
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    const auto message = expert_tick(draw(100, numbers_with_first(1)));
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(ends_with(*message, "赔率9.710")) << *message;
    EXPECT_EQ(records().front().odds, 9.71);
}

// A bet sent without a reply is in the books before it leaves, held while its period is open
// (a platform slow to process may still take it), and found out by the balance once drawn.
TEST_F(EngineTest, UnansweredBetIsFoundOutByTheBalanceOnceItsPeriodIsDrawn) {
    const std::string unknown = "结果未确认：下注 HTTP 0: timed out";
    // The balance before the bet is 100 and the stake is 1 × 3 = 3. A balance of 97 means the bet
    // was taken, whether it lost or its win is not paid yet; 97 + 9.8 = 106.8 means taken and
    // paid; 100 means never taken. A balance of 90 fits none of these, so the record stays pending
    // and the engine stops for someone to look.
    const struct {
        const char* name;
        int drawn_first;  // the bet is on 2,5,8 at 1 yuan, odds 9.8
        std::optional<double> after;
        BetStatus status;
        const char* remark_ends;
        bool running;
    } cases[] = {
        {"taken late, lost", 1, 97.0, BetStatus::LOST, "确认已下注）", true},
        {"taken late and paid", 5, 106.8, BetStatus::WON, "确认已下注）", true},
        {"taken late, not paid yet", 5, 97.0, BetStatus::WON, "确认已下注）", true},
        {"never taken", 1, 100.0, BetStatus::FAILED, "确认未下注）", true},
        {"moved otherwise", 1, 90.0, BetStatus::PENDING, "仍无法确认，请到平台核对）", false},
    };
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and platform, so no record, script or call count carries
        // over. The engine has to be made after both, or it would go on using those of the case
        // before.
        store_ = std::make_shared<core::RecordsStore>(
            dir_.path() / ("case" + std::to_string(++folder)), clock_);
        platform_ = std::make_shared<ScriptedPlatform>();
        make_engine();
        platform_->set_logged_in(true);
        // The balance must be known before the first tick, because it is stored with the record as
        // the starting point for the later comparison.
        platform_->set_balance(100.0);
        platform_->script_bet_answers(
            {failed_bet(unknown, BetFailure::OUTCOME_UNKNOWN, issue_of(101), true)});
        ASSERT_TRUE(engine_->start(BetMode::REAL).success);
        const auto open = draw(100, numbers_with_first(1));
        EXPECT_EQ(expert_tick(open), "真实投注结果未确认：期号 " + issue_of(101) +
                                         " 的注单将在本期封盘后按平台余额核对（" + unknown + "）");
        ASSERT_EQ(records().size(), 1u);
        EXPECT_TRUE(records()[0].unconfirmed);
        EXPECT_EQ(records()[0].unconfirmed->balance_before, 100.0);
        // Still open: nothing is decided, and the period is never bet again.
        platform_->set_balance(c.after);
        // The balance has already changed by now, but the period is open, so the change must not
        // be used to decide anything yet.
        EXPECT_EQ(expert_tick(open), "等待");
        EXPECT_EQ(records()[0].status, BetStatus::PENDING);

        expert_tick(draw(101, numbers_with_first(c.drawn_first)));
        // The oldest record is the bet in question. In the cases that go on, the same tick has
        // already put a new bet for issue 102 in front of it.
        const auto bet = store_->load_records(std::nullopt, false).back();
        EXPECT_EQ(bet.status, c.status);
        EXPECT_TRUE(bet.remark.ends_with(c.remark_ends)) << bet.remark;
        EXPECT_EQ(bet.unconfirmed.has_value(), c.status == BetStatus::PENDING);
        EXPECT_EQ(engine_->running(), c.running);
        if (!c.running) {
            EXPECT_EQ(engine_->stop_reason()->kind, betting::StopKind::OUTCOME_UNCONFIRMED);
        }
        // Two calls show that betting resumed with issue 102 after the outcome was settled. When
        // it stays unknown, the unanswered bet remains the only one sent.
        EXPECT_EQ(platform_->bet_calls().size(), c.running ? 2u : 1u);
    }
}

// A real bet is written down before it is sent. If that write fails nothing may leave, or money
// would be staked with no record of it.
TEST_F(EngineTest, UnwritableDayFileNeverSendsARealBet) {
    // A folder where today's file should be: every write of the day fails.
    std::filesystem::create_directories(store_->day_file());
    platform_->set_logged_in(true);
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    const auto d = draw(100, numbers_with_first(1));
    EXPECT_EQ(expert_tick(d), std::nullopt);
    EXPECT_TRUE(platform_->bet_calls().empty());
    EXPECT_TRUE(engine_->running());
    // No bet went out, so there is none to report as sent but unrecorded.
    EXPECT_TRUE(engine_->take_unrecorded_bets().empty());
    // Once the file can be written, the period is bet, once.
    std::filesystem::remove(store_->day_file());
    // The failed attempt must not have marked the period as bet, otherwise this tick would wait
    // instead of betting.
    ASSERT_TRUE(expert_tick(d).has_value());
    expert_tick(d);
    EXPECT_EQ(platform_->bet_calls().size(), 1u);
    EXPECT_EQ(records().size(), 1u);
}

// A simulated bet that could not be saved does not count as placed: the issue marker stays empty,
// so the next tick on the same draw tries again.
TEST_F(EngineTest, UnwritableDayFileRetriesASimulatedBet) {
    std::filesystem::create_directories(store_->day_file());
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    const auto d = draw(100, numbers_with_first(1));
    EXPECT_EQ(expert_tick(d), std::nullopt);
    EXPECT_TRUE(engine_->state().last_bet_issue.empty());
    std::filesystem::remove(store_->day_file());
    ASSERT_TRUE(expert_tick(d).has_value());
    EXPECT_EQ(records().size(), 1u);
}

// Stopping and starting must not reset the ladder to its first step or forget which issue was bet.
// Either would give a wrong stake or a second bet on the same period.
TEST_F(EngineTest, RestartKeepsTheLadderAndTheIssueMarkers) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    ASSERT_TRUE(expert_tick(draw(100, numbers_with_first(1))));
    ASSERT_TRUE(expert_tick(draw(101, numbers_with_first(1))));  // lost, bets 102 at 2
    engine_->stop("已手动停止");
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    const auto state = engine_->state();
    EXPECT_EQ(state.martingale_index, 1);
    EXPECT_EQ(state.last_bet_issue, issue_of(102));
    EXPECT_EQ(state.ai_fail_streak, 0);
    EXPECT_FALSE(state.expert.paused_after_loss);
    // Draw 101 is already settled and issue 102 already bet, so seeing that draw again after the
    // restart changes nothing.
    EXPECT_EQ(expert_tick(draw(101, numbers_with_first(1))), "等待");
    EXPECT_EQ(records().size(), 2u);
}

// After a loss the engine waits for the expert plan to show a new first-period hit, not merely any
// snapshot that would pass the gate.
TEST_F(EngineTest, ExpertLossPausesUntilANewFirstPeriodHit) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    ASSERT_TRUE(expert_tick(draw(100, numbers_with_first(1))));
    // Lost; the table at the next period still shows the same newest first-period hit.
    auto same_table = armed_snapshot(issue_of(102), {2, 5, 8});
    // The engine tells hits apart by the row's start issue. Giving the newest row the value it had
    // at the last bet makes this an old hit in a new table.
    same_table.completed_rows.front().start_issue = "H" + issue_of(101);
    const auto message = engine_->tick(draw(101, numbers_with_first(1)), same_table);
    // The loss is settled on this tick although no bet follows, so the settlement text is the
    // answer and the reason for the pause is found only in the expert status.
    EXPECT_TRUE(starts_with(message.value_or(""), "期号 " + issue_of(101))) << *message;
    EXPECT_EQ(engine_->state().expert.status_message,
              "跟投暂停，等待专家第1期命中（近12行中第1期9行）");
    EXPECT_EQ(records().size(), 1u);

    // A newer first-period hit lifts the pause and the gate passes.
    ASSERT_TRUE(expert_tick(draw(101, numbers_with_first(1))));
    // The draw is the same as before, so only the newer hit in the table can have let this second
    // bet through.
    EXPECT_EQ(records().size(), 2u);
    EXPECT_FALSE(engine_->state().expert.paused_after_loss);
}

}  // namespace
}  // namespace zelmoro::testing
