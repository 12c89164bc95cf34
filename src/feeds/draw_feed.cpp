/*
 * Turns replies of the draw-data service into a current draw or a list of past draws. Each fetch
 * function looks up the lottery for its path, gets a JSON object and hands it to the private
 * reader that the matching parse function also uses, so a live reply and a given body are read
 * alike. The current-draw reader gives up on the whole reply when an envelope code or the numbers
 * fail; the history reader drops single elements and keeps the rest. In both, a draw whose number
 * list comes out empty is unusable.
 */
#include "feeds/draw_feed.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <unordered_set>

#include "core/catalogue.hpp"
#include "core/text.hpp"
#include "feeds/service_reply.hpp"

namespace zelmoro::feeds {

namespace {

// from_chars takes no leading plus sign or white space and reports a value outside int as an
// error; comparing stop with end rejects trailing characters. So "07" gives 7 and "-3" gives -3,
// while "7a", empty text and "99999999999" give nothing.
std::optional<int> _whole_piece(std::string_view piece) {
    int value = 0;
    const auto* end = piece.data() + piece.size();
    const auto [stop, error] = std::from_chars(piece.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

int _count_member(const core::Json& data, const char* key) {
    const auto* value = detail::member(data, key);
    if (value == nullptr) {
        return 0;
    }
    const auto whole = core::json_to_whole(*value);
    if (!whole) {
        return 0;
    }
    // Clamped before narrowing, so 3000000000 becomes INT_MAX instead of wrapping to a negative
    // count.
    return static_cast<int>(std::clamp<long long>(*whole, INT_MIN, INT_MAX));
}

// The `data` object of a current-draw reply, after the envelope checks.
std::optional<core::Json> _current_data(const core::Json& reply) {
    if (reply.empty() || detail::code_is_failure(reply, "errorCode")) {
        return std::nullopt;
    }
    const auto* result = detail::member(reply, "result");
    if (result == nullptr || result->is_null()) {
        // A missing result is not treated as a failure here, yet the caller still ends with no
        // draw: an empty object has no preDrawCode and so no numbers.
        return core::Json::object();
    }
    if (!result->is_object() || detail::code_is_failure(*result, "businessCode")) {
        return std::nullopt;
    }
    const auto* data = detail::member(*result, "data");
    if (data == nullptr || data->is_null()) {
        return core::Json::object();
    }
    if (!data->is_object()) {
        return std::nullopt;
    }
    // Copied out, because data points into the caller's reply.
    return *data;
}

std::optional<core::CurrentDraw> _read_current(const core::Json& reply, std::string_view lot_code) {
    const auto data = _current_data(reply);
    if (!data) {
        return std::nullopt;
    }
    core::CurrentDraw draw;
    draw.raw_code = detail::trimmed_text(*data, "preDrawCode");
    draw.numbers = parse_draw_numbers(draw.raw_code);
    // Bad pieces are skipped one by one, so "3,x,7" still passes as 3 and 7; only a code without a
    // single whole number rejects the draw.
    if (draw.numbers.empty()) {
        return std::nullopt;
    }
    const auto* name = detail::member(*data, "lotName");
    draw.lottery_name = name != nullptr && !name->is_null() ? core::json_as_text(*name) : "";
    if (draw.lottery_name.empty()) {
        draw.lottery_name = core::get_lottery(lot_code).name;
    }
    // Missing and null both read as empty text. The text is not trimmed, unlike raw_code and the
    // history fields.
    const auto text = [&](const char* key) {
        const auto* value = detail::member(*data, key);
        return value == nullptr || value->is_null() ? std::string() : core::json_as_text(*value);
    };
    draw.last_issue = text("preDrawIssue");
    draw.next_issue = text("drawIssue");
    draw.last_open_time = text("preDrawTime");
    draw.next_open_time = text("drawTime");
    draw.draw_count = _count_member(*data, "drawCount");
    draw.total_count = _count_member(*data, "totalCount");
    return draw;
}

std::vector<core::DrawRecord> _read_history(const core::Json& reply) {
    // The envelope codes are not examined: an array of draws is used whatever they say.
    const auto* result = detail::member(reply, "result");
    const auto* data = result ? detail::member(*result, "data") : nullptr;
    if (data == nullptr || !data->is_array()) {
        return {};
    }
    std::vector<core::DrawRecord> draws;
    draws.reserve(data->size());
    std::unordered_set<std::string> seen;
    for (const auto& element : *data) {
        if (!element.is_object()) {
            continue;
        }
        core::DrawRecord draw;
        draw.issue = detail::trimmed_text(element, "preDrawIssue");
        if (draw.issue.empty() || seen.contains(draw.issue)) {
            continue;
        }
        draw.raw_code = detail::trimmed_text(element, "preDrawCode");
        draw.numbers = parse_draw_numbers(draw.raw_code);
        if (draw.numbers.empty()) {
            continue;
        }
        draw.open_time = detail::trimmed_text(element, "preDrawTime");
        // Recorded only once the draw is accepted, so an element with an unreadable code does not
        // block a later one of the same issue. It must come before the move below, which takes the
        // text out of draw.
        seen.insert(draw.issue);
        draws.push_back(std::move(draw));
    }
    // Both keys compare as text, so newest first rests on times and issues written with a fixed
    // width and the largest unit in front. The issue decides between equal times.
    std::stable_sort(draws.begin(), draws.end(), [](const auto& a, const auto& b) {
        return std::tie(a.open_time, a.issue) > std::tie(b.open_time, b.issue);
    });
    return draws;
}

}  // namespace

// A plus sign only separates, so "01,02+07" gives 1, 2 and 7. Text without a whole number gives an
// empty list, which the readers above take as no draw.
std::vector<int> parse_draw_numbers(std::string_view raw) {
    std::vector<int> numbers;
    for (const auto piece : core::split_fields(raw, ",+")) {
        if (const auto value = _whole_piece(piece)) {
            numbers.push_back(*value);
        }
    }
    return numbers;
}

std::optional<core::CurrentDraw> parse_current_reply(std::string_view body,
                                                     std::string_view lot_code) {
    const auto reply = detail::parse_json_object(body);
    return reply ? _read_current(*reply, lot_code) : std::nullopt;
}

std::vector<core::DrawRecord> parse_history_reply(std::string_view body) {
    const auto reply = detail::parse_json_object(body);
    return reply ? _read_history(*reply) : std::vector<core::DrawRecord>{};
}

std::optional<core::CurrentDraw> fetch_current(std::string_view lot_code, double timeout) {
    const auto& lottery = core::get_lottery(lot_code);
    const auto reply = detail::fetch_json_object(
        lottery.current_api_path, {{"lotCode", std::string(lot_code)}}, DRAW_USER_AGENT, timeout);
    return reply ? _read_current(*reply, lot_code) : std::nullopt;
}

std::vector<core::DrawRecord> fetch_history(std::string_view lot_code, std::optional<core::Day> day,
                                            double timeout) {
    const auto& lottery = core::get_lottery(lot_code);
    // value_or evaluates its argument even when a day is given, so the clock is read on each call
    // and the result dropped if not needed.
    const auto date = core::format_day(day.value_or(core::local_day(core::SystemClock().now())));
    const auto reply = detail::fetch_json_object(
        lottery.history_api_path, {{"lotCode", std::string(lot_code)}, {"date", date}},
        DRAW_USER_AGENT, timeout);
    return reply ? _read_history(*reply) : std::vector<core::DrawRecord>{};
}

}  // namespace zelmoro::feeds
