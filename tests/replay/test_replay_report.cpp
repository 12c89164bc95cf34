/*
 * Checks the report figures, the comparison of sets and the CSV text on small inputs whose results
 * can be worked out by hand. The bets are made in memory and passed straight to build_report()
 * with a ladder, stop events and a day count, so no replay is run. The later tests fill in reports
 * or bets directly and check the order and exact text the export functions give.
 */
#include <gtest/gtest.h>

#include "replay/replay_report.hpp"
#include "replay/report_export.hpp"

namespace zelmoro::replay {
namespace {

// The issue is derived from the time, so an expected stretch can be read off the bets. The amount
// is unit times codes, but profit_loss is taken as given: a win at 1 x 3 has to be passed as 6.8.
core::BetRecord bet(const std::string& time, core::BetStatus status, double unit, int codes,
                    double profit_loss) {
    core::BetRecord r;
    r.issue = "I" + time;
    r.bet_time = "2026-05-01 " + time;
    r.status = status;
    r.unit_amount = unit;
    r.code_count = codes;
    r.amount = unit * codes;
    r.profit_loss = profit_loss;
    return r;
}

using S = core::BetStatus;

TEST(ReplayReport, FiguresOfAHandMadeSequence) {
    // Given out of order: the report walks them by bet time. Running result:
    // +6.8, +3.8, -2.2, -14.2, -7.4, then one pending; the failed record counts nowhere.
    const std::vector<core::BetRecord> records = {
        bet("10:03:00", S::LOST, 4, 3, -12),  bet("10:00:00", S::WON, 1, 3, 6.8),
        bet("10:05:00", S::PENDING, 2, 3, 0), bet("10:01:00", S::LOST, 1, 3, -3),
        bet("10:03:30", S::FAILED, 8, 3, 0),  bet("10:02:00", S::LOST, 2, 3, -6),
        bet("10:04:00", S::WON, 1, 3, 6.8),
    };
    // The days of these events need not match the bets or the day count of 2; they are only
    // counted by kind.
    const std::vector<StopEvent> stops = {{"2026-05-01", StopKind::LOSS_LIMIT, "已达止损 10.00 元"},
                                          {"2026-05-02", StopKind::PROFIT_TARGET, "x"},
                                          {"2026-05-03", StopKind::LOSS_LIMIT, "y"}};
    const auto report = build_report(records, {{1, 2, 4}, "lose", 0}, stops, 2);

    EXPECT_DOUBLE_EQ(report.final_profit_loss, -7.4);
    // From the high of 6.8 after the first bet down to -14.2 after the fourth: 21.
    EXPECT_DOUBLE_EQ(report.max_drawdown, 21.0);
    EXPECT_EQ(report.drawdown_at,
              (Stretch{"I10:00:00", "2026-05-01 10:00:00", "I10:03:00", "2026-05-01 10:03:00"}));
    EXPECT_EQ(report.longest_losing_run, 3);
    EXPECT_EQ(report.losing_run_at,
              (Stretch{"I10:01:00", "2026-05-01 10:01:00", "I10:03:00", "2026-05-01 10:03:00"}));
    // 3.00 out at a running result of -14.20: the most money out at once.
    EXPECT_DOUBLE_EQ(report.bankroll_needed, 17.2);
    EXPECT_EQ(report.bankroll_needed_at, "2026-05-01 10:04:00");
    // A unit of 4 is the third step of 1, 2, 4. The failed record's unit of 8 must not show here
    // or in the two largest stakes below.
    EXPECT_EQ(report.deepest_ladder_step, 3);
    EXPECT_DOUBLE_EQ(report.largest_unit_stake, 4.0);
    EXPECT_DOUBLE_EQ(report.largest_bet_total, 12.0);
    // Two won, three lost and one pending; the failed one is left out.
    EXPECT_EQ(report.bets, 6);
    EXPECT_EQ(report.wins, 2);
    EXPECT_EQ(report.losses, 3);
    EXPECT_EQ(report.pending, 1);
    // Two wins out of five settled bets; the pending bet does not lower the rate. Bets per day
    // does count it: 6 over 2 days.
    EXPECT_DOUBLE_EQ(report.win_rate, 40.0);
    EXPECT_DOUBLE_EQ(report.bets_per_day, 3.0);
    EXPECT_EQ(stops_of(report, StopKind::PROFIT_TARGET), 1);
    EXPECT_EQ(stops_of(report, StopKind::LOSS_LIMIT), 2);
    // One point per settled bet, so the pending one adds none.
    ASSERT_EQ(report.curve.size(), 5u);
    EXPECT_DOUBLE_EQ(report.curve[2].running, -2.2);
    EXPECT_DOUBLE_EQ(report.curve[4].running, -7.4);
}

TEST(ReplayReport, AFallFromTheStartCountsFromTheFirstBetAndAWinningRunNeedsNoBankroll) {
    // The running result goes 0, -2, -6. The high is the starting zero, which belongs to no bet,
    // so the fall is dated from the first bet.
    const auto falling = build_report(
        std::vector{bet("09:00:00", S::LOST, 1, 2, -2), bet("09:01:00", S::LOST, 2, 2, -4)},
        {{1, 2}, "lose", 0}, {}, 1);
    EXPECT_DOUBLE_EQ(falling.max_drawdown, 6.0);
    EXPECT_EQ(falling.drawdown_at.from_issue, "I09:00:00");
    // The second stake of 4.00 went out with 2.00 already lost.
    EXPECT_DOUBLE_EQ(falling.bankroll_needed, 6.0);

    const auto rising =
        build_report(std::vector{bet("09:00:00", S::WON, 1, 2, 7.8)}, {{1}, "lose", 0}, {}, 1);
    EXPECT_DOUBLE_EQ(rising.max_drawdown, 0.0);
    // The first stake, 1 x 2, still has to be put up before anything is won.
    EXPECT_DOUBLE_EQ(rising.bankroll_needed, 2.0);
    EXPECT_EQ(rising.longest_losing_run, 0);

    // With no bets and no days there is nothing to divide by, and the figures must stay at their
    // defaults.
    const auto empty = build_report({}, {{1}, "lose", 0}, {}, 0);
    EXPECT_EQ(empty, ReplayReport{});
}

TEST(ReplayReport, ComparisonSortsByEachFigureAndExportsQuotedCsv) {
    SetResult deep, shallow;
    deep.set.label = "阶梯 1,2,4";
    deep.report.final_profit_loss = -5;
    deep.report.max_drawdown = 30;
    deep.set.settings.guard_loss_streak = 3;
    deep.set.settings.guard_stake_cap = 5;
    shallow.set.label = "平注";
    shallow.report.final_profit_loss = 12.5;
    shallow.report.max_drawdown = 8;
    const std::vector<SetResult> sets = {deep, shallow};
    // These point into deep and shallow, not into the copies in sets, and the positions in both
    // lists must agree because the order is given as indexes.
    const std::vector<const ReplayReport*> reports = {&deep.report, &shallow.report};

    // With true the larger value comes first: 12.5 before -5, and 30 before 8 below.
    EXPECT_EQ(order_by(reports, Figure::FINAL_PROFIT_LOSS, true), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(order_by(reports, Figure::MAX_DRAWDOWN, true), (std::vector<std::size_t>{0, 1}));
    // Equal figures keep the given order either way.
    EXPECT_EQ(order_by(reports, Figure::LOSS_LIMIT_STOPS, true), (std::vector<std::size_t>{0, 1}));

    const std::vector<std::size_t> order = {1, 0};
    const std::string csv = comparison_csv(sets, order);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "设置,连输停止,单注上限,回撤停止,冷静期,最终盈亏,最大回撤,最长连输,最深倍投级,"
              "最大单注(每码),最大一注总额,所需本金,胜率%,日均注数,止盈次数,止损次数,保护停止次数,"
              "冷静期拒启次数,未运行天数");
    // The leading newline ties the match to the start of a row. Guards left unset print as 关闭, and
    // the final result carries its sign while the drawdown does not.
    EXPECT_NE(csv.find("\n平注,关闭,关闭,关闭,关闭,+12.50,8.00,"), std::string::npos);
    // The label holds commas, so it is quoted to remain one field.
    EXPECT_NE(csv.find("\n\"阶梯 1,2,4\",3 期,5 元,关闭,关闭,-5.00,30.00,"), std::string::npos);
}

// A row is one field per column whatever the fields hold: an empty label still leaves its column.
TEST(ReplayReport, BetRowsKeepTheirColumns) {
    auto r = bet("10:00:00", S::WON, 2, 2, 15.6);
    r.position_name = "冠军";
    r.codes = {3, 7};
    r.odds = 9.8;
    r.remark = "模拟|AI计划|说 \"好\", 行";
    // The last argument is the running result, printed after the bet's own. Codes are joined by a
    // space and need no quotes; the remark holds a comma and quotes, so it is wrapped and its
    // quotes are doubled.
    EXPECT_EQ(bet_csv_row("", r, 15.6),
              ",I10:00:00,2026-05-01 10:00:00,冠军,3 7,2.00,4.00,9.800,中奖,15.60,15.60,"
              "\"模拟|AI计划|说 \"\"好\"\", 行\"\n");
    EXPECT_TRUE(bet_csv_row("阶梯 1,2", r, -3).starts_with("\"阶梯 1,2\",I10:00:00,"));
}

}  // namespace
}  // namespace zelmoro::replay
