#include "betting/stake_ladder.hpp"

#include "core/models.hpp"

namespace zelmoro::betting {

namespace {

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
    if (won != climbs_on_win) {
        return 0;
    }
    if (amounts.size() <= 1) {
        return step;
    }
    return wrapped(step + 1, amounts.size());
}

}  // namespace zelmoro::betting
