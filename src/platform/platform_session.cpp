// Login, logout and session upkeep of PlatformClient, and every step that reaches the browser
// session. Browser jobs are waited for without any of the client's locks held.
#include <chrono>
#include <thread>

#include "core/catalogue.hpp"
#include "core/numbers.hpp"
#include "core/random.hpp"
#include "core/text.hpp"
#include "net/url_encoding.hpp"
#include "platform/browser/browser_session.hpp"
#include "platform/platform_client.hpp"

namespace zelmoro::platform {

using browser::BrowserSession;
using core::Json;

namespace {

// Text that is blank after trimming falls back to the catalogue's lottery id; anything else comes
// back trimmed, so " x " gives "x".
std::string _lottery_or_default(const std::string& lottery) {
    std::string trimmed = core::trim(lottery);
    return trimmed.empty() ? std::string(core::PLATFORM_LOTTERY_ID) : trimmed;
}

// A login that ends after the user signed out does not bring the session back.
constexpr const char* SIGNED_OUT_MEANWHILE = "登录已取消：平台账号已退出";

// Username and balance stay empty, so a failed login carries nothing but its message.
LoginResult _login_failure(std::string message) {
    return {false, std::move(message), {}, std::nullopt};
}

// A refused sign-in is still a successful Result with `success` false inside; the Result's own
// error is for browser jobs that failed to run.
core::Result<LoginResult> _answer(LoginResult result) {
    return core::Result<LoginResult>::success(std::move(result));
}

// A pseudo-random fraction written in full, as the platform's own front end sends it.
std::string _random_fraction() {
    // The shift keeps the top 53 bits, as many as a double holds exactly, and the factor 2^-53
    // brings them into [0, 1). A raw value of 2^63 becomes 2^52 and then 0.5; the largest stays
    // just below 1.
    const double fraction = static_cast<double>(core::random_u64() >> 11) * 0x1.0p-53;
    return core::format_real_shortest(fraction);
}

// Status 200 alone proves nothing here: the payload must also name a draw number. Both period
// probes use this to decide whether to try the second kind of request.
bool _has_draw_number(const ResultTriple& reply) {
    return reply.status == 200 && reply.payload && !period_draw_number(reply.payload).empty();
}

}  // namespace

PlatformClient::~PlatformClient() = default;

// ---- the browser ----

std::shared_ptr<BrowserSession> PlatformClient::_current_browser() const {
    const std::lock_guard state(_state_mutex);
    // The copied pointer keeps the session object alive for the caller even if logout() empties
    // `_browser` right after the lock is released.
    return _browser;
}

// Null when there is no browser or it has not started, which sends callers down the direct-request
// path. A started browser may have died since, so callers that care also ask is_alive().
std::shared_ptr<BrowserSession> PlatformClient::_active_browser() const {
    auto session = _current_browser();
    return session && session->is_started() ? session : nullptr;
}

// logout() raises this number. A slow operation reads it first and compares it under
// `_state_mutex` before writing its outcome, so that a result from before a logout is not stored
// after it.
std::uint64_t PlatformClient::_generation() const {
    const std::lock_guard state(_state_mutex);
    return _session_generation;
}

// Hands back the held browser, with its base address refreshed, or creates one. The lock is
// dropped for the waiting and the creation, since both may take seconds and other calls need the
// state meanwhile.
core::Result<std::shared_ptr<BrowserSession>> PlatformClient::_ensure_browser() {
    using Answer = core::Result<std::shared_ptr<BrowserSession>>;
    const std::string base = base_url();
    std::shared_future<void> previous_closed;
    {
        const std::lock_guard state(_state_mutex);
        if (_browser) {
            _browser->update_base_url(base);
            return Answer::success(_browser);
        }
        // Copied under the lock so that the wait can happen without it; the future is not valid
        // until a logout has closed a browser.
        previous_closed = _browser_closed;
    }
    // The last logout's browser holds the profile until it has gone (at most a few seconds).
    if (previous_closed.valid()) previous_closed.wait_for(std::chrono::seconds(15));
    // Reached after the wait even when its 15 seconds ran out; creation is then tried anyway and
    // reports its own error.
    auto created = BrowserSession::create(base, _timeout);
    if (!created) return Answer::failure(created.error());
    const std::lock_guard state(_state_mutex);
    // Another thread may have stored a browser while the lock was free. The first one stored wins
    // and is returned to both callers; the one created here is then let go.
    if (!_browser) _browser = created.value();
    return Answer::success(_browser);
}

// A browser job that failed becomes a reply with status 0, no payload and the error as its text.
// Callers can thus treat browser and direct replies alike, and _session_loss_of() reads status 0
// as NETWORK.
ResultTriple PlatformClient::_browser_fetch(const std::shared_ptr<BrowserSession>& session,
                                            const std::string& method, const std::string& path,
                                            const QueryParams& params,
                                            const std::optional<Json>& body,
                                            const std::string& referer) {
    auto reply = session->fetch(method, path, params, body, referer);
    if (!reply) return {0, std::nullopt, reply.error()};
    return std::move(reply.value());
}

// Copies the browser's cookies into the jar of the direct client, so that requests made outside
// the browser carry the same session. Without a started browser, or when the export fails or is
// empty, the jar stays as it was.
void PlatformClient::_sync_cookies_from_browser() {
    const auto session = _active_browser();
    if (!session) return;
    // Read before the export, which waits for the browser, so that a logout during that wait shows
    // as a changed number.
    const auto generation = _generation();
    const auto exported = session->export_cookies();
    if (!exported || exported->empty()) return;
    const std::string host = _host();
    {
        const std::lock_guard jar(_lock);
        // Signed out while the cookies were being read: they belong to no session any more.
        if (!_same_session(generation)) return;
        for (const auto& source : *exported) {
            net::Cookie cookie;
            cookie.name = core::trim(source.name);
            cookie.value = core::trim(source.value);
            // A cookie whose name or value is blank after trimming is skipped, so it cannot
            // replace a usable one in the jar.
            if (cookie.name.empty() || cookie.value.empty()) continue;
            cookie.domain = source.domain.empty() ? host : source.domain;
            // A leading dot marks a cookie that also serves subdomains: ".example.com" is stored
            // as "example.com" with `include_subdomains` set.
            if (cookie.domain.starts_with('.')) {
                cookie.include_subdomains = true;
                cookie.domain.erase(0, 1);
            }
            // The check needs the domain in its final form, without the dot and with the host
            // filled in when the browser gave none.
            if (!cookie_serves_host(cookie, host)) continue;
            cookie.path = source.path.empty() ? "/" : source.path;
            // A cookie without a positive expiry gets 0; -1, for example, becomes 0.
            cookie.expires =
                source.expires > 0 ? static_cast<std::int64_t>(source.expires) : std::int64_t{0};
            cookie.secure = source.secure;
            cookie.http_only = source.http_only;
            // The entry with the same domain, path and name goes first, so that the browser's
            // value takes its place.
            _opener.cookies().remove(cookie.domain, cookie.path, cookie.name);
            _opener.cookies().set(cookie);
        }
        // logout() clears the jar without taking `_lock`, so it may have done so in the middle of
        // the loop above. Cookies written after that clearing would outlive the session; this
        // drops them.
        _forget_cookies_of(generation);
    }
    _sync_session_tokens_from_jar();
}

// ---- login ----

core::Result<LoginResult> PlatformClient::login(const std::string& username,
                                                const std::string& password,
                                                const std::string& lottery) {
    const std::string account = core::trim(username);
    const std::string secret = core::trim(password);
    // The address is checked before the account, so a client lacking both reports the address
    // first.
    if (base_url().empty()) return _answer(_login_failure("请先填写投注地址"));
    const std::string lottery_id = _lottery_or_default(lottery);
    // An empty password is let through: the sign-in happens on the browser's page, and the
    // password given here is only stored.
    if (account.empty()) return _answer(_login_failure("请输入账号（用于记录显示）"));
    return _browser_login(account, secret, lottery_id);
}

// Opens the login page, waits for the person to sign in there, records the sign-in and leaves the
// proof to _finish_browser_login(). The generation is taken before the first slow step, so a
// logout at any later point cancels the login.
core::Result<LoginResult> PlatformClient::_browser_login(const std::string& username,
                                                         const std::string& password,
                                                         const std::string& lottery) {
    const auto generation = _generation();
    auto session = _ensure_browser();
    if (!session) {
        std::string text = core::utf8_prefix(session.error(), 280);
        // The ellipsis appears only when something was cut: 280 characters stay as they are, 281
        // become the first 280 and "…".
        if (core::utf8_length(session.error()) > 280) text += "…";
        return _answer(_login_failure(std::move(text)));
    }
    const auto& browser = session.value();
    auto opened = browser->open_login(lottery);
    // Two kinds of failure are kept apart: a browser job that did not run is passed on as the
    // Result's error, while a page that answered with a refusal becomes a failed login with its
    // message.
    if (!opened) return core::Result<LoginResult>::failure(opened.error());
    if (!opened->ok) return _answer(_login_failure(opened->message));
    // A browser that is already signed in skips the wait.
    if (!browser->is_logged_in()) {
        auto waited = browser->wait_for_login(LOGIN_WAIT_SECONDS, lottery);
        if (!waited) return core::Result<LoginResult>::failure(waited.error());
        if (!waited->ok) return _answer(_login_failure("浏览器登录未完成：" + waited->message));
    }
    {
        // Asked before the lock is taken, because no browser job may be waited for with a client
        // lock held.
        const std::string seen = browser->username();
        const std::lock_guard state(_state_mutex);
        // The check and the writes share one lock, so a logout comes either before both and is
        // noticed, or after both and clears them.
        if (_session_generation != generation) return _answer(_login_failure(SIGNED_OUT_MEANWHILE));
        _logged_in = true;
        // The name read from the browser wins over the typed one; `_stored_username` keeps what
        // was typed.
        _username = seen.empty() ? username : seen;
        _stored_username = username;
        _stored_password = password;
    }
    return _finish_browser_login(browser, lottery, generation);
}

// Takes over a login the person completed in the browser window. It ends like _browser_login() but
// leaves the stored credentials alone, and falls back to the stored username when the browser
// gives none.
core::Result<LoginResult> PlatformClient::confirm_browser_login(const std::string& lottery) {
    const std::string lottery_id = _lottery_or_default(lottery);
    const auto generation = _generation();
    auto session = _ensure_browser();
    if (!session) return _answer(_login_failure("无法连接内置浏览器：" + session.error()));
    const auto& browser = session.value();
    auto confirmed = browser->confirm_login(lottery_id);
    if (!confirmed) return core::Result<LoginResult>::failure(confirmed.error());
    if (!confirmed->ok) return _answer(_login_failure(confirmed->message));
    {
        const std::string seen = browser->username();
        const std::lock_guard state(_state_mutex);
        if (_session_generation != generation) return _answer(_login_failure(SIGNED_OUT_MEANWHILE));
        _logged_in = true;
        _username = seen.empty() ? _stored_username : seen;
    }
    return _finish_browser_login(browser, lottery_id, generation);
}

// Proves a fresh login before reporting it: the player page must open, the session must verify and
// odds must arrive. The callers have already set `_logged_in`, so each failure here has to take it
// back.
core::Result<LoginResult> PlatformClient::_finish_browser_login(
    const std::shared_ptr<BrowserSession>& session, const std::string& lottery,
    std::uint64_t generation) {
    // Every way out but success leaves the client signed out (the browser and its cookies
    // stay for the next try).
    const auto failed = [this, generation](std::string message) {
        _set_logged_out_keeping_session(generation);
        return _answer(_login_failure(std::move(message)));
    };
    // For a browser step that did not run: the same sign-out as `failed`, but handed on as the
    // Result's error.
    const auto raised = [this, generation](const std::string& error) {
        _set_logged_out_keeping_session(generation);
        return core::Result<LoginResult>::failure(error);
    };
    if (auto player = session->ensure_player_page(lottery); !player) return raised(player.error());
    SessionAnswer verified;
    // Up to three checks, with 1.2 seconds of sleep before the second and the third, so at most
    // 2.4 seconds of pauses. The player page is ensured again before each retry, and `verified`
    // ends up holding the last answer.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            if (auto player = session->ensure_player_page(lottery); !player) {
                return raised(player.error());
            }
        }
        verified = _verify_login_session(lottery);
        if (verified.ok) break;
    }
    if (!verified.ok) return failed("登录后会话无效：" + verified.message);
    _sync_cookies_from_browser();
    _ensure_member_path_cookies();

    _prepare_odds_session(lottery);
    // An empty odds map fails the whole login, even though the session verified. The fetch is
    // forced, so odds cached earlier do not count as proof.
    if (fetch_odds(lottery, true, 3).empty()) {
        const std::string debug = core::utf8_prefix(last_odds_debug(), 120);
        return failed("登录后赔率拉取失败：" + (debug.empty() ? "未知原因" : debug));
    }
    // Hidden only after the checks have passed, so a failed login leaves the window in view for
    // the next try. A failure to hide it does not fail the login.
    if (session->is_alive()) (void)session->hide_window();
    // The last generation check happens in here. When it finds a logout, `failed` changes nothing
    // more, since its own check sees the same mismatch.
    auto completed = _complete_login(username(), generation);
    if (!completed.success) return failed(completed.message);
    return _answer(std::move(completed));
}

// Clears the sign-in but keeps browser, cookies and stored credentials. With a changed generation
// it does nothing, so a login that fails late cannot sign out a newer one.
void PlatformClient::_set_logged_out_keeping_session(std::uint64_t generation) {
    const std::lock_guard state(_state_mutex);
    if (_session_generation != generation) return;
    _logged_in = false;
    _username.clear();
}

LoginResult PlatformClient::_complete_login(const std::string& user, std::uint64_t generation) {
    {
        const std::lock_guard state(_state_mutex);
        // A logout while the login ran is the user's last word.
        if (_session_generation != generation) return _login_failure(SIGNED_OUT_MEANWHILE);
        _logged_in = true;
        _username = user;
    }
    _ensure_member_path_cookies();
    // The balance is left absent here, even when verification has already stored one in
    // `_balance`.
    return {true, "登录成功", user, std::nullopt};
}

SessionAnswer PlatformClient::_verify_login_session(const std::string& lottery) {
    _sync_session_tokens_from_jar();
    _ensure_member_path_cookies();
    auto member = _verify_member_session(lottery);
    if (member.ok) return member;
    // The missing token cookie is named ahead of the probe's own message, as it is the more
    // telling cause.
    if (!_has_member_token_cookie()) return {false, "缺少有效 token Cookie（需 weblogin 换票）"};
    return {false, member.message.empty() ? "会员会话不可用" : member.message};
}

SessionAnswer PlatformClient::_verify_member_session(const std::string& lottery) {
    const auto generation = _generation();
    const std::string referer = _player_referer(lottery);
    _sync_session_tokens_from_jar();

    const QueryParams params = {{"lottery", lottery}};
    auto period = _cookie_request("GET", PERIOD_PATH, params, std::nullopt, referer);
    if (!_has_draw_number(period)) period = _member_request("GET", PERIOD_PATH, params, referer);
    if (_has_draw_number(period)) return {true, "period " + period_draw_number(period.payload)};

    auto balance = _cookie_request("GET", ACCOUNT_BALANCE_PATH, {}, std::nullopt, referer);
    if (balance.status == 401) balance = _member_request("GET", ACCOUNT_BALANCE_PATH, {}, referer);
    if (balance.status == 200 && balance.payload &&
        core::to_lower_ascii(core::json_text_member(*balance.payload, "status").value_or("")) !=
            "unauthorized") {
        if (const auto amount = _extract_balance(balance.payload)) {
            {
                const std::lock_guard state(_state_mutex);
                if (_session_generation == generation) _balance = amount;
            }
            return {true, "balance " + core::format_fixed(*amount, 2)};
        }
        return {true, "accountbalance OK"};
    }

    auto user_info = _probe_user_info(_agreement_query());
    if (user_info.ok) return user_info;
    return {false, "period HTTP " + std::to_string(period.status) +
                       "; balance: " + reply_summary(balance, 80)};
}

std::string PlatformClient::_agreement_query() const {
    const auto olid = session_ids().olid;
    return olid.empty() ? std::string() : "_OLID_=" + olid;
}

SessionAnswer PlatformClient::_probe_user_info(const std::string& query) {
    const std::string prefix = "_OLID_=";
    const std::string olid = query.starts_with(prefix) ? query.substr(prefix.size()) : "";
    const std::string ss = session_ids().ss;
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(_clock->now().time_since_epoch())
            .count();
    QueryParams params = {{"r", std::to_string(millis)}, {"isDesktop", "true"}};
    if (!olid.empty()) params.emplace_back("_OLID_", olid);
    if (!ss.empty() && ss != olid) params.emplace_back("_SS_", ss);
    const std::string referer = base_url() + "/player/index";

    for (const bool member : {false, true}) {
        const auto reply =
            member ? _member_request("GET", USER_INFO_PATH, params, referer)
                   : _cookie_request("GET", USER_INFO_PATH, params, std::nullopt, referer);
        if (reply.status == 401 || reply.status == 403) continue;
        if (reply.status != 200 || !reply.payload) {
            return {false, "userInfo HTTP " + std::to_string(reply.status) + ": " +
                               reply_summary(reply, 80)};
        }
        if (core::to_lower_ascii(core::json_text_member(*reply.payload, "status").value_or("")) ==
            "unauthorized") {
            continue;
        }
        if (const auto result = reply.payload->find("result");
            result != reply.payload->end() && result->is_object()) {
            for (const char* key : {"username", "userKey", "oid"}) {
                if (!core::trim(core::json_text_member(*result, key).value_or("")).empty()) {
                    _sync_session_tokens_from_jar();
                    break;
                }
            }
        }
        return {true, "userInfo OK"};
    }
    return {false, "userInfo 未登录"};
}

// Clears the state and raises the generation under one lock, so that running logins and syncs
// notice it at their next check. The jar and the browser are dealt with after the lock is
// released.
void PlatformClient::logout() {
    std::shared_ptr<BrowserSession> session;
    {
        const std::lock_guard state(_state_mutex);
        ++_session_generation;
        _username.clear();
        _ids = {};
        _stored_username.clear();
        _stored_password.clear();
        _apuid.clear();
        _balance.reset();
        _logged_in = false;
        _odds_cache.clear();
        _odds_order.clear();
        _odds_lottery.clear();
        _odds_fetched_at = 0.0;
        _odds_prepared_at = 0.0;
        _last_odds_debug.clear();
        _period_cache.clear();
        _period_fetched_at.clear();
        _last_placebet_debug.clear();
        // Moving the pointer out gives the closing to one caller; a second logout finds no browser
        // and returns early.
        session = std::move(_browser);
        _browser.reset();
    }
    // Without the exchange lock, which a slow direct exchange may hold: whatever writes
    // cookies checks the generation afterwards and drops what it wrote (see _forget_cookies_of).
    _opener.cookies().clear();
    if (!session) return;
    // The browser closes on a thread of its own, so that the caller (the window, often) never
    // waits for it; a new login waits instead.
    auto closed = std::make_shared<std::promise<void>>();
    {
        const std::lock_guard state(_state_mutex);
        _browser_closed = closed->get_future().share();
    }
    // The thread holds the session and the promise but not the client, so it does not depend on
    // the client living on.
    std::thread([session = std::move(session), closed]() mutable {
        (void)session->close();
        // This thread's hold on the session is released before the promise is fulfilled, so a
        // login waiting in _ensure_browser() wakes after that.
        session.reset();
        closed->set_value();
    }).detach();
}

// ---- session upkeep ----

void PlatformClient::touch_session(const std::string& lottery) {
    if (!is_logged_in()) return;
    // With a started browser the page itself keeps the session alive, and its cookies are copied
    // over. Otherwise the direct requests below do it. Their outcomes are ignored, so callers who
    // need to know whether the session lives must probe the period.
    if (const auto session = _active_browser()) {
        (void)session->keepalive(lottery);
        _sync_cookies_from_browser();
        return;
    }
    const std::string referer = base_url() + "/home/";
    (void)_request_resilient("GET", "/player/index", std::nullopt, {{"lottery", lottery}}, {},
                             referer);
    // The query value is "?" and a fraction; encoded, since a raw "?" in a query is refused
    // by some servers.
    (void)_cookie_request("POST", "/member/checklogin", {{"client", "?" + _random_fraction()}},
                          std::nullopt, referer);
    // The replies above may have changed cookies, so the tokens are read from the jar again.
    _sync_session_tokens_from_jar();
    _ensure_member_path_cookies();
}

// An ok answer means that the client was signed in and the touch was attempted;
// ensure_period_ready() is the call that probes the period.
SessionAnswer PlatformClient::ping_session(const std::string& lottery) {
    if (!is_logged_in()) return {false, "未登录"};
    touch_session(_lottery_or_default(lottery));
    return {true, "touch OK"};
}

// The cheap test of a live session: can the current period be read, by cookie request or else by
// member request? On failure the last reply decides the loss.
SessionAnswer PlatformClient::_try_period(const std::string& lottery) {
    _sync_session_tokens_from_jar();
    _ensure_member_path_cookies();
    const std::string referer = _player_referer(lottery);
    const QueryParams params = {{"lottery", lottery}};
    auto reply = _cookie_request("GET", PERIOD_PATH, params, std::nullopt, referer);
    if (!_has_draw_number(reply)) reply = _member_request("GET", PERIOD_PATH, params, referer);
    if (_has_draw_number(reply)) return {true, "period " + period_draw_number(reply.payload)};
    const auto loss = _session_loss_of(reply);
    // A failure always names a loss: when _session_loss_of() finds none, as it may for a reply
    // that came but held no period, the session counts as expired.
    return {false, "period HTTP " + std::to_string(reply.status),
            loss == SessionLoss::NONE ? SessionLoss::EXPIRED : loss};
}

// The dead browser is tested first, because a fetch that failed through it also has status 0 and
// would otherwise pass for a network fault.
SessionLoss PlatformClient::_session_loss_of(const ResultTriple& reply) const {
    if (const auto session = _active_browser(); session && !session->is_alive()) {
        return SessionLoss::BROWSER_CLOSED;
    }
    if (_is_auth_failure(reply.status, reply.payload)) return SessionLoss::EXPIRED;
    if (reply.status == 0) return SessionLoss::NETWORK;
    return SessionLoss::NONE;
}

// Goes from cheap to costly: a touch, one period probe, then the full recovery, whose answer and
// loss are passed on.
SessionAnswer PlatformClient::ensure_period_ready(const std::string& lottery) {
    if (!is_logged_in()) return {false, "未登录", SessionLoss::EXPIRED};
    touch_session(lottery);
    if (_try_period(lottery).ok) return {true, "OK"};
    auto recovered = _recover_member_session(lottery);
    if (recovered.ok) return recovered;
    if (recovered.message.empty()) recovered.message = "会话已过期，请重新登录";
    return recovered;
}

// With a started browser the recovery goes through its page; without one it relies on direct
// requests and the cookies in the jar. Either way a readable period is what counts as recovered.
SessionAnswer PlatformClient::_recover_member_session(const std::string& lottery_in) {
    const std::string lottery = _lottery_or_default(lottery_in);
    const auto generation = _generation();
    // Back in only when no logout came meanwhile.
    const auto recovered = [this, generation](const char* message) -> SessionAnswer {
        const std::lock_guard state(_state_mutex);
        if (_session_generation != generation) return {false, "未登录", SessionLoss::EXPIRED};
        // mark_session_expired() may have cleared the flag before this recovery.
        _logged_in = true;
        return {true, message};
    };
    if (const auto session = _active_browser()) {
        // A step of the page that failed: the browser went, or the platform did not answer.
        const auto unreachable = [&session] {
            return session->is_alive() ? SessionLoss::NETWORK : SessionLoss::BROWSER_CLOSED;
        };
        if (!session->is_alive()) {
            return {false, "浏览器保活失败：浏览器已关闭或已退出", SessionLoss::BROWSER_CLOSED};
        }
        _sync_cookies_from_browser();
        if (auto player = session->ensure_player_page(lottery); !player) {
            return {false, "浏览器保活失败：" + player.error(), unreachable()};
        }
        // A keep-alive that was only slow says nothing of the session; the period probe does.
        const auto kept = session->keepalive(lottery);
        // Copied a second time, since loading the page and the keep-alive may have renewed
        // cookies, and the period probe should use the current ones.
        _sync_cookies_from_browser();
        _ensure_member_path_cookies();
        const auto period = _try_period(lottery);
        if (period.ok) return recovered("period OK");
        if (!kept) return {false, "浏览器保活失败：" + kept.error(), period.loss};
        // The keep-alive went through but no period could be read, so this is reported as EXPIRED
        // whatever loss the probe gave.
        return {false, "浏览器会话已过期，请重新点击浏览器登录", SessionLoss::EXPIRED};
    }

    {
        const std::lock_guard state(_state_mutex);
        // An expired session may still be recovered while both stored credentials are there. After
        // logout() they are empty, and the recovery is refused.
        if (!_logged_in && (_stored_username.empty() || _stored_password.empty())) {
            return {false, "未登录", SessionLoss::EXPIRED};
        }
    }
    _sync_session_tokens_from_jar();
    _ensure_member_path_cookies();
    if (_try_period(lottery).ok) return recovered("period OK");
    touch_session(lottery);
    const auto period = _try_period(lottery);
    if (period.ok) return recovered("touch 恢复");
    return {false, "会话已过期，请重新登录", period.loss};
}

// Milder than logout(): browser, cookies, stored credentials and generation stay, so
// _recover_member_session() can still set the client signed in again.
void PlatformClient::mark_session_expired() {
    const std::lock_guard state(_state_mutex);
    _logged_in = false;
    _username.clear();
    _balance.reset();
}

// Brings the session to the player page and reads the period before odds are asked for. Failures
// are ignored here; in a login, the odds fetch that follows decides.
void PlatformClient::_prepare_odds_session(const std::string& lottery) {
    if (const auto session = _active_browser()) {
        _sync_cookies_from_browser();
        (void)session->ensure_player_page(lottery);
        (void)_try_period(lottery);
        return;
    }
    // Without a browser the same two steps are direct requests, page first and period second, each
    // with a matching referer. The tokens are then read from whatever cookies came back.
    const std::string base = base_url();
    const QueryParams params = {{"lottery", lottery}};
    (void)_request_resilient("GET", "/player/index", std::nullopt, params, {}, base + "/home/");
    (void)_request_resilient("GET", PERIOD_PATH, std::nullopt, params, {}, base + "/player/index");
    _sync_session_tokens_from_jar();
    _ensure_member_path_cookies();
}

}  // namespace zelmoro::platform
