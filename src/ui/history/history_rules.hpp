#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

// Geometry and day arithmetic of the draw history window, which draws only the rows in view.
namespace zelmoro::ui {

inline constexpr int ROW_HEIGHT = 28;
inline constexpr int ISSUE_X = 12;
inline constexpr int TIME_X = 118;
inline constexpr int BALLS_X = 288;
inline constexpr int BALL_SIZE = 18;
inline constexpr int BALL_WIDTH = BALL_SIZE + 2;
inline constexpr int BALL_GAP = 4;
// The canvas is never drawn narrower than this.
inline constexpr int HISTORY_MIN_CANVAS_WIDTH = 640;
// Scroll and size events within this time draw once.
inline constexpr int HISTORY_REDRAW_DELAY_MS = 16;

// Rows first .. end-1 are drawn: those in view plus two above and three below.
struct RowRange {
    int first = 0;
    int end = 0;
    bool operator==(const RowRange&) const = default;
};
RowRange _visible_range(int draw_count, int view_top, int view_height);

// Height of the scroll region: one row per draw, at least one row.
int history_content_height(int draw_count);

// Left edge of the ball at that index within a row.
int history_ball_x(int index);

// Scroll units for a wheel turn: one notch of 120 moves one unit, upward for a positive delta.
int wheel_scroll_units(int wheel_delta);

// The date field's text, trimmed, as a calendar day.
std::optional<core::Day> read_history_day(std::string_view text);
// The date field's day (today when it cannot be read) moved by delta days.
core::Day shifted_history_day(std::string_view text, int delta, core::Day today);

// "{day} 共 {n} 期"
std::string history_status_text(core::Day day, int draw_count);

std::string history_title(std::string_view lottery_name);

}  // namespace zelmoro::ui
