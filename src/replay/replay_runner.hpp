#pragma once

// Replay of past days: the live engine, strategies and settlement in simulate mode, driven by a
// manual clock over cached draws, one worker thread per settings set. No Qt: a window drives a
// ReplayRunner from its own worker and turns the progress callback into queued posts.
//
//   ReplayRunner runner(request, ReplayEnvironment::live(data_dir));
//   auto plan = runner.prepare();            // fetches draws once (network), checks the range
//   // show plan->chat_requests_planned, plan->span_note ...
//   runner.start(on_progress, on_done);      // returns at once; or run() to block
//   runner.cancel();                         // any thread; stops within a period
//
// Every run is saved in the replay store (ReplayStore, under data/replays), never in the live
// day files; the result names its folder.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/json_value.hpp"
#include "core/models.hpp"
#include "core/outcome.hpp"
#include "feeds/expert_feed.hpp"
#include "replay/draw_cache.hpp"
#include "replay/replay_report.hpp"
#include "replay/replay_store.hpp"

namespace zelmoro::replay {

struct SettingsSet {
    std::string label;  // e.g. "阶梯 1,2,4"; shown as the comparison's row title
    core::AppSettings settings;
};

// The set's settings made for `lot_code` as a run of that lottery reads them: its platform
// lottery and its own expert plan; a position or code count the lottery does not have is
// refused, naming the set.
core::Result<core::AppSettings> settings_for_lottery(const SettingsSet& set,
                                                     const std::string& lot_code);

struct ReplayRequest {
    std::string lot_code;  // every set is replayed on this lottery
    core::Day from{};
    core::Day to{};
    std::vector<SettingsSet> sets;
    // Keep the sets' chat key and ask the chat service; otherwise the statistical path.
    bool chat_assisted = false;
    // The history windows and record ids of every set come from this seed: the same request
    // replays to the same records.
    std::uint64_t seed = 1;
    // Worker threads; 0: as many as there are cores.
    unsigned threads = 0;
};

// Where a replay reads from and writes to. `live` is the data folder of the program, the
// draw-data service and the wall clock (which says which days are over).
struct ReplayEnvironment {
    std::filesystem::path draw_cache_dir;
    std::filesystem::path replays_dir;
    DayFetcher fetch_day;
    std::function<std::optional<core::Json>(const feeds::ExpertDetailRequest&)> fetch_expert_table;
    std::shared_ptr<const core::Clock> clock;

    static ReplayEnvironment live(const std::filesystem::path& data_dir, double timeout = 10.0);
};

// What prepare found: the days' draws and what the replay will cover.
struct ReplayPlan {
    std::vector<core::Day> days;   // days that have draws, in order
    std::vector<int> draw_counts;  // per day: the draws the replay goes through
    int periods = 0;               // draws in all, over every day
    // An upper bound of the chat requests a chat-assisted replay makes (0 on the
    // statistical path).
    int chat_requests_planned = 0;
    // Non-empty when the replay covers less than the chosen days, and why.
    std::string span_note;
};

// Called on a worker thread after every replayed period; keep it short.
struct ReplayProgress {
    std::size_t set_index = 0;
    std::string day;             // YYYY-MM-DD
    std::size_t day_number = 0;  // 1-based among the plan's days
    std::size_t day_count = 0;
    int period = 0;  // 1-based draw of the day
    int periods_in_day = 0;
    std::string issue;
};

struct SetResult {
    SettingsSet set;
    ReplayReport report;
    std::vector<StopEvent> stops;
    int chat_requests_made = 0;
    // The set's bets as CSV rows without a header, one per bet in bet-time order, written
    // while the set was replayed.
    std::filesystem::path bet_rows;
};

struct ReplayResult {
    std::string replay_id;  // ReplayStore id
    std::filesystem::path folder;
    bool cancelled = false;  // what was replayed until then is kept and reported
    int chat_requests_planned = 0;
    std::string span_note;
    std::vector<SetResult> sets;  // in the request's order
};

class ReplayRunner {
public:
    using ProgressCallback = std::function<void(const ReplayProgress&)>;
    using DoneCallback = std::function<void(const core::Result<ReplayResult>&)>;

    ReplayRunner(ReplayRequest request, ReplayEnvironment environment);
    // Cancels and waits for a started run.
    ~ReplayRunner();
    ReplayRunner(const ReplayRunner&) = delete;
    ReplayRunner& operator=(const ReplayRunner&) = delete;

    // Checks the request, reads the days' draws (from the cache, else the service) and the
    // expert tables. Blocking; run() and start() call it when it was not called before.
    core::Result<ReplayPlan> prepare();
    // Replays every set and saves the replay; blocking. Failures of the request (unknown
    // lottery, no draws in the range...) come back as the failure text.
    core::Result<ReplayResult> run(const ProgressCallback& on_progress = {});
    // run() on a thread of its own, at a lower priority than its caller (the window waits for
    // no replay); `on_done` is called on that thread.
    void start(ProgressCallback on_progress, DoneCallback on_done);
    // From any thread: every set stops before its next period.
    void cancel() { cancelled_.store(true); }
    // Waits for a started run.
    void wait();

private:
    struct Tables;

    core::Result<SetResult> replay_set(std::size_t index, const std::string& replay_id,
                                       const ProgressCallback& on_progress);
    // The plan's day `d`, newest first: read again from the draw cache, so a replay of many days
    // holds only the days its sets are at.
    std::shared_ptr<const std::vector<core::DrawRecord>> day_draws(std::size_t d) const;

    ReplayRequest request_;
    ReplayEnvironment env_;
    std::optional<ReplayPlan> plan_;
    std::shared_ptr<const Tables> tables_;
    std::atomic<bool> cancelled_{false};
    std::thread thread_;
};

}  // namespace zelmoro::replay
