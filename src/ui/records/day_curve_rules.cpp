/*
 * Turns bet records into two running profit lines, simulated and real, by picking the settled
 * bets, sorting them by placing order and summing each mode apart.
 */
#include "ui/records/day_curve_rules.hpp"

#include <algorithm>

#include "core/numbers.hpp"

namespace zelmoro::ui {

DayCurve day_curve(std::span<const core::BetRecord> records) {
    std::vector<const core::BetRecord*> settled;
    for (const auto& r : records) {
        if (r.status == core::BetStatus::WON || r.status == core::BetStatus::LOST) {
            settled.push_back(&r);
        }
    }
    std::stable_sort(settled.begin(), settled.end(),
                     [](const core::BetRecord* a, const core::BetRecord* b) {
                         return core::placed_before(*a, *b);
                     });
    DayCurve curve;
    // Sums stay unrounded so that the last point equals the statistics' rounded total.
    double simulated_sum = 0.0, real_sum = 0.0;
    for (const core::BetRecord* r : settled) {
        // Steps count the bets of both modes, so the lines share one axis: simulated +10, real -5,
        // simulated +2.5 give simulated points (0, 0), (1, 10), (3, 12.5) and real points (0, 0),
        // (2, -5).
        ++curve.steps;
        const bool real = core::bet_mode_from(r->bet_mode) == core::BetMode::REAL;
        auto& line = real ? curve.real : curve.simulated;
        double& sum = real ? real_sum : simulated_sum;
        // The zero point comes with a mode's first settled bet, so a mode without one gets no
        // points.
        if (line.empty()) {
            line.push_back({0, 0.0});
        }
        sum += r->profit_loss;
        const double running = core::round_to(sum, 2);
        line.push_back({curve.steps, running});
        curve.lowest = std::min(curve.lowest, running);
        curve.highest = std::max(curve.highest, running);
    }
    return curve;
}

}  // namespace zelmoro::ui
