#pragma once

#include <optional>
#include <vector>

// What the platform's balance tells of a real bet that was sent and never answered.
namespace zelmoro::betting {

// What the balance tells of a bet that was sent and got no reply.
enum class BalanceVerdict {
    // Moved as it would with the bet taken, and not as it would without it.
    STANDS,
    // Moved as it would without the bet, and not as it would with it.
    NOT_PLACED,
    // No reading, or a move that fits both or neither: the person must look.
    UNKNOWN,
};

// The balances around a bet whose period the platform has closed, so it can take it no more.
struct BalanceWindow {
    // Read just before the send, and after the period closed.
    std::optional<double> before;
    std::optional<double> after;
    // The bet's stake in all.
    double total = 0.0;
    // What the bet itself pays when it stood and won its draw (0 otherwise); the platform may
    // or may not have paid it by the second reading.
    double own_payout = 0.0;
    // Payouts of other bets that may have landed between the readings (each may or may not).
    std::vector<double> other_credits;
};

// Decided only when exactly one of "taken" and "not taken" explains the move.
BalanceVerdict judge_after_close(const BalanceWindow& window);

}  // namespace zelmoro::betting
