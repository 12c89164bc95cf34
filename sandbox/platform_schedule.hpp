#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalogue.hpp"
#include "core/clock.hpp"
#include "draw_world.hpp"

namespace zelmoro::sandbox {

// The betting platform's view of the draw world's periods: which period takes bets, whether it
// is open, and the platform's own draw numbers for it.
class PlatformSchedule {
public:
    // Status codes of a period, as the platform reports them.
    static constexpr int NOT_OPEN = 0;
    static constexpr int OPEN = 1;
    static constexpr int CLOSED = 2;

    struct Current {
        // The draw world's global number of the period taking bets (the next one drawn).
        std::int64_t period = 0;
        int status = NOT_OPEN;
        core::TimePoint close_time;
        core::TimePoint draw_time;
    };

    PlatformSchedule(const DrawWorld& world, int period_seconds);

    // A period opens shortly after the previous draw and closes a little before its own.
    Current current(core::TimePoint now) const;

    // Some lotteries number periods like the draw service, others in forms of their own.
    std::string draw_number_of(const core::LotteryDefinition& lottery, std::int64_t period) const;
    std::optional<std::int64_t> period_of(const core::LotteryDefinition& lottery,
                                          std::string_view draw_number) const;
    // Draw numbers some lotteries send as JSON numbers rather than text.
    static bool numeric_draw_numbers(const core::LotteryDefinition& lottery);

    // The platform's odds of one code at one position (the same for every code).
    static double odds_of(const core::LotteryDefinition& lottery);

private:
    std::optional<std::int64_t> period_of_issue(std::string_view issue) const;

    const DrawWorld& world_;
    std::chrono::milliseconds close_before_draw_;
    std::chrono::milliseconds opening_delay_;
    std::int64_t running_base_;
};

}  // namespace zelmoro::sandbox
