// The platform account's timers: balance, odds, session keep-alive and recovery.
#include "core/text.hpp"
#include "ui/account/account_status.hpp"
#include "ui/look.hpp"
#include "ui/main_window/main_app.hpp"

namespace zelmoro::ui {

// Arms one tick, which `_balance_tick` renews. Calling this again restarts the 30 s wait, since
// arming replaces the pending tick.
void MainApp::_schedule_balance_refresh() {
    if (!_platform_logged_in()) {
        _cancel_balance_refresh();
        return;
    }
    account_timers_->arm_balance([this] { _balance_tick(); });
}

// Rearms without looking at what the refresh brought; the chain ends once scheduling finds the
// client logged out.
void MainApp::_balance_tick() {
    _refresh_balance();
    _schedule_balance_refresh();
}

void MainApp::_cancel_balance_refresh() { account_timers_->cancel_balance(); }

void MainApp::_schedule_odds_refresh(bool initial, int attempt) {
    if (!_platform_logged_in()) return;
    account_timers_->arm_odds(initial, attempt,
                              [this, initial, attempt] { _odds_tick(initial, attempt); });
}

void MainApp::_odds_tick(bool initial, int attempt) {
    // The login may have ended while the timer was waiting, so it is checked again here and once
    // more when the answer arrives.
    if (!_platform_logged_in()) return;
    const std::string lottery = settings_.platform_lottery_id;
    // The fetch works on copies of the client pointer and lottery id, so it reads no window
    // members. Only the result handler uses `this`.
    _run_worker<platform::OddsMap>(
        [platform = platform_, lottery, initial] {
            return platform->fetch_odds(lottery, true, initial ? 3 : 2);
        },
        [this, initial, attempt](platform::OddsMap odds) {
            _on_odds_refreshed(odds, initial, attempt);
        });
}

void MainApp::_on_odds_refreshed(const platform::OddsMap& odds, bool initial, int attempt) {
    if (!_platform_logged_in()) return;
    std::string user = platform_->username();
    if (user.empty()) user = _form_account();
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
        _set_login_status(odds_status_, nullptr);
    } else if (step.show_default_odds) {
        odds_status_ = odds_failed_text(user, debug, settings_.default_odds);
        _set_login_status(odds_status_, nullptr);
    }
    _schedule_periodic_odds_refresh();
}

void MainApp::_cancel_odds_refresh() { account_timers_->cancel_odds(); }

// The periodic stage waits twice before each fetch.
void MainApp::_schedule_periodic_odds_refresh() {
    if (!_platform_logged_in()) return;
    // 60000 ms pass here and another 60000 ms in `_schedule_odds_refresh`, so a periodic fetch
    // starts about 120 s after the previous answer. Both waits use the one odds timer, so
    // cancelling it stops either.
    account_timers_->arm_odds(false, 0, [this] { _schedule_odds_refresh(false); });
}

void MainApp::_schedule_session_keepalive() {
    if (!_platform_logged_in()) {
        _cancel_session_keepalive();
        return;
    }
    // The next tick is armed from `_on_session_keepalive`, after the ping has answered, so a slow
    // ping is not overtaken by another from this chain.
    account_timers_->arm_keepalive([this] { _session_keepalive_tick(); });
}

void MainApp::_cancel_session_keepalive() { account_timers_->cancel_keepalive(); }

void MainApp::_session_keepalive_tick() {
    if (!_platform_logged_in()) return;
    const std::string lottery = settings_.platform_lottery_id;
    // The ping's own answer decides nothing; the client's state afterwards does.
    _run_worker<bool>(
        [platform = platform_, lottery] {
            platform->ping_session(lottery);
            return true;
        },
        [this](bool) { _on_session_keepalive(); });
}

std::string MainApp::_session_user() const {
    // The name kept by the window wins, then the client's, then the saved one. The result can
    // still be empty, which the keep-alive handler checks before showing it.
    if (!_logged_in_user.empty()) return _logged_in_user;
    if (platform_ && !platform_->username().empty()) return platform_->username();
    return settings_.platform_username;
}

void MainApp::_on_session_keepalive() {
    if (!_platform_logged_in()) {
        _set_login_status("未登录", RED);
        odds_status_.clear();
        logout_button_->setEnabled(false);
        _show_header();
        if (run_->running()) _stop_for_lost_session();
        return;
    }
    if (!odds_status_.empty()) {
        _set_login_status(odds_status_, GREEN);
    } else if (const std::string user = _session_user(); !user.empty()) {
        _set_login_status("已登录：" + user, GREEN);
    }
    _schedule_session_keepalive();
}

void MainApp::_schedule_session_recovery() {
    if (!platform_) return;
    const bool has_credentials =
        !settings_.platform_username.empty() && !settings_.platform_password.empty();
    // A true answer has already marked a recovery as under way and started the cooldown, so the
    // worker must follow and its handler must call `finish`. A refusal changes nothing.
    if (!recovery_gate_->try_start(_platform_logged_in(), has_credentials)) return;
    const std::string lottery = settings_.platform_lottery_id;
    _run_worker<bool>(
        [platform = platform_, lottery] { return platform->_recover_member_session(lottery).ok; },
        [this](bool ok) { _on_session_recovery(ok); });
}

void MainApp::_on_session_recovery(bool ok) {
    recovery_gate_->finish();
    if (ok) {
        _set_login_status("已登录：" + _session_user() + " · 会话已恢复", GREEN);
        _schedule_session_keepalive();
        return;
    }
    platform_->mark_session_expired();
    _cancel_session_keepalive();
    if (run_->running()) _stop_for_lost_session();
    odds_status_.clear();
    _set_login_status("会话已过期，请重新点击浏览器登录", ORANGE);
    login_button_->setEnabled(true);
    logout_button_->setEnabled(false);
    platform_user_->setText(qt_text(settings_.platform_username));
    platform_pass_->setText(qt_text(settings_.platform_password));
    platform_->set_stored_credentials(settings_.platform_username, settings_.platform_password);
}

}  // namespace zelmoro::ui
