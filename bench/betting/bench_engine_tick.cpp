// One simulated tick that settles the pending bet and places the next, on a day file of 1 440
// records, beside the floor of reading, parsing, serialising and atomically writing that file
// with the JSON library directly. Today's history comes from memory over loopback; its fetch
// is measured on its own so it can be taken out of the tick. The same tick with every bet
// told to a notice channel that never answers, against notices off, shows that a phone that
// does not answer never slows a bet.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "betting/auto_bet_engine.hpp"
#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/records_store.hpp"
#include "engine_fixture.hpp"
#include "feeds/draw_feed.hpp"
#include "notify/notice_center.hpp"

namespace {

using namespace zelmoro;

constexpr int DAY_RECORDS = 1440;
constexpr int HISTORY_DRAWS = 1440;
const core::TimePoint NOON = *core::parse_local_time("2026-05-01 12:00:00");

using zelmoro::testing::armed_snapshot;
using zelmoro::testing::draw_numbers;
using zelmoro::testing::issue_of;

// The draw-data service's history reply, served from memory on 127.0.0.1.
struct HistoryServer {
    HistoryServer() {
        zelmoro::testing::serve_draw_history(server, HISTORY_DRAWS);
        server.start();
        api_base.emplace("ZELMORO_API_BASE", server.origin());
    }
    zelmoro::testing::LoopbackServer server;
    std::optional<zelmoro::testing::ScopedEnv> api_base;
};

// 1 439 settled records of earlier periods; the pending bet of the period being drawn goes
// in front of them.
std::vector<core::BetRecord> settled_day(const core::Clock& clock) {
    std::vector<core::BetRecord> records;
    for (int i = DAY_RECORDS - 1; i >= 1; --i) {
        auto r = core::create_demo_record(issue_of(i), 1, "冠军", 3, {2, 5, 8}, 2.0, clock);
        r.odds = 9.8;
        r.status = i % 3 == 0 ? core::BetStatus::WON : core::BetStatus::LOST;
        r.recalc_settlement();
        r.remark = "模拟|计划1|跟投第1期 " + issue_of(i) + " · 3码";
        records.push_back(std::move(r));
    }
    return records;
}

struct Fixture {
    Fixture()
        : clock(std::make_shared<core::ManualClock>(NOON)),
          store(std::make_shared<core::RecordsStore>(dir.path() / "data", clock)),
          base(settled_day(*clock)) {}

    // The day file as it stands when period n is drawn: the pending bet on n in front.
    void lay_out_day(int n) {
        auto records = base;
        records.insert(records.begin(),
                       core::create_demo_record(issue_of(n), 1, "冠军", 3, {2, 5, 8}, 1.0, *clock));
        if (!store->save_records(records).ok()) {
            std::abort();
        }
    }

    zelmoro::testing::TempDir dir;
    std::shared_ptr<core::ManualClock> clock;
    std::shared_ptr<core::RecordsStore> store;
    std::vector<core::BetRecord> base;
};

core::CurrentDraw draw_of(int n, const core::Clock& clock) {
    core::CurrentDraw d;
    d.last_issue = issue_of(n);
    d.next_issue = issue_of(n + 1);
    d.next_open_time = core::format_local_time(clock.now() + std::chrono::seconds(40));
    d.numbers = draw_numbers(n);
    return d;
}

core::AppSettings tick_settings() {
    core::AppSettings settings;
    settings.bet_code_count = 3;
    settings.profit_target = 1e9;
    settings.loss_limit = 1e9;
    return settings;
}

// Ticks the period on every iteration, each on the day file as it stands when that period is
// drawn; `after_tick` (timed) gets the day's newest record, the bet just placed.
void tick_periods(benchmark::State& state, Fixture& f, betting::AutoBetEngine& engine,
                  const std::function<void(core::BetRecord)>& after_tick = {}) {
    if (!engine.start(core::BetMode::SIMULATE).success) {
        std::abort();
    }
    int n = DAY_RECORDS;
    for (auto _ : state) {
        state.PauseTiming();
        f.lay_out_day(n);
        const auto d = draw_of(n, *f.clock);
        const auto snapshot = armed_snapshot(d.next_issue, {2, 5, 8});
        state.ResumeTiming();
        auto message = engine.tick(d, snapshot);
        benchmark::DoNotOptimize(message);
        if (after_tick) {
            state.PauseTiming();
            auto placed = f.store->load_records(std::nullopt, false).front();
            state.ResumeTiming();
            after_tick(std::move(placed));
        }
        ++n;
    }
    if (f.store->load_records(std::nullopt, false).front().issue != issue_of(n)) {
        state.SkipWithError("the tick did not place its bet");
    }
}

void BM_TickSettleAndPlace(benchmark::State& state) {
    HistoryServer history;
    Fixture f;
    betting::AutoBetEngine engine(tick_settings(), nullptr, f.store, f.clock);
    tick_periods(state, f, engine);
}
BENCHMARK(BM_TickSettleAndPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tick, then its bet handed to the notices as the window hands a real one: with the
// channel off (0), or a webhook that takes the request and never answers (1).
void BM_TickWithNotices(benchmark::State& state) {
    const bool hanging = state.range(0) == 1;
    HistoryServer history;
    zelmoro::testing::LoopbackServer phone;
    phone.http().post("/hook", [&phone](const zelmoro::testing::http::Request&,
                                        zelmoro::testing::http::Response& res) {
        phone.wait_or_release(3600);
        res.status = 200;
    });
    phone.start();
    Fixture f;
    core::AppSettings settings = tick_settings();
    settings.notify_channel = hanging ? "webhook" : "off";
    settings.notify_url = phone.url("/hook");
    settings.notify_real_bets = true;
    notify::NoticeCenter notices(f.clock, nullptr, f.dir.path() / notify::NOTICE_STATE_FILE);
    notices.apply_settings(settings);
    notices.records_seen({});
    betting::AutoBetEngine engine(settings, nullptr, f.store, f.clock);
    tick_periods(state, f, engine, [&notices](core::BetRecord placed) {
        placed.bet_mode = "real";
        notices.records_seen(std::vector{placed});
    });
    // The first notice is on its way to the phone, which holds it.
    for (int i = 0; hanging && i < 500 && phone.requests().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (hanging && phone.requests().empty()) {
        state.SkipWithError("the hanging channel was not reached");
    }
    phone.release_waiters();
}
BENCHMARK(BM_TickWithNotices)
    ->ArgName("channel_hangs")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HistoryFetch(benchmark::State& state) {
    HistoryServer history;
    for (auto _ : state) {
        auto draws = feeds::fetch_history("10037", core::local_day(NOON), 10.0);
        if (draws.size() != HISTORY_DRAWS) {
            state.SkipWithError("history not served");
        }
        benchmark::DoNotOptimize(draws);
    }
}
BENCHMARK(BM_HistoryFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Read, parse, serialise and atomically write the same day file with the JSON library alone.
void BM_RecordsFloor(benchmark::State& state) {
    Fixture f;
    f.lay_out_day(DAY_RECORDS);
    const auto path = f.store->day_file();
    for (auto _ : state) {
        auto text = core::read_file(path);
        auto json = core::Json::parse(*text);
        auto out = json.dump(2, ' ', false);
        if (!core::write_file_atomically(path, out).ok()) {
            state.SkipWithError("write failed");
        }
    }
}
BENCHMARK(BM_RecordsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
