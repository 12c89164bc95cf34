#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "core/files.hpp"
#include "replay/replay_runner.hpp"
#include "replay/replay_store.hpp"
#include "replay_world.hpp"

namespace zelmoro::testing {
namespace {

using core::BetStatus;

// Champions of the day's eight draws, and a table of one-period plans that follows them: the
// expert hits in periods 1, 2, 4, 5, 7, 8 and misses in 3 and 6.
const std::vector<int> CHAMPIONS = {5, 2, 7, 9, 4, 6, 1, 3};
const std::vector<TableRow> TABLE = {
    {1, {5, 6, 7}, true}, {2, {1, 2, 3}, true},  {3, {4, 5, 6}, false}, {4, {8, 9, 10}, true},
    {5, {4, 5, 6}, true}, {6, {1, 2, 3}, false}, {7, {1, 2, 3}, true},  {8, {1, 2, 3}, true},
};

struct ExpectedBet {
    int issue;
    std::vector<int> codes;
    double unit;
    BetStatus status;
    double profit_loss;
};

void expect_bets(const std::vector<core::BetRecord>& records,
                 const std::vector<ExpectedBet>& expected) {
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("bet " + std::to_string(i + 1));
        const auto& r = records[i];
        const auto& e = expected[i];
        EXPECT_EQ(r.issue, day_issue(e.issue));
        EXPECT_EQ(r.codes, e.codes);
        EXPECT_DOUBLE_EQ(r.unit_amount, e.unit);
        EXPECT_DOUBLE_EQ(r.amount, e.unit * 3);
        EXPECT_DOUBLE_EQ(r.odds, 9.8);
        EXPECT_EQ(r.status, e.status);
        EXPECT_DOUBLE_EQ(r.profit_loss, e.profit_loss);
        EXPECT_EQ(r.bet_mode, "simulate");
        // Placed at the time of the draw before the period bet on.
        EXPECT_EQ(r.bet_time,
                  std::string(REPLAY_DAY) + " 12:0" + std::to_string(e.issue - 2) + ":00");
    }
}

// Every bet of the expert day worked out by hand: follow a plan in its first period while the
// previous plan hit in its first; after a loss wait for a newer first-period hit; the ladder
// climbs on a loss and returns to 1 on a win. A second set with a profit target of 10 stops
// once the day stands at +17.40.
TEST(ReplayRunner, ExpertDayWorkedOutByHandInTwoSetsAtOnce) {
    ReplayWorld world(CHAMPIONS, TABLE);
    auto target = replay_settings("expert");
    target.profit_target = 10;
    auto request = world.request({{"远目标", replay_settings("expert")}, {"止盈10", target}});
    request.threads = 2;
    replay::ReplayRunner runner(request, world.environment());

    const auto plan = runner.prepare();
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->periods, 8);
    EXPECT_EQ(plan->span_note,
              "专家计划表只覆盖期号 20260501002 起（2026-05-01 12:00:00 起），"
              "回测只含这一段");
    const auto result = runner.run();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->sets.size(), 2u);
    EXPECT_FALSE(result->cancelled);

    const auto& full = result->sets[0];
    expect_bets(set_records(*result, 0),
                {
                    {2, {1, 2, 3}, 1, BetStatus::WON, 6.8},
                    {3, {4, 5, 6}, 1, BetStatus::LOST, -3},
                    // 4 is skipped: paused until plan 4's first-period hit.
                    {5, {4, 5, 6}, 2, BetStatus::WON, 13.6},
                    {6, {1, 2, 3}, 1, BetStatus::LOST, -3},
                    {8, {1, 2, 3}, 2, BetStatus::WON, 13.6},
                });
    const auto& r = full.report;
    EXPECT_DOUBLE_EQ(r.final_profit_loss, 28.0);
    EXPECT_DOUBLE_EQ(r.max_drawdown, 3.0);
    EXPECT_EQ(r.drawdown_at.from_issue, day_issue(2));
    EXPECT_EQ(r.drawdown_at.to_issue, day_issue(3));
    EXPECT_EQ(r.longest_losing_run, 1);
    EXPECT_EQ(r.deepest_ladder_step, 2);
    EXPECT_DOUBLE_EQ(r.largest_unit_stake, 2.0);
    EXPECT_DOUBLE_EQ(r.largest_bet_total, 6.0);
    // The first bet's 3.00 is the most that was ever out: later stakes came out of winnings.
    EXPECT_DOUBLE_EQ(r.bankroll_needed, 3.0);
    EXPECT_DOUBLE_EQ(r.win_rate, 60.0);
    EXPECT_EQ(r.days, 1);
    EXPECT_DOUBLE_EQ(r.bets_per_day, 5.0);
    EXPECT_EQ(stops_of(r, replay::StopKind::PROFIT_TARGET), 0);

    const auto& stopped = result->sets[1];
    expect_bets(set_records(*result, 1), {
                                             {2, {1, 2, 3}, 1, BetStatus::WON, 6.8},
                                             {3, {4, 5, 6}, 1, BetStatus::LOST, -3},
                                             {5, {4, 5, 6}, 2, BetStatus::WON, 13.6},
                                         });
    EXPECT_EQ(stopped.stops,
              (std::vector<replay::StopEvent>{
                  {REPLAY_DAY, replay::StopKind::PROFIT_TARGET, "已达盈利目标 10.00 元"}}));
    EXPECT_EQ(stops_of(stopped.report, replay::StopKind::PROFIT_TARGET), 1);
    EXPECT_DOUBLE_EQ(stopped.report.final_profit_loss, 17.4);
}

TEST(ReplayRunner, SameDayTwiceGivesTheSameRecordsAndLeavesLiveDayFilesAlone) {
    ReplayWorld world({5, 2, 7, 9, 4, 6, 1, 3, 8, 10, 2, 2, 5, 7, 1, 9, 3, 6, 4, 8});
    // A live day file of the same day, and the live folder's content before the replays.
    const auto live_file = world.data.path() / "records_2026-05-01.json";
    const std::string live_text = "[\n  {\"id\": \"live\", \"issue\": \"20260501002\"}\n]";
    ASSERT_TRUE(core::write_file_atomically(live_file, live_text));

    const auto once =
        replay::ReplayRunner(world.request({{"AI", replay_settings("ai")}}), world.environment())
            .run();
    const auto twice =
        replay::ReplayRunner(world.request({{"AI", replay_settings("ai")}}), world.environment())
            .run();
    ASSERT_TRUE(once) << once.error();
    ASSERT_TRUE(twice) << twice.error();
    // The statistical path bets every period but the last.
    EXPECT_EQ(set_records(*once, 0).size(), 19u);
    EXPECT_EQ(set_records(*once, 0), set_records(*twice, 0));
    EXPECT_EQ(once->sets[0].report, twice->sets[0].report);
    EXPECT_NE(once->replay_id, twice->replay_id);

    EXPECT_EQ(core::read_file(live_file), live_text);
    for (const auto& entry : std::filesystem::directory_iterator(world.data.path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == live_file.filename() || name == "replays" || name == "replay_draws")
            << name;
    }
}

TEST(ReplayRunner, PastDaysAreFetchedOnce) {
    ReplayWorld world(CHAMPIONS);
    const auto request = world.request({{"AI", replay_settings("ai")}});
    ASSERT_TRUE(replay::ReplayRunner(request, world.environment()).run());
    EXPECT_EQ(world.history_requests(), 1u);
    world.service.stop();
    const auto again = replay::ReplayRunner(request, world.environment()).run();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(set_records(*again, 0).size(), 7u);
}

TEST(ReplayRunner, CancelStopsWithinThePeriodAndKeepsWhatWasReplayed) {
    ReplayWorld world(CHAMPIONS);
    replay::ReplayRunner runner(world.request({{"AI", replay_settings("ai")}}),
                                world.environment());
    std::vector<int> periods;
    const auto result = runner.run([&](const replay::ReplayProgress& p) {
        periods.push_back(p.period);
        EXPECT_EQ(p.day, REPLAY_DAY);
        EXPECT_EQ(p.periods_in_day, 8);
        if (p.period == 3) runner.cancel();
    });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(periods, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(result->cancelled);
    // Bets on periods 2, 3 and 4; the first two settled.
    const auto& report = result->sets[0].report;
    EXPECT_EQ(report.bets, 3);
    EXPECT_EQ(report.pending, 1);

    const auto saved = replay::ReplayStore(world.environment().replays_dir).open(result->replay_id);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->meta.cancelled);
    EXPECT_EQ(saved->reports[0], report);
}

TEST(ReplayRunner, BadRequestsAreRefusedWithAReason) {
    ReplayWorld world(CHAMPIONS);
    auto broken_ladder = replay_settings("ai");
    broken_ladder.martingale_amounts = {1, -2};
    struct Case {
        std::string lot_code;
        std::string from, to;
        core::AppSettings settings;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"99999", REPLAY_DAY, REPLAY_DAY, replay_settings("ai"), "未知彩种 99999"},
        {"10037", "2026-04-01", "2026-04-03", replay_settings("ai"),
         "2026-04-01 至 2026-04-03 没有开奖数据"},
        {"10037", REPLAY_DAY, REPLAY_DAY, broken_ladder, "倍投金额无效"},
        {"10037", "2026-05-02", REPLAY_DAY, replay_settings("ai"), "开始日期晚于结束日期"},
        {"10037", REPLAY_DAY, "2026-05-04", replay_settings("ai"), "还没有到"},
        // The table is empty: no span to replay.
        {"10037", REPLAY_DAY, REPLAY_DAY, replay_settings("expert"), "专家计划表太短"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto request = world.request({{"设置", c.settings}});
        request.lot_code = c.lot_code;
        request.from = *core::parse_day(c.from);
        request.to = *core::parse_day(c.to);
        const auto result = replay::ReplayRunner(request, world.environment()).run();
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.reason), std::string::npos) << result.error();
    }
}

TEST(ReplayRunner, ChatAssistedReplayCountsTheRequestsItMakes) {
    // The chat service of this world answers nothing useful: every request falls back to the
    // statistics, and each one is counted.
    ReplayWorld world(CHAMPIONS);
    LoopbackServer chat;
    std::atomic<int> asked{0};
    chat.http().post("/chat/completions", [&](const auto&, auto& res) {
        ++asked;
        res.status = 500;
        res.set_content("{}", "application/json");
    });
    chat.start();
    ScopedEnv chat_base("ZELMORO_CHAT_API_BASE", chat.origin());
    auto settings = replay_settings("ai");
    settings.deepseek_api_key = "test-key";
    auto request = world.request({{"AI", settings}});
    request.chat_assisted = true;
    replay::ReplayRunner runner(request, world.environment());
    const auto plan = runner.prepare();
    ASSERT_TRUE(plan) << plan.error();
    // Plans of 5 codes bet as 3: an inference and an adjustment at most per period.
    EXPECT_EQ(plan->chat_requests_planned, 16);
    const auto result = runner.run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->sets[0].chat_requests_made, asked.load());
    EXPECT_GT(asked.load(), 7);
    EXPECT_LE(asked.load(), 16);
}

}  // namespace
}  // namespace zelmoro::testing
