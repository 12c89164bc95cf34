#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/day_records.hpp"
#include "core/models.hpp"
#include "core/outcome.hpp"

namespace zelmoro::core {

struct RecordsStats {
    int max_win_streak = 0;
    int max_loss_streak = 0;
    int win_count = 0;
    int loss_count = 0;
    double win_rate = 0.0;
    double total_bet_amount = 0.0;
    double total_win_amount = 0.0;
    double total_profit_loss = 0.0;
    bool operator==(const RecordsStats&) const = default;
};

// Statistics over a list of records (no file access).
RecordsStats summarize_records_stats(std::span<const BetRecord> records);

// The sum of the records' results: real ones only, or simulated ones only, or all (no file
// access).
double profit_loss_of(std::span<const BetRecord> records, bool real_only = false,
                      bool simulate_only = false);

// A new, unsaved pending record stamped with the clock's local time.
BetRecord create_demo_record(const std::string& issue, int position,
                             const std::string& position_name, int code_count,
                             const std::vector<int>& codes, double unit_amount, const Clock& clock);

// One JSON file of records per day (records_YYYY-MM-DD.json), newest first. Every
// read-change-write of a day file runs under one store-wide lock: update_records for a change
// of the caller's, read_records for a look without a copy.
class RecordsStore {
public:
    // EACH_WRITE puts every change on disk at once. ON_FLUSH keeps the last two days touched
    // in memory and writes a day when it leaves (a third day is touched) or at flush(), without
    // flushing it to the disk: for a replay, whose records can always be made again and whose
    // days change a thousand times a second.
    enum class Persistence { EACH_WRITE, ON_FLUSH };

    RecordsStore(std::filesystem::path data_dir, std::shared_ptr<const Clock> clock,
                 Persistence persistence = Persistence::EACH_WRITE);

    std::vector<BetRecord> load_records(std::optional<Day> day = {}, bool migrate = true);
    // Runs `read` over the day's records as stored (a span, newest first), without copying
    // them, under the lock.
    template <typename Read>
    decltype(auto) read_records(std::optional<Day> day, Read&& read) {
        std::lock_guard lock(mutex_);
        return std::forward<Read>(read)(cached_records(day, false));
    }
    Outcome save_records(const std::vector<BetRecord>& records, std::optional<Day> day = {});
    // One read-change-write of the day under the lock: `change` edits, adds or removes records
    // and says whether it changed anything; nothing is written when it did not.
    Outcome update_records(std::optional<Day> day,
                           const std::function<bool(std::vector<BetRecord>&)>& change);
    // The same for a change that only edits records where they lie: no copy of the day is made,
    // as a replay that settles a bet a minute needs.
    Outcome edit_records(std::optional<Day> day,
                         const std::function<bool(std::span<BetRecord>)>& change);
    Outcome add_record(const BetRecord& record, std::optional<Day> day = {});
    // True when a record had that id; all records with it are removed.
    Result<bool> delete_record_by_id(const std::string& record_id, std::optional<Day> day = {});
    Outcome clear_records(std::optional<Day> day = {});
    RecordsStats summarize_records_stats(std::optional<Day> day = {});
    double today_profit_loss(std::optional<Day> day = {}, bool real_only = false,
                             bool simulate_only = false);

    // Why the last write of a day file failed; absent once a write succeeds again. Safe to ask
    // from any thread without waiting for a write under way.
    std::optional<std::string> write_fault() const;
    // Writes the days held in memory (ON_FLUSH); nothing to do otherwise.
    Outcome flush();
    // ON_FLUSH: told of each day's records (newest first) once the day has been written and let
    // go of: when a third day is touched, or at release_days(). Days go in the order of their
    // dates while the caller's days only move forward.
    using DayLeft = std::function<void(std::span<const BetRecord>)>;
    void on_day_left(DayLeft watch);
    // Writes the days held in memory and lets them go, the older first.
    Outcome release_days();

    std::filesystem::path day_file(std::optional<Day> day = {}) const;
    std::recursive_mutex& mutex() { return mutex_; }
    const Clock& clock() const { return *clock_; }

    // What identifies one version of a day file on disk; every write of ours makes a new one.
    struct FileVersion {
        unsigned long long device = 0, inode = 0, size = 0;
        long long modified_ns = 0, changed_ns = 0;
        bool operator==(const FileVersion&) const = default;
    };

private:
    // The last day file read or written, so that the engine's several loads within one tick
    // and each add do not parse the whole file again.
    struct CachedDay {
        std::filesystem::path path;
        FileVersion version;
        DayRecords records;
        bool in_stored_form = false;  // the file holds exactly these records' stored forms
        bool unwritten = false;       // ON_FLUSH: changed since the file was written
    };

    Day resolve_day(std::optional<Day> day) const;
    // day_file under the lock, made once for the day asked last: a tick asks for it often.
    const std::filesystem::path& locked_day_file(std::optional<Day> day);
    Outcome note_write(Outcome written);
    // The day's records, read through the cache; valid until the next change of the store.
    std::span<const BetRecord> cached_records(std::optional<Day> day, bool migrate);
    // ON_FLUSH: makes the day the one in memory (cache_), read from its file or empty.
    Outcome hold_in_memory(Day day);
    // ON_FLUSH: makes `path` the day in memory when it is one of the two held; otherwise the
    // older of them is written and let go, and the cache is left empty for the file to be read.
    // A day file's name sorts as its date, so the older is the one whose path sorts first.
    Outcome bring_to_memory(const std::filesystem::path& path);
    Outcome write_if_changed(CachedDay& held);
    // The cache holds the records of exactly this version of the file.
    bool cache_holds(const std::filesystem::path& path) const;

    std::filesystem::path data_dir_;
    std::shared_ptr<const Clock> clock_;
    Persistence persistence_;
    std::recursive_mutex mutex_;
    std::optional<CachedDay> cache_;
    // ON_FLUSH: the day in memory before the current one. A replay looks back at the day
    // before for a while after midnight, and must neither read nor write that file every time.
    std::optional<CachedDay> spare_;
    DayLeft day_left_;
    std::optional<std::pair<Day, std::filesystem::path>> last_day_file_;
    mutable std::mutex fault_mutex_;
    std::optional<std::string> write_fault_;
};

// Tells the user of a store's write faults: once when writes start failing, and once when they
// succeed again; nothing while the state stays as it was.
class WriteFaultWatch {
public:
    std::optional<std::string> observe(const std::optional<std::string>& fault);

private:
    bool failing_ = false;
};

}  // namespace zelmoro::core
