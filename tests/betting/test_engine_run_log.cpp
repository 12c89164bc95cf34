// What the engine writes to the run log over a run: its start, why it does not bet, its bets
// and their settlement, a refused real bet and the stop it causes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/run_log.hpp"
#include "engine_fixture.hpp"

namespace zelmoro::testing {
namespace {

using core::BetMode;

class EngineRunLog : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        auto opened = core::RunLog::open(dir_.path() / "logs", clock_);
        ASSERT_TRUE(opened.ok()) << opened.error();
        log_ = *opened;
        engine_ =
            std::make_unique<betting::AutoBetEngine>(settings_, platform_, store_, clock_, log_);
    }

    // The lines written, without their time; the engine and the log are closed first.
    std::vector<std::string> lines() {
        engine_.reset();
        const auto file = core::RunLog::day_file(log_->folder(), core::local_day(clock_->now()));
        log_.reset();
        std::vector<std::string> out;
        std::istringstream text(core::read_file(file).value_or(""));
        for (std::string line; std::getline(text, line);) out.push_back(line.substr(24));
        return out;
    }

    std::shared_ptr<core::RunLog> log_;
};

TEST_F(EngineRunLog, TellsTheRunFromStartToStop) {
    ASSERT_TRUE(engine_->start(BetMode::SIMULATE).success);
    // The expert is not followed while its gate is shut; the reason is written once.
    auto shut = armed_snapshot(issue_of(2), {2, 5, 8});
    shut.armed = false;
    (void)engine_->tick(draw(1, draw_numbers(1)), shut);
    (void)engine_->tick(draw(1, draw_numbers(1)), shut);
    ASSERT_TRUE(expert_tick(draw(1, draw_numbers(1)), {2, 5, 8}));
    // Period 2 draws a 2 at position 1: the bet on 2, 5, 8 is won.
    (void)expert_tick(draw(2, {2, 1, 3, 4, 5, 6, 7, 8, 9, 10}), {2, 5, 8});

    engine_->stop("已手动停止");
    platform_->set_logged_in(true);
    platform_->script_bet_answers({failed_bet("HTTP 500 服务器错误", platform::BetFailure::REJECTED)});
    ASSERT_TRUE(engine_->start(BetMode::REAL).success);
    (void)expert_tick(draw(3, draw_numbers(3)), {3, 6, 9});
    engine_->stop("已手动停止");  // already stopped: nothing more to tell

    const std::vector<std::string> expected{
        "启动 模拟运行中 · 计划1(ID125)",
        "决策 期号 " + issue_of(2) + " 不投注：近12行第1期命中9行，需>8行",
        "投注 期号 " + issue_of(2) + " 冠军 模拟：跟投第1期 " + issue_of(2) + " · 3码 [2,5,8]",
        "结算 期号 " + issue_of(2) + " 开奖 2 → 中 盈亏+6.80",
        "投注 期号 " + issue_of(3) + " 冠军 模拟：",
        "停止 已手动停止",
        "启动 真实运行中 · 计划1(ID125)",
        "结算 期号 " + issue_of(3) + " 开奖 10 → 未中 盈亏-3.00",
        "投注 期号 " + issue_of(4) + " 冠军 [3,6,9] 真实投注失败：HTTP 500 服务器错误",
        "停止 真实投注失败：HTTP 500 服务器错误",
    };
    const auto written = lines();
    ASSERT_EQ(written.size(), expected.size()) << ::testing::PrintToString(written);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(written[i].starts_with(expected[i])) << written[i];
    }
}

}  // namespace
}  // namespace zelmoro::testing
