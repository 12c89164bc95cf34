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

TEST(SessionLossReading, TellsTheLossFromTheFailureBeforeTheSend) {
    const struct {
        const char* message;
        SessionLoss loss;
    } cases[] = {
        {"浏览器保活失败：浏览器已关闭或已退出", SessionLoss::BROWSER_CLOSED},
        {"浏览器保活失败：net::ERR_CONNECTION_REFUSED", SessionLoss::NETWORK},
        {"无法获取平台期号（period HTTP 0: Failed to fetch）", SessionLoss::NETWORK},
        {"浏览器保活失败：内置浏览器操作超时", SessionLoss::NETWORK},
        {"浏览器会话已过期，请重新点击浏览器登录", SessionLoss::EXPIRED},
        {"无法获取平台期号（period HTTP 401: {\"status\":\"unauthorized\"}）",
         SessionLoss::EXPIRED},
        {"未登录", SessionLoss::EXPIRED},
        // The send itself failed: whether the bet stands is not known, so it is never retried.
        {"下注 HTTP 0: 浏览器已关闭或已退出", SessionLoss::NONE},
        {"平台已封盘", SessionLoss::NONE},
        // Digits of a draw number are no status.
        {"无法获取平台期号（period 无 drawNumber: {\"drawNumber\":\"20260401401\"}）",
         SessionLoss::NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(betting::session_loss_of(c.message), c.loss) << c.message;
    }
}

class EngineSessionLossTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        platform_->set_logged_in(true);
    }
    std::optional<std::string> tick_on(int last) {
        return expert_tick(draw(last, draw_numbers(last)));
    }
    static std::vector<platform::PlaceBetResult> refusals(int count, const std::string& message) {
        return std::vector<platform::PlaceBetResult>(
            count, platform::PlaceBetResult{false, message, "", std::nullopt});
    }
};

TEST_F(EngineSessionLossTest, StopsAfterAFewPeriodsWithoutTheSessionAndSaysWhy) {
    const std::string down = "浏览器保活失败：net::ERR_CONNECTION_REFUSED";
    platform_->script_bet_answers(refusals(20, down));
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
    const auto saved = records();
    ASSERT_EQ(saved.size(), 3u);
    for (const auto& record : saved) EXPECT_EQ(record.status, BetStatus::FAILED);
}

TEST_F(EngineSessionLossTest, ARecoveredSessionStartsTheCountAgain) {
    auto answers = refusals(2, "浏览器会话已过期，请重新点击浏览器登录");
    answers.push_back({true, "投注成功", "", std::nullopt});
    answers.push_back({false, "浏览器保活失败：浏览器已关闭或已退出", "", std::nullopt});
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

TEST_F(EngineSessionLossTest, AFailedSendIsNeverRetried) {
    platform_->script_bet_answers(refusals(5, "下注 HTTP 0: 浏览器已关闭或已退出"));
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    tick_on(100);
    tick_on(100);
    EXPECT_FALSE(engine_->running());
    EXPECT_EQ(platform_->bet_calls().size(), 1u);
    EXPECT_EQ(engine_->state().session_loss, SessionLoss::NONE);
}

}  // namespace
}  // namespace zelmoro::testing
