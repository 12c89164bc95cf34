// One replayed day of 1 440 periods on the statistical path against the engine ticking the
// same draws by itself; and a comparison of 16 settings over 30 days on one worker thread
// against one per core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "betting/auto_bet_engine.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "core/records_store.hpp"
#include "replay/replay_runner.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace zelmoro;

constexpr int DAY_DRAWS = 1440;
const core::Day FIRST_DAY = *core::parse_day("2026-03-01");

// A day of one draw a minute, ten shuffled cars each, the same for the same day.
std::vector<core::DrawRecord> day_draws(core::Day day) {
    std::mt19937 generator(
        static_cast<unsigned>(std::chrono::sys_days(day).time_since_epoch().count()));
    const auto midnight = std::chrono::system_clock::time_point(std::chrono::sys_days(day));
    std::vector<core::DrawRecord> draws;
    for (int n = DAY_DRAWS; n >= 1; --n) {
        std::vector<int> numbers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        std::shuffle(numbers.begin(), numbers.end(), generator);
        char issue[32];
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
    s.profit_target = 1e9;
    s.loss_limit = 1e9;
    return s;
}

struct World {
    World() {
        env.draw_cache_dir = dir.path() / "replay_draws";
        env.replays_dir = dir.path() / "replays";
        env.fetch_day = [](const std::string&, core::Day day) { return day_draws(day); };
        env.clock =
            std::make_shared<core::ManualClock>(*core::parse_local_time("2026-12-01 12:00:00"));
    }
    replay::ReplayRequest request(std::vector<replay::SettingsSet> sets, int days,
                                  unsigned threads) const {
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
        const auto result = replay::ReplayRunner(request, world.env).run();
        if (!result || result->sets[0].report.bets != DAY_DRAWS - 1) {
            state.SkipWithError("the day was not replayed");
            break;
        }
    }
}
BENCHMARK(BM_ReplayOneDay)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// 16 settings (four ladders by four code counts) over 30 days; the argument is the number of
// worker threads.
void BM_CompareSixteenSettingsThirtyDays(benchmark::State& state) {
    World world;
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

}  // namespace

BENCHMARK_MAIN();
