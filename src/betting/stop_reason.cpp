/*
 * Maps each stop kind to its fixed text key and each guard to its stop kind, with plain switches
 * and no state.
 */
#include "betting/stop_reason.hpp"

namespace zelmoro::betting {

std::string_view key_of(StopKind kind) {
    // There is no default label, so compilers that check enum switches can report a kind added
    // without a key.
    switch (kind) {
        case StopKind::USER:
            return "user";
        case StopKind::PROFIT_TARGET:
            return "profit_target";
        case StopKind::LOSS_LIMIT:
            return "loss_limit";
        case StopKind::GUARD_LOSS_STREAK:
            return "guard_loss_streak";
        case StopKind::GUARD_STAKE_CAP:
            return "guard_stake_cap";
        case StopKind::GUARD_DRAWDOWN:
            return "guard_drawdown";
        case StopKind::COOLDOWN:
            return "cooldown";
        case StopKind::NOT_SIGNED_IN:
            return "not_signed_in";
        case StopKind::OUTCOME_UNCONFIRMED:
            return "outcome_unconfirmed";
        case StopKind::BET_FAILED:
            return "bet_failed";
        case StopKind::SESSION_LOST:
            return "session_lost";
    }
    // Reached only by a value outside the listed kinds, such as one cast from an integer.
    return "user";
}

StopKind stop_kind_of(Guard guard) {
    switch (guard) {
        case Guard::LOSS_STREAK:
            return StopKind::GUARD_LOSS_STREAK;
        case Guard::STAKE_CAP:
            return StopKind::GUARD_STAKE_CAP;
        case Guard::DRAWDOWN:
            return StopKind::GUARD_DRAWDOWN;
    }
    // An unlisted guard value still yields a guard kind, not USER.
    return StopKind::GUARD_LOSS_STREAK;
}

}  // namespace zelmoro::betting
