/*
 * Works out the countdown text from the draw time and the clock; the caller hands drawing_since
 * back on the next tick, and that alone keeps request_poll from being raised again.
 */
#include "ui/main_window/countdown.hpp"

#include <chrono>
#include <cstdio>

namespace zelmoro::ui {

// Minutes are not folded into hours: 3725 gives 62:05.
std::string countdown_text(long long whole_seconds) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", whole_seconds / 60, whole_seconds % 60);
    return buffer;
}

CountdownStep countdown_step(std::string_view next_open_time, core::TimePoint now,
                             std::optional<core::TimePoint> drawing_since) {
    const auto next = core::parse_local_time(next_open_time);
    if (!next) return {"—", std::nullopt, false};
    const double delta = std::chrono::duration<double>(*next - now).count();
    // The fraction is cut off, so the last 0.4 seconds show as 00:00.
    if (delta > 0) return {countdown_text(static_cast<long long>(delta)), std::nullopt, false};
    CountdownStep step;
    step.request_poll = !drawing_since.has_value();
    step.drawing_since = drawing_since.value_or(now);
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(now - *step.drawing_since).count();
    step.text = "开奖中 " + std::to_string(waited) + "s";
    return step;
}

}  // namespace zelmoro::ui
