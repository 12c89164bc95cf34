#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/json_value.hpp"
#include "net/http_client.hpp"
#include "platform/member_tickets.hpp"
#include "platform/platform_replies.hpp"
#include "platform/platform_surface.hpp"

namespace zelmoro::platform {

namespace browser {
class BrowserSession;
}

// Query parameters in the order they are sent; values already written as text.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// The program's only gateway to the betting platform. Requests go through the signed-in
// browser page while a browser session runs, directly over HTTP otherwise.
//
// Locks: `_lock` (reentrant) is held for each direct exchange and each change of the cookie
// jar that spans several steps, never while waiting for a browser job. Every field below it
// sits behind `_state_mutex`, held only to copy values in or out, so the engine's tick
// (`peek_code_odds`, `is_logged_in`) never waits behind an exchange or a browser job.
class PlatformClient final : public PlatformSurface {
public:
    static constexpr const char* USER_INFO_PATH = "/web/rest/member/userInfo";
    static constexpr const char* ACCOUNT_BALANCE_PATH = "/web/rest/member/accountbalance";
    static constexpr const char* ODDS_PATH = "/member/odds";
    static constexpr const char* PERIOD_PATH = "/member/period";
    static constexpr const char* PLACE_BET_PATH = "/web/rest/member/placebet";
    static constexpr double ODDS_TTL_SECONDS = 60.0;
    static constexpr double PERIOD_CACHE_SECONDS = 3.0;
    static constexpr double LOGIN_WAIT_SECONDS = 300.0;

    explicit PlatformClient(const std::string& base_url, double timeout = 15.0,
                            const std::optional<std::string>& proxy = std::nullopt,
                            std::shared_ptr<const core::Clock> clock = nullptr);
    ~PlatformClient() override;
    PlatformClient(const PlatformClient&) = delete;
    PlatformClient& operator=(const PlatformClient&) = delete;

    // ---- surface ----
    bool is_logged_in() const override;
    std::string username() const override;
    std::optional<double> balance() const override;
    std::string last_balance_debug() const override;
    std::string last_odds_debug() const override;
    void set_stored_credentials(const std::string& username, const std::string& password) override;
    void update_base_url(const std::string& base_url) override;
    void update_proxy(const std::optional<std::string>& proxy) override;
    core::Result<LoginResult> login(const std::string& username, const std::string& password,
                                    const std::string& lottery) override;
    core::Result<LoginResult> confirm_browser_login(const std::string& lottery) override;
    void logout() override;
    SessionAnswer ping_session(const std::string& lottery) override;
    SessionAnswer _recover_member_session(const std::string& lottery) override;
    void mark_session_expired() override;
    std::optional<double> fetch_balance() override;
    std::optional<double> read_balance() override;
    OddsMap fetch_odds(const std::string& lottery, bool force, int max_attempts) override;
    std::optional<double> peek_code_odds(int position, int code,
                                         const std::string& lottery) const override;
    PlaceBetResult place_bet(const std::string& issue, int position, const std::vector<int>& codes,
                             double amount, const std::string& lottery,
                             bool ignore_odds_change) override;

    // ---- settings and state read by the interface ----
    std::string base_url() const;
    std::optional<std::string> proxy() const;
    double timeout() const { return _timeout; }
    // Cookies of the client's own jar, in jar order.
    std::vector<net::Cookie> cookies() const;
    SessionIds session_ids() const;
    std::string last_placebet_debug() const;
    // The automated browser while one exists; for an observer acting as the user at its window.
    std::shared_ptr<browser::BrowserSession> browser_session() const { return _current_browser(); }

    // ---- session upkeep ----
    void touch_session(const std::string& lottery);
    SessionAnswer _try_period(const std::string& lottery);
    SessionAnswer ensure_period_ready(const std::string& lottery);

    // ---- periods ----
    std::optional<PlatformPeriod> fetch_period(const std::string& lottery, bool force = false,
                                               int max_attempts = 1);
    // `why_not` as for _fetch_period_once, of the last attempt.
    std::optional<PlatformPeriod> fetch_open_period(const std::string& lottery,
                                                    int max_attempts = 6,
                                                    SessionLoss* why_not = nullptr);

    // The bet body with the odds the client holds (`odds_map`, else the cache) for each item.
    core::Result<core::Json> build_placebet_payload(const std::string& lottery,
                                                    const std::string& draw_number, int position,
                                                    const std::vector<int>& codes,
                                                    double unit_amount,
                                                    const std::optional<OddsMap>& odds_map) const;

    // ---- transport ----
    ResultTriple _request(const std::string& method, const std::string& path,
                          const std::optional<core::Json>& body = std::nullopt,
                          const QueryParams& params = {}, const net::Headers& extra_headers = {},
                          const std::string& referer = {});
    ResultTriple _request_resilient(const std::string& method, const std::string& path,
                                    const std::optional<core::Json>& body = std::nullopt,
                                    const QueryParams& params = {},
                                    const net::Headers& extra_headers = {},
                                    const std::string& referer = {});
    ResultTriple _cookie_request(const std::string& method, const std::string& path,
                                 const QueryParams& params = {},
                                 const std::optional<core::Json>& body = std::nullopt,
                                 const std::string& referer = {});
    ResultTriple _member_request(const std::string& method, const std::string& path,
                                 const QueryParams& params = {}, const std::string& referer = {});
    // JSON POSTs, each sent at most once (through the page, else directly, never around the
    // proxy); the member form carries the session identifiers in its query.
    SentRequest _member_post_json(const std::string& path, const core::Json& body,
                                  const std::string& referer = {});
    // The cookie form first; the member form only after a reply refusing it as signed out.
    SentRequest _post_member_api_json(const std::string& path, const core::Json& body,
                                      const std::string& referer = {});
    net::Headers _browser_headers(bool json_body, const std::string& referer);
    QueryParams _member_params(const QueryParams& extra) const;
    void _set_cookie(const std::string& name, const std::string& value,
                     const std::optional<std::string>& domain = std::nullopt,
                     const std::string& path = "/");

    // ---- session identifiers and member tickets ----
    void _sync_session_tokens_from_jar();
    bool _has_member_token_cookie() const;
    void _ensure_member_path_cookies();
    void _ensure_member_cookies();

private:
    // One direct exchange, telling beside its reply whether the request may have left.
    SentRequest _exchange(const std::string& method, const std::string& path,
                          const std::optional<core::Json>& body, const QueryParams& params,
                          const net::Headers& extra_headers, const std::string& referer);
    SentRequest _send_once(const std::string& path, const core::Json& body,
                           const std::string& referer);
    double _now_seconds() const;
    std::string _get_apuid();
    std::string _host() const;
    // The jar's cookies that the platform's host receives, in jar order.
    std::vector<net::Cookie> _platform_cookies() const;
    std::string _player_referer(const std::string& lottery) const;
    bool _browser_active() const { return _active_browser() != nullptr; }
    std::shared_ptr<browser::BrowserSession> _current_browser() const;
    // The session requests go through: launched and not closed by us. Taken once per
    // operation, so a logout meanwhile never leaves a step holding nothing. A browser the user
    // closed still counts, so that requests say so rather than go around it.
    std::shared_ptr<browser::BrowserSession> _active_browser() const;
    // Logout starts a new generation; a step that began before it writes nothing back.
    std::uint64_t _generation() const;
    bool _same_session(std::uint64_t generation) const { return _generation() == generation; }
    // Called under _lock after cookies were written for `generation`: when a logout came
    // meanwhile (it clears the jar without that lock), what was written goes too.
    void _forget_cookies_of(std::uint64_t generation);
    // The odds cache answers only for the lottery it was fetched for. Under _state_mutex.
    bool _odds_cache_serves(const std::string& lottery) const;
    core::Result<std::shared_ptr<browser::BrowserSession>> _ensure_browser();
    ResultTriple _browser_fetch(const std::shared_ptr<browser::BrowserSession>& session,
                                const std::string& method, const std::string& path,
                                const QueryParams& params, const std::optional<core::Json>& body,
                                const std::string& referer);
    void _sync_cookies_from_browser();
    std::string _with_member_query(const std::string& path) const;
    std::string _agreement_query() const;

    // Login steps shared by the browser login and its confirmation.
    core::Result<LoginResult> _browser_login(const std::string& username,
                                             const std::string& password,
                                             const std::string& lottery);
    core::Result<LoginResult> _finish_browser_login(
        const std::shared_ptr<browser::BrowserSession>& session, const std::string& lottery,
        std::uint64_t generation);
    SessionAnswer _verify_login_session(const std::string& lottery);
    SessionAnswer _verify_member_session(const std::string& lottery);
    SessionAnswer _probe_user_info(const std::string& query);
    // Fails, changing nothing, when a logout came after the login began (`generation`).
    LoginResult _complete_login(const std::string& user, std::uint64_t generation);
    void _set_logged_out_keeping_session(std::uint64_t generation);

    // `why_not`, when given, is told why the session could not read the period (NONE when it
    // answered, or answered without one).
    std::optional<PlatformPeriod> _fetch_period_once(const std::string& lottery, bool force,
                                                     SessionLoss* why_not = nullptr);
    // What a failed member request says of the session.
    SessionLoss _session_loss_of(const ResultTriple& reply) const;
    // A balance read from a reply now; absent when none could be read (never the old one).
    std::optional<double> _read_balance_now();
    void _prepare_odds_session(const std::string& lottery);
    std::optional<double> _peek_in(const OddsMap& odds, const std::vector<std::string>& order,
                                   int position, int code, const std::string& lottery) const;

    // While the answer lives, this thread's browser jobs go before the window's upkeep.
    std::shared_ptr<void> _bets_first() const;
    // One send of a bet body: what came back, for which draw number, at which odds.
    struct SentBet {
        SentRequest sent;
        std::string draw_number;
        std::optional<double> odds_used;
    };
    // Sends nothing when the platform has moved off `issue` meanwhile.
    SentBet _retry_placebet_after_auth(const std::string& issue, const std::string& lottery,
                                       const std::string& draw_number, int position,
                                       const std::vector<int>& codes, double amount,
                                       bool ignore_odds_change);
    void _note_placebet_reply(const ResultTriple& reply);

    const double _timeout;
    const std::shared_ptr<const core::Clock> _clock;
    net::HttpClient _opener;
    mutable std::recursive_mutex _lock;

    mutable std::mutex _state_mutex;
    std::string _base_url;
    std::optional<std::string> _proxy;
    std::string _username;
    std::optional<double> _balance;
    bool _logged_in = false;
    std::string _last_balance_debug;
    SessionIds _ids;
    OddsMap _odds_cache;
    std::vector<std::string> _odds_order;  // the cache's keys in the order the platform gave
    std::string _odds_lottery;             // the lottery the cache was fetched for
    double _odds_fetched_at = 0.0;
    double _odds_prepared_at = 0.0;
    std::string _last_odds_debug;
    std::map<std::string, PlatformPeriod> _period_cache;
    std::map<std::string, double> _period_fetched_at;
    std::string _last_placebet_debug;
    std::string _stored_username;
    std::string _stored_password;
    std::string _apuid;
    std::shared_ptr<browser::BrowserSession> _browser;
    std::uint64_t _session_generation = 0;
    // Done once the browser of the last logout has closed; a new one waits for it, since two
    // browsers cannot share the profile.
    std::shared_future<void> _browser_closed;
};

}  // namespace zelmoro::platform
