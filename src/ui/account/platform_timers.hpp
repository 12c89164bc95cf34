#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/clock.hpp"
#include "ui/account/account_status.hpp"
#include "ui/event_loop.hpp"

// The platform account timers' decisions, without the widgets: what follows an odds fetch,
// when a session recovery may start, and the three timers on the window's event loop.
namespace zelmoro::ui {

// The initial odds stage fetches at most this often before the periodic stage.
inline constexpr int ODDS_INITIAL_FETCHES = 3;

// What follows one odds fetch.
struct OddsStep {
    // Fetch again in the initial stage with this attempt number; absent: the periodic stage.
    std::optional<int> retry_attempt;
    // The status turns to the default-odds text (the fetch came back empty for good and the
    // client said why).
    bool show_default_odds = false;
    bool operator==(const OddsStep&) const = default;
};

// A non-empty map ends the initial stage at once; an empty one is retried until the initial
// stage has fetched ODDS_INITIAL_FETCHES times.
OddsStep next_odds_step(bool odds_empty, bool initial, int attempt, bool has_debug_text);

// Session recoveries: one at a time, and their starts at least the cooldown apart. GUI thread
// only.
class SessionRecoveryGate {
public:
    explicit SessionRecoveryGate(std::shared_ptr<const core::Clock> clock,
                                 int cooldown_sec = SESSION_RECOVERY_COOLDOWN_SEC);

    // True when a recovery starts now: none is under way, the client is logged in or holds
    // stored credentials, and the cooldown since the last start has passed.
    bool try_start(bool logged_in, bool has_stored_credentials);
    // The recovery under way has answered.
    void finish() { inflight_ = false; }
    bool inflight() const { return inflight_; }

private:
    std::shared_ptr<const core::Clock> clock_;
    std::chrono::seconds cooldown_;
    bool inflight_ = false;
    std::optional<core::TimePoint> last_start_;
};

// The balance, odds and keep-alive timers. Arming one replaces its pending tick; a tick that
// fires leaves its timer unarmed until armed again.
class AccountTimers {
public:
    explicit AccountTimers(std::shared_ptr<EventLoop> loop) : loop_(std::move(loop)) {}
    ~AccountTimers() { cancel_all(); }
    AccountTimers(const AccountTimers&) = delete;
    AccountTimers& operator=(const AccountTimers&) = delete;

    void arm_balance(std::function<void()> tick);
    // After 400 ms (initial, attempt 0), 1200 ms (initial retries) or 60000 ms (periodic).
    void arm_odds(bool initial, int attempt, std::function<void()> tick);
    void arm_keepalive(std::function<void()> tick);

    void cancel_balance() { cancel_timer(*loop_, balance_); }
    void cancel_odds() { cancel_timer(*loop_, odds_); }
    void cancel_keepalive() { cancel_timer(*loop_, keepalive_); }
    // Logout, window close and member sign-out.
    void cancel_all();

    bool balance_armed() const { return balance_ != 0; }
    bool odds_armed() const { return odds_ != 0; }
    bool keepalive_armed() const { return keepalive_ != 0; }

private:
    void arm(TimerHandle& slot, int delay_ms, std::function<void()> tick);

    std::shared_ptr<EventLoop> loop_;
    TimerHandle balance_ = 0;
    TimerHandle odds_ = 0;
    TimerHandle keepalive_ = 0;
};

}  // namespace zelmoro::ui
