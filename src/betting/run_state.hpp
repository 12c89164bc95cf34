#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "betting/run_guards.hpp"
#include "betting/strategy_state.hpp"
#include "core/json_value.hpp"
#include "core/models.hpp"
#include "core/outcome.hpp"

// What a run keeps across a restart of the program, so that a restart is a stop and a new
// start: the ladder goes on where it was, no period is bet twice, and a guard's cooling-off
// time still holds.
namespace zelmoro::betting {

// The AI plan carried on into a new start: its progress with `periods` as the engine creates
// plans with, and a hint that says it goes on.
AiPlanStrategyState plan_carried_on(const AiPlanStrategyState& plan, int periods);

struct RunState {
    // The lottery the markers and the plan belong to.
    std::string lottery;
    core::BetMode mode = core::BetMode::SIMULATE;
    // The ladder's step of each mode; one mode's losses never set the other's stake.
    int simulate_step = 0;
    int real_step = 0;
    std::string last_bet_issue;
    std::string last_bet_feed_issue;
    std::string last_settled_issue;
    std::string session_fail_issue;
    std::string period_fail_issue;
    int loss_streak = 0;
    // The guard's stop whose cooling-off time a start must respect.
    std::optional<GuardStop> guard_stop;
    // Its progress; the hint and the period count are not kept.
    AiPlanStrategyState ai_plan;

    int& step_of(core::BetMode of) { return of == core::BetMode::REAL ? real_step : simulate_step; }
    int step_of(core::BetMode of) const {
        return of == core::BetMode::REAL ? real_step : simulate_step;
    }
    bool operator==(const RunState&) const = default;
};

core::Json to_json(const RunState& state);
// Leniently: a missing or ill-typed member keeps its default.
RunState run_state_from_json(const core::Json& data);

// Where a run's state lives: a small file beside the day files (written atomically, only when it
// changed), or memory alone (a replay keeps its runs' states to itself). Safe from any thread.
class RunStateStore {
public:
    // Absent: memory only.
    explicit RunStateStore(std::optional<std::filesystem::path> file);

    // What was saved last, or read from the file; absent when there is nothing (or nothing
    // readable).
    std::optional<RunState> load();
    core::Outcome save(const RunState& state);

    const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    std::optional<std::filesystem::path> file_;
    std::mutex mutex_;
    std::optional<RunState> held_;
    bool read_ = false;
};

// The file's name in the data folder.
inline constexpr const char* RUN_STATE_FILE = "run_state.json";

}  // namespace zelmoro::betting
