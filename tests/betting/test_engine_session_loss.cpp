// Real bets that cannot reach the platform because the session is gone: the run says why, asks
// for a recovery, and stops after a few such periods instead of failing every period for ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.hpp"

namespace zelmoro::testing {
namespace {

using betting::SessionLoss;
using core::BetMode;
using core::BetStatus;
using platform::BetFailure;

class EngineSessionLossTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        platform_->set_logged_in(true);
    }
    std::optional<std::string> tick_on(int last) {
        return expert_tick(draw(last, draw_numbers(last)));
    }
    static platform::PlaceBetResult lost(const std::string& message, SessionLoss loss,
                                         BetFailure kind = BetFailure::SESSION) {
        auto result = failed_bet(message, kind);
        result.session_loss = loss;
        return result;
    }
};

TEST_F(EngineSessionLossTest, StopsAfterAFewPeriodsWithoutTheSessionAndSaysWhy) {
    const std::string down = "浏览器保活失败：net::ERR_CONNECTION_REFUSED";
    platform_->script_bet_answers(
        std::vector<platform::PlaceBetResult>(20, lost(down, SessionLoss::NETWORK)));
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);

    EXPECT_EQ(tick_on(100),
              "真实投注未成功：" + down + "（下一期将重试） · 网络中断或平台无响应，正在恢复会话");
    // Ticks within one period count it once.
    tick_on(100);
    EXPECT_EQ(engine_->state().session_loss, SessionLoss::NETWORK);
    EXPECT_EQ(engine_->state().session_loss_periods, 1);
    tick_on(101);
    EXPECT_TRUE(engine_->running());

    const auto stopped = tick_on(102);
    EXPECT_EQ(stopped, "真实投注已停止：网络中断或平台无响应，连续3期未能恢复（" + down +
                           "），请检查网络后重新点击浏览器登录");
    EXPECT_FALSE(engine_->running());
    EXPECT_EQ(engine_->stop_reason()->kind, betting::StopKind::SESSION_LOST);
    const auto saved = records();
    ASSERT_EQ(saved.size(), 3u);
    for (const auto& record : saved) EXPECT_EQ(record.status, BetStatus::FAILED);
}

TEST_F(EngineSessionLossTest, ARecoveredSessionStartsTheCountAgain) {
    // A period that cannot be read for a lost session counts as much as a refused session.
    std::vector<platform::PlaceBetResult> answers = {
        lost("浏览器会话已过期，请重新点击浏览器登录", SessionLoss::EXPIRED),
        lost("无法获取平台期号（period HTTP 401: unauthorized）", SessionLoss::EXPIRED,
             BetFailure::PLATFORM_PERIOD),
        placed_bet("投注成功", ""),
        lost("浏览器保活失败：浏览器已关闭或已退出", SessionLoss::BROWSER_CLOSED),
    };
    platform_->script_bet_answers(answers);
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    tick_on(100);
    tick_on(101);
    EXPECT_EQ(engine_->state().session_loss_periods, 2);
    tick_on(102);  // placed
    EXPECT_EQ(engine_->state().session_loss, SessionLoss::NONE);
    EXPECT_EQ(engine_->state().session_loss_periods, 0);
    const auto closed = tick_on(103);
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(closed->ends_with(" · 浏览器已关闭，正在恢复会话")) << *closed;
    EXPECT_EQ(engine_->state().session_loss_periods, 1);
    EXPECT_TRUE(engine_->running());
}

TEST_F(EngineSessionLossTest, ASessionRefusalWithoutALossRetriesAsBefore) {
    // The words of the message say nothing: only the loss the client reports counts.
    platform_->script_bet_answers(std::vector<platform::PlaceBetResult>(
        5, failed_bet("浏览器会话已过期 HTTP 401 网络中断", BetFailure::SESSION)));
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    for (int last = 100; last < 105; ++last) {
        EXPECT_EQ(tick_on(last),
                  "真实投注未成功：浏览器会话已过期 HTTP 401 网络中断（下一期将重试）");
    }
    EXPECT_TRUE(engine_->running());
    EXPECT_EQ(engine_->state().session_loss, SessionLoss::NONE);
}

TEST_F(EngineSessionLossTest, AFailedSendIsNeverRetried) {
    platform_->script_bet_answers(std::vector<platform::PlaceBetResult>(
        5, failed_bet("下注 HTTP 0: 浏览器已关闭或已退出", BetFailure::REJECTED, "", true)));
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    tick_on(100);
    tick_on(100);
    EXPECT_FALSE(engine_->running());
    EXPECT_EQ(platform_->bet_calls().size(), 1u);
    EXPECT_EQ(engine_->state().session_loss, SessionLoss::NONE);
}

}  // namespace
}  // namespace zelmoro::testing
