#pragma once

#include <chrono>
#include <string_view>

#include "core/clock.hpp"

namespace zelmoro::feeds {

// Milliseconds until the next draw poll: the base interval, 1500 within 25 s of the next
// draw, 1000 once its time has passed; the base when the next draw time is not known.
int poll_interval_ms(int base_interval_ms, std::string_view next_open_time, core::TimePoint now);

}  // namespace zelmoro::feeds
