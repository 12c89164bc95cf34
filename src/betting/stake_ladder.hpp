#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.hpp"

// The "martingale" ladder: the stake per code climbs one step on the trigger outcome and
// returns to the first step on the other.
namespace zelmoro::betting {

// 0 for an empty ladder; the step wraps so a ladder shortened between ticks never overruns.
double current_unit_amount(const std::vector<double>& amounts, int step);

// Next step after one settled period; `trigger` is the settings' martingale_strategy text,
// anything but "win" counting as "lose".
int next_ladder_step(const std::vector<double>& amounts, int step, std::string_view trigger,
                     bool won);

// What one full losing run of the ladder costs: every step's stake, held at the cap when one is
// set (above 0), times the number of codes bought.
double ladder_worst_case(const std::vector<double>& amounts, int code_count, int stake_cap);

// How a run's stakes follow the ladder: its amounts, its trigger and the stake cap (0: none).
struct LadderRule {
    std::vector<double> amounts;
    std::string trigger = "lose";
    int stake_cap = 0;
};
LadderRule ladder_rule_of(const core::AppSettings& settings);

// Follows the ladder over records given in the order they were placed, as a reader of the
// records would by hand: a period moves the ladder once by its outcome; a stake that is not
// the one expected there (a new ladder, a run in the other mode) is found again at the first
// step that stakes it, capped amounts included. Repeated amounts therefore keep their own
// steps, and a capped stake its step above the cap.
class LadderWalk {
public:
    explicit LadderWalk(LadderRule rule);
    // The 0-based step `record` was staked at; absent when no step stakes its amount.
    std::optional<int> step_of(const core::BetRecord& record);

private:
    LadderRule rule_;
    std::optional<int> expected_ = 0;
    std::string last_issue_;
    std::optional<int> last_step_;
};

// The deepest step (0-based) the records reached, walked in the order they were placed (failed
// records left out); absent when none stood on the ladder.
std::optional<int> deepest_step_reached(const LadderRule& rule,
                                        const std::vector<core::BetRecord>& records);

}  // namespace zelmoro::betting
