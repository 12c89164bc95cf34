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
            {"ai_plan_periods", s.ai_plan_periods}};
}

const char* stop_kind_text(StopKind kind) {
    return kind == StopKind::PROFIT_TARGET ? "profit_target" : "loss_limit";
}

core::Json meta_json(const ReplayMeta& meta) {
    core::Json sets = core::Json::array();
    for (const auto& set : meta.sets) {
        core::Json stops = core::Json::array();
        for (const auto& stop : set.stops) {
            stops.push_back({{"day", stop.day},
                             {"kind", stop_kind_text(stop.kind)},
                             {"message", stop.message}});
        }
        sets.push_back({{"label", set.label},
                        {"settings", settings_json(set.settings)},
                        {"stops", std::move(stops)},
                        {"chat_requests_made", set.chat_requests_made},
                        {"days_replayed", set.days_replayed}});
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
                set.stops.push_back({stop.at("day").get<std::string>(),
                                     stop.at("kind").get<std::string>() == "loss_limit"
                                         ? StopKind::LOSS_LIMIT
                                         : StopKind::PROFIT_TARGET,
                                     stop.at("message").get<std::string>()});
            }
            set.chat_requests_made = item.at("chat_requests_made").get<int>();
            set.days_replayed = item.value("days_replayed", meta.days);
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

bool ReplayStore::valid_id(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

fs::path ReplayStore::folder(const std::string& id) const { return root_ / id; }

fs::path ReplayStore::set_folder(const std::string& id, std::size_t set_index) const {
    return folder(id) / ("set-" + std::to_string(set_index + 1));
}

core::Result<std::string> ReplayStore::create(const std::string& created_at) {
    // "2026-05-01 12:00:00" -> "20260501-120000-<random>"
    std::string stamp;
    for (char c : created_at) {
        if (c >= '0' && c <= '9') stamp += c;
        if (stamp.size() == 8 && c == ' ') stamp += '-';
    }
    const std::string id = stamp + "-" + core::new_record_id().substr(0, 6);
    std::error_code ec;
    if (!fs::create_directories(folder(id), ec) || ec) {
        return core::Result<std::string>::failure("无法创建回测文件夹 " +
                                                  core::utf8_text(folder(id)) + "：" +
                                                  (ec ? ec.message() : "已存在"));
    }
    return core::Result<std::string>::success(id);
}

core::Outcome ReplayStore::write_meta(const ReplayMeta& meta) const {
    if (!valid_id(meta.id)) return core::Outcome::failure("回测编号无效");
    return core::write_file_atomically(folder(meta.id) / META_FILE,
                                       core::dump_json_pretty(meta_json(meta)));
}

std::vector<ReplayMeta> ReplayStore::list() const {
    std::vector<ReplayMeta> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_, ec)) {
        if (!entry.is_directory() || !valid_id(entry.path().filename().string())) continue;
        if (auto meta = read_meta(entry.path())) found.push_back(std::move(*meta));
    }
    std::sort(found.begin(), found.end(),
              [](const ReplayMeta& a, const ReplayMeta& b) { return a.id > b.id; });
    return found;
}

core::Result<SavedReplay> ReplayStore::open(const std::string& id) const {
    auto meta = valid_id(id) ? read_meta(folder(id)) : std::nullopt;
    if (!meta) return core::Result<SavedReplay>::failure("找不到回测 " + id);
    SavedReplay saved;
    for (std::size_t i = 0; i < meta->sets.size(); ++i) {
        auto records = load_set_records(set_folder(id, i));
        const auto& set = meta->sets[i];
        saved.reports.push_back(
            build_report(records, set.settings.martingale_amounts, set.stops, set.days_replayed));
        saved.records.push_back(std::move(records));
    }
    saved.meta = std::move(*meta);
    return core::Result<SavedReplay>::success(std::move(saved));
}

core::Outcome ReplayStore::remove(const std::string& id) const {
    if (!valid_id(id) || !fs::exists(folder(id) / META_FILE)) {
        return core::Outcome::failure("找不到回测 " + id);
    }
    std::error_code ec;
    fs::remove_all(folder(id), ec);
    if (ec) return core::Outcome::failure("无法删除回测 " + id + "：" + ec.message());
    return core::Outcome::success();
}

std::vector<core::BetRecord> load_set_records(const std::filesystem::path& set_folder) {
    core::RecordsStore store(set_folder, std::make_shared<core::SystemClock>());
    std::vector<core::BetRecord> records;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(set_folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(DAY_FILE_PREFIX) || entry.path().extension() != ".json") continue;
        const auto day =
            core::parse_day(entry.path().stem().string().substr(std::strlen(DAY_FILE_PREFIX)));
        if (!day) continue;
        auto day_records = store.load_records(*day, false);
        records.insert(records.end(), day_records.begin(), day_records.end());
    }
    std::stable_sort(records.begin(), records.end(), core::placed_before);
    return records;
}

}  // namespace zelmoro::replay
