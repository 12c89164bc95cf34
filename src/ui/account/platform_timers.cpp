/*
 * Decides what follows an odds fetch, limits session recoveries and runs three one-shot timers.
 * Each timer has its own handle, where zero means unarmed, and repeats only if its tick arms it
 * again.
 */
#include "ui/account/platform_timers.hpp"

#include <utility>

namespace zelmoro::ui {

OddsStep next_odds_step(bool odds_empty, bool initial, int attempt, bool has_debug_text) {
    if (!odds_empty) return {};
    // Attempts count from 0: empty answers to attempts 0 and 1 lead to 1 and 2, and attempt 2 ends
    // the stage.
    if (initial && attempt + 1 < ODDS_INITIAL_FETCHES) return {attempt + 1, false};
    return {std::nullopt, has_debug_text};
}

SessionRecoveryGate::SessionRecoveryGate(std::shared_ptr<const core::Clock> clock, int cooldown_sec)
    : clock_(std::move(clock)), cooldown_(cooldown_sec) {}

bool SessionRecoveryGate::try_start(bool logged_in, bool has_stored_credentials) {
    if (inflight_ || (!logged_in && !has_stored_credentials)) return false;
    const auto now = clock_->now();
    // The first start has no earlier time to wait for. With 180 s, a start after 179 s is refused
    // and one after 180 s passes.
    if (last_start_ && now - *last_start_ < cooldown_) return false;
    last_start_ = now;
    inflight_ = true;
    return true;
}

void AccountTimers::arm(TimerHandle& slot, int delay_ms, std::function<void()> tick) {
    cancel_timer(*loop_, slot);
    slot = loop_->schedule(delay_ms, [&slot, tick = std::move(tick)] {
        // Cleared before the tick runs, because the tick may arm this same timer; clearing
        // afterwards would wipe the new handle.
        slot = 0;
        tick();
    });
}

void AccountTimers::arm_balance(std::function<void()> tick) {
    arm(balance_, BALANCE_REFRESH_MS, std::move(tick));
}

void AccountTimers::arm_odds(bool initial, int attempt, std::function<void()> tick) {
    arm(odds_, odds_refresh_delay_ms(initial, attempt), std::move(tick));
}

void AccountTimers::arm_keepalive(std::function<void()> tick) {
    arm(keepalive_, SESSION_KEEPALIVE_MS, std::move(tick));
}

void AccountTimers::cancel_all() {
    cancel_balance();
    cancel_odds();
    cancel_keepalive();
}

}  // namespace zelmoro::ui
