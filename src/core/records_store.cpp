/*
 * Keeps each day's bet records in a JSON file and computes statistics over them. Reads go through
 * cached_records, which trusts its cached day only while the file's version matches. With
 * EACH_WRITE a change loads the day, edits a copy and goes through save_records, which replaces
 * the file and refreshes the cache. With ON_FLUSH, changes stay in cache_ and spare_, marked
 * unwritten, until a day is pushed out, flushed or released. Public methods call each other under
 * the store's lock, which is why it is recursive; the write fault has a lock of its own.
 */
#include "core/records_store.hpp"

#include <algorithm>

#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/os/file_io.hpp"
#include "core/random.hpp"

namespace zelmoro::core {
namespace {

namespace fs = std::filesystem;

// Without `content` the file was missing, did not parse or held no array; an empty array leaves
// `records` empty but `content` set.
struct DayFile {
    std::vector<BetRecord> records;
    std::optional<Json> content;  // the parsed array, when the file held one
};

DayFile read_day_file(const fs::path& path) {
    DayFile out;
    const auto text = read_file(path);
    if (!text) return out;
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_array()) return out;
    out.records.reserve(parsed->size() + 1);  // room for the record an add puts in front
    for (const auto& element : *parsed) {
        // Elements that are not objects are dropped. The counts then differ, so holds_stored_form
        // says no for such a file.
        if (element.is_object()) out.records.push_back(BetRecord::from_dict(element));
    }
    out.content = std::move(parsed);
    return out;
}

std::optional<RecordsStore::FileVersion> version_of(const fs::path& path) {
    const auto stamp = os::file_stamp(path);
    if (!stamp) return std::nullopt;
    return RecordsStore::FileVersion{stamp->device, stamp->inode, stamp->size, stamp->modified_ns,
                                     stamp->changed_ns};
}

Json stored_form(std::span<const BetRecord> records) {
    Json array = Json::array();
    for (const auto& record : records) array.push_back(record.to_dict());
    return array;
}

// Whether `content` is exactly the records' stored form. Record by record, so that no second
// tree of the whole day is built to find out.
bool holds_stored_form(std::span<const BetRecord> records, const Json& content) {
    // Equal sizes also keep content[i] within range below.
    if (!content.is_array() || content.size() != records.size()) return false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!json_values_equal(records[i].to_dict(), content[i])) return false;
    }
    return true;
}

}  // namespace

// Failed bets count nowhere. Bets neither won nor lost add to the total staked and to nothing
// else: stakes of 10 won, 10 lost and 10 pending give a total of 30 and a win rate of 50.0.
RecordsStats summarize_records_stats(std::span<const BetRecord> records) {
    RecordsStats stats;
    std::vector<const BetRecord*> settled;
    double bet_total = 0.0, win_total = 0.0, result_total = 0.0;
    for (const auto& r : records) {
        if (r.status == BetStatus::FAILED) continue;
        bet_total += r.amount;
        if (r.status == BetStatus::WON) {
            ++stats.win_count;
            win_total += r.win_amount;
        } else if (r.status == BetStatus::LOST) {
            ++stats.loss_count;
        } else {
            continue;
        }
        result_total += r.profit_loss;
        settled.push_back(&r);
    }
    const int settled_count = stats.win_count + stats.loss_count;
    if (settled_count > 0) {
        // Two wins and one loss give 66.7; the guard avoids dividing by zero when nothing is
        // settled.
        stats.win_rate = round_to(100.0 * stats.win_count / settled_count, 1);
    }
    // Streaks need the order of placing, whereas a day is held newest first. Sorting pointers
    // leaves the caller's records where they are, and bets that tie keep their order in the list.
    std::stable_sort(settled.begin(), settled.end(),
                     [](const BetRecord* a, const BetRecord* b) { return placed_before(*a, *b); });
    int win_run = 0, loss_run = 0;
    // Each result extends its own run and ends the other: won, won, lost, won gives a longest win
    // streak of 2 and a longest loss streak of 1.
    for (const BetRecord* r : settled) {
        if (r->status == BetStatus::WON) {
            ++win_run;
            loss_run = 0;
        } else {
            ++loss_run;
            win_run = 0;
        }
        stats.max_win_streak = std::max(stats.max_win_streak, win_run);
        stats.max_loss_streak = std::max(stats.max_loss_streak, loss_run);
    }
    stats.total_bet_amount = round_to(bet_total, 2);
    stats.total_win_amount = round_to(win_total, 2);
    stats.total_profit_loss = round_to(result_total, 2);
    return stats;
}

BetRecord create_demo_record(const std::string& issue, int position,
                             const std::string& position_name, int code_count,
                             const std::vector<int>& codes, double unit_amount,
                             const Clock& clock) {
    BetRecord r;
    r.id = new_record_id();
    r.issue = issue;
    r.bet_time = format_local_time(clock.now());
    r.position = position;
    r.position_name = position_name;
    r.code_count = code_count;
    r.codes = codes;
    r.unit_amount = unit_amount;
    // A count below one is charged as one code: a unit of 2.5 costs 7.5 for three codes and 2.5
    // for none.
    r.amount = round_to(unit_amount * std::max(code_count, 1), 2);
    return r;
}

RecordsStore::RecordsStore(fs::path data_dir, std::shared_ptr<const Clock> clock,
                           Persistence persistence)
    : data_dir_(std::move(data_dir)), clock_(std::move(clock)), persistence_(persistence) {}

Outcome RecordsStore::flush() {
    std::lock_guard lock(mutex_);
    for (auto* held : {&spare_, &cache_}) {
        if (!*held) continue;
        // The first failure ends the flush. That day stays marked unwritten, so a later flush
        // tries it again.
        if (auto written = write_if_changed(**held); !written) return written;
    }
    return Outcome::success();
}

void RecordsStore::on_day_left(DayLeft watch) {
    std::lock_guard lock(mutex_);
    day_left_ = std::move(watch);
}

Outcome RecordsStore::release_days() {
    std::lock_guard lock(mutex_);
    // The loop below starts with spare_, so the older day has to be there. After a look back at
    // the day before, the older one is in cache_.
    if (cache_ && spare_ && cache_->path < spare_->path) std::swap(cache_, spare_);
    for (auto* held : {&spare_, &cache_}) {
        if (!*held) continue;
        if (auto written = write_if_changed(**held); !written) return written;
        // Called under the store's lock and just before the day is dropped, so the watcher must
        // not keep the span. A day whose write failed is neither reported nor dropped.
        if (day_left_) day_left_((*held)->records.view());
        held->reset();
    }
    return Outcome::success();
}

Outcome RecordsStore::write_if_changed(CachedDay& held) {
    if (!held.unwritten) return Outcome::success();
    std::error_code ec;
    fs::create_directories(data_dir_, ec);
    // Only a replay holds days: its records can always be made again, so they are not flushed.
    auto written =
        write_file_atomically(held.path, day_file_text(held.records.view()), Durability::cached);
    if (written.ok()) held.unwritten = false;
    return written;
}

Day RecordsStore::resolve_day(std::optional<Day> day) const {
    return day ? *day : local_day(clock_->now());
}

fs::path RecordsStore::day_file(std::optional<Day> day) const {
    return data_dir_ / ("records_" + format_day(resolve_day(day)) + ".json");
}

std::vector<BetRecord> RecordsStore::load_records(std::optional<Day> day, bool migrate) {
    std::lock_guard lock(mutex_);
    const auto records = cached_records(day, migrate);
    return {records.begin(), records.end()};
}

// Compares the resolved day, so a call without a day moves to the new file after midnight. The
// reference stays good only until another day is asked for.
const fs::path& RecordsStore::locked_day_file(std::optional<Day> day) {
    const Day resolved = resolve_day(day);
    if (!last_day_file_ || last_day_file_->first != resolved) {
        last_day_file_.emplace(resolved, day_file(resolved));
    }
    return last_day_file_->second;
}

std::span<const BetRecord> RecordsStore::cached_records(std::optional<Day> day, bool migrate) {
    const fs::path& path = locked_day_file(day);
    if (persistence_ == Persistence::ON_FLUSH) {
        if (auto switched = bring_to_memory(path); !switched) return {};
        // In this mode memory outranks the file, so no version is checked. An empty cache_ means
        // the day is not held and has to be read below.
        if (cache_) return cache_->records.view();
    }
    // Taken before reading: a change made meanwhile gives a version the cache cannot match.
    const auto version = version_of(path);
    if (!version) return {};
    // A load that migrates also needs the stored form; otherwise a day cached by a plain read
    // would never be rewritten.
    if (cache_ && cache_->path == path && cache_->version == *version &&
        (!migrate || cache_->in_stored_form)) {
        return cache_->records.view();
    }
    DayFile file = read_day_file(path);
    if (!file.content) {
        cache_.reset();
        return {};
    }
    CachedDay fresh{path, *version, DayRecords(std::move(file.records)), false};
    // An empty day has nothing to migrate and its file is left alone.
    if (migrate && !fresh.records.empty()) {
        fresh.in_stored_form = holds_stored_form(fresh.records.view(), *file.content);
        // Best effort: the records are returned whether or not the rewrite lands.
        if (!fresh.in_stored_form &&
            write_file_atomically(path, day_file_text(fresh.records.view())).ok()) {
            if (const auto rewritten = version_of(path)) {
                // The rewrite made a new version of the file. With the old one in the cache, the
                // next load would parse it all again.
                fresh.version = *rewritten;
                fresh.in_stored_form = true;
            }
        }
    }
    cache_ = std::move(fresh);
    return cache_->records.view();
}

// On success cache_ is either the wanted day or empty. Holding May 2 in cache_ and May 1 in
// spare_, a request for May 3 writes May 1 and lets it go, moves May 2 to spare_ and leaves cache_
// empty.
Outcome RecordsStore::bring_to_memory(const fs::path& path) {
    if (cache_ && cache_->path == path) return Outcome::success();
    if (spare_ && spare_->path == path) {
        std::swap(cache_, spare_);
        return Outcome::success();
    }
    if (!cache_) return Outcome::success();
    // A third day: the older of the two held leaves memory for its file.
    if (spare_) {
        if (cache_->path < spare_->path) std::swap(cache_, spare_);
        // Returning here keeps both days in memory, so a failed write loses no changes.
        if (auto written = write_if_changed(*spare_); !written) return written;
        if (day_left_) day_left_(spare_->records.view());
    }
    spare_ = std::move(cache_);
    // A moved-from optional still counts as holding a value, so it has to be emptied explicitly.
    cache_.reset();
    return Outcome::success();
}

bool RecordsStore::cache_holds(const fs::path& path) const {
    if (!cache_ || cache_->path != path) return false;
    const auto version = version_of(path);
    return version && *version == cache_->version;
}

std::optional<std::string> RecordsStore::write_fault() const {
    std::lock_guard lock(fault_mutex_);
    return write_fault_;
}

// Records the outcome and hands it back unchanged, so a write can be wrapped in it; a success
// clears the earlier fault.
Outcome RecordsStore::note_write(Outcome written) {
    std::lock_guard lock(fault_mutex_);
    if (written.ok()) {
        write_fault_.reset();
    } else {
        write_fault_ = written.error();
    }
    return written;
}

Outcome RecordsStore::save_records(const std::vector<BetRecord>& records, std::optional<Day> day) {
    std::lock_guard lock(mutex_);
    if (persistence_ == Persistence::ON_FLUSH) {
        const auto path = day_file(day);
        // Has to come before the assignment to cache_, which would otherwise overwrite another
        // day's unwritten records.
        if (auto switched = bring_to_memory(path); !switched) return switched;
        cache_ = CachedDay{path, {}, DayRecords(records), true, true};
        return Outcome::success();
    }
    std::error_code ec;
    fs::create_directories(data_dir_, ec);
    const auto path = day_file(day);
    // Only a file the cache does not vouch for can be one that did not read.
    if (!cache_holds(path)) {
        const auto is_array = [](std::string_view text) {
            const auto parsed = parse_json(text);
            return parsed && parsed->is_array();
        };
        // If this step fails, the save stops before the file is replaced, and the failure is noted
        // as a write fault.
        if (auto kept = keep_unreadable_copy(path, is_array, clock_->now()); !kept) {
            cache_.reset();
            return note_write(std::move(kept));
        }
    }
    const Json written_form = stored_form(records);
    auto written = note_write(write_file_atomically(path, day_file_text(records)));
    const auto version = written.ok() ? version_of(path) : std::nullopt;
    // Without a version the cache could not be matched to the file, so it is dropped; the caller
    // still gets the write's own outcome.
    if (!version) {
        cache_.reset();
        return written;
    }
    // The cache answers what the file reads as, settlement recalculation included.
    std::vector<BetRecord> read_back;
    read_back.reserve(records.size() + 1);
    for (const auto& element : written_form) read_back.push_back(BetRecord::from_dict(element));
    // Records that read back unchanged are in their stored form already.
    const bool in_stored_form = read_back == records || holds_stored_form(read_back, written_form);
    cache_ = CachedDay{path, *version, DayRecords(std::move(read_back)), in_stored_form};
    return written;
}

// After success cache_ holds the day, which the callers rely on when they dereference it.
Outcome RecordsStore::hold_in_memory(Day day) {
    const fs::path& path = locked_day_file(day);
    if (auto switched = bring_to_memory(path); !switched) return switched;
    // Called for its effect on cache_, not for the span it returns.
    if (!cache_) cached_records(day, false);
    // No readable file: the day starts empty and not marked unwritten, so merely looking at it
    // creates no file.
    if (!cache_) cache_ = CachedDay{path, {}, {}, true, false};
    return Outcome::success();
}

Outcome RecordsStore::update_records(std::optional<Day> day,
                                     const std::function<bool(std::vector<BetRecord>&)>& change) {
    std::lock_guard lock(mutex_);
    // Resolved once, so that the load and the save mean the same day even if midnight passes
    // between them.
    const Day resolved = resolve_day(day);
    if (persistence_ == Persistence::ON_FLUSH) {
        // The day in memory is the one that counts, so it is changed where it lies.
        if (auto held = hold_in_memory(resolved); !held) return held;
        auto records = cache_->records.to_vector();
        // `change` works on a copy here; when it returns false, whatever it did to the copy is
        // dropped.
        if (change(records)) {
            cache_->records = DayRecords(std::move(records));
            cache_->in_stored_form = true;
            cache_->unwritten = true;
        }
        return Outcome::success();
    }
    // No migration on this load, since a change is followed by a full write anyway.
    auto records = load_records(resolved, false);
    if (!change(records)) return Outcome::success();
    return save_records(records, resolved);
}

Outcome RecordsStore::edit_records(std::optional<Day> day,
                                   const std::function<bool(std::span<BetRecord>)>& change) {
    std::lock_guard lock(mutex_);
    const Day resolved = resolve_day(day);
    if (persistence_ == Persistence::ON_FLUSH) {
        if (auto held = hold_in_memory(resolved); !held) return held;
        // These edits land directly in the held day. `change` must return true if it touched a
        // record, or the edit stays in memory without being marked for writing.
        if (change(cache_->records.view())) {
            cache_->in_stored_form = true;
            cache_->unwritten = true;
        }
        return Outcome::success();
    }
    auto records = load_records(resolved, false);
    if (!change(records)) return Outcome::success();
    return save_records(records, resolved);
}

Outcome RecordsStore::add_record(const BetRecord& record, std::optional<Day> day) {
    std::lock_guard lock(mutex_);
    const Day resolved = resolve_day(day);
    if (persistence_ == Persistence::ON_FLUSH) {
        if (auto held = hold_in_memory(resolved); !held) return held;
        // Days are kept newest first, so a new record goes in front.
        cache_->records.push_front(record);
        cache_->in_stored_form = true;
        cache_->unwritten = true;
        return Outcome::success();
    }
    // The whole file is written anyway: shifting the list costs nothing beside it.
    auto records = load_records(resolved, false);
    records.insert(records.begin(), record);
    return save_records(records, resolved);
}

Result<bool> RecordsStore::delete_record_by_id(const std::string& record_id,
                                               std::optional<Day> day) {
    std::lock_guard lock(mutex_);
    const Day resolved = resolve_day(day);
    const auto matches = [&](const BetRecord& r) { return r.id == record_id; };
    if (persistence_ == Persistence::ON_FLUSH) {
        if (auto held = hold_in_memory(resolved); !held) return Result<bool>::failure(held.error());
        const bool removed = cache_->records.erase_if(matches) > 0;
        if (removed) cache_->unwritten = true;
        return Result<bool>::success(removed);
    }
    auto records = load_records(resolved, false);
    // An id that matches nothing is a success with the value false, and the file is not written.
    if (std::erase_if(records, matches) == 0) return Result<bool>::success(false);
    if (auto saved = save_records(records, resolved); !saved) {
        return Result<bool>::failure(saved.error());
    }
    return Result<bool>::success(true);
}

// Saves an empty list instead of removing the day's file.
Outcome RecordsStore::clear_records(std::optional<Day> day) { return save_records({}, day); }

RecordsStats RecordsStore::summarize_records_stats(std::optional<Day> day) {
    std::lock_guard lock(mutex_);
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    return core::summarize_records_stats(cached_records(day, false));
}

// real_only wins when both flags are set. The sum is not rounded here, unlike the totals in the
// statistics.
double profit_loss_of(std::span<const BetRecord> records, bool real_only, bool simulate_only) {
    double total = 0.0;
    for (const auto& r : records) {
        if (real_only && r.bet_mode != "real") continue;
        if (!real_only && simulate_only && r.bet_mode != "simulate") continue;
        total += r.profit_loss;
    }
    return total;
}

double RecordsStore::today_profit_loss(std::optional<Day> day, bool real_only, bool simulate_only) {
    std::lock_guard lock(mutex_);
    // This read migrates, so asking for the result may rewrite the day's file.
    return profit_loss_of(cached_records(day, true), real_only, simulate_only);
}

std::optional<std::string> WriteFaultWatch::observe(const std::optional<std::string>& fault) {
    // Only a change of state speaks. Fault A, fault B, then none gives a message, nothing, and the
    // recovery message; a different reason while still failing is not announced.
    if (fault.has_value() == failing_) return std::nullopt;
    failing_ = fault.has_value();
    if (failing_) return "投注记录无法写入，投注未被记录：" + *fault;
    return std::string("投注记录已恢复写入");
}

}  // namespace zelmoro::core
