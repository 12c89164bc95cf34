/*
 * Keeps each replay as a folder under one root and rebuilds its reports from that folder on
 * demand. create makes the folder and returns the id that every later call takes; write_meta then
 * puts replay.json in it, and the set-<n> folders beside it hold the day files. A folder counts as
 * a replay only while its replay.json parses, so list leaves out the others and open refuses them.
 * Reports are not stored: open feeds the saved bets, stops and skipped days through ReportBuilder
 * again. The object holds nothing but the root path, so each call sees what is on disk at that
 * moment.
 */
#include "replay/replay_store.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/random.hpp"
#include "core/records_store.hpp"
#include "core/settings_file.hpp"
#include "core/utf8_path.hpp"

namespace zelmoro::replay {
namespace {

namespace fs = std::filesystem;

constexpr const char* META_FILE = "replay.json";
constexpr const char* DAY_FILE_PREFIX = "records_";

// Read back by core::settings_from_json in meta_from_json, so the keys here have to be the ones
// that function knows. open derives the ladder rule from these saved settings.
core::Json settings_json(const core::AppSettings& s) {
    return {{"lot_code", s.lot_code},
            {"martingale_amounts", s.martingale_amounts},
            {"martingale_strategy", s.martingale_strategy},
            {"profit_target", s.profit_target},
            {"loss_limit", s.loss_limit},
            {"bet_position", s.bet_position},
            {"bet_code_count", s.bet_code_count},
            {"default_odds", s.default_odds},
            {"bet_strategy", s.bet_strategy},
            {"expert_plan", s.expert_plan},
            {"expert_history_rows", s.expert_history_rows},
            {"expert_min_first_wins", s.expert_min_first_wins},
            {"ai_plan_code_count", s.ai_plan_code_count},
            {"ai_plan_periods", s.ai_plan_periods},
            {"guard_loss_streak", s.guard_loss_streak},
            {"guard_stake_cap", s.guard_stake_cap},
            {"guard_drawdown", s.guard_drawdown},
            {"guard_cooldown_minutes", s.guard_cooldown_minutes}};
}

// The kinds a replay meets: a simulated run's stops and the cooling-off time's refusals.
constexpr StopKind REPLAY_STOP_KINDS[] = {
    StopKind::USER,
    StopKind::PROFIT_TARGET,
    StopKind::LOSS_LIMIT,
    StopKind::GUARD_LOSS_STREAK,
    StopKind::GUARD_STAKE_CAP,
    StopKind::GUARD_DRAWDOWN,
    StopKind::COOLDOWN,
};

// The reverse of betting::key_of, found by trying each listed kind, so the key texts are spelled
// in one place only. meta_json writes whatever kind it is given, but one missing from
// REPLAY_STOP_KINDS is dropped on reading; a new kind that a replay can meet has to join that
// list.
std::optional<StopKind> stop_kind_from(const std::string& key) {
    for (const auto kind : REPLAY_STOP_KINDS) {
        if (betting::key_of(kind) == key) return kind;
    }
    return std::nullopt;
}

// Each list starts as array(), so a set without stops or skipped days is saved as [] and not as
// null. The order of the sets matters: a set's place here is what ties it to its set-<n> folder
// when the replay is opened.
core::Json meta_json(const ReplayMeta& meta) {
    core::Json sets = core::Json::array();
    for (const auto& set : meta.sets) {
        core::Json stops = core::Json::array();
        for (const auto& stop : set.stops) {
            stops.push_back({{"day", stop.day},
                             {"kind", std::string(betting::key_of(stop.kind))},
                             {"message", stop.message}});
        }
        core::Json not_run = core::Json::array();
        for (const auto& [day, why] : set.days_not_run) {
            not_run.push_back({{"day", day}, {"why", why}});
        }
        sets.push_back({{"label", set.label},
                        {"settings", settings_json(set.settings)},
                        {"stops", std::move(stops)},
                        {"chat_requests_made", set.chat_requests_made},
                        {"days_replayed", set.days_replayed},
                        {"days_not_run", std::move(not_run)}});
    }
    return {{"id", meta.id},
            {"lot_code", meta.lot_code},
            {"from", meta.from_day},
            {"to", meta.to_day},
            {"created_at", meta.created_at},
            {"chat_assisted", meta.chat_assisted},
            {"chat_requests_planned", meta.chat_requests_planned},
            {"span_note", meta.span_note},
            {"days", meta.days},
            {"finished", meta.finished},
            {"cancelled", meta.cancelled},
            {"sets", std::move(sets)}};
}

// at() throws on a missing key or a wrong type, and the single catch turns that into nullopt, so a
// half-filled meta never gets out. A key added later should be read with value() and a default;
// with at(), folders saved before it would drop out of list and open.
std::optional<ReplayMeta> meta_from_json(const core::Json& j) {
    try {
        ReplayMeta meta;
        meta.id = j.at("id").get<std::string>();
        meta.lot_code = j.at("lot_code").get<std::string>();
        meta.from_day = j.at("from").get<std::string>();
        meta.to_day = j.at("to").get<std::string>();
        meta.created_at = j.at("created_at").get<std::string>();
        meta.chat_assisted = j.at("chat_assisted").get<bool>();
        meta.chat_requests_planned = j.at("chat_requests_planned").get<int>();
        meta.span_note = j.at("span_note").get<std::string>();
        meta.days = j.at("days").get<int>();
        meta.finished = j.at("finished").get<bool>();
        meta.cancelled = j.at("cancelled").get<bool>();
        for (const auto& item : j.at("sets")) {
            SavedSet set;
            set.label = item.at("label").get<std::string>();
            set.settings = core::settings_from_json(item.at("settings"));
            for (const auto& stop : item.at("stops")) {
                const auto kind = stop_kind_from(stop.at("kind").get<std::string>());
                if (!kind) continue;  // of a later version
                set.stops.push_back({stop.at("day").get<std::string>(), *kind,
                                     stop.at("message").get<std::string>()});
            }
            set.chat_requests_made = item.at("chat_requests_made").get<int>();
            // Without this key the set counts as having begun all of the replay's days, which is
            // why meta.days is read before the sets.
            set.days_replayed = item.value("days_replayed", meta.days);
            for (const auto& line : item.value("days_not_run", core::Json::array())) {
                set.days_not_run.emplace_back(line.at("day").get<std::string>(),
                                              line.at("why").get<std::string>());
            }
            meta.sets.push_back(std::move(set));
        }
        return meta;
    } catch (const core::Json::exception&) {
        return std::nullopt;
    }
}

std::optional<ReplayMeta> read_meta(const fs::path& folder) {
    const auto text = core::read_file(folder / META_FILE);
    if (!text) return std::nullopt;
    const auto parsed = core::parse_json(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return meta_from_json(*parsed);
}

}  // namespace

ReplayStore::ReplayStore(std::filesystem::path root) : root_(std::move(root)) {}

// An empty id is refused because root_ / "" names the root itself. Dots and slashes are refused
// too, so an id such as ".." cannot lead out of the root.
bool ReplayStore::valid_id(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

fs::path ReplayStore::folder(const std::string& id) const { return root_ / id; }

// Folder numbers start at 1: index 0 is set-1. Only the path is built; nothing is created or
// checked on disk.
fs::path ReplayStore::set_folder(const std::string& id, std::size_t set_index) const {
    return folder(id) / ("set-" + std::to_string(set_index + 1));
}

core::Result<std::string> ReplayStore::create(const std::string& created_at) {
    // "2026-05-01 12:00:00" -> "20260501-120000-<random>"
    std::string stamp;
    for (char c : created_at) {
        if (c >= '0' && c <= '9') stamp += c;
        // The length is 8 only once the date digits are in, so just the space after "20260501"
        // becomes a dash; the time digits then follow it.
        if (stamp.size() == 8 && c == ' ') stamp += '-';
    }
    // The random part keeps replays begun in the same second apart. Its characters must be ones
    // valid_id takes, or write_meta and open would refuse the new id.
    const std::string id = stamp + "-" + core::new_record_id().substr(0, 6);
    std::error_code ec;
    // create_directories returns false without an error when the folder is already there. That
    // counts as a failure, so two replays never share a folder.
    if (!fs::create_directories(folder(id), ec) || ec) {
        return core::Result<std::string>::failure("无法创建回测文件夹 " +
                                                  core::utf8_text(folder(id)) + "：" +
                                                  (ec ? ec.message() : "已存在"));
    }
    return core::Result<std::string>::success(id);
}

// Replaces the whole description, so every call needs the complete meta with all its sets, not
// just what changed.
core::Outcome ReplayStore::write_meta(const ReplayMeta& meta) const {
    if (!valid_id(meta.id)) return core::Outcome::failure("回测编号无效");
    // A replay can always be made again: its files are not flushed to the disk.
    return core::write_file_atomically(folder(meta.id) / META_FILE,
                                       core::dump_json_pretty(meta_json(meta)),
                                       core::Durability::cached);
}

std::vector<ReplayMeta> ReplayStore::list() const {
    std::vector<ReplayMeta> found;
    std::error_code ec;
    // With the error code given, a root that does not exist yet yields an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(root_, ec)) {
        if (!entry.is_directory() || !valid_id(entry.path().filename().string())) continue;
        if (auto meta = read_meta(entry.path())) found.push_back(std::move(*meta));
    }
    // Ids begin with a fixed-width time stamp, so text order is time order: "20260501-120000-..."
    // sorts before "20260430-235959-..." here. Within one second the random part decides.
    std::sort(found.begin(), found.end(),
              [](const ReplayMeta& a, const ReplayMeta& b) { return a.id > b.id; });
    return found;
}

core::Result<SavedReplay> ReplayStore::open(const std::string& id) const {
    auto meta = valid_id(id) ? read_meta(folder(id)) : std::nullopt;
    if (!meta) return core::Result<SavedReplay>::failure("找不到回测 " + id);
    SavedReplay saved;
    // The index does double duty: sets[i] supplies the settings and stops, and set-<i+1> the bets.
    // A set whose folder is missing adds no bets but still gets a report, so reports stay parallel
    // to meta.sets.
    for (std::size_t i = 0; i < meta->sets.size(); ++i) {
        const auto& set = meta->sets[i];
        ReportBuilder report(betting::ladder_rule_of(set.settings));
        for_each_set_day(set_folder(id, i), [&](const std::vector<core::BetRecord>& records) {
            for (const auto& record : records) report.add(record);
        });
        for (const auto& stop : set.stops) report.add_stop(stop);
        for (const auto& line : set.days_not_run) report.day_not_run(line.first, line.second);
        saved.reports.push_back(report.finish(set.days_replayed));
    }
    // Moved only after the loop, which still reads the sets through meta.
    saved.meta = std::move(*meta);
    return core::Result<SavedReplay>::success(std::move(saved));
}

core::Outcome ReplayStore::remove(const std::string& id) const {
    // Asking for replay.json as well keeps remove_all to folders that hold a replay. One that
    // create made but write_meta never reached is reported as not found.
    if (!valid_id(id) || !fs::exists(folder(id) / META_FILE)) {
        return core::Outcome::failure("找不到回测 " + id);
    }
    std::error_code ec;
    fs::remove_all(folder(id), ec);
    if (ec) return core::Outcome::failure("无法删除回测 " + id + "：" + ec.message());
    return core::Outcome::success();
}

fs::path ReplayStore::bet_rows_file(const std::string& id, std::size_t set_index) const {
    return set_folder(id, set_index) / "bets.csv";
}

void for_each_set_day(const fs::path& set_folder,
                      const std::function<void(const std::vector<core::BetRecord>&)>& day) {
    std::vector<core::Day> days;
    std::error_code ec;
    // Directory order is unspecified, so the days are collected and sorted before any file is
    // loaded. A missing folder leaves the list empty and the callback is not called.
    for (const auto& entry : fs::directory_iterator(set_folder, ec)) {
        const std::string name = entry.path().filename().string();
        // bets.csv lies in the same folder and is passed over here. For a day file, the 8
        // characters of "records_" are cut from the stem and the rest must parse as a day,
        // otherwise the file is skipped.
        if (!name.starts_with(DAY_FILE_PREFIX) || entry.path().extension() != ".json") continue;
        if (const auto parsed = core::parse_day(
                entry.path().stem().string().substr(std::strlen(DAY_FILE_PREFIX)))) {
            days.push_back(*parsed);
        }
    }
    std::sort(days.begin(), days.end());
    core::RecordsStore store(set_folder, std::make_shared<core::SystemClock>());
    for (const auto d : days) {
        auto records = store.load_records(d, false);
        std::reverse(records.begin(), records.end());  // the file holds the newest first
        day(records);
    }
}

}  // namespace zelmoro::replay
