#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/models.hpp"

// Client of the draw-data service for draw results. Nothing is raised or logged: failures
// come back as an absent draw or an empty list. Safe from any thread; no state between calls.
namespace zelmoro::feeds {

inline constexpr const char* DRAW_USER_AGENT = "vexo/0.1 lottery-client";

// Codes of a draw string: split at runs of commas, plus signs and (Unicode) white space; pieces
// that are not whole numbers are skipped; no range check, repeats kept.
std::vector<int> parse_draw_numbers(std::string_view raw);

// The latest draw and next period of a lottery; absent on any failure.
std::optional<core::CurrentDraw> fetch_current(std::string_view lot_code, double timeout = 10.0);

// One day's draws, newest first (today's local date when no day is given); empty on any failure.
std::vector<core::DrawRecord> fetch_history(std::string_view lot_code,
                                            std::optional<core::Day> day = std::nullopt,
                                            double timeout = 10.0);

// The reply bodies' readings, without the network.
std::optional<core::CurrentDraw> parse_current_reply(std::string_view body,
                                                     std::string_view lot_code);
std::vector<core::DrawRecord> parse_history_reply(std::string_view body);

}  // namespace zelmoro::feeds
