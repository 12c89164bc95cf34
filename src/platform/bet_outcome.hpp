#pragma once

#include <optional>
#include <string_view>

#include "platform/platform_surface.hpp"

// What the client concludes about a bet from what the platform said, or did not say.
namespace zelmoro::platform {

// What the balance tells of a bet that was sent and got no reply.
enum class BalanceVerdict {
    // Dropped by exactly the bet's total: the platform took it.
    STANDS,
    // Unchanged: the platform did not take it.
    NOT_PLACED,
    // No reading, or another change: nothing can be concluded.
    UNKNOWN,
};

// The balances read before the send and after it; only bets move it while the period is open.
BalanceVerdict judge_by_balance(std::optional<double> before, std::optional<double> after,
                                double total);

// The kind of a refusal the platform worded itself, by its words alone (never by digits, which
// draw numbers and bet ids are full of).
BetFailure kind_of_refusal(std::string_view message);

}  // namespace zelmoro::platform
