/*
 * Shortens the wait between polls as the draw nears: with a base of 5000 ms, 30 s left gives 5000
 * and 20 s gives 1500.
 */
#include "feeds/poll_schedule.hpp"

namespace zelmoro::feeds {

int poll_interval_ms(int base_interval_ms, std::string_view next_open_time, core::TimePoint now) {
    const auto next = core::parse_local_time(next_open_time);
    if (!next) return base_interval_ms;
    const double delta = std::chrono::duration<double>(*next - now).count();
    if (delta <= 0) return 1000;
    if (delta <= 25) return 1500;
    return base_interval_ms;
}

}  // namespace zelmoro::feeds
