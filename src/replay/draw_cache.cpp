#include "replay/draw_cache.hpp"

#include <algorithm>
#include <array>
#include <charconv>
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

// Where the reader of a draw list is, and the members of a draw.
enum class Place { OUTSIDE, LIST, DRAW, NUMBERS };
enum class Key { ISSUE, OPEN_TIME, NUMBERS, RAW_CODE, OTHER };
constexpr unsigned bit(Key key) { return 1u << static_cast<unsigned>(key); }
constexpr unsigned ALL_KEYS =
    bit(Key::ISSUE) | bit(Key::OPEN_TIME) | bit(Key::NUMBERS) | bit(Key::RAW_CODE);

// Reads a list of draws as written above straight into records, as the library's parser reports
// what it reads: a year of days is read once per set and day, and a tree of each day's draws
// would be built only to be copied out and thrown away. Anything else in the list (an element
// that is not an object, a member of the wrong kind, one missing) ends the reading.
class DrawListReader final : public core::Json::json_sax_t {
public:
    std::vector<core::DrawRecord> draws;

    bool complete() const { return finished_ && !draws.empty(); }

    bool start_array(std::size_t) override {
        if (depth_ == 0) return open(Place::LIST);
        if (place() == Place::DRAW && key_ == Key::NUMBERS) {
            // A repeated member counts as the library reads it: the last one.
            draws.back().numbers.clear();
            return open(Place::NUMBERS);
        }
        return skip_opened();
    }
    bool end_array() override {
        if (skipping_ > 0) return close_skipped();
        if (place() == Place::NUMBERS) {
            seen_ |= bit(Key::NUMBERS);
        } else {
            finished_ = true;
        }
        --depth_;
        return true;
    }
    bool start_object(std::size_t) override {
        if (skipping_ > 0 || place() == Place::DRAW) return skip_opened();
        if (place() != Place::LIST) return false;
        draws.emplace_back();
        seen_ = 0;
        return open(Place::DRAW);
    }
    bool end_object() override {
        if (skipping_ > 0) return close_skipped();
        --depth_;
        return seen_ == ALL_KEYS;
    }
    bool key(string_t& name) override {
        if (skipping_ > 0) return true;
        key_ = name == "issue"       ? Key::ISSUE
               : name == "open_time" ? Key::OPEN_TIME
               : name == "numbers"   ? Key::NUMBERS
               : name == "raw_code"  ? Key::RAW_CODE
                                     : Key::OTHER;
        return true;
    }
    bool string(string_t& text) override {
        if (skipping_ > 0) return true;
        if (place() != Place::DRAW) return false;
        auto& draw = draws.back();
        switch (key_) {
            case Key::ISSUE:
                draw.issue = std::move(text);
                break;
            case Key::OPEN_TIME:
                draw.open_time = std::move(text);
                break;
            case Key::RAW_CODE:
                draw.raw_code = std::move(text);
                break;
            case Key::OTHER:
                return true;
            case Key::NUMBERS:
                return false;
        }
        seen_ |= bit(key_);
        return true;
    }
    // A number is what the library's conversion to int makes of it.
    bool number_integer(number_integer_t value) override { return number(value); }
    bool number_unsigned(number_unsigned_t value) override { return number(value); }
    bool number_float(number_float_t value, const string_t&) override { return number(value); }
    bool boolean(bool value) override { return number(value); }
    bool null() override { return skipping_ > 0 || other_member(); }
    bool binary(binary_t&) override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    template <typename Number>
    bool number(Number value) {
        if (skipping_ > 0) return true;
        if (place() == Place::NUMBERS) {
            draws.back().numbers.push_back(static_cast<int>(value));
            return true;
        }
        return other_member();
    }
    // A value of a member the list does not use; any other is a misfit.
    bool other_member() const { return place() == Place::DRAW && key_ == Key::OTHER; }
    bool open(Place place) {
        places_[depth_++] = place;
        return true;
    }
    // Objects and arrays inside a member the list does not use are passed over whole.
    bool skip_opened() {
        if (skipping_ == 0 && !other_member()) return false;
        ++skipping_;
        return true;
    }
    bool close_skipped() {
        --skipping_;
        return true;
    }
    Place place() const { return depth_ > 0 ? places_[depth_ - 1] : Place::OUTSIDE; }

    std::array<Place, 3> places_{};
    std::size_t depth_ = 0;
    std::size_t skipping_ = 0;
    Key key_ = Key::OTHER;
    unsigned seen_ = 0;
    bool finished_ = false;
};

// The list byte for byte as this cache writes it (compact, text of plain ASCII, whole numbers),
// read without the general parser; absent at the first byte that differs from that form, and
// the parser reads the file instead. What it reads is what the parser would.
std::optional<std::vector<core::DrawRecord>> read_own_list(std::string_view text) {
    std::size_t at = 0;
    const auto take = [&](std::string_view literal) {
        if (text.substr(at, literal.size()) != literal) return false;
        at += literal.size();
        return true;
    };
    // The rest of a string whose opening quote was taken.
    const auto plain_text = [&](std::string& out) {
        for (const std::size_t start = at; at < text.size(); ++at) {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                out.assign(text.substr(start, at - start));
                ++at;
                return true;
            }
            if (c < 0x20 || c >= 0x80 || c == '\\') return false;
        }
        return false;
    };
    const auto whole = [&](std::vector<int>& out) {
        const std::size_t start = at;
        if (at < text.size() && text[at] == '-') ++at;
        const std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // Nine digits always fit; a leading zero is not JSON.
        const std::size_t count = at - digits;
        if (count == 0 || count > 9 || (count > 1 && text[digits] == '0')) return false;
        int value = 0;
        std::from_chars(text.data() + start, text.data() + at, value);
        out.push_back(value);
        return true;
    };
    std::vector<core::DrawRecord> draws;
    if (!take("[")) return std::nullopt;
    do {
        auto& draw = draws.emplace_back();
        if (!take(R"({"issue":")") || !plain_text(draw.issue) || !take(R"(,"open_time":")") ||
            !plain_text(draw.open_time) || !take(R"(,"numbers":[)")) {
            return std::nullopt;
        }
        if (!take("]")) {
            do {
                if (!whole(draw.numbers)) return std::nullopt;
            } while (take(","));
            if (!take("]")) return std::nullopt;
        }
        if (!take(R"(,"raw_code":")") || !plain_text(draw.raw_code) || !take("}")) {
            return std::nullopt;
        }
    } while (take(","));
    if (!take("]") || at != text.size()) return std::nullopt;
    return draws;
}

// Absent when the file is missing or is not a list of draws as written above.
std::optional<std::vector<core::DrawRecord>> from_file(const std::filesystem::path& path) {
    const auto text = core::read_file(path);
    if (!text) return std::nullopt;
    if (auto own = read_own_list(*text)) return own;
    DrawListReader reader;
    if (!core::Json::sax_parse(*text, &reader) || !reader.complete()) return std::nullopt;
    return std::move(reader.draws);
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
