#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

// The countdown to the next draw, without the widgets.
namespace zelmoro::ui {

// Whole seconds split into minutes and seconds, both at least two digits: 65 -> "01:05".
std::string countdown_text(long long whole_seconds);

struct CountdownStep {
    std::string text;
    // When the draw time was first found reached in this period; absent while counting down.
    std::optional<core::TimePoint> drawing_since;
    // True exactly once per period: the draw time has just been found reached.
    bool request_poll = false;
};

// One countdown tick: "—" without a valid next draw time, "mm:ss" before it, "开奖中 {n}s"
// after it, n counted from the first tick that found it reached.
CountdownStep countdown_step(std::string_view next_open_time, core::TimePoint now,
                             std::optional<core::TimePoint> drawing_since);

}  // namespace zelmoro::ui
