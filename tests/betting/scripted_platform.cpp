/*
 * Stands in for the betting platform, with its state in memory and nothing sent anywhere. Tests
 * set the session, odds, balance and bet answers; the engine then calls the platform methods, and
 * the tests read back the recorded bets and counters. One mutex guards the shared state, and
 * methods such as logout and ping_session, which work through another locking method, take no lock
 * of their own. Signing out blocks bets and single odds lookups but leaves odds, balance and
 * queued answers in place.
 */
#include "scripted_platform.hpp"

#include <utility>

#include "core/catalogue.hpp"

namespace zelmoro::testing {

platform::PlaceBetResult failed_bet(const std::string& message, platform::BetFailure kind,
                                    const std::string& draw_number, bool sent) {
    // success keeps its default. `sent` is the caller's choice, so a script can describe a failure
    // before the request went out as well as one after it.
    platform::PlaceBetResult result;
    result.message = message;
    result.draw_number = draw_number;
    result.failure = kind;
    result.sent = sent;
    return result;
}

// The draw number is whatever the script gives, unlike the default answer in place_bet, which
// echoes the issue it was asked for.
platform::PlaceBetResult placed_bet(const std::string& message, const std::string& draw_number,
                                    std::optional<double> odds_used) {
    platform::PlaceBetResult result;
    result.success = true;
    result.message = message;
    result.draw_number = draw_number;
    result.sent = true;
    result.odds_used = odds_used;
    return result;
}

void ScriptedPlatform::set_logged_in(bool logged_in) {
    std::lock_guard lock(mutex_);
    logged_in_ = logged_in;
    // The name follows the flag, so a signed-out platform never shows an old user; login stores
    // the name it was given instead.
    username_ = logged_in ? "player" : "";
}

void ScriptedPlatform::set_code_odds(int position, int code, double odds) {
    std::lock_guard lock(mutex_);
    odds_[{position, code}] = odds;
}

void ScriptedPlatform::script_bet_answers(std::vector<platform::PlaceBetResult> answers) {
    std::lock_guard lock(mutex_);
    // Replaces any answers not yet used rather than adding to them.
    answers_.assign(answers.begin(), answers.end());
}

std::vector<ScriptedPlatform::BetCall> ScriptedPlatform::bet_calls() const {
    // Returns a copy made under the lock, so a test can go through it while further bets are
    // recorded.
    std::lock_guard lock(mutex_);
    return calls_;
}

bool ScriptedPlatform::is_logged_in() const {
    std::lock_guard lock(mutex_);
    return logged_in_;
}

std::string ScriptedPlatform::username() const {
    std::lock_guard lock(mutex_);
    return username_;
}

// Stays empty even after set_balance; the set value is seen only through read_balance and
// fetch_balance.
std::optional<double> ScriptedPlatform::balance() const { return std::nullopt; }
std::string ScriptedPlatform::last_balance_debug() const { return {}; }
std::string ScriptedPlatform::last_odds_debug() const { return {}; }

void ScriptedPlatform::set_stored_credentials(const std::string& username,
                                              const std::string& /*password*/) {
    std::lock_guard lock(mutex_);
    // An empty name keeps the earlier one, which confirm_browser_login signs in with.
    if (!username.empty()) {
        stored_username_ = username;
    }
}

void ScriptedPlatform::update_base_url(const std::string& /*base_url*/) {}
void ScriptedPlatform::update_proxy(const std::optional<std::string>& /*proxy*/) {}

core::Result<platform::LoginResult> ScriptedPlatform::login(const std::string& username,
                                                            const std::string& password,
                                                            const std::string& /*lottery*/) {
    std::lock_guard lock(mutex_);
    // Counted before the scripted failure is looked at, so failed attempts show in login_calls and
    // their password is kept too.
    ++login_calls_;
    last_login_password_ = password;
    if (!next_login_error_.empty()) {
        // Taking the error also clears it, so one scripted failure affects one login. The session
        // stays as it was.
        return core::Result<platform::LoginResult>::failure(std::exchange(next_login_error_, {}));
    }
    logged_in_ = true;
    username_ = username;
    return core::Result<platform::LoginResult>::success({true, "登录成功", username, std::nullopt});
}

void ScriptedPlatform::fail_next_login(std::string error) {
    std::lock_guard lock(mutex_);
    // Holds a single error: a second call replaces the first, and an empty text means no failure.
    next_login_error_ = std::move(error);
}

std::string ScriptedPlatform::last_login_password() const {
    std::lock_guard lock(mutex_);
    return last_login_password_;
}

int ScriptedPlatform::login_calls() const {
    std::lock_guard lock(mutex_);
    return login_calls_;
}

core::Result<platform::LoginResult> ScriptedPlatform::confirm_browser_login(
    const std::string& lottery) {
    // Goes through login with an empty password, so it raises the login count, overwrites the last
    // password and uses up a scripted failure.
    return login(stored_username_, {}, lottery);
}

void ScriptedPlatform::logout() { set_logged_in(false); }

platform::SessionAnswer ScriptedPlatform::ping_session(const std::string& /*lottery*/) {
    const bool ok = is_logged_in();
    return {ok, ok ? "会话正常" : "未登录"};
}

platform::SessionAnswer ScriptedPlatform::_recover_member_session(const std::string& lottery) {
    // Recovery only reports the session and never signs in again, so after an expiry it fails
    // until a login or set_logged_in(true).
    return ping_session(lottery);
}

void ScriptedPlatform::mark_session_expired() { set_logged_in(false); }

void ScriptedPlatform::set_balance(std::optional<double> balance) {
    std::lock_guard lock(mutex_);
    balance_ = balance;
}

std::optional<double> ScriptedPlatform::fetch_balance() { return read_balance(); }

std::optional<double> ScriptedPlatform::read_balance() {
    std::lock_guard lock(mutex_);
    // Counts every read, including those through fetch_balance and those that find no balance.
    ++balance_reads_;
    return balance_;
}

int ScriptedPlatform::balance_reads() const {
    std::lock_guard lock(mutex_);
    return balance_reads_;
}

platform::OddsMap ScriptedPlatform::fetch_odds(const std::string& /*lottery*/, bool /*force*/,
                                               int /*max_attempts*/) {
    std::lock_guard lock(mutex_);
    platform::OddsMap map;
    for (const auto& [key, odds] : odds_) {
        // Copies every odds entry into the platform's key form. The session is not checked here,
        // whereas peek_code_odds returns nothing when signed out.
        map[core::position_odds_key(key.first, key.second)] = odds;
    }
    return map;
}

void ScriptedPlatform::on_odds_lookup(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    odds_hook_ = std::move(hook);
}

std::optional<double> ScriptedPlatform::peek_code_odds(int position, int code,
                                                       const std::string& /*lottery*/) const {
    // The hook is copied under the lock but called outside it, so it may itself call locking
    // methods such as set_code_odds without blocking on this one.
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = odds_hook_;
    }
    if (hook) {
        hook();
    }
    // Locked again after the hook, so a sign-out or odds change made by the hook already counts in
    // this lookup.
    std::lock_guard lock(mutex_);
    if (!logged_in_) {
        return std::nullopt;
    }
    const auto found = odds_.find({position, code});
    if (found == odds_.end()) {
        return std::nullopt;
    }
    return found->second;
}

platform::PlaceBetResult ScriptedPlatform::place_bet(const std::string& issue, int position,
                                                     const std::vector<int>& codes, double amount,
                                                     const std::string& lottery,
                                                     bool /*ignore_odds_change*/) {
    std::lock_guard lock(mutex_);
    // Recorded before the session check, so bet_calls also lists bets refused for being signed
    // out.
    calls_.push_back({issue, position, codes, amount, lottery});
    // A signed-out refusal leaves the scripted answers untouched for later bets.
    if (!logged_in_) {
        platform::PlaceBetResult signed_out;
        signed_out.message = "未登录";
        signed_out.failure = platform::BetFailure::SESSION;
        return signed_out;
    }
    // With no script left, every bet succeeds. The id comes from the issue alone, so two bets on
    // one issue share it.
    if (answers_.empty()) {
        platform::PlaceBetResult placed;
        placed.success = true;
        placed.message = "投注成功";
        placed.draw_number = issue;
        placed.bet_ids = std::vector<std::string>{"bet-" + issue};
        placed.sent = true;
        return placed;
    }
    // Copied out before the pop, which destroys the queued element.
    auto answer = answers_.front();
    answers_.pop_front();
    return answer;
}

}  // namespace zelmoro::testing
