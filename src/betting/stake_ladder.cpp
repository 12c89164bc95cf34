/*
 * Computes the stake for a ladder step and the step after an outcome, and reads steps back out of
 * stored records. deepest_step_reached drops failed records, sorts the rest by placing order and
 * feeds them to one LadderWalk. The walk predicts each next step with next_ladder_step and carries
 * that guess to the next record, so records out of order, or two runs sharing a walk, would give
 * wrong steps.
 */
#include "betting/stake_ladder.hpp"

#include <algorithm>

#include "betting/run_guards.hpp"
#include "core/numbers.hpp"

namespace zelmoro::betting {

namespace {

// `length` must not be 0, as it is the divisor. Adding n before the second remainder brings
// negative steps into range: -1 on 3 steps gives 2, and 7 gives 1.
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
    // With a "lose" trigger climbs_on_win is false, so a win differs from it and resets to step 0,
    // while a loss goes on to climb.
    if (won != climbs_on_win) {
        return 0;
    }
    // Also keeps an empty ladder away from the division in wrapped.
    if (amounts.size() <= 1) {
        return step;
    }
    // Climbing past the top starts over: step 2 of 3 leads to 0.
    return wrapped(step + 1, amounts.size());
}

double ladder_worst_case(const std::vector<double>& amounts, int code_count, int stake_cap) {
    double run = 0.0;
    for (double amount : amounts) {
        run += cap_stake(amount, stake_cap).unit;
    }
    return core::round_to(run * code_count, 2);
}

LadderRule ladder_rule_of(const core::AppSettings& settings) {
    return {settings.martingale_amounts, settings.martingale_strategy, settings.guard_stake_cap};
}

LadderWalk::LadderWalk(LadderRule rule) : rule_(std::move(rule)) {}

std::optional<int> LadderWalk::step_of(const core::BetRecord& record) {
    // Records of one period share its step: the ladder moved once for them.
    if (!last_issue_.empty() && record.issue == last_issue_) {
        return last_step_;
    }
    const auto stakes = [&](std::size_t step) {
        return cap_stake(rule_.amounts[step], rule_.stake_cap).unit == record.unit_amount;
    };
    std::optional<int> step;
    // The expected step is tried before the search. On amounts 1, 1, 2 with a "lose" trigger, a
    // second stake of 1 after a loss is step 1, where the search alone would say 0.
    if (expected_ && static_cast<std::size_t>(*expected_) < rule_.amounts.size() &&
        stakes(static_cast<std::size_t>(*expected_))) {
        step = expected_;
    } else {
        for (std::size_t i = 0; i < rule_.amounts.size() && !step; ++i) {
            if (stakes(i)) step = static_cast<int>(i);
        }
    }
    const bool settled =
        record.status == core::BetStatus::WON || record.status == core::BetStatus::LOST;
    // An unsettled record keeps its own step as the next guess; an unmatched one clears the guess,
    // so the next period is searched from the first step.
    expected_ = step && settled ? next_ladder_step(rule_.amounts, *step, rule_.trigger,
                                                   record.status == core::BetStatus::WON)
                                : step;
    last_issue_ = record.issue;
    last_step_ = step;
    return step;
}

std::optional<int> deepest_step_reached(const LadderRule& rule,
                                        const std::vector<core::BetRecord>& records) {
    std::vector<const core::BetRecord*> placed;
    for (const auto& record : records) {
        if (record.status != core::BetStatus::FAILED) placed.push_back(&record);
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const core::BetRecord* a, const core::BetRecord* b) {
                         return core::placed_before(*a, *b);
                     });
    LadderWalk walk(rule);
    std::optional<int> deepest;
    for (const auto* record : placed) {
        if (const auto step = walk.step_of(*record)) {
            deepest = std::max(deepest.value_or(0), *step);
        }
    }
    return deepest;
}

}  // namespace zelmoro::betting
