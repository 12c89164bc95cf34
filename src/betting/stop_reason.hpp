#pragma once

#include <string>
#include <string_view>

#include "betting/run_guards.hpp"

// Why a run ended, or why a start was refused, as a value: the window, the notices and the
// replay act on the kind; the message is what the person reads.
namespace zelmoro::betting {

enum class StopKind {
    // The person stopped it (the window's button, the terminal's Ctrl-C, closing the window).
    USER,
    PROFIT_TARGET,
    LOSS_LIMIT,
    GUARD_LOSS_STREAK,
    // The cap holds the stake rather than stopping; kept so every guard has its kind.
    GUARD_STAKE_CAP,
    GUARD_DRAWDOWN,
    // A start refused within the cooling-off time after a guard's stop.
    COOLDOWN,
    // A real start refused while the platform is not signed in.
    NOT_SIGNED_IN,
    // A real bet may stand and the platform has not said: the person must look.
    OUTCOME_UNCONFIRMED,
    // The platform refused a real bet for a reason no retry mends.
    BET_FAILED,
    // The platform session stayed lost for several periods.
    SESSION_LOST,
};

// A stable ASCII name, for logs, files and reports.
std::string_view key_of(StopKind kind);
StopKind stop_kind_of(Guard guard);

struct StopReason {
    StopKind kind = StopKind::USER;
    std::string message;
    bool operator==(const StopReason&) const = default;
};

}  // namespace zelmoro::betting
