#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_surface.hpp"

namespace zelmoro::testing {

// A bet the platform refused (or whose fate is unknown), as place_bet reports it.
platform::PlaceBetResult failed_bet(const std::string& message, platform::BetFailure kind,
                                    const std::string& draw_number = "", bool sent = false);
// A bet the platform took.
platform::PlaceBetResult placed_bet(const std::string& message, const std::string& draw_number,
                                    std::optional<double> odds_used = std::nullopt);

// An in-process betting platform that answers from a script. The engine's real mode runs with
// the real client on the sandbox platform in tests/e2e/test_real_betting_e2e.cpp (bets, ledger,
// settlement, the 406, session and unclassified faults); this double stays for what the sandbox
// cannot produce: the engine's unit cases run on made-up draws under a stopped clock, so the same
// period is ticked five times, and the platform answers exact texts ("平台未开盘", a draw
// number such as "P777" that no feed issue resembles) on the tick the case needs.
class ScriptedPlatform final : public platform::PlatformSurface {
public:
    struct BetCall {
        std::string issue;
        int position = 0;
        std::vector<int> codes;
        double amount = 0.0;
        std::string lottery;
    };

    void set_logged_in(bool logged_in);
    void set_code_odds(int position, int code, double odds);
    // Runs on every odds look-up, before it answers (outside the platform's own lock).
    void on_odds_lookup(std::function<void()> hook);
    // Answers for the coming place_bet calls, in order; once used up every bet is accepted
    // under the issue it was sent for.
    void script_bet_answers(std::vector<platform::PlaceBetResult> answers);
    std::vector<BetCall> bet_calls() const;
    // What every balance read answers from now on (absent: it cannot be read).
    void set_balance(std::optional<double> balance);
    int balance_reads() const;
    // The next login or confirmation fails with this error of the browser itself.
    void fail_next_login(std::string error);
    int login_calls() const;
    // The password the last login was given.
    std::string last_login_password() const;

    bool is_logged_in() const override;
    std::string username() const override;
    std::optional<double> balance() const override;
    std::string last_balance_debug() const override;
    std::string last_odds_debug() const override;
    void set_stored_credentials(const std::string& username, const std::string& password) override;
    void update_base_url(const std::string& base_url) override;
    void update_proxy(const std::optional<std::string>& proxy) override;
    core::Result<platform::LoginResult> login(const std::string& username,
                                              const std::string& password,
                                              const std::string& lottery) override;
    core::Result<platform::LoginResult> confirm_browser_login(const std::string& lottery) override;
    void logout() override;
    platform::SessionAnswer ping_session(const std::string& lottery) override;
    platform::SessionAnswer _recover_member_session(const std::string& lottery) override;
    void mark_session_expired() override;
    std::optional<double> fetch_balance() override;
    std::optional<double> read_balance() override;
    platform::OddsMap fetch_odds(const std::string& lottery, bool force, int max_attempts) override;
    std::optional<double> peek_code_odds(int position, int code,
                                         const std::string& lottery) const override;
    platform::PlaceBetResult place_bet(const std::string& issue, int position,
                                       const std::vector<int>& codes, double amount,
                                       const std::string& lottery,
                                       bool ignore_odds_change) override;

private:
    mutable std::mutex mutex_;
    bool logged_in_ = false;
    std::string username_;
    std::string stored_username_;
    std::map<std::pair<int, int>, double> odds_;
    std::deque<platform::PlaceBetResult> answers_;
    std::vector<BetCall> calls_;
    std::string next_login_error_;
    int login_calls_ = 0;
    std::string last_login_password_;
    std::function<void()> odds_hook_;
    std::optional<double> balance_;
    int balance_reads_ = 0;
};

}  // namespace zelmoro::testing
