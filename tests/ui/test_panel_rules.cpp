// The status line, strategy hints, records table and history window rules, without a display.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "manual_event_loop.hpp"
#include "ui/history/history_rules.hpp"
#include "ui/records/records_table_rules.hpp"
#include "ui/settings/ladder_preview.hpp"
#include "ui/strategy/status_line.hpp"
#include "ui/strategy/strategy_hints.hpp"

namespace zelmoro::ui {
namespace {

using namespace std::chrono;

// Checks the text, colour and number rules behind the panels by calling them directly, without
// widgets. Engine messages and strategy hints go through one table of cases, while the status line
// runs on an event loop advanced by hand, so its delays are exact to the millisecond. The other
// tests pass bet ladders, bet records, scroll positions and dates to the rule functions and
// compare the exact results. A shared helper builds the basic bet that the record row tests then
// vary.
struct StatusCase {
    const char* name;
    std::optional<std::string> engine_message;
    std::string strategy_hint;
    std::string shown;
};

class StatusResolution : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusResolution, ShowsWhatTheUserNeeds) {
    const auto& c = GetParam();
    EXPECT_EQ(_resolve_auto_status(c.engine_message, c.strategy_hint), c.shown);
}

// Has to stay longer than 72 characters, or the test of the cut below would have nothing to cut.
const std::string LONG_BALANCE_MESSAGE =
    "余额不足，无法投注：当前可用余额 3.20，本期需要 16.00，请充值后重新启动自动投注。"
    "平台账户余额每期刷新一次，充值到账后下一期会自动继续，无需手动重启程序即可生效";

// The rows fix an order of choice. A bet line with its mode prefix becomes 投注中; an operational
// engine message is shown itself; otherwise the trimmed hint is used, and 等待 when nothing is left.
// Without the prefix, "冠军 单注 2.00" is no bet line. A settlement or a code choice gives way to the
// hint. The first column becomes the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Messages, StatusResolution,
    ::testing::Values(
        StatusCase{"simulate_bet", "模拟：第20261215001期 冠军 推3码 单注 2.00", "", "投注中"},
        StatusCase{"real_bet_with_times_sign", "  真实：冠军 3码×2.00  ", "", "投注中"},
        StatusCase{"bet_marker_without_prefix", "冠军 单注 2.00", "", "等待"},
        StatusCase{"settlement_falls_to_hint", "期号 20261215001 开奖 3，中奖 +17.40",
                   "平台会话已失效，请重新登录", "平台会话已失效，请重新登录"},
        StatusCase{"settlement_alone", "期号 20261215001 开奖 3，未中 -3.00", "", "等待"},
        StatusCase{"stop_target_in_full", "已达盈利目标 100.00，自动投注停止", "",
                   "已达盈利目标 100.00，自动投注停止"},
        StatusCase{"stopped_mid_text", "自动投注已停止", "", "自动投注已停止"},
        StatusCase{"code_choice_not_shown", "统计选码：2,5,9（热号权重）", "", "等待"},
        StatusCase{"engine_wins_over_hint", "距封盘 8 秒，跳过本期", "登录失败 401",
                   "距封盘 8 秒，跳过本期"},
        StatusCase{"absent_message_uses_hint", std::nullopt, "  会话过期 406 ", "会话过期 406"},
        StatusCase{"bet_hint_is_placing", std::nullopt, "模拟：冠军 单注 1.00", "投注中"},
        StatusCase{"nothing_to_show", std::nullopt, "", "等待"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(StatusResolution, CutsOperationalTextAtSeventyTwoCharacters) {
    ASSERT_GT(core::utf8_length(LONG_BALANCE_MESSAGE), 72u);
    const auto shown = _resolve_auto_status(LONG_BALANCE_MESSAGE, "");
    // Characters are counted, not bytes. The Chinese characters here take three bytes each in
    // UTF-8, so a cut at 72 bytes would keep far less text and could split one.
    EXPECT_EQ(core::utf8_length(shown), 72u);
    EXPECT_TRUE(core::is_valid_utf8(shown));
    // The result is a plain prefix, with no ellipsis or other mark added for the lost part.
    EXPECT_EQ(shown, core::utf8_prefix(LONG_BALANCE_MESSAGE, 72));
}

TEST(StatusResolution, AStoppedRunSaysItStoppedAndWhy) {
    const struct {
        const char* engine_message;
        std::string shown;
    } cases[] = {
        {"未启动", "等待"},
        {"", "等待"},
        {"已手动停止", "已手动停止"},
        {"已达盈利目标 100.00 元", "已停止：已达盈利目标 100.00 元"},
        {"真实投注失败：HTTP 500", "已停止：真实投注失败：HTTP 500"},
        {LONG_BALANCE_MESSAGE.c_str(), core::utf8_prefix("已停止：" + LONG_BALANCE_MESSAGE, 72)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_stopped_auto_status(c.engine_message), c.shown) << c.engine_message;
    }
}

TEST(StatusLineTimer, PlacingFallsBackToIdleAfterItsTimeUnlessReplaced) {
    // The loop and the list are declared before the line, which refers to both, so they outlive
    // it.
    testing::ManualEventLoop loop;
    std::vector<std::string> shown;
    StatusLine line(loop, [&shown](const std::string& text, bool) { shown.push_back(text); });
    const std::string bet = "模拟：20261215001期 冠军 推3码 单注 2.00";

    line._set_auto_status(bet, "");
    EXPECT_EQ(line.text(), "投注中");
    // The two advances close in on the limit: still placing at 2499 ms, idle at 2500 ms.
    loop.advance(2499);
    EXPECT_EQ(line.text(), "投注中");
    loop.advance(1);
    EXPECT_EQ(line.text(), "等待");

    // A second bet restarts the time; an operational message replaces it and stays.
    line._set_auto_status(bet, "");
    // By the check the first bet is 4000 ms old and the second 2000 ms. Had the first timer kept
    // running, it would have fired at 2500 ms and shown idle.
    loop.advance(2000);
    line._set_auto_status(bet, "");
    loop.advance(2000);
    EXPECT_EQ(line.text(), "投注中");
    line._set_auto_status("余额不足，跳过本期", "");
    // The operational message removes the timer instead of leaving it to fire without effect.
    EXPECT_EQ(loop.pending(), 0u);
    loop.advance(5000);
    EXPECT_EQ(line.text(), "余额不足，跳过本期");

    // Another writer's text is left alone when the old timer would have fired.
    line._set_auto_status(bet, "");
    line.set_text("等待");
    line.set_text("会话已失效");
    // Reaches the moment the bet's fallback was due. The text is no longer 投注中, so idle must not
    // overwrite it.
    loop.advance(2500);
    EXPECT_EQ(line.text(), "会话已失效");
    EXPECT_EQ(shown.back(), "会话已失效");
}

TEST(StatusLineTimer, AnAlarmOutranksEverythingAndAGuardNoticeStandsInForIdle) {
    testing::ManualEventLoop loop;
    std::vector<std::pair<std::string, bool>> shown;
    StatusLine line(
        loop, [&shown](const std::string& text, bool alarm) { shown.emplace_back(text, alarm); });
    line.set_guard_notice("单注上限：阶梯单注 4 元超过上限，按 2 元投注");
    EXPECT_EQ(line.shown(), "单注上限：阶梯单注 4 元超过上限，按 2 元投注");
    line._set_auto_status("模拟：20261215001期 冠军 推3码 单注 2.00", "");
    EXPECT_EQ(line.shown(), "投注中");

    line.set_alarm("警报：已连续 3 期没有新开奖，开奖数据可能中断");
    EXPECT_EQ(shown.back(),
              std::make_pair(std::string("警报：已连续 3 期没有新开奖，开奖数据可能中断"), true));
    // The engine's lines go on underneath and show again once the alarm clears.
    line._set_auto_status("距封盘不足2秒，跳过本期", "");
    EXPECT_EQ(line.shown(), "警报：已连续 3 期没有新开奖，开奖数据可能中断");
    line.set_alarm("");
    EXPECT_EQ(shown.back(), std::make_pair(std::string("距封盘不足2秒，跳过本期"), false));
    line.set_text("等待");
    EXPECT_EQ(line.shown(), "单注上限：阶梯单注 4 元超过上限，按 2 元投注");

    // A stop that the engine made stays red, under an alarm, until the next start clears it.
    line.set_stop_notice("已达盈利目标 100.00 元");
    EXPECT_EQ(shown.back(), std::make_pair(std::string("已达盈利目标 100.00 元"), true));
    line.set_alarm("警报：平台会话已失效");
    EXPECT_EQ(line.shown(), "警报：平台会话已失效");
    line.set_alarm("");
    EXPECT_EQ(shown.back(), std::make_pair(std::string("已达盈利目标 100.00 元"), true));
    line.set_stop_notice("");
    EXPECT_EQ(shown.back(),
              std::make_pair(std::string("单注上限：阶梯单注 4 元超过上限，按 2 元投注"), false));
}

TEST(LadderPreview, WorstCaseAndDeepestStepTexts) {
    EXPECT_EQ(ladder_worst_case_text("1, 2，4 8 16", 3, 0, 0),
              "一轮连输最多亏 93 元（1+2+4+8+16=31 元 × 3 码）");
    EXPECT_EQ(ladder_worst_case_text("1,2,4,8,16", 2, 5, 0),
              "一轮连输最多亏 34 元（1+2+4+5+5=17 元 × 2 码，单注封顶 5 元）");
    EXPECT_EQ(ladder_worst_case_text("1;2", 3, 0, 0), "一轮连输：单注金额格式不正确");
    // A loss-streak guard that stops sooner bounds the run; one at or past the end does not.
    EXPECT_EQ(ladder_worst_case_text("1,2,4,8,16", 3, 0, 2),
              "一轮连输最多亏 9 元（1+2=3 元 × 3 码，连输 2 期即停）");
    EXPECT_EQ(ladder_worst_case_text("1,2,4", 1, 0, 3), "一轮连输最多亏 7 元（1+2+4=7 元 × 1 码）");

    const auto bet = [](double unit, core::BetStatus status) {
        core::BetRecord r;
        r.unit_amount = unit;
        r.status = status;
        return r;
    };
    const betting::LadderRule ladder{{1, 2, 4, 8}, "lose", 0};
    EXPECT_EQ(deepest_step_text(ladder, {}), "今日尚未投注");
    EXPECT_EQ(
        deepest_step_text(ladder, {bet(2, core::BetStatus::LOST), bet(8, core::BetStatus::FAILED),
                                   bet(4, core::BetStatus::WON)}),
        "今日最深：第 3 步（4 元）");
    EXPECT_EQ(deepest_step_text(ladder, {bet(5, core::BetStatus::PENDING)}),
              "今日最深：单注 5 元（不在当前阶梯上）");
}

TEST(StrategyHint, TakesTheChosenStrategysOperationalMessage) {
    // The strategy name is matched without regard to case or outer spaces, and the message comes
    // back trimmed.
    EXPECT_EQ(_strategy_operational_hint("expert", " 等待平台开盘 ", "推理失败"), "等待平台开盘");
    EXPECT_EQ(_strategy_operational_hint(" AI ", "等待平台开盘", "AI推理失败，重试中"),
              "AI推理失败，重试中");
    // Waiting for data is not operational, so the hint is empty; the other strategy's message is
    // not used in its place. The next line shows the same for the AI side.
    EXPECT_EQ(_strategy_operational_hint("expert", "等待专家数据", "推理失败"), "");
    EXPECT_EQ(_strategy_operational_hint("ai", "封盘", "等待AI推理"), "");
}

TEST(StrategyHints, NamePositionsAndPlans) {
    EXPECT_EQ(_format_position_name("10037", 1), "冠军");
    EXPECT_EQ(_format_position_name("10037", 10), "第十名");
    EXPECT_EQ(_format_position_name("10036", 6), "第6名");
    EXPECT_EQ(_format_position_name("10036", 0), "第0名");
    EXPECT_EQ(_format_expert_plan_hint("10035", "plan3", 2), "当前计划3 · 亚军");
    EXPECT_EQ(_format_expert_plan_hint("10036", "plan1", std::nullopt), "当前计划1 · 第一球");
    EXPECT_EQ(_format_ai_plan_hint("10037", "5", "3", 4), "AI计划 · 5码 · 3期 · 第四名");
    // The hint shows the counts the run will use.
    EXPECT_EQ(_format_ai_plan_hint("10037", "5.9", " 3 ", 1), "AI计划 · 5码 · 3期 · 冠军");
    EXPECT_EQ(_format_ai_plan_hint("10037", "12", "0", 1), "AI计划 · 10码 · 1期 · 冠军");
    EXPECT_EQ(_format_ai_plan_hint("10037", "", "x", 1), "AI计划 · 码 · x期 · 冠军");
}

TEST(StrategyHints, OrderPlanChoicesAndPositionGrid) {
    EXPECT_EQ(sorted_plan_keys("10035"),
              (std::vector<std::string>{"plan1", "plan2", "plan3", "plan4"}));
    EXPECT_EQ(sorted_plan_keys("10037"), (std::vector<std::string>{"plan1"}));
    // Positions count from 1 and cells from 0, five to a row: position 6 gives row 5 / 5 = 1,
    // column 5 % 5 = 0.
    EXPECT_EQ(position_grid_cell(1), (GridCell{0, 0}));
    EXPECT_EQ(position_grid_cell(5), (GridCell{0, 4}));
    EXPECT_EQ(position_grid_cell(6), (GridCell{1, 0}));
    EXPECT_EQ(position_grid_cell(10), (GridCell{1, 4}));
    // A plan with no value and a plan missing from the map both show a dash, so a lookup must not
    // assume the key exists.
    const std::map<std::string, std::optional<int>> stats{{"plan1", 7}, {"plan2", std::nullopt}};
    EXPECT_EQ(plan_stat_text(stats, "plan1"), "7");
    EXPECT_EQ(plan_stat_text(stats, "plan2"), "—");
    EXPECT_EQ(plan_stat_text(stats, "plan3"), "—");
}

// Leaves codes and position_name empty, so the row shows the bare code count and a numbered
// position until a test fills them in.
core::BetRecord record_of(core::BetStatus status, std::string mode) {
    core::BetRecord r;
    r.id = "a1b2c3d4e5f6";
    r.issue = "20261215001";
    r.bet_time = "2026-12-15 08:00:05";
    r.position = 3;
    r.code_count = 3;
    r.amount = 6;
    r.status = status;
    r.bet_mode = std::move(mode);
    return r;
}

struct TagCase {
    core::BetStatus status;
    std::string mode;
    std::string tag;
    std::string text_colour;
    std::string background;
    std::string mode_cell;
};

TEST(RecordRows, TagColourAndModeFollowStatusAndMode) {
    // Only "real" counts as a real bet. Other modes, the empty one included, get the simulate_ tag
    // and the grey background, while the mode cell still shows an unknown word as it is and a dash
    // for an empty one. An empty background means the row has no colour of its own.
    const std::vector<TagCase> cases{
        {core::BetStatus::WON, "real", "won", "#27ae60", "", "真实"},
        {core::BetStatus::LOST, "real", "lost", "#c0392b", "", "真实"},
        {core::BetStatus::PENDING, "real", "pending", "#f39c12", "", "真实"},
        {core::BetStatus::FAILED, "real", "failed", "#8e44ad", "", "真实"},
        {core::BetStatus::WON, "simulate", "simulate_won", "#27ae60", "#eceff1", "模拟"},
        {core::BetStatus::FAILED, "simulate", "simulate_failed", "#8e44ad", "#eceff1", "模拟"},
        {core::BetStatus::LOST, "paper", "simulate_lost", "#c0392b", "#eceff1", "paper"},
        {core::BetStatus::PENDING, "", "simulate_pending", "#f39c12", "#eceff1", "—"},
    };
    for (const auto& c : cases) {
        const auto record = record_of(c.status, c.mode);
        const auto tag = _record_row_tag(record);
        EXPECT_EQ(tag, c.tag) << c.mode;
        // The colours are looked up from the computed tag, so the two functions have to agree on
        // its spelling.
        EXPECT_EQ(row_tag_colors(tag).text, c.text_colour) << tag;
        EXPECT_EQ(row_tag_colors(tag).background, c.background) << tag;
        EXPECT_EQ(_format_mode(record), c.mode_cell) << c.mode;
    }
}

TEST(RecordRows, CellsInColumnOrder) {
    auto record = record_of(core::BetStatus::WON, "simulate");
    record.codes = {2, 5, 9};
    record.win_amount = 19.6;
    record.profit_loss = 13.6;
    const auto row = records_table_row(record);
    EXPECT_EQ(row.id, "a1b2c3d4e5f6");
    EXPECT_EQ(row.cells,
              (std::array<std::string, 9>{"2026-12-15 08:00:05", "20261215001", "模拟", "第3名",
                                          "推3码 [2,5,9]", "6.00", "中奖", "19.60", "+13.60"}));
    // Without codes the bracketed list disappears, and a stored position name takes precedence
    // over the number.
    record.codes.clear();
    record.position_name = "季军";
    record.status = core::BetStatus::PENDING;
    record.profit_loss = 0;
    const auto bare = records_table_row(record);
    EXPECT_EQ(bare.cells[3], "季军");
    EXPECT_EQ(bare.cells[4], "推3码");
    EXPECT_EQ(bare.cells[6], "待开奖");
    // Zero carries a plus sign like a gain; only a loss is written without one.
    EXPECT_EQ(bare.cells[8], "+0.00");
    record.profit_loss = -5;
    EXPECT_EQ(_format_record_pl(record), "-5.00");
}

TEST(RecordStats, TextsAndProfitColour) {
    core::RecordsStats stats;
    auto texts = record_stats_texts(stats);
    // With no settled bets the rate stands alone, without a (wins/total) part, and the profit has
    // the neutral colour.
    EXPECT_EQ(texts.values,
              (std::array<std::string, 6>{"0期", "0期", "0.0%", "0.00", "0.00", "+0.00"}));
    EXPECT_EQ(texts.pl_color, "#2c3e50");

    // Designated initialisers must follow the declaration order of RecordsStats; fields left out
    // keep their defaults. The total in the rate text is wins plus losses, 3 + 1 = 4.
    stats = {.max_win_streak = 2,
             .max_loss_streak = 1,
             .win_count = 3,
             .loss_count = 1,
             .win_rate = 75.0,
             .total_bet_amount = 24,
             .total_win_amount = 58.8,
             .total_profit_loss = 34.8};
    texts = record_stats_texts(stats);
    EXPECT_EQ(texts.values, (std::array<std::string, 6>{"2期", "1期", "75.0% (3/4)", "24.00",
                                                        "58.80", "+34.80"}));
    EXPECT_EQ(texts.pl_color, "#27ae60");

    // Three losses are enough to bring the count back, 0/3, although the rate is still zero.
    stats = {.max_loss_streak = 3, .loss_count = 3, .total_bet_amount = 9, .total_profit_loss = -9};
    texts = record_stats_texts(stats);
    EXPECT_EQ(texts.values[2], "0.0% (0/3)");
    EXPECT_EQ(texts.values[5], "-9.00");
    EXPECT_EQ(texts.pl_color, "#c0392b");
}

TEST(RecordStats, EachModeOverItsOwnBetsAnUnknownModeCountingAsSimulated) {
    const auto record = [](const char* mode, core::BetStatus status) {
        core::BetRecord r;
        r.bet_mode = mode;
        r.status = status;
        r.amount = 2;
        return r;
    };
    // The "paper" bet joins the simulated one: one win, one loss and 2 + 2 = 4 staked. The real
    // bet stays out of that sum.
    const std::vector<core::BetRecord> records{record("real", core::BetStatus::WON),
                                               record("paper", core::BetStatus::LOST),
                                               record("simulate", core::BetStatus::WON)};
    const auto simulated = stats_of_mode(records, core::BetMode::SIMULATE);
    EXPECT_EQ(simulated.win_count, 1);
    EXPECT_EQ(simulated.loss_count, 1);
    EXPECT_EQ(simulated.total_bet_amount, 4.0);
    const auto real = stats_of_mode(records, core::BetMode::REAL);
    EXPECT_EQ(real.win_count, 1);
    EXPECT_EQ(real.loss_count, 0);
}

TEST(RecordsTable, ColumnsFillTheWidthNoneBelowItsMinimum) {
    const RecordsColumnWidths minimums{120, 40, 30, 40, 90, 50, 40, 55, 55};
    const int minimum_total = 520;
    const auto total = [](const RecordsColumnWidths& w) {
        int sum = 0;
        for (int x : w) sum += x;
        return sum;
    };
    RecordsColumnWidths standard{};
    for (std::size_t i = 0; i < RECORDS_COLUMN_COUNT; ++i) standard[i] = RECORDS_COLUMNS[i].width;
    EXPECT_EQ(fit_records_columns(706, minimums), standard);
    for (int available : {minimum_total + 1, 560, 640, 706, 900, 1400}) {
        const auto widths = fit_records_columns(available, minimums);
        EXPECT_EQ(total(widths), available) << available;
        for (std::size_t i = 0; i < RECORDS_COLUMN_COUNT; ++i) {
            EXPECT_GE(widths[i], minimums[i]) << available << " column " << i;
        }
    }
    // Narrower than the standard: the time column keeps its minimum, the rest shrink together.
    const auto narrow = fit_records_columns(560, minimums);
    EXPECT_EQ(narrow[0], 120);
    EXPECT_LT(narrow[4], 118);
    // Wider: every column grows.
    const auto wide = fit_records_columns(1412, minimums);
    for (std::size_t i = 0; i < RECORDS_COLUMN_COUNT; ++i) EXPECT_GE(wide[i], 2 * standard[i]);
    EXPECT_EQ(fit_records_columns(300, minimums), minimums);
    EXPECT_EQ(delete_confirmation_text(3), "确定删除选中的 3 条记录？");
}

TEST(HistoryRows, VisibleRangeKeepsMarginsInsideTheDay) {
    struct Case {
        int count, top, height;
        RowRange range;
    };
    // Rows are 28 pixels high, with two spare rows above and three at the end, cut to the day. For
    // top 1000 and height 400: 1000 / 28 = 35, less 2 is 33; 1400 / 28 = 50, plus 3 is 53. The end
    // is exclusive.
    const std::vector<Case> cases{
        {1440, 0, 400, {0, 17}},
        {1440, 1000, 400, {33, 53}},
        {1440, 1440 * 28 - 400, 400, {1423, 1440}},
        {10, 0, 400, {0, 10}},
        {0, 0, 400, {0, 0}},
        {1440, 0, 0, {0, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_visible_range(c.count, c.top, c.height), c.range) << c.top;
    }
    EXPECT_EQ(history_content_height(1440), 1440 * 28);
    // An empty day still keeps the height of one row.
    EXPECT_EQ(history_content_height(0), 28);
    // Balls stand 24 pixels apart: 288 + 9 × 24 = 504.
    EXPECT_EQ(history_ball_x(0), 288);
    EXPECT_EQ(history_ball_x(9), 504);
}

TEST(HistoryRows, WheelNotchesScrollWholeUnits) {
    // Qt reports 120 for one wheel notch, positive when turned away from the user, so the sign is
    // reversed to scroll up.
    EXPECT_EQ(wheel_scroll_units(120), -1);
    EXPECT_EQ(wheel_scroll_units(-240), 2);
    EXPECT_EQ(wheel_scroll_units(119), 0);
    // Part of a notch rounds toward zero in both directions; rounding down would make -119 scroll
    // a whole unit.
    EXPECT_EQ(wheel_scroll_units(-119), 0);
}

TEST(HistoryDays, ShiftReadAndStatus) {
    const core::Day today{year{2026}, December, day{15}};
    EXPECT_EQ(shifted_history_day("2024-03-01", -1, today),
              (core::Day{year{2024}, February, day{29}}));
    EXPECT_EQ(shifted_history_day(" 2026-12-31 ", 1, today),
              (core::Day{year{2027}, January, day{1}}));
    // Text that cannot be read as a date is replaced by today, so one day back gives the 14th.
    EXPECT_EQ(shifted_history_day("15/12/2026", -1, today),
              (core::Day{year{2026}, December, day{14}}));
    // The form is right but the day does not exist, so it is refused, not carried over into March.
    EXPECT_EQ(read_history_day("2026-02-30"), std::nullopt);
    EXPECT_EQ(read_history_day("  2026-02-28\t"), (core::Day{year{2026}, February, day{28}}));
    EXPECT_EQ(history_status_text(today, 1440), "2026-12-15 共 1440 期");
    EXPECT_EQ(history_status_text(today, 0), "2026-12-15 共 0 期");
    EXPECT_EQ(history_title("极速赛车"), "极速赛车 — 历史开奖");
}

}  // namespace
}  // namespace zelmoro::ui
