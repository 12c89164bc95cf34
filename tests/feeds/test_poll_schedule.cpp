/*
 * Pins how the wait before the next poll follows from the base interval and the announced draw
 * time: the base holds for empty, unreadable or distant times and shrinks once the draw is near or
 * due.
 */
#include <gtest/gtest.h>

#include "feeds/poll_schedule.hpp"

using namespace zelmoro;

TEST(PollSchedule, SpacingFollowsTheNextDrawTime) {
    const auto now = *core::parse_local_time("2026-12-15 10:00:00");
    // "10:00" without seconds expects the base, not the 1000 of a due draw.
    struct Case {
        const char* next_open_time;
        int expected;
    } cases[] = {
        {"", 5000},
        {"2026-12-15 10:00", 5000},
        {"not a time", 5000},
        {"2026-12-15 10:00:26", 5000},
        {"2026-12-15 10:00:25", 1500},
        {"2026-12-15 10:00:01", 1500},
        {"2026-12-15 10:00:00", 1000},
        {"2026-12-15 09:59:00", 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(feeds::poll_interval_ms(5000, c.next_open_time, now), c.expected)
            << c.next_open_time;
    }
    EXPECT_EQ(feeds::poll_interval_ms(800, "", now), 800);
    // Fractions of a second count: 25.5 s away is still the base interval.
    EXPECT_EQ(
        feeds::poll_interval_ms(5000, "2026-12-15 10:00:25", now - std::chrono::milliseconds(500)),
        5000);
}
