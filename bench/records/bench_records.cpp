// Records store against the floor of doing the same file work with the JSON library alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/records_store.hpp"

using namespace zelmoro::core;
namespace fs = std::filesystem;

namespace {

// Seeds a temporary directory with a day file and times the store's adding, loading and
// summarising, with plain library parsing and writing of the same file as the floor. Each
// benchmark run owns a DayFixture, so runs share no files. The two adding benchmarks make the file
// grow and therefore cut it back regularly with timing paused. DAY is passed to each store call,
// so the file used does not hang on the clock.
const Day DAY{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}};

struct DayFixture {
    fs::path dir;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<RecordsStore> store;

    explicit DayFixture(int records) {
        std::random_device rd;
        // The random suffix keeps runs apart, because the destructor deletes the whole directory.
        dir = fs::temp_directory_path() / ("zelmoro-bench-" + std::to_string(rd()));
        fs::create_directories(dir);
        clock = std::make_shared<ManualClock>(*parse_local_time("2026-12-15 10:00:00"));
        store = std::make_shared<RecordsStore>(dir, clock);
        std::vector<BetRecord> list;
        list.reserve(records);
        for (int i = 0; i < records; ++i) list.push_back(sample(i));
        if (!store->save_records(list, DAY).ok()) throw std::runtime_error("cannot seed day file");
    }
    ~DayFixture() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Depends only on i, so every run seeds the same data. The offsets 0, 3 and 6 modulo 10 keep
    // the three codes distinct: i = 9 gives position 10 and codes 10, 3, 6.
    BetRecord sample(int i) const {
        BetRecord r =
            create_demo_record(std::to_string(20261215000 + i), 1 + i % 10, "冠军", 3,
                               {1 + i % 10, 1 + (i + 3) % 10, 1 + (i + 6) % 10}, 2.0, *clock);
        r.status = i % 3 == 0 ? BetStatus::WON : BetStatus::LOST;
        r.odds = 9.8;
        r.remark = "模拟|计划1|跟随专家";
        // Comes after status and odds are set, so the settlement is worked out on the final
        // values.
        r.recalc_settlement();
        return r;
    }
};

// Keeps the day file at its starting size so each iteration measures the same work.
void trim_back(DayFixture& fx, int records) {
    auto list = fx.store->load_records(DAY, false);
    // Drops the surplus from the back of the list; with n = 100, 150 records become 100 again.
    list.resize(static_cast<std::size_t>(records));
    if (!fx.store->save_records(list, DAY).ok()) throw std::runtime_error("cannot reset day file");
}

void BM_AddRecord(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    DayFixture fx(n);
    // The seeded records use 0 to n - 1, so n gives an issue not yet in the file. The same record
    // is then added on every pass.
    const auto record = fx.sample(n);
    int added = 0;
    for (auto _ : state) {
        if (!fx.store->add_record(record, DAY).ok()) state.SkipWithError("add failed");
        // Before each timed add the file holds between n and n + 49 records. Resetting in batches
        // keeps the cost of pausing the timer rare; the drift is up to about half at n = 100 but
        // under 0.5 percent at 10000.
        if (++added == 50) {
            state.PauseTiming();
            trim_back(fx, n);
            added = 0;
            state.ResumeTiming();
        }
    }
}

void BM_FloorAddWithJsonLibrary(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    DayFixture fx(n);
    // Converted once before the loop, so the floor leaves out turning a record into JSON.
    const Json record = fx.sample(n).to_dict();
    const auto path = fx.store->day_file(DAY);
    int added = 0;
    for (auto _ : state) {
        Json array = Json::parse(*read_file(path));
        // Inserting at the front shifts every element already in the array, so this step grows
        // with the file too.
        array.insert(array.begin(), record);
        if (!write_file_atomically(path, array.dump(2, ' ', false)).ok())
            state.SkipWithError("write");
        if (++added == 50) {
            state.PauseTiming();
            trim_back(fx, n);
            added = 0;
            state.ResumeTiming();
        }
    }
}

// A store that has not seen the file yet: read, parse, convert and compare with the stored forms.
void BM_LoadRecordsMigratingFromDisk(benchmark::State& state) {
    DayFixture fx(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new store on each pass carries nothing over from the previous load; its construction
        // is part of the measured time.
        RecordsStore fresh(fx.dir, fx.clock);
        benchmark::DoNotOptimize(fresh.load_records(DAY, true));
    }
}

// The same load again on a store that read or wrote the file last.
void BM_LoadRecordsMigratingCached(benchmark::State& state) {
    DayFixture fx(static_cast<int>(state.range(0)));
    // This store wrote the file while seeding it, so even the first pass is not a first contact.
    for (auto _ : state) benchmark::DoNotOptimize(fx.store->load_records(DAY, true));
}

void BM_FloorReadAndParse(benchmark::State& state) {
    DayFixture fx(static_cast<int>(state.range(0)));
    const auto path = fx.store->day_file(DAY);
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(*read_file(path)));
}

void BM_SummarizeRecordsStats(benchmark::State& state) {
    DayFixture fx(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(fx.store->summarize_records_stats(DAY));
}

}  // namespace

// The argument is the number of seeded records; three sizes show how the cost grows with the day
// file.
BENCHMARK(BM_AddRecord)->Arg(100)->Arg(1440)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorAddWithJsonLibrary)
    ->Arg(100)
    ->Arg(1440)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRecordsMigratingFromDisk)
    ->Arg(100)
    ->Arg(1440)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRecordsMigratingCached)
    ->Arg(100)
    ->Arg(1440)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorReadAndParse)->Arg(100)->Arg(1440)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SummarizeRecordsStats)->Arg(100)->Arg(1440)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
