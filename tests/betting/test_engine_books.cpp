// The books after a run moves on: bets whose draw came out after the run stopped, or while a
// poll missed it, are settled from the draw feed without steering the run, and the ladder of
// one mode never sets the stake of the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.hpp"

namespace zelmoro::testing {
namespace {

using core::BetMode;
using core::BetStatus;

constexpr const char* LATE_NOTE = "|补结算：按已公布开奖结算，不计入倍投与策略";

// The loopback feed serves periods 1 to 40 of the test day; period 21 draws 4 at position 1, so
// a bet on 2,5,8 loses, and period 28 draws 5, so it wins.
class EngineBooksTest : public EngineFixture {
protected:
    // The run bets 2,5,8 on period `last` + 1 while period `last` is the latest draw.
    void bet_on_next(int last) {
        ASSERT_TRUE(expert_tick(draw(last, draw_numbers(last))).has_value());
    }
    std::optional<std::string> tick_on(int last) {
        return engine_->tick(draw(last, draw_numbers(last)), std::nullopt);
    }
    core::BetRecord record_of(int period) const {
        const auto all = records();
        const auto found = std::find_if(all.begin(), all.end(), [&](const core::BetRecord& r) {
            return r.issue == issue_of(period);
        });
        EXPECT_NE(found, all.end()) << issue_of(period);
        return found != all.end() ? *found : core::BetRecord{};
    }
    std::size_t history_requests() const {
        const auto seen = draw_service_.requests();
        return static_cast<std::size_t>(std::count_if(
            seen.begin(), seen.end(),
            [](const RecordedRequest& r) { return r.path == "/pks/getPksHistoryList.do"; }));
    }
};

struct StoppedCase {
    const char* name;
    int polled;  // the latest draw when the stopped engine next ticks
};

class LateSettlement : public EngineBooksTest, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(LateSettlement, TheLastBetOfAStoppedRunIsSettledAndLeavesTheLadderAlone) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    bet_on_next(20);
    engine_->stop("已手动停止");

    const auto message = tick_on(GetParam().polled);
    EXPECT_EQ(message, "期号 " + issue_of(21) + " 开奖 4 → 未中 盈亏-3.00");
    const auto settled = record_of(21);
    EXPECT_EQ(settled.status, BetStatus::LOST);
    EXPECT_EQ(settled.profit_loss, -3.0);
    EXPECT_TRUE(settled.remark.ends_with(LATE_NOTE)) << settled.remark;
    EXPECT_EQ(engine_->state().martingale_index, 0);
    EXPECT_EQ(store_->today_profit_loss(), -3.0);
    EXPECT_EQ(store_->summarize_records_stats().loss_count, 1);
}

INSTANTIATE_TEST_SUITE_P(Draws, LateSettlement,
                         ::testing::Values(StoppedCase{"its_own_draw_is_the_latest", 21},
                                           StoppedCase{"found_in_the_days_history", 23}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(EngineBooksTest, ALateLossCountsTowardTheLossLimitOfTheNextRun) {
    settings_.loss_limit = 2;
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    bet_on_next(20);
    engine_->stop("已手动停止");
    tick_on(23);
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    EXPECT_EQ(expert_tick(draw(23, draw_numbers(23))), "已达止损 2.00 元");
}

TEST_F(EngineBooksTest, PeriodsMissedWhileRunningSteerTheRunAsOnTimeOnes) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    bet_on_next(20);
    // The poll never saw periods 21 and 22; the run's own bet on 21 was lost all the same.
    const auto message = expert_tick(draw(23, draw_numbers(23)));
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(record_of(21).status, BetStatus::LOST);
    EXPECT_FALSE(record_of(21).remark.ends_with(LATE_NOTE)) << record_of(21).remark;
    EXPECT_EQ(engine_->state().martingale_index, 1);
    EXPECT_EQ(record_of(24).unit_amount, 2.0);
    EXPECT_EQ(record_of(24).status, BetStatus::PENDING);
}

TEST_F(EngineBooksTest, TheComingDrawsBetIsNotDueAndAnUnknownIssueIsLookedForOncePerDraw) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    bet_on_next(20);
    engine_->stop("已手动停止");
    const std::size_t before = history_requests();
    // Period 21 is the coming draw: its bet waits, and nothing is asked of the feed.
    tick_on(20);
    EXPECT_EQ(record_of(21).status, BetStatus::PENDING);
    EXPECT_EQ(history_requests(), before);

    // A record the feed never drew (a platform number of its own) is looked for once per draw.
    add_record(pending("P777", {1}, 1.0));
    tick_on(30);
    tick_on(30);
    EXPECT_EQ(history_requests(), before + 1);
    tick_on(31);
    EXPECT_EQ(history_requests(), before + 2);
    EXPECT_EQ(records().front().status, BetStatus::PENDING);
}

TEST_F(EngineBooksTest, ABetIsSettledOnlyByTheDrawsOfItsOwnLottery) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    bet_on_next(100);
    engine_->stop("已手动停止");
    // The user switches the lottery; the other lottery's period 101 says nothing of this bet.
    auto other = settings_;
    other.lot_code = "10035";
    other.platform_lottery_id = "LUCKYSB";
    engine_->set_settings(other);
    engine_->reset_strategy_states();
    engine_->tick(draw(101, {5, 2, 3, 4, 1, 6, 7, 8, 9, 10}), std::nullopt);
    EXPECT_EQ(record_of(101).status, BetStatus::PENDING);

    // Another program's record of the other lottery on the same issue, read from the file.
    auto of_other = pending(issue_of(101), {5}, 1.0);
    of_other.lottery = "10035";
    add_record(of_other);
    engine_->set_settings(settings_);
    engine_->tick(draw(101, {5, 2, 3, 4, 1, 6, 7, 8, 9, 10}), std::nullopt);
    const auto saved = records();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].status, BetStatus::PENDING);
    EXPECT_EQ(saved[1].status, BetStatus::WON);
}

// A program that dies and starts again within a period finds its bet in the day file.
TEST_F(EngineBooksTest, ARestartWithinAPeriodNeverBetsItAgain) {
    platform_->set_logged_in(true);
    platform_->set_balance(100.0);
    for (const BetMode mode : {BetMode::SIMULATE, BetMode::REAL}) {
        SCOPED_TRACE(std::string(core::value_of(mode)));
        store_ = std::make_shared<core::RecordsStore>(
            dir_.path() / std::string(core::value_of(mode)), clock_);
        make_engine();
        ASSERT_TRUE(engine_->start(mode).success);
        bet_on_next(20);
        make_engine();  // the restarted program
        ASSERT_TRUE(engine_->start(mode).success);
        EXPECT_EQ(expert_tick(draw(20, draw_numbers(20))), "等待");
        EXPECT_EQ(records().size(), 1u);
    }
    EXPECT_EQ(platform_->bet_calls().size(), 1u);
}

// The run's own bet written at 23:59 lands in yesterday's file and is drawn after midnight; its
// loss counts toward the streak as one drawn at noon does.
TEST_F(EngineBooksTest, ALossAcrossMidnightCountsTowardTheLossStreak) {
    settings_.guard_loss_streak = 2;
    make_engine();
    clock_->set(*core::parse_local_time("2026-05-01 23:58:00"));
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    bet_on_next(20);
    clock_->set(*core::parse_local_time("2026-05-01 23:59:00"));
    bet_on_next(21);  // 21 lost
    EXPECT_TRUE(engine_->running());
    clock_->set(*core::parse_local_time("2026-05-02 00:00:30"));
    EXPECT_EQ(tick_on(22), "连输保护：连续未中 2 期，已停止");
    const auto yesterday = store_->load_records(core::parse_day("2026-05-01"), false);
    ASSERT_EQ(yesterday.size(), 2u);
    EXPECT_EQ(yesterday[0].status, BetStatus::LOST);
    EXPECT_EQ(engine_->state().martingale_index, 2);
}

TEST_F(EngineBooksTest, AStartInTheOtherModeBeginsTheLadderAgainAndSaysSo) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    bet_on_next(20);
    bet_on_next(21);  // 21 lost: the bet on 22 stakes 2
    bet_on_next(22);  // 22 lost: the bet on 23 stakes 4
    EXPECT_EQ(record_of(23).unit_amount, 4.0);
    engine_->stop("已手动停止");

    platform_->set_logged_in(true);
    const auto started = engine_->start(BetMode::REAL);
    ASSERT_TRUE(started.success);
    EXPECT_EQ(started.message, "真实运行中 · 计划1(ID125)（模式已切换，倍投从第1级开始）");
    EXPECT_EQ(engine_->state().martingale_index, 0);

    // The simulated bet on 23 settles under the real run without steering its ladder.
    bet_on_next(23);
    EXPECT_EQ(record_of(23).status, BetStatus::LOST);
    const auto calls = platform_->bet_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().amount, 1.0);

    // Stop and start in the same mode: the ladder stays, and the start says at which step.
    bet_on_next(24);  // 24 (draws 3) lost on the real ladder: step 1
    engine_->stop("已手动停止");
    const auto again = engine_->start(BetMode::REAL);
    EXPECT_EQ(again.message, "真实运行中 · 计划1(ID125)（倍投从第2级继续）");
    EXPECT_EQ(again.ladder_step, 1);
    EXPECT_EQ(engine_->state().martingale_index, 1);
    // Back in the simulated mode, its own ladder goes on where it was left (step 2, after the
    // losses of 21 and 22); asked for, the first step.
    engine_->stop("已手动停止");
    EXPECT_EQ(engine_->start(BetMode::SIMULATE).ladder_step, 2);
    engine_->stop("已手动停止");
    const auto afresh = engine_->start(BetMode::SIMULATE, false, betting::LadderStart::FIRST_STEP);
    EXPECT_EQ(afresh.message, "模拟运行中 · 计划1(ID125)（倍投从第1级开始）");
    EXPECT_EQ(afresh.ladder_step, 0);
}

}  // namespace
}  // namespace zelmoro::testing
