/*
 * Answers a request for one day's draws from a kept JSON file if it can, and otherwise from the
 * fetcher. DrawCache::day_draws decides once whether the day may be kept, and that answer governs
 * both the reading and the writing. Fetched draws are sorted before they are written, and a kept
 * file is returned in its stored order, so both ways give the same sequence. A file that cannot be
 * read back simply leads to a new fetch.
 */
#include "replay/draw_cache.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/files.hpp"
#include "core/json_value.hpp"
#include "feeds/draw_feed.hpp"

namespace zelmoro::replay {
namespace {

core::Json to_json(const std::vector<core::DrawRecord>& draws) {
    core::Json list = core::Json::array();
    for (const auto& d : draws) {
        // These keys and value types are what from_file asks for; changing one side alone makes
        // every kept file unreadable.
        list.push_back({{"issue", d.issue},
                        {"open_time", d.open_time},
                        {"numbers", d.numbers},
                        {"raw_code", d.raw_code}});
    }
    return list;
}

// Absent when the file is missing or is not a list of draws as written above.
std::optional<std::vector<core::DrawRecord>> from_file(const std::filesystem::path& path) {
    const auto text = core::read_file(path);
    if (!text) return std::nullopt;
    const auto parsed = core::parse_json(*text);
    // An empty list counts as no file, so the day is fetched again.
    if (!parsed || !parsed->is_array() || parsed->empty()) return std::nullopt;
    std::vector<core::DrawRecord> draws;
    // at() and get() throw on a missing key or a wrong type. One bad entry discards the whole
    // file, so a day is never returned in part.
    try {
        for (const auto& item : *parsed) {
            draws.push_back({item.at("issue").get<std::string>(),
                             item.at("open_time").get<std::string>(),
                             item.at("numbers").get<std::vector<int>>(),
                             item.at("raw_code").get<std::string>()});
        }
    } catch (const core::Json::exception&) {
        return std::nullopt;
    }
    return draws;
}

bool is_oldest_first(const core::DrawRecord& a, const core::DrawRecord& b) {
    // Both fields compare as text, which gives the order in time only while `open_time` is written
    // at a fixed width, largest unit first. The issue settles equal times.
    return std::tie(a.open_time, a.issue) < std::tie(b.open_time, b.issue);
}

// Lottery codes are digits; anything else never becomes a folder name.
bool safe_folder_name(const std::string& lot_code) {
    // An empty code is refused too: its files would land directly in the root folder.
    return !lot_code.empty() && std::all_of(lot_code.begin(), lot_code.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string origin_folder(const std::string& origin) {
    std::string_view rest = origin;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    std::string folder;
    for (char c : rest) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
        // "host:80/" first becomes "host_80_" and, once the trailing marks are dropped, "host_80".
        folder += plain ? c : '_';
    }
    while (!folder.empty() && folder.back() == '_') folder.pop_back();
    // A name of dots alone, such as "..", would point at the folder itself or its parent, so it
    // gets the fixed name as well.
    return folder.empty() || folder.find_first_not_of('.') == std::string::npos ? "service"
                                                                                : folder;
}

DayFetcher service_day_fetcher(double timeout) {
    return [timeout](const std::string& lot_code, core::Day day) {
        return feeds::fetch_history(lot_code, day, timeout);
    };
}

DrawCache::DrawCache(std::filesystem::path root, DayFetcher fetcher,
                     std::shared_ptr<const core::Clock> clock)
    : root_(std::move(root)), fetcher_(std::move(fetcher)), clock_(std::move(clock)) {}

std::filesystem::path DrawCache::day_file(const std::string& lot_code, core::Day day) const {
    return root_ / lot_code / (core::format_day(day) + ".json");
}

std::vector<core::DrawRecord> DrawCache::day_draws(const std::string& lot_code, core::Day day) {
    // A code that fails the check is still fetched, just never read from or written to disk.
    const bool keepable = safe_folder_name(lot_code) && day < core::local_day(clock_->now());
    if (keepable) {
        if (auto kept = from_file(day_file(lot_code, day))) return std::move(*kept);
    }
    auto draws = fetcher_(lot_code, day);
    std::sort(draws.begin(), draws.end(), is_oldest_first);
    if (keepable && !draws.empty()) {
        // The error is left unread: without the folder the write below fails, and the draws are
        // returned all the same.
        std::error_code ec;
        std::filesystem::create_directories(day_file(lot_code, day).parent_path(), ec);
        // A cache that cannot be written only costs a fetch next time.
        (void)core::write_file_atomically(day_file(lot_code, day),
                                          core::dump_json_compact(to_json(draws)))
            .ok();
    }
    return draws;
}

}  // namespace zelmoro::replay
