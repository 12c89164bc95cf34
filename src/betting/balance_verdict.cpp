#include "betting/balance_verdict.hpp"

#include <cmath>
#include <cstdint>

#include "core/numbers.hpp"

namespace zelmoro::betting {

namespace {

// Whole cents, so sums of payouts compare exactly.
std::int64_t cents(double yuan) { return std::llround(core::round_to(yuan, 2) * 100.0); }

// More credits than this make almost any move explainable: nothing can be concluded.
constexpr std::size_t MAX_CREDITS = 12;

// Whether `move` equals `base` plus the sum of some of the credits (none included).
bool explained(std::int64_t move, std::int64_t base, const std::vector<std::int64_t>& credits) {
    const std::size_t subsets = std::size_t{1} << credits.size();
    for (std::size_t mask = 0; mask < subsets; ++mask) {
        std::int64_t sum = base;
        for (std::size_t i = 0; i < credits.size(); ++i) {
            if (mask & (std::size_t{1} << i)) sum += credits[i];
        }
        if (sum == move) return true;
    }
    return false;
}

}  // namespace

BalanceVerdict judge_after_close(const BalanceWindow& window) {
    if (!window.before || !window.after || window.other_credits.size() > MAX_CREDITS) {
        return BalanceVerdict::UNKNOWN;
    }
    const std::int64_t move = cents(*window.after) - cents(*window.before);
    std::vector<std::int64_t> others;
    for (double credit : window.other_credits) {
        if (cents(credit) != 0) others.push_back(cents(credit));
    }
    const std::int64_t stake = -cents(window.total);
    bool taken = explained(move, stake, others);
    if (!taken && cents(window.own_payout) != 0) {
        others.push_back(cents(window.own_payout));
        taken = explained(move, stake, others);
        others.pop_back();
    }
    const bool not_taken = explained(move, 0, others);
    if (taken == not_taken) return BalanceVerdict::UNKNOWN;
    return taken ? BalanceVerdict::STANDS : BalanceVerdict::NOT_PLACED;
}

}  // namespace zelmoro::betting
