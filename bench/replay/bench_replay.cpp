// One replayed day of 1 440 periods on the statistical path against the statistical decisions
// of the same periods alone and against the engine ticking the same draws by itself; a
// comparison of 16 settings over 30 days on one worker thread against two; and the peak heap of
// 16 settings over 30 and over 365 days of the sandbox's draws.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ai/code_adjustment.hpp"
#include "ai/plan_inference.hpp"
#include "betting/auto_bet_engine.hpp"
#include "core/catalogue.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "core/records_store.hpp"
#include "replay/replay_runner.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace zelmoro;

constexpr int DAY_DRAWS = 1440;
const core::Day FIRST_DAY = *core::parse_day("2026-03-01");

// A day of one draw a minute, ten shuffled cars each, the same for the same day.
std::vector<core::DrawRecord> day_draws(core::Day day) {
    // The seed is the day's number since the epoch, so repeated calls for one day shuffle alike
    // and both one-day benchmarks run on equal draws.
    std::mt19937 generator(
        static_cast<unsigned>(std::chrono::sys_days(day).time_since_epoch().count()));
    const auto midnight = std::chrono::system_clock::time_point(std::chrono::sys_days(day));
    std::vector<core::DrawRecord> draws;
    // Counts down so that the newest draw comes first: n = 1440 is 1 439 minutes after midnight, n
    // = 1 is midnight itself.
    for (int n = DAY_DRAWS; n >= 1; --n) {
        std::vector<int> numbers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        std::shuffle(numbers.begin(), numbers.end(), generator);
        char issue[32];
        // Padding to four digits keeps the issues of a day in time order when compared as text:
        // 0007 sorts before 0010.
        std::snprintf(issue, sizeof issue, "%s%04d", core::format_day(day).c_str(), n);
        std::string issue_text = issue;
        std::erase(issue_text, '-');
        draws.push_back({issue_text,
                         core::format_local_time(midnight + std::chrono::minutes(n - 1)), numbers,
                         ""});
    }
    return draws;
}

core::AppSettings statistical_settings() {
    core::AppSettings s;
    s.bet_strategy = "ai";
    // A billion either way keeps a profit or loss stop from ending a run early, which would leave
    // fewer records than the benchmarks check for.
    s.profit_target = 1e9;
    s.loss_limit = 1e9;
    return s;
}

struct World {
    World() {
        env.draw_cache_dir = dir.path() / "replay_draws";
        env.replays_dir = dir.path() / "replays";
        // The draws are made in memory, so no network time enters the measurement; the lottery
        // code is ignored.
        env.fetch_day = [](const std::string&, core::Day day) { return day_draws(day); };
        // Standing in December, the clock puts the replayed days of March in the past.
        env.clock =
            std::make_shared<core::ManualClock>(*core::parse_local_time("2026-12-01 12:00:00"));
    }
    replay::ReplayRequest request(std::vector<replay::SettingsSet> sets, int days,
                                  unsigned threads) const {
        // The end day is included, hence the minus one: 30 days end on 2026-03-30, and 1 day makes
        // both ends equal.
        const auto last = core::Day(std::chrono::sys_days(FIRST_DAY) + std::chrono::days(days - 1));
        return {.lot_code = "10037",
                .from = FIRST_DAY,
                .to = last,
                .sets = std::move(sets),
                .threads = threads};
    }
    testing::TempDir dir;
    replay::ReplayEnvironment env;
};

void BM_ReplayOneDay(benchmark::State& state) {
    World world;
    const auto request = world.request({{"AI", statistical_settings()}}, 1, 1);
    for (auto _ : state) {
        // Preparing (the day fetched into the cache and counted) is left out; the run still
        // reads the day back from the cache, as it does once for each set and day.
        state.PauseTiming();
        replay::ReplayRunner runner(request, world.env);
        const bool prepared = runner.prepare().ok();
        state.ResumeTiming();
        const auto result = runner.run();
        if (!prepared || !result || result->sets[0].report.bets != DAY_DRAWS - 1) {
            state.SkipWithError("the day was not replayed");
            break;
        }
    }
}
BENCHMARK(BM_ReplayOneDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the engine's statistical path decides in the same 1 440 periods, without the engine: an
// AI plan inferred every third period (a plan runs three periods) over a 25-35 draw window of
// the day so far, and its five codes cut to the three bet every period.
void BM_StatisticalDecisionsOneDay(benchmark::State& state) {
    const auto newest_first = day_draws(FIRST_DAY);
    const auto names = core::position_names_for("10037");
    for (auto _ : state) {
        core::SeededRandomSource random(1);
        std::vector<int> plan;
        for (std::size_t drawn = 1; drawn <= newest_first.size(); ++drawn) {
            const std::span<const core::DrawRecord> history(
                newest_first.data() + (newest_first.size() - drawn), drawn);
            if (drawn % 3 == 1 || plan.empty()) {
                plan = ai::infer_ai_plan_codes(
                           {.target_count = 5,
                            .position = 1,
                            .draw_history = history,
                            .history_window = static_cast<int>(random.between(
                                core::AI_PLAN_HISTORY_MIN, core::AI_PLAN_HISTORY_MAX)),
                            .position_names = &names,
                            .next_issue = newest_first[newest_first.size() - drawn].issue})
                           .codes;
            }
            benchmark::DoNotOptimize(ai::adjust_bet_codes({.plan_codes = plan,
                                                           .target_count = 3,
                                                           .position = 1,
                                                           .draw_history = history,
                                                           .history_window = 35}));
        }
    }
}
BENCHMARK(BM_StatisticalDecisionsOneDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's tick alone, 1 440 times over the same draws, on a fresh day file.
void BM_EngineTicksOneDay(benchmark::State& state) {
    testing::TempDir dir;
    auto oldest_first = day_draws(FIRST_DAY);
    std::reverse(oldest_first.begin(), oldest_first.end());
    int run = 0;
    for (auto _ : state) {
        auto clock = std::make_shared<core::ManualClock>(
            *core::parse_local_time(oldest_first.front().open_time));
        auto store =
            std::make_shared<core::RecordsStore>(dir.path() / std::to_string(run++), clock);
        betting::EngineSources sources;
        sources.day_history = [&](const core::AppSettings&, core::Day) {
            const auto now = core::format_local_time(clock->now());
            std::vector<core::DrawRecord> drawn;
            for (auto it = oldest_first.rbegin(); it != oldest_first.rend(); ++it) {
                if (it->open_time <= now) drawn.push_back(*it);
            }
            return drawn;
        };
        sources.random = std::make_shared<core::SeededRandomSource>(1);
        sources.run_state = std::make_shared<betting::RunStateStore>(std::nullopt);
        betting::AutoBetEngine engine(statistical_settings(), nullptr, store, clock, nullptr,
                                      sources);
        engine.start(core::BetMode::SIMULATE);
        for (std::size_t i = 0; i < oldest_first.size(); ++i) {
            clock->set(*core::parse_local_time(oldest_first[i].open_time));
            core::CurrentDraw d;
            d.last_issue = oldest_first[i].issue;
            d.numbers = oldest_first[i].numbers;
            if (i + 1 < oldest_first.size()) {
                d.next_issue = oldest_first[i + 1].issue;
                d.next_open_time = oldest_first[i + 1].open_time;
            }
            benchmark::DoNotOptimize(engine.tick(d, std::nullopt));
        }
        if (store->load_records(FIRST_DAY, false).size() != DAY_DRAWS - 1) {
            state.SkipWithError("the engine did not bet every period");
            break;
        }
    }
}
BENCHMARK(BM_EngineTicksOneDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four ladders by four code counts.
std::vector<replay::SettingsSet> sixteen_settings() {
    std::vector<replay::SettingsSet> sets;
    const std::vector<std::vector<double>> ladders = {{1}, {1, 2, 4}, {1, 2, 4, 8, 16}, {1, 3, 9}};
    for (const auto& ladder : ladders) {
        for (int codes = 2; codes <= 5; ++codes) {
            auto s = statistical_settings();
            s.martingale_amounts = ladder;
            s.bet_code_count = codes;
            sets.push_back(
                {std::to_string(ladder.size()) + "级 " + std::to_string(codes) + "码", s});
        }
    }
    return sets;
}

// 16 settings (four ladders by four code counts) over 30 days; the argument is the number of
// worker threads.
void BM_CompareSixteenSettingsThirtyDays(benchmark::State& state) {
    World world;
    const auto sets = sixteen_settings();
    const auto request = world.request(sets, 30, static_cast<unsigned>(state.range(0)));
    // The draws are read into the cache before the measurement.
    if (!replay::ReplayRunner(world.request({sets[0]}, 30, 1), world.env).prepare()) {
        state.SkipWithError("no draws");
    }
    for (auto _ : state) {
        const auto result = replay::ReplayRunner(request, world.env).run();
        if (!result || result->sets.size() != 16) {
            state.SkipWithError("the comparison failed");
            break;
        }
    }
}
BENCHMARK(BM_CompareSixteenSettingsThirtyDays)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The heap in use now: what malloc holds for the program, mapped blocks included.
std::size_t heap_in_use() {
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// 16 settings over the sandbox's last N days (the argument), two worker threads. The peak heap
// is sampled once per replayed day of each set; a replay's memory should not grow with the days.
void BM_SixteenSetsPeakHeap(benchmark::State& state) {
    static zelmoro::testing::SandboxProcess sandbox;
    ::setenv("ZELMORO_API_BASE", sandbox.draw_origin().c_str(), 1);
    testing::TempDir dir;
    const auto env = replay::ReplayEnvironment::live(dir.path(), 30.0);
    const int days = static_cast<int>(state.range(0));
    const auto today = core::local_day(core::SystemClock().now());
    const auto sets = sixteen_settings();
    const replay::ReplayRequest request{
        .lot_code = "10037",
        .from = core::Day(std::chrono::sys_days(today) - std::chrono::days(days)),
        .to = core::Day(std::chrono::sys_days(today) - std::chrono::days(1)),
        .sets = sets,
        .threads = 2};
    // The days are fetched into the cache before the measurement.
    if (!replay::ReplayRunner(request, env).prepare()) state.SkipWithError("no sandbox days");
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        std::atomic<std::size_t> peak{before};
        const auto result = replay::ReplayRunner(request, env).run([&](const auto& p) {
            if (p.period != p.periods_in_day) return;
            const std::size_t now = heap_in_use();
            for (auto seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
        });
        if (!result || result->sets.size() != 16 || result->sets[0].report.days != days) {
            state.SkipWithError("the replay failed");
            break;
        }
        state.counters["peak_heap_MiB"] = double(peak.load() - before) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_SixteenSetsPeakHeap)
    ->Arg(30)
    ->Arg(365)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
