#pragma once

// What the engine's units share inside one tick; no other module includes this.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "betting/auto_bet_engine.hpp"
#include "core/catalogue.hpp"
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

// A tick's own copies: the settings it began with and the state it works on unlocked.
struct AutoBetEngine::TickContext {
    std::shared_ptr<const core::AppSettings> settings_ptr;
    EngineState work;
    std::uint64_t generation = 0;
    std::uint64_t ladder_generation = 0;
    const core::CurrentDraw* draw = nullptr;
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

    const core::AppSettings& settings() const { return *settings_ptr; }
};

}  // namespace zelmoro::betting
