/*
 * Works out stakes from a list of amounts and a step index that the caller keeps between periods.
 * The functions hold no state: the step from next_ladder_step() is what current_unit_amount()
 * takes next.
 */
#include "betting/stake_ladder.hpp"

#include <algorithm>

#include "betting/run_guards.hpp"
#include "core/numbers.hpp"

namespace zelmoro::betting {

namespace {

// Adding n before the second remainder brings negative steps into range: -1 on four steps gives 3,
// and 5 on three gives 2. The length must not be zero.
int wrapped(int step, std::size_t length) {
    const auto n = static_cast<long long>(length);
    return static_cast<int>(((static_cast<long long>(step) % n) + n) % n);
}

}  // namespace

double current_unit_amount(const std::vector<double>& amounts, int step) {
    if (amounts.empty()) {
        return 0.0;
    }
    return amounts[static_cast<std::size_t>(wrapped(step, amounts.size()))];
}

int next_ladder_step(const std::vector<double>& amounts, int step, std::string_view trigger,
                     bool won) {
    const bool climbs_on_win =
        core::martingale_strategy_from(trigger) == core::MartingaleStrategy::ON_WIN;
    // A win on a "win" ladder or a loss on a "lose" ladder climbs; the other two cases restart.
    // Past the last step the climb wraps to 0.
    if (won != climbs_on_win) {
        return 0;
    }
    if (amounts.size() <= 1) {
        return step;
    }
    return wrapped(step + 1, amounts.size());
}

double ladder_worst_case(const std::vector<double>& amounts, int code_count, int stake_cap) {
    double run = 0.0;
    for (double amount : amounts) {
        run += cap_stake(amount, stake_cap).unit;
    }
    return core::round_to(run * code_count, 2);
}

std::optional<int> deepest_step_reached(const std::vector<double>& amounts,
                                        const std::vector<core::BetRecord>& records) {
    std::optional<int> deepest;
    for (const auto& record : records) {
        // Searching from the top makes an amount that occurs twice count as its higher step.
        for (std::size_t step = amounts.size(); step-- > 0;) {
            if (amounts[step] == record.unit_amount) {
                deepest = std::max(deepest.value_or(0), static_cast<int>(step));
                break;
            }
        }
    }
    return deepest;
}

}  // namespace zelmoro::betting
