// The protections at their boundaries, on the engine with a stopped clock and made-up draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "betting/run_guards.hpp"
#include "core/text.hpp"
#include "engine_fixture.hpp"

namespace zelmoro::testing {
namespace {

using betting::Guard;
using core::BetMode;
using core::BetStatus;
using namespace std::chrono_literals;

using core::contains;

// The fixture's expert bets on 2, 5 and 8.
const std::vector<int> LOSE = numbers_with_first(1);
const std::vector<int> WIN = numbers_with_first(5);

class GuardTest : public EngineFixture {
protected:
    // Ticks the draw of period `last` and returns the engine's message.
    std::string tick(int last, const std::vector<int>& numbers) {
        clock_->advance(60s);
        return expert_tick(draw(last, numbers)).value_or("");
    }
    core::BetRecord record_of(int period) const {
        for (const auto& r : records()) {
            if (r.issue == issue_of(period)) return r;
        }
        ADD_FAILURE() << "no record of period " << period;
        return {};
    }
};

TEST_F(GuardTest, LossStreakStopsAtTheNthLossInARowAndNotBefore) {
    settings_.guard_loss_streak = 3;
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick(100, LOSE);  // bets on 101
    tick(101, LOSE);  // 1 lost
    tick(102, WIN);   // a win starts the count again
    tick(103, LOSE);
    tick(104, LOSE);  // 2 in a row: one short
    EXPECT_TRUE(engine_->running());
    EXPECT_EQ(record_of(105).status, BetStatus::PENDING);

    const std::string reason = "连输保护：连续未中 3 期，已停止";
    EXPECT_EQ(tick(105, LOSE), reason);
    EXPECT_FALSE(engine_->running());
    EXPECT_EQ(engine_->message(), reason);
    // No bet on the next period; the remark of the period that made the third loss says why.
    EXPECT_EQ(records().front().issue, issue_of(105));
    EXPECT_TRUE(contains(record_of(105).remark, "|" + reason)) << record_of(105).remark;
    EXPECT_FALSE(contains(record_of(104).remark, reason));

    // The guard re-armed: a new start bets on and counts afresh.
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick(106, LOSE);
    EXPECT_TRUE(engine_->running());
    EXPECT_EQ(record_of(107).status, BetStatus::PENDING);
}

TEST_F(GuardTest, StakeCapHoldsTheLadderAtTheCapOnTheRealBet) {
    settings_.martingale_amounts = {1, 2, 4};
    settings_.guard_stake_cap = 2;
    make_engine();
    platform_->set_logged_in(true);
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    tick(100, LOSE);                             // step 1: 1
    const std::string at_cap = tick(101, LOSE);  // step 2: 2, exactly the cap
    EXPECT_FALSE(contains(at_cap, "封顶")) << at_cap;
    EXPECT_FALSE(contains(record_of(102).remark, "封顶"));
    EXPECT_EQ(engine_->state().guards.stake_cap_notice, "");

    const std::string above = tick(102, LOSE);  // step 3: 4, above the cap
    EXPECT_TRUE(contains(above, " 单注2×3=6元 赔率9.800 · 单注封顶2元")) << above;
    const auto capped = record_of(103);
    EXPECT_EQ(capped.unit_amount, 2.0);
    EXPECT_EQ(capped.amount, 6.0);
    EXPECT_TRUE(contains(capped.remark, "|单注封顶2元")) << capped.remark;
    EXPECT_EQ(engine_->state().guards.stake_cap_notice,
              "单注上限：阶梯单注 4 元超过上限，按 2 元投注");

    std::vector<double> sent;
    for (const auto& call : platform_->bet_calls()) sent.push_back(call.amount);
    EXPECT_EQ(sent, (std::vector<double>{1, 2, 2}));

    tick(103, WIN);  // the ladder's rules stay: a win returns to the first step
    EXPECT_EQ(record_of(104).unit_amount, 1.0);
    EXPECT_EQ(engine_->state().guards.stake_cap_notice, "");
}

TEST_F(GuardTest, DrawdownStopsWhenTheFallFromTheDaysPeakIsExactlyReached) {
    settings_.martingale_amounts = {1};
    settings_.guard_drawdown = 6;
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick(100, LOSE);
    tick(101, WIN);   // +6.80: the peak
    tick(102, LOSE);  // +3.80, 3.00 below it
    EXPECT_TRUE(engine_->running());

    const std::string reason = "回撤保护：今日盈亏+0.80，较今日高点+6.80回落 6.00 元，已停止";
    EXPECT_EQ(tick(103, LOSE), reason);
    EXPECT_FALSE(engine_->running());
    EXPECT_TRUE(contains(record_of(103).remark, "|" + reason)) << record_of(103).remark;

    // A restart measures from where the stop left the day.
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick(104, LOSE);  // pending 104 was never placed: nothing settles, a bet on 105
    EXPECT_TRUE(engine_->running());
    EXPECT_EQ(record_of(105).status, BetStatus::PENDING);
}

TEST_F(GuardTest, DrawdownReadsTheDaysPeakFromEarlierRecords) {
    settings_.martingale_amounts = {1};
    settings_.guard_drawdown = 6;
    auto earlier_win = pending(issue_of(80), {1}, 1.0, 9.8);
    earlier_win.status = BetStatus::WON;
    earlier_win.win_amount = 9.8;
    earlier_win.profit_loss = 8.8;
    auto earlier_loss = pending(issue_of(81), {1}, 5.0);
    earlier_loss.status = BetStatus::LOST;
    earlier_loss.profit_loss = -5.0;
    add_record(earlier_win);
    add_record(earlier_loss);  // today +3.80, 5.00 below the peak of +8.80
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick(100, LOSE);
    EXPECT_TRUE(engine_->running());
    EXPECT_EQ(tick(101, LOSE), "回撤保护：今日盈亏+0.80，较今日高点+8.80回落 8.00 元，已停止");
}

TEST_F(GuardTest, CooldownHoldsARestartUntilConfirmedOrOver) {
    settings_.guard_loss_streak = 1;
    settings_.guard_cooldown_minutes = 10;
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick(100, LOSE);
    ASSERT_EQ(tick(101, LOSE), "连输保护：连续未中 1 期，已停止");
    EXPECT_EQ(engine_->stop_reason()->kind, betting::StopKind::GUARD_LOSS_STREAK);

    clock_->advance(9min);  // one minute of the ten left
    auto refused = engine_->start(BetMode::SIMULATE);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.refused_by, betting::StopKind::COOLDOWN);
    EXPECT_FALSE(engine_->running());
    ASSERT_TRUE(refused.hold.has_value());
    EXPECT_EQ(refused.hold->guard, Guard::LOSS_STREAK);
    EXPECT_EQ(refused.hold->minutes_left, 1);
    EXPECT_EQ(refused.message, "连输保护停止后的冷静期未满，还需 1 分钟");
    EXPECT_TRUE(
        contains(refused.hold->question, "「连输保护」停止了自动投注（连输保护：连续未中 1 期"))
        << refused.hold->question;

    ASSERT_TRUE(engine_->start(BetMode::SIMULATE, true).success);
    // Confirmed once: the user's own stop and start later is not held again.
    engine_->stop("已手动停止");
    EXPECT_TRUE(engine_->start(BetMode::SIMULATE).success);
}

// Closing the program and opening it again is a stop and a start: the cooling-off time holds,
// and the loss streak and the ladder go on.
TEST_F(GuardTest, ARestartKeepsTheCooldownTheStreakAndTheLadder) {
    settings_.guard_loss_streak = 2;
    settings_.guard_cooldown_minutes = 10;
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick(100, LOSE);
    tick(101, LOSE);  // 1 lost; bets on 102 at the second step

    make_engine();  // the program closed and opened again
    const auto started = engine_->start(BetMode::SIMULATE);
    EXPECT_EQ(started.message, "模拟运行中 · 计划1(ID125)（倍投从第2级继续）");
    EXPECT_EQ(record_of(102).unit_amount, 2.0);
    EXPECT_EQ(tick(102, LOSE), "连输保护：连续未中 2 期，已停止");

    make_engine();
    const auto refused = engine_->start(BetMode::SIMULATE);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.refused_by, betting::StopKind::COOLDOWN);
    EXPECT_EQ(refused.hold->guard, Guard::LOSS_STREAK);
}

TEST_F(GuardTest, CooldownEndsOnItsOwn) {
    settings_.guard_loss_streak = 1;
    settings_.guard_cooldown_minutes = 10;
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick(100, LOSE);
    tick(101, LOSE);
    clock_->advance(10min - 1s);
    EXPECT_FALSE(engine_->start(BetMode::SIMULATE).success);
    clock_->advance(1s);
    EXPECT_TRUE(engine_->start(BetMode::SIMULATE).success);
}

TEST_F(GuardTest, GuardsAreOffAtZero) {
    settings_.martingale_amounts = {1, 2, 4, 8, 16};
    settings_.guard_cooldown_minutes = 30;
    make_engine();
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    for (int period = 100; period < 106; ++period) tick(period, LOSE);
    EXPECT_TRUE(engine_->running());
    EXPECT_EQ(record_of(105).unit_amount, 16.0);
}

TEST(GuardRules, DayPeakFollowsTheOrderTheRecordsWereMade) {
    const auto made = [](double result, const char* mode) {
        core::BetRecord r;
        r.profit_loss = result;
        r.bet_mode = mode;
        r.status = result > 0 ? BetStatus::WON : BetStatus::LOST;
        return r;
    };
    // Newest first: -3 real, +10 simulate, -4 real, +5 real.
    const std::vector<core::BetRecord> day = {made(-3, "real"), made(10, "simulate"),
                                              made(-4, "real"), made(5, "real")};
    EXPECT_EQ(betting::day_peak_of(day, false), 11.0);  // 5, 1, 11, 8
    EXPECT_EQ(betting::day_peak_of(day, true), 5.0);    // 5, 1, -2
    EXPECT_EQ(betting::day_peak_of(std::vector<core::BetRecord>{made(-2, "real")}, false), 0.0);
}

}  // namespace
}  // namespace zelmoro::testing
