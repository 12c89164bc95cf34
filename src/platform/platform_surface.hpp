#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/outcome.hpp"

// What the engine and the interface may ask of the betting platform. PlatformClient implements
// it; the engine holds it through this surface so that it can be built before the client.
namespace zelmoro::platform {

struct LoginResult {
    bool success = false;
    std::string message;
    std::string username;
    std::optional<double> balance;
};

// Why a bet is not (known to be) on the platform. The engine acts on this, never on the
// message's words: those are for the person and may hold any digits.
enum class BetFailure {
    // The session cannot bet now (signed out, expired, the browser gone); worth another try.
    SESSION,
    // The platform no longer takes bets on this period.
    PERIOD_CLOSED,
    // No open platform period could be read, or the platform has not opened the period the bet
    // was decided for yet; worth another try.
    PLATFORM_PERIOD,
    // The platform already takes bets on a later period than the one the bet was decided for:
    // nothing was sent, and that period is past.
    PERIOD_MOVED,
    // Refused for any other reason, or a request the client cannot make.
    REJECTED,
    // Sent, and no reply said what became of it: the platform may still take it while the
    // period is open.
    OUTCOME_UNKNOWN,
};

// Why the session cannot reach the platform now; told beside a failure whose kind is worth
// another try, when the client can tell.
enum class SessionLoss {
    NONE,
    // The platform no longer knows the member (signed out, expired).
    EXPIRED,
    // No reply came (the network is down, or the platform does not answer).
    NETWORK,
    // The automated browser was closed or died.
    BROWSER_CLOSED,
};

struct PlaceBetResult {
    bool success = false;
    std::string message;
    // The platform's period the bet went to (or was refused for); empty when none was known.
    std::string draw_number;
    std::optional<std::vector<std::string>> bet_ids;
    // Meaningful only when `success` is false.
    BetFailure failure = BetFailure::REJECTED;
    // The bet request may have reached the platform: the period is never bet on again.
    bool sent = false;
    // The odds the bet went at (those of its first item); absent when nothing was sent.
    std::optional<double> odds_used;
    // Why the session could not carry the bet, when that is what failed.
    SessionLoss session_loss = SessionLoss::NONE;
};

// One period as the platform reports it.
struct PlatformPeriod {
    std::string lottery;
    std::string draw_number;
    int status = -1;  // PERIOD_STATUS_* of the catalogue, -1 when the reply gives none
    bool game_closed = false;
};

// (ok, message) answers of the session upkeep operations.
struct SessionAnswer {
    bool ok = false;
    std::string message;
    // On a failure, why the session is out of reach when the client can tell.
    SessionLoss loss = SessionLoss::NONE;
};

// Odds key (B{position}_{code} and its variants) -> odds.
using OddsMap = std::map<std::string, double>;

class PlatformSurface {
public:
    virtual ~PlatformSurface() = default;

    virtual bool is_logged_in() const = 0;
    virtual std::string username() const = 0;
    virtual std::optional<double> balance() const = 0;
    virtual std::string last_balance_debug() const = 0;
    virtual std::string last_odds_debug() const = 0;

    // An empty value leaves the stored one unchanged.
    virtual void set_stored_credentials(const std::string& username,
                                        const std::string& password) = 0;
    virtual void update_base_url(const std::string& base_url) = 0;
    // Absent or empty: no explicit proxy.
    virtual void update_proxy(const std::optional<std::string>& proxy) = 0;

    // A failure of the automated browser itself (launch, job time-out) comes back as the
    // Result's error; the caller shows it as a failed sign-in.
    virtual core::Result<LoginResult> login(const std::string& username,
                                            const std::string& password,
                                            const std::string& lottery) = 0;
    virtual core::Result<LoginResult> confirm_browser_login(const std::string& lottery) = 0;
    virtual void logout() = 0;

    virtual SessionAnswer ping_session(const std::string& lottery) = 0;
    virtual SessionAnswer _recover_member_session(const std::string& lottery) = 0;
    virtual void mark_session_expired() = 0;

    virtual std::optional<double> fetch_balance() = 0;
    // The balance as the platform tells it now (through the page, else directly with the
    // session's cookies); absent when it cannot be read, never a remembered one.
    virtual std::optional<double> read_balance() = 0;
    virtual OddsMap fetch_odds(const std::string& lottery, bool force, int max_attempts) = 0;
    // Cached odds only; never touches the network.
    virtual std::optional<double> peek_code_odds(int position, int code,
                                                 const std::string& lottery) const = 0;
    // Never fails by exception: every refusal is a PlaceBetResult with success false.
    virtual PlaceBetResult place_bet(const std::string& issue, int position,
                                     const std::vector<int>& codes, double amount,
                                     const std::string& lottery, bool ignore_odds_change) = 0;
};

}  // namespace zelmoro::platform
