// The replay dialog's display-free rules: reading its fields into a request, counting progress
// from the runner's workers, and the chart's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/replay/replay_chart_rules.hpp"
#include "ui/replay/replay_progress.hpp"
#include "ui/replay/replay_setup_rules.hpp"

namespace zelmoro::ui {
namespace {

// Checks the plain functions behind the replay dialog, with no widget created. Form settings and
// typed rows go through read_replay_request into one settings object per set, and a saved replay's
// metadata comes back as rows that must read the same way. Further tests cover the opening dates,
// the tally that limits progress posts, and the chart's span, running line, running high and
// thinning. The tests share no state, so each can run alone. These settings hold a sign-in and
// lottery 10037, so a test can see what a request drops or replaces.
core::AppSettings form_settings() {
    core::AppSettings s;
    s.lot_code = "10037";
    s.martingale_amounts = {1, 2, 4};
    s.profit_target = 50.0;
    s.loss_limit = 80.0;
    s.bet_code_count = 4;
    s.expert_plan = "plan3";
    s.ai_plan_code_count = 6;
    s.ai_plan_periods = 2;
    s.platform_username = "someone";
    s.platform_password = "secret";
    return s;
}

// Lottery 10036 differs from the form's 10037 on purpose, so a test can tell which of the two
// wins. The default days form a valid range; the warning cases pass their own to break it.
ReplayChoices choices(std::string from = "2026-12-10", std::string to = "2026-12-14") {
    return {"10036", 2, "expert", false, std::move(from), std::move(to)};
}

TEST(ReplaySetup, ReadsEachRowWithTheFormsRulesOverTheSharedChoices) {
    const auto form = form_settings();
    // The two limits are written differently: 50.0 becomes "50.0" while 80.0 becomes "80". The
    // expected row leaves out the guard fields, so they are compared at their defaults.
    const auto first = replay_set_row(form, next_set_label(0));
    EXPECT_EQ(first, (ReplaySetRow{"方案1", "1,2,4", "lose", "4", "50.0", "80"}));
    // Each field here strains the reader: a blank label, amounts split by a space and a full-width
    // comma, a fractional code count, a negative loss limit, and all four guards set.
    const ReplaySetRow second{"  ", "1 3，9", "win", "2.7", "120", "-150.5", 3, 10, 50.0, 5};

    const auto request = read_replay_request({first, second}, choices(), form);
    // Has to stop the test on failure, since the lines below reach into the request.
    ASSERT_TRUE(request.ok()) << request.error();
    EXPECT_EQ(request->lot_code, "10036");
    EXPECT_EQ(core::format_day(request->from), "2026-12-10");
    EXPECT_EQ(core::format_day(request->to), "2026-12-14");
    ASSERT_EQ(request->sets.size(), 2u);
    EXPECT_EQ(request->sets[0].label, "方案1");
    EXPECT_EQ(request->sets[1].label, "方案2");  // a blank label is named by its place
    const auto& s = request->sets[1].settings;
    EXPECT_EQ(s.lot_code, "10036");
    EXPECT_EQ(s.martingale_amounts, (std::vector<double>{1, 3, 9}));
    EXPECT_EQ(s.martingale_strategy, "win");
    // "2.7" is cut down to 2; rounding would have given 3.
    EXPECT_EQ(s.bet_code_count, 2);
    EXPECT_EQ(s.profit_target, 120.0);
    // Only the size of the loss limit counts: "-150.5" is read as 150.5.
    EXPECT_EQ(s.loss_limit, 150.5);
    EXPECT_EQ(s.bet_position, 2);
    EXPECT_EQ(s.bet_strategy, "expert");
    EXPECT_EQ(s.bet_mode, "simulate");
    // Every guard of a live run, as the row holds it.
    EXPECT_EQ(s.guard_loss_streak, 3);
    EXPECT_EQ(s.guard_stake_cap, 10);
    EXPECT_EQ(s.guard_drawdown, 50.0);
    EXPECT_EQ(s.guard_cooldown_minutes, 5);
    // The first row set no guards, so the second row's 3 must not leak into it.
    EXPECT_EQ(request->sets[0].settings.guard_loss_streak, 0);
    // Made for the replayed game, as the terminal makes a settings file.
    EXPECT_EQ(s.platform_lottery_id, core::get_lottery("10036").platform_lottery_id);
    // The form's other figures come along; the expert plan as the replayed lottery knows it.
    EXPECT_EQ(s.ai_plan_code_count, 6);
    EXPECT_EQ(s.ai_plan_periods, 2);
    EXPECT_EQ(s.expert_plan, core::normalize_expert_plan("plan3", "10036"));
    // A replay signs in nowhere.
    EXPECT_EQ(s.platform_username, "");
    EXPECT_EQ(s.platform_password, "");
    // The argument is a zero-based place, so 2 names the third set.
    EXPECT_EQ(next_set_label(2), "方案3");
}

// A saved replay opens with the fields it was run with: read again, they make the same request.
TEST(ReplaySetup, ASavedReplayGivesBackTheFieldsItWasRunWith) {
    const auto form = form_settings();
    // One row is derived from the form and one typed by hand with every guard filled, so defaults
    // and set values both make the round trip.
    const std::vector<ReplaySetRow> rows{
        replay_set_row(form, "稳"),
        {"激进", "1,3,9,27", "win", "2", "120", "150.5", 3, 10, 50.0, 5}};
    auto shared = choices();
    // The helper gives false, so a round trip that lost this flag would show up in the comparison
    // of choices.
    shared.chat_assisted = true;
    const auto request = read_replay_request(rows, shared, form);
    ASSERT_TRUE(request.ok()) << request.error();

    // What a replay of that request writes down.
    replay::ReplayMeta meta;
    // Position and strategy have no field of their own among those filled here, so
    // saved_replay_form has to recover them from the sets' settings.
    meta.lot_code = request->lot_code;
    meta.from_day = core::format_day(request->from);
    meta.to_day = core::format_day(request->to);
    meta.chat_assisted = request->chat_assisted;
    for (const auto& set : request->sets) {
        // The reference is used only within this pass, because the next emplace_back may move the
        // elements.
        auto& saved = meta.sets.emplace_back();
        saved.label = set.label;
        saved.settings = set.settings;
    }

    const auto opened = saved_replay_form(meta);
    EXPECT_EQ(opened.choices, shared);
    // The text may change as long as its meaning holds: "120" comes back as "120.0".
    EXPECT_EQ(opened.rows, (std::vector<ReplaySetRow>{{"稳", "1,2,4", "lose", "4", "50.0", "80"},
                                                      {"激进", "1,3,9,27", "win", "2", "120.0",
                                                       "150.5", 3, 10, 50.0, 5}}));
    const auto again = read_replay_request(opened.rows, opened.choices, form);
    ASSERT_TRUE(again.ok()) << again.error();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Compares the settings, not the strings, which is what makes a reopened replay equal to
        // the first one.
        EXPECT_EQ(again->sets[i].settings, request->sets[i].settings) << i;
    }
}

TEST(ReplaySetup, OpensOnDaysTheChosenPlanCanReplay) {
    const core::Day today = *core::parse_day("2026-12-15");
    // The expert tables reach only the latest periods: today's drawn ones.
    EXPECT_EQ(opening_days("expert", today), std::pair(today, today));
    const core::Day yesterday = *core::parse_day("2026-12-14");
    // The AI plan opens one day back, with both ends on the 14th.
    EXPECT_EQ(opening_days("ai", today), std::pair(yesterday, yesterday));
}

TEST(ReplaySetup, SaysTheFirstThingWrong) {
    const auto form = form_settings();
    const auto good = replay_set_row(form, "稳");
    struct Case {
        std::vector<ReplaySetRow> rows;
        ReplayChoices choices;
        std::string warning;
    };
    // Each case breaks one rule. A fault in a row is prefixed with the set's label, or with its
    // place when the label is blank: the second row becomes 方案2, the first 方案1. "2026-12-1" fails
    // on its one-digit day, and an empty code count is refused, not defaulted.
    const Case cases[] = {
        {{good}, choices("2026-12-14", "2026-12-10"), "开始日期不能晚于结束日期"},
        {{good}, choices("2026-12-1", "2026-12-10"), "日期格式应为 YYYY-MM-DD"},
        {{}, choices(), "请至少添加一组设置"},
        {{good, {"激进", "1,x", "lose", "3", "100", "200"}},
         choices(),
         "激进：单注金额格式不正确，请用逗号分隔数字"},
        {{good, {"", "1,2", "lose", "3", "100", "0"}},
         choices(),
         "方案2：止损金额请填写大于 0 的数字"},
        {{{"", "1,2", "lose", "", "100", "200"}},
         choices(),
         "方案1：投注码数请填写 1 到 10 的整数"},
    };
    for (const auto& c : cases) {
        const auto request = read_replay_request(c.rows, c.choices, form);
        ASSERT_FALSE(request.ok()) << c.warning;
        EXPECT_EQ(request.error(), c.warning);
    }
}

TEST(ReplayProgress, AsksForOnePostAtATimeAndCountsEveryPeriod) {
    // Two sets of 1440 periods each give the total of 2880.
    ReplayProgressTally tally(2 * 1440);
    EXPECT_EQ(tally.take(), (ReplayProgressView{0, 2880, ""}));
    replay::ReplayProgress p{0, "2026-12-09", 2, 7, 15, 1440, "20261209015"};
    // True tells the caller to post an update; it stays false until take() has collected what is
    // pending.
    EXPECT_TRUE(tally.record(p));
    p.set_index = 1;
    p.period = 16;
    p.issue = "20261209016";
    EXPECT_FALSE(tally.record(p));  // the first post has not been taken yet
    // Both records are counted though only one post was asked for, and the text comes from the
    // later one, period 16.
    EXPECT_EQ(tally.take(),
              (ReplayProgressView{2, 2880, "第 2/7 天 2026-12-09 · 第 16/1440 期 20261209016"}));
    // take() has cleared the pending post, so the next record asks for a new one.
    EXPECT_TRUE(tally.record(p));
}

// An empty chart spans today's midnight to the next: no hour of a day to come.
TEST(ReplayChart, AnEmptyChartSpansToday) {
    // The next midnight falls in a new year for 2026-12-31 and in a new month for the leap day.
    for (const char* day : {"2027-01-03", "2026-12-31", "2024-02-29"}) {
        const auto span = empty_chart_span(*core::parse_day(day));
        // The span is in milliseconds held as doubles, which chrono's integer milliseconds do not
        // accept without the cast.
        const auto at = [](double ms) {
            return core::format_local_time(
                core::TimePoint(std::chrono::milliseconds(static_cast<long long>(ms))));
        };
        EXPECT_EQ(at(span.first_ms), std::string(day) + " 00:00:00");
        // last_ms is the following midnight itself, so one second less is the last second of the
        // day.
        EXPECT_EQ(at(span.last_ms - 1000), std::string(day) + " 23:59:59");
    }
}

replay::CurvePoint curve_point(std::string time, double running) {
    return {"2026-12-10 " + std::move(time), "", running};
}

TEST(ReplayChart, RunningLineStartsAtZeroAndTheHighBoundsTheDrawdown) {
    // The entry with an unreadable time carries 99, higher than the rest, so it would spoil both
    // the line and the high if it were kept.
    const std::vector<replay::CurvePoint> curve{curve_point("10:00:00", -5),
                                                curve_point("10:01:00", 8),
                                                {"not a time", "", 99},
                                                curve_point("10:02:00", 3),
                                                curve_point("10:03:00", 10)};
    const auto line = running_line(curve);
    const double t0 = line.front().time_ms;
    std::vector<double> values, offsets;
    for (const auto& p : line) {
        values.push_back(p.value);
        offsets.push_back(p.time_ms - t0);
    }
    EXPECT_EQ(values, (std::vector<double>{0, -5, 8, 3, 10}));
    // The added zero point shares the first real point's time, hence two offsets of 0; a minute
    // later is 60000.
    EXPECT_EQ(offsets, (std::vector<double>{0, 0, 60000, 120000, 180000}));
    std::vector<double> highs;
    for (const auto& p : running_high(line)) highs.push_back(p.value);
    // Each value is the highest so far, starting from zero: -5 leaves it at 0, 8 raises it, and 3
    // leaves it at 8, a drawdown of 5.
    EXPECT_EQ(highs, (std::vector<double>{0, 0, 8, 8, 10}));
    EXPECT_TRUE(running_line({}).empty());
}

TEST(ReplayChart, ThinningKeepsTheEndsAndEachStretchsExtremes) {
    std::vector<ChartPoint> line;
    // A sawtooth from 0 to 99 gives every stretch its own extremes, so the two points planted
    // below must survive among many rivals.
    for (int i = 0; i < 10000; ++i) line.push_back({double(i), double(i % 100)});
    line[5000].value = -500;  // the deepest point
    line[7000].value = 900;   // the highest
    const auto kept = thinned_indexes(line, 200);
    // The bound leaves room for two indexes beyond the 200 asked for.
    EXPECT_LE(kept.size(), 202u);
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), 9999u);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_NE(std::find(kept.begin(), kept.end(), 5000u), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), 7000u), kept.end());
    // A short line stays whole.
    EXPECT_EQ(thinned_indexes(std::span(line).first(5), 200),
              (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace zelmoro::ui
