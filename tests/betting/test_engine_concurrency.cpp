#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine_fixture.hpp"

namespace zelmoro::testing {
namespace {

using core::BetMode;
using namespace std::chrono_literals;

// The AI strategy with a chat service that holds its reply until the test lets it go, so a
// tick can be caught inside the chat request.
class SlowChatTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        chat_.http().post("/chat/completions", [this](const http::Request&, http::Response& res) {
            chat_.wait_or_release(120.0);
            const core::Json content = {{"codes", {1, 4, 7}}, {"reason", "测试"}};
            const core::Json body = {
                {"choices", {{{"message", {{"role", "assistant"}, {"content", content.dump()}}}}}}};
            res.set_content(body.dump(), "application/json");
        });
        chat_.start();
        chat_base_.emplace("ZELMORO_CHAT_API_BASE", chat_.origin());
        settings_.bet_strategy = "ai";
        settings_.deepseek_api_key = "test-key";
        settings_.ai_plan_code_count = 3;
        settings_.bet_code_count = 3;
        make_engine();
    }

    void TearDown() override {
        // The release comes before the join, which would otherwise wait on the held reply. This
        // also covers a test that an ASSERT ended early: destroying a joinable thread would
        // terminate the program.
        chat_.release_waiters();
        if (ticker_.joinable()) {
            ticker_.join();
        }
    }

    // Starts a tick on another thread and returns once it is inside the chat request.
    void tick_into_chat(const core::CurrentDraw& d) {
        // The draw is captured by value because the caller's temporary is gone before the tick
        // ends.
        ticker_ = std::thread([this, d] {
            tick_message_ = engine_->tick(d, std::nullopt);
            tick_done_.store(true);
        });
        // The wait is bounded, so a tick that never asks the chat service fails the test instead
        // of hanging it.
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (chat_.requests().empty() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(chat_.requests().empty()) << "the tick never reached the chat service";
    }

    void finish_tick() {
        chat_.release_waiters();
        ticker_.join();
    }

    LoopbackServer chat_;
    std::optional<ScopedEnv> chat_base_;
    std::thread ticker_;
    // Written by the ticker thread without a lock; read it only after finish_tick, whose join
    // orders the two accesses.
    std::optional<std::string> tick_message_;
    // Atomic because tests read it while the tick is still running.
    std::atomic<bool> tick_done_{false};
};

// A frozen chat service holds the tick no longer than the period lasts: the requests share
// what is left of it (about 4 s here, against 45 s for each on its own), and the period is
// still bet on by the statistics.
TEST_F(SlowChatTest, TheTicksOutsideCallsEndWhenThePeriodCloses) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    const auto began = std::chrono::steady_clock::now();
    const auto message =
        engine_->tick(draw(100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4s), std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_LT(waited, 30s) << "the tick outlived the period";
    EXPECT_GE(chat_.requests().size(), 1u);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("模拟：", 0), 0u) << *message;
}

TEST_F(SlowChatTest, StopDuringTheChatReturnsAtOnceAndNothingIsPlaced) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick_into_chat(draw(100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // Each call completes while the tick is still held inside the chat request.
    engine_->stop("已手动停止");
    EXPECT_FALSE(engine_->running());
    EXPECT_EQ(engine_->message(), "已手动停止");
    const auto seen = engine_->state();
    EXPECT_EQ(seen.ai_plan.status_message, "等待AI推理");
    // Shows that stop did not wait for the tick to end.
    EXPECT_FALSE(tick_done_.load());

    finish_tick();
    EXPECT_EQ(tick_message_, "已手动停止");
    EXPECT_TRUE(records().empty());
    const auto after = engine_->state();
    EXPECT_FALSE(after.running);
    EXPECT_EQ(after.message, "已手动停止");
    EXPECT_TRUE(after.last_bet_issue.empty());
}

TEST_F(SlowChatTest, StopDuringTheChatStillAnswersTheTicksSettlement) {
    add_record(pending(issue_of(100), {2, 5, 8}, 1.0, 9.8));
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick_into_chat(draw(100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    engine_->stop("已手动停止");
    finish_tick();
    // Code 1 at position 1 is outside 2,5,8, so three codes at 1.00 lose 3.00. The stop drops only
    // the new bet, not the settlement or its message.
    EXPECT_EQ(tick_message_, "期号 " + issue_of(100) + " 开奖 1 → 未中 盈亏-3.00");
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(SlowChatTest, ResetAndRestartDuringTheChatKeepTheFreshState) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    tick_into_chat(draw(100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    engine_->stop("已手动停止");
    auto switched = settings_;
    switched.ai_plan_periods = 5;
    engine_->set_settings(switched);
    engine_->reset_strategy_states();
    // After the restart the engine is running again, so the running flag alone could not tell the
    // old tick that its run is over.
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    EXPECT_FALSE(tick_done_.load());

    finish_tick();
    // The tick of the old run neither placed its bet nor overwrote the fresh plan state.
    EXPECT_TRUE(records().empty());
    auto state = engine_->state();
    EXPECT_TRUE(state.running);
    EXPECT_EQ(state.ai_plan.periods_max, 5);
    EXPECT_TRUE(state.ai_plan.need_new_plan);
    EXPECT_FALSE(state.ai_plan.codes.has_value());
    EXPECT_EQ(state.ai_plan.status_message, "等待AI推理");
    EXPECT_TRUE(state.ai_codes_cache_key.empty());

    // The new run bets normally on its next tick.
    const auto message = engine_->tick(draw(100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), std::nullopt);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->rfind("模拟：AI计划第1/5期 · 3码 [", 0), 0u) << *message;
    const auto saved = records();
    ASSERT_EQ(saved.size(), 1u);
    // Plan and bet both take three codes, so the saved bet equals the whole plan.
    EXPECT_EQ(engine_->state().ai_plan.codes, saved.front().codes);
}

}  // namespace
}  // namespace zelmoro::testing
