#pragma once

// What the engine's units share inside one tick; no other module includes this.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "betting/auto_bet_engine.hpp"
#include "core/catalogue.hpp"
#include "core/clock.hpp"
#include "core/draw_history.hpp"
#include "core/models.hpp"

namespace zelmoro::betting {

inline bool is_ai_strategy(const core::AppSettings& settings) {
    return core::normalize_bet_strategy(settings.bet_strategy) == "ai";
}

inline void clear_adjustment_cache(EngineState& state) {
    state.ai_codes_cache_key.clear();
    state.ai_codes_cached.clear();
    state.ai_codes_message.clear();
}

// The day files whose pending records a tick still looks at, oldest first: today's, and for a
// while after midnight yesterday's, whose last bets are drawn in the new day.
std::vector<core::Day> days_still_settled(core::TimePoint now);

// A tick's own copies: the settings it began with and the state it works on unlocked.
struct AutoBetEngine::TickContext {
    std::shared_ptr<const core::AppSettings> settings_ptr;
    EngineState work;
    std::uint64_t generation = 0;
    std::uint64_t ladder_generation = 0;
    const core::CurrentDraw* draw = nullptr;
    // When the period on offer closes (the draw's next_open_time): every outside call of the
    // tick (draw history, expert table, chat) shares what is left until then. Absent when the
    // time does not read.
    std::optional<core::TimePoint> period_closes;
    std::optional<core::DrawHistory> history;
    // Whether the run was on when the tick began.
    bool running = false;
    // Days of draws read from the feed for late settlements, by "lot_code|day".
    std::map<std::string, core::DrawHistory> published;
    // The bet's record could not be written: the tick answers nothing, as for any failed tick,
    // unless the bet stands on the platform, which it answers with this warning.
    bool record_unwritten = false;
    std::optional<std::string> unrecorded_bet;
    // The run was stopped while the codes were being chosen.
    bool stopped_while_choosing = false;
    // A real bet of this lottery whose period has passed is not found out yet: no further bet
    // until it is. Says why.
    std::optional<std::string> awaiting_check;

    const core::AppSettings& settings() const { return *settings_ptr; }
    // `wanted` seconds, cut to what is left of the period at `now`, never below the shortest
    // time-out a request is given.
    double time_left(double wanted, core::TimePoint now) const {
        constexpr double SHORTEST_CALL_S = 0.1;
        if (!period_closes) return wanted;
        const double left = std::chrono::duration<double>(*period_closes - now).count();
        return std::max(SHORTEST_CALL_S, std::min(wanted, left));
    }
    // The settings with their request time-out cut to what is left of the period, for the
    // sources that take their time-out from them.
    core::AppSettings settings_within_period(core::TimePoint now) const {
        core::AppSettings within = settings();
        within.request_timeout = time_left(within.request_timeout, now);
        return within;
    }
};

}  // namespace zelmoro::betting
