#include "ui/account/account_flow.hpp"

#include <exception>
#include <utility>

#include "ui/account/account_status.hpp"
#include "ui/palette.hpp"

namespace zelmoro::ui {

namespace {

constexpr const char* SIGNED_OUT_STATUS = "未登录";
constexpr const char* WAITING_COLOUR = "#f39c12";

// Runs one sign-in on the worker; whatever the browser raises becomes a failed result with the
// flow's own prefix.
platform::LoginResult sign_in_on_worker(
    const std::shared_ptr<platform::PlatformSurface>& platform, const std::string& prefix,
    const std::function<core::Result<platform::LoginResult>(platform::PlatformSurface&)>& call) {
    platform::LoginResult failed;
    if (!platform) {
        failed.message = prefix + "购彩平台客户端不可用";
        return failed;
    }
    try {
        auto result = call(*platform);
        if (result) return result.value();
        failed.message = prefix + result.error();
    } catch (const std::exception& e) {
        failed.message = prefix + e.what();
    }
    return failed;
}

}  // namespace

LoginButtons login_buttons(AccountSession session, SignInUnderWay under_way) {
    const bool idle = under_way == SignInUnderWay::NONE;
    return {idle, idle, session == AccountSession::SIGNED_IN};
}

AccountFlow::AccountFlow(const core::AppSettings& settings,
                         std::shared_ptr<platform::PlatformSurface> platform,
                         std::shared_ptr<const core::Clock> clock, std::shared_ptr<EventLoop> loop,
                         std::function<std::string()> form_account, AccountView& view)
    : settings_(settings),
      platform_(std::move(platform)),
      loop_(loop),
      form_account_(std::move(form_account)),
      view_(view),
      timers_(std::move(loop)),
      recovery_gate_(std::move(clock)) {}

std::optional<std::string> AccountFlow::sign_in(const AccountForm& form) {
    if (under_way_ != SignInUnderWay::NONE) return std::nullopt;
    if (form.address.empty()) return "请先填写投注地址";
    // The address takes its scheme in the form even when the account is missing.
    view_.sync_platform();
    if (form.user.empty()) return "请输入账号（用于记录显示）";
    return _start(SignInUnderWay::BROWSER, form);
}

std::optional<std::string> AccountFlow::confirm_sign_in(const AccountForm& form) {
    if (under_way_ != SignInUnderWay::NONE) return std::nullopt;
    if (form.user.empty()) return "请先填写账号";
    view_.sync_platform();
    return _start(SignInUnderWay::CONFIRM, form);
}

std::optional<std::string> AccountFlow::_start(SignInUnderWay kind, const AccountForm& form) {
    _set_under_way(kind);
    const bool browser = kind == SignInUnderWay::BROWSER;
    view_.show_login_status(browser ? "等待浏览器登录..." : "正在确认登录...",
                            browser ? WAITING_COLOUR : nullptr);
    const std::string lottery = settings_.platform_lottery_id;
    std::function<platform::LoginResult()> job;
    if (browser) {
        job = [platform = platform_, user = form.user, password = form.password, lottery] {
            return sign_in_on_worker(platform, "登录异常：", [&](platform::PlatformSurface& p) {
                return p.login(user, password, lottery);
            });
        };
    } else {
        job = [platform = platform_, lottery] {
            return sign_in_on_worker(platform, "确认登录异常：", [&](platform::PlatformSurface& p) {
                return p.confirm_browser_login(lottery);
            });
        };
    }
    run_worker<platform::LoginResult>(
        loop_, std::move(job),
        [this, user = form.user, password = form.password](platform::LoginResult result) {
            _on_result(std::move(result), user, password);
        });
    return std::nullopt;
}

void AccountFlow::_on_result(platform::LoginResult result, const std::string& user,
                             const std::string& password) {
    under_way_ = SignInUnderWay::NONE;
    if (!result.success) {
        view_.show_login_status(SIGNED_OUT_STATUS, RED);
        odds_status_.clear();
        view_.clear_panel_balance();
        _set_session(AccountSession::SIGNED_OUT);
        view_.show_account_figures();
        view_.show_sign_in_failed(result.message);
        return;
    }
    signed_in_user_ = result.username.empty() ? user : result.username;
    if (!password.empty() && platform_) platform_->set_stored_credentials(user, password);
    odds_status_.clear();
    view_.show_login_status("已登录：" + signed_in_user_ + " · 赔率加载中...", GREEN);
    _set_session(AccountSession::SIGNED_IN);
    view_.keep_signed_in_account(user, password);
    view_.show_account_figures();
    refresh_balance();
    _schedule_balance_refresh();
    _schedule_odds_refresh(true);
    _schedule_keepalive();
}

void AccountFlow::sign_out(const std::string& user, const std::string& password) {
    signed_in_user_.clear();
    if (platform_) platform_->logout();
    view_.show_login_status(SIGNED_OUT_STATUS, RED);
    odds_status_.clear();
    view_.clear_panel_balance();
    // The logout cleared the client's stored account; the form's stays for the next sign-in.
    if (platform_) platform_->set_stored_credentials(user, password);
    _set_session(AccountSession::SIGNED_OUT);
    timers_.cancel_all();
    view_.show_account_figures();
}

void AccountFlow::end() {
    timers_.cancel_all();
    if (platform_) platform_->logout();
}

void AccountFlow::_set_session(AccountSession session) {
    session_ = session;
    _show_buttons();
}

void AccountFlow::_set_under_way(SignInUnderWay under_way) {
    under_way_ = under_way;
    _show_buttons();
}

void AccountFlow::_show_buttons() { view_.show_login_buttons(login_buttons(session_, under_way_)); }

std::string AccountFlow::session_user() const {
    if (!signed_in_user_.empty()) return signed_in_user_;
    if (platform_ && !platform_->username().empty()) return platform_->username();
    return settings_.platform_username;
}

// ---- Balance --------------------------------------------------------------------------------

void AccountFlow::refresh_balance() {
    if (!signed_in()) {
        view_.show_account_figures();
        return;
    }
    run_worker<std::optional<double>>(
        loop_, [platform = platform_] { return platform->fetch_balance(); },
        [this](std::optional<double>) { view_.show_account_figures(); });
}

void AccountFlow::_schedule_balance_refresh() {
    if (!signed_in()) {
        timers_.cancel_balance();
        return;
    }
    timers_.arm_balance([this] {
        refresh_balance();
        _schedule_balance_refresh();
    });
}

// ---- Odds -----------------------------------------------------------------------------------

void AccountFlow::run_started() {
    if (!signed_in()) return;
    _schedule_odds_refresh(true);
    _schedule_keepalive();
}

void AccountFlow::lottery_switched() {
    if (signed_in()) _schedule_odds_refresh(true);
}

void AccountFlow::_schedule_odds_refresh(bool initial, int attempt) {
    if (!signed_in()) return;
    timers_.arm_odds(initial, attempt, [this, initial, attempt] { _odds_tick(initial, attempt); });
}

void AccountFlow::_odds_tick(bool initial, int attempt) {
    if (!signed_in()) return;
    const std::string lottery = settings_.platform_lottery_id;
    run_worker<platform::OddsMap>(
        loop_,
        [platform = platform_, lottery, initial] {
            return platform->fetch_odds(lottery, true, initial ? 3 : 2);
        },
        [this, initial, attempt](platform::OddsMap odds) {
            _on_odds_refreshed(odds, initial, attempt);
        });
}

void AccountFlow::_on_odds_refreshed(const platform::OddsMap& odds, bool initial, int attempt) {
    if (!signed_in()) return;
    std::string user = platform_->username();
    if (user.empty()) user = form_account_();
    const std::string debug = platform_->last_odds_debug();
    const auto step = next_odds_step(odds.empty(), initial, attempt, !debug.empty());
    if (step.retry_attempt) {
        _schedule_odds_refresh(true, *step.retry_attempt);
        return;
    }
    if (!odds.empty()) {
        const auto sample =
            platform_->peek_code_odds(settings_.bet_position, 1, settings_.platform_lottery_id);
        odds_status_ = *odds_loaded_text(user, sample, odds);
        view_.show_login_status(odds_status_, nullptr);
    } else if (step.show_default_odds) {
        odds_status_ = odds_failed_text(user, debug, settings_.default_odds);
        view_.show_login_status(odds_status_, nullptr);
    }
    _schedule_periodic_odds_refresh();
}

// The periodic stage waits twice before each fetch.
void AccountFlow::_schedule_periodic_odds_refresh() {
    if (!signed_in()) return;
    timers_.arm_odds(false, 0, [this] { _schedule_odds_refresh(false); });
}

// ---- Keep-alive and recovery ----------------------------------------------------------------

void AccountFlow::_schedule_keepalive() {
    if (!signed_in()) {
        timers_.cancel_keepalive();
        return;
    }
    timers_.arm_keepalive([this] { keepalive_tick(); });
}

void AccountFlow::keepalive_tick() {
    if (!signed_in()) return;
    const std::string lottery = settings_.platform_lottery_id;
    // The ping's own answer decides nothing; the client's state afterwards does.
    run_worker<bool>(
        loop_,
        [platform = platform_, lottery] {
            platform->ping_session(lottery);
            return true;
        },
        [this](bool) { _on_keepalive(); });
}

void AccountFlow::_on_keepalive() {
    if (!signed_in()) {
        view_.show_login_status(SIGNED_OUT_STATUS, RED);
        odds_status_.clear();
        _set_session(AccountSession::SIGNED_OUT);
        view_.show_account_figures();
        view_.session_lost();
        return;
    }
    if (!odds_status_.empty()) {
        view_.show_login_status(odds_status_, GREEN);
    } else if (const std::string user = session_user(); !user.empty()) {
        view_.show_login_status("已登录：" + user, GREEN);
    }
    _schedule_keepalive();
}

void AccountFlow::recover_session() {
    if (!platform_) return;
    const bool has_credentials =
        !settings_.platform_username.empty() && !settings_.platform_password.empty();
    if (!recovery_gate_.try_start(signed_in(), has_credentials)) return;
    const std::string lottery = settings_.platform_lottery_id;
    run_worker<bool>(
        loop_,
        [platform = platform_, lottery] { return platform->_recover_member_session(lottery).ok; },
        [this](bool ok) { _on_recovery(ok); });
}

void AccountFlow::_on_recovery(bool ok) {
    recovery_gate_.finish();
    if (ok) {
        view_.show_login_status("已登录：" + session_user() + " · 会话已恢复", GREEN);
        _schedule_keepalive();
        return;
    }
    platform_->mark_session_expired();
    timers_.cancel_keepalive();
    view_.session_lost();
    odds_status_.clear();
    view_.show_login_status("会话已过期，请重新点击浏览器登录", ORANGE);
    _set_session(AccountSession::EXPIRED);
    // The client keeps the stored account for the next sign-in; the form shows it again.
    view_.refill_account(settings_.platform_username, settings_.platform_password);
    platform_->set_stored_credentials(settings_.platform_username, settings_.platform_password);
}

}  // namespace zelmoro::ui
