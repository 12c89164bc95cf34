// A replay's report checked figure by figure against its own bets CSV, the way a careful
// reader would check it by hand: two days across midnight, a ladder with repeated amounts and
// a stake cap, a loss-streak guard that stops the first day, and a cooling-off time that runs
// past midnight.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "core/files.hpp"
#include "core/numbers.hpp"
#include "replay/replay_runner.hpp"
#include "replay/report_export.hpp"
#include "replay_world.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {
namespace {

const core::Day FIRST = *core::parse_day("2026-05-01");
const core::Day SECOND = *core::parse_day("2026-05-02");
const std::vector<double> LADDER = {1, 1, 2, 4, 8};
constexpr int STAKE_CAP = 3;

// 23:30 to 23:59 on the first day, 00:00 to 00:39 on the second; shuffled cars, newest first.
std::vector<core::DrawRecord> late_and_early_draws(core::Day day) {
    const bool first = day == FIRST;
    const int count = first ? 30 : 40;
    const auto start = std::chrono::sys_days(day) +
                       (first ? std::chrono::minutes(23 * 60 + 30) : std::chrono::minutes(0));
    std::mt19937 shuffle(first ? 11 : 12);
    std::vector<core::DrawRecord> draws;
    for (int n = 1; n <= count; ++n) {
        std::vector<int> numbers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        std::shuffle(numbers.begin(), numbers.end(), shuffle);
        std::string issue = core::format_day(day);
        std::erase(issue, '-');
        char number[8];
        std::snprintf(number, sizeof number, "%03d", n);
        draws.insert(draws.begin(),
                     {issue + number,
                      core::format_local_time(core::TimePoint(start + std::chrono::minutes(n - 1))),
                      numbers, ""});
    }
    return draws;
}

// A CSV line's fields, quotes undone.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

struct Row {
    std::string issue, bet_time, status, remark;
    double unit = 0, total = 0, result = 0, running = 0;
};

// The rows of one set, in the file's order.
std::vector<Row> rows_of(const std::string& csv, const std::string& label) {
    std::vector<Row> rows;
    std::size_t at = csv.find('\n') + 1;  // past the header
    while (at < csv.size()) {
        const auto end = csv.find('\n', at);
        const auto f = csv_fields(csv.substr(at, end - at));
        at = end + 1;
        if (f.size() != 12 || f[0] != label) continue;
        rows.push_back({f[1], f[2], f[8], f[11], std::stod(f[5]), std::stod(f[6]), std::stod(f[9]),
                        std::stod(f[10])});
    }
    return rows;
}

TEST(ReplayFigures, EveryFigureIsTheOneTheCsvGivesByHand) {
    TempDir dir;
    replay::ReplayEnvironment env{
        .draw_cache_dir = dir.path() / "draws",
        .replays_dir = dir.path() / "replays",
        .fetch_day = [](const std::string&, core::Day day) { return late_and_early_draws(day); },
        .fetch_expert_table = {},
        .clock =
            std::make_shared<core::ManualClock>(*core::parse_local_time("2026-05-03 09:00:00")),
    };
    auto settings = replay_settings("ai");
    settings.bet_code_count = 2;
    settings.martingale_amounts = LADDER;
    settings.guard_stake_cap = STAKE_CAP;
    settings.guard_loss_streak = 4;
    settings.guard_cooldown_minutes = 30;
    auto all_day = settings;
    all_day.guard_cooldown_minutes = 24 * 60;
    // No guard: its run goes on over midnight, and the bet across it moves the ladder.
    auto unguarded = settings;
    unguarded.guard_loss_streak = 0;
    const replay::ReplayRequest request{
        .lot_code = "10037",
        .from = FIRST,
        .to = SECOND,
        .sets = {{"冷静30分", settings}, {"冷静一天", all_day}, {"不停", unguarded}},
        .seed = 3};
    const auto result = replay::ReplayRunner(request, env).run();
    ASSERT_TRUE(result) << result.error();
    const auto csv_path = dir.path() / "bets.csv";
    ASSERT_TRUE(replay::write_bets_csv(result->sets, csv_path));
    const std::string csv = core::read_file(csv_path).value_or("");

    for (const auto& set : result->sets) {
        SCOPED_TRACE(set.set.label);
        const auto rows = rows_of(csv, set.set.label);
        ASSERT_FALSE(rows.empty());
        double running = 0, high = 0, drawdown = 0, bankroll = 0, unit = 0, total = 0;
        int losing = 0, longest = 0, losses_since_win = 0, deepest = 0, wins = 0, lost = 0;
        bool capped = false;
        for (const auto& row : rows) {
            // A stake on a losing run stands at the step of the losses since the last win.
            const int step = losses_since_win % static_cast<int>(LADDER.size());
            const double ladder_amount = LADDER[static_cast<std::size_t>(step)];
            EXPECT_DOUBLE_EQ(row.unit, std::min<double>(ladder_amount, STAKE_CAP)) << row.issue;
            capped = capped || ladder_amount > STAKE_CAP;
            deepest = std::max(deepest, step + 1);
            bankroll = std::max(bankroll, core::round_to(row.total - running, 2));
            unit = std::max(unit, row.unit);
            total = std::max(total, row.total);
            running = core::round_to(running + row.result, 2);
            EXPECT_DOUBLE_EQ(row.running, running) << row.issue;
            if (row.status == "未中") {
                ++lost;
                ++losses_since_win;
                longest = std::max(longest, ++losing);
            } else if (row.status == "中奖") {
                ++wins;
                losses_since_win = 0;
                losing = 0;
            }
            high = std::max(high, running);
            drawdown = std::max(drawdown, core::round_to(high - running, 2));
        }
        const auto& r = set.report;
        EXPECT_DOUBLE_EQ(r.final_profit_loss, running);
        EXPECT_DOUBLE_EQ(r.bankroll_needed, bankroll);
        EXPECT_DOUBLE_EQ(r.max_drawdown, drawdown);
        EXPECT_DOUBLE_EQ(r.largest_unit_stake, unit);
        EXPECT_DOUBLE_EQ(r.largest_bet_total, total);
        EXPECT_EQ(r.longest_losing_run, longest);
        EXPECT_EQ(r.deepest_ladder_step, deepest);
        EXPECT_EQ(r.bets, static_cast<int>(rows.size()));
        EXPECT_EQ(r.wins, wins);
        EXPECT_EQ(r.losses, lost);
        // The case was made to reach the cap on a losing run.
        EXPECT_TRUE(capped);
        if (set.set.settings.guard_loss_streak == 0) {
            // One bet in every period but the last.
            EXPECT_EQ(r.bets, 30 + 40 - 1);
            EXPECT_TRUE(set.stops.empty());
            continue;
        }

        // The guard stopped the first day; the next morning's start met the cooling-off time.
        ASSERT_GE(set.stops.size(), 2u);
        EXPECT_EQ(set.stops[0].kind, replay::StopKind::GUARD_LOSS_STREAK);
        EXPECT_EQ(set.stops[0].day, "2026-05-01");
        EXPECT_EQ(set.stops[1].kind, replay::StopKind::COOLDOWN);
        EXPECT_EQ(set.stops[1].day, "2026-05-02");
        EXPECT_EQ(stops_of(r, replay::StopKind::GUARD_LOSS_STREAK) +
                      stops_of(r, replay::StopKind::COOLDOWN),
                  static_cast<int>(set.stops.size()));
        ASSERT_EQ(r.day_lines.size(), 2u);
        EXPECT_EQ(r.day_lines[0].day, "2026-05-01");
        // Each day closes on the running result after its last bet.
        double first_close = 0;
        for (const auto& row : rows) {
            if (row.bet_time.starts_with("2026-05-01")) first_close = row.running;
        }
        EXPECT_EQ(r.day_lines[0].close, std::optional<double>(first_close));
    }
    // Thirty minutes end within the second day: its run starts then and continues the ladder.
    const auto& half_hour = result->sets[0].report;
    EXPECT_TRUE(half_hour.day_lines[1].not_run.empty());
    EXPECT_EQ(half_hour.day_lines[1].close, std::optional<double>(half_hour.final_profit_loss));
    // A whole day's cooling-off time leaves the second day out, and says why.
    const auto& whole_day = result->sets[1].report;
    EXPECT_NE(whole_day.day_lines[1].not_run.find("冷静期"), std::string::npos)
        << whole_day.day_lines[1].not_run;
    EXPECT_EQ(figure_value(whole_day, replay::Figure::DAYS_NOT_RUN), 1.0);
}

}  // namespace
}  // namespace zelmoro::testing
