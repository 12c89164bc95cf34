/*
 * Turns a scroll position and a draw count into the rows to paint, and the date field's text into
 * days and captions. The functions keep no state, so the caller passes the view, the count and
 * today's date on each call.
 */
#include "ui/history/history_rules.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace zelmoro::ui {

RowRange _visible_range(int draw_count, int view_top, int view_height) {
    if (draw_count <= 0) {
        return {};
    }
    const int bottom = view_top + std::max(1, view_height);
    // Floor division: a view above the content still starts at row 0.
    const auto floor_rows = [](int y) {
        return y >= 0 ? y / ROW_HEIGHT : -((-y + ROW_HEIGHT - 1) / ROW_HEIGHT);
    };
    // A view at 280 with height 100 spans rows 10 to 13, so the range is 8 to 16, cut to the draw
    // count.
    const int first = std::max(0, floor_rows(view_top) - 2);
    const int end = std::min(draw_count, floor_rows(bottom) + 3);
    // A view scrolled past the last row gives an empty range, not a negative one.
    return {first, std::max(first, end)};
}

int history_content_height(int draw_count) { return std::max(draw_count, 1) * ROW_HEIGHT; }

int history_ball_x(int index) { return BALLS_X + index * (BALL_WIDTH + BALL_GAP); }

// Division truncates toward zero, so a delta of 60 moves nothing.
int wheel_scroll_units(int wheel_delta) { return -(wheel_delta / 120); }

std::optional<core::Day> read_history_day(std::string_view text) {
    return core::parse_day(core::trim(text));
}

core::Day shifted_history_day(std::string_view text, int delta, core::Day today) {
    const auto day = read_history_day(text).value_or(today);
    return core::Day{std::chrono::sys_days{day} + std::chrono::days{delta}};
}

std::string history_status_text(core::Day day, int draw_count) {
    return core::format_day(day) + " 共 " + std::to_string(draw_count) + " 期";
}

std::string history_title(std::string_view lottery_name) {
    return std::string(lottery_name) + " — 历史开奖";
}

}  // namespace zelmoro::ui
