#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/models.hpp"
#include "platform/platform_surface.hpp"
#include "ui/account/platform_timers.hpp"
#include "ui/event_loop.hpp"

// The platform account's flows without the widgets: the browser sign-in, "我已登录" and "退出",
// and while signed in the balance, the odds, the keep-alive and the session recovery.
namespace zelmoro::ui {

// Where the account stands as the window last learnt it.
enum class AccountSession { SIGNED_OUT, SIGNED_IN, EXPIRED };
// The sign-in on its way, if any.
enum class SignInUnderWay { NONE, BROWSER, CONFIRM };

struct LoginButtons {
    bool login = true;    // "浏览器登录"
    bool confirm = true;  // "我已登录"
    bool logout = false;  // "退出"
    bool operator==(const LoginButtons&) const = default;
};

// One sign-in at a time: while one is on its way neither button starts another; "退出" needs a
// signed-in account.
LoginButtons login_buttons(AccountSession session, SignInUnderWay under_way);

// What the account shows in the window; every call comes on the GUI thread.
class AccountView {
public:
    virtual ~AccountView() = default;
    // A null `colour` keeps the label's colour.
    virtual void show_login_status(const std::string& text, const char* colour) = 0;
    virtual void show_login_buttons(const LoginButtons& buttons) = 0;
    // Signed out, or a sign-in failed: the login panel's balance goes blank.
    virtual void clear_panel_balance() = 0;
    // The header's account and balance follow the client.
    virtual void show_account_figures() = 0;
    // A sign-in or confirmation failed with the client's message.
    virtual void show_sign_in_failed(const std::string& message) = 0;
    // The form's address, proxy and account reach the client, before each sign-in.
    virtual void sync_platform() = 0;
    // A sign-in succeeded with this typed account and password: the window keeps them.
    virtual void keep_signed_in_account(const std::string& user, const std::string& password) = 0;
    // The session is gone while signed in: a run that goes stops.
    virtual void session_lost() = 0;
    // The form's account fields take these again after a session that could not be recovered.
    virtual void refill_account(const std::string& user, const std::string& password) = 0;
};

// The login panel's fields as typed: the address and the account trimmed, the password as is.
struct AccountForm {
    std::string address;
    std::string user;
    std::string password;
};

class AccountFlow {
public:
    // `settings` is the window's current record (the lottery, the position, the default odds and
    // the stored account are read from it when needed); `form_account` reads the form's account.
    // Without a platform client nobody can sign in.
    AccountFlow(const core::AppSettings& settings,
                std::shared_ptr<platform::PlatformSurface> platform,
                std::shared_ptr<const core::Clock> clock, std::shared_ptr<EventLoop> loop,
                std::function<std::string()> form_account, AccountView& view);
    AccountFlow(const AccountFlow&) = delete;
    AccountFlow& operator=(const AccountFlow&) = delete;

    // "浏览器登录". Absent when it starts or another sign-in is on its way; else the warning
    // why it cannot start.
    std::optional<std::string> sign_in(const AccountForm& form);
    // "我已登录", after the person signed in in the browser window; as `sign_in`.
    std::optional<std::string> confirm_sign_in(const AccountForm& form);
    // "退出", once the run was stopped: the client forgets the session and keeps the form's
    // account for the next sign-in.
    void sign_out(const std::string& user, const std::string& password);
    // The window closes or the member signs out: the timers go and the client signs out.
    void end();

    // "刷新余额", and the balance timer.
    void refresh_balance();
    // A run starts: the odds load afresh and the keep-alive is armed again.
    void run_started();
    // Another game: its odds load.
    void lottery_switched();
    void keepalive_tick();
    // The platform refused the run's session: bring it back, once at a time and at most once in
    // the cooldown.
    void recover_session();

    bool signed_in() const { return platform_ && platform_->is_logged_in(); }
    AccountSession session() const { return session_; }
    SignInUnderWay under_way() const { return under_way_; }
    // The account as the window names it: the one signed in, the client's, else the stored one.
    std::string session_user() const;

private:
    std::optional<std::string> _start(SignInUnderWay kind, const AccountForm& form);
    void _on_result(platform::LoginResult result, const std::string& user,
                    const std::string& password);
    void _set_session(AccountSession session);
    void _set_under_way(SignInUnderWay under_way);
    void _show_buttons();
    void _schedule_balance_refresh();
    void _schedule_odds_refresh(bool initial, int attempt = 0);
    void _schedule_periodic_odds_refresh();
    void _odds_tick(bool initial, int attempt);
    void _on_odds_refreshed(const platform::OddsMap& odds, bool initial, int attempt);
    void _schedule_keepalive();
    void _on_keepalive();
    void _on_recovery(bool ok);

    const core::AppSettings& settings_;
    std::shared_ptr<platform::PlatformSurface> platform_;
    std::shared_ptr<EventLoop> loop_;
    std::function<std::string()> form_account_;
    AccountView& view_;
    AccountTimers timers_;
    SessionRecoveryGate recovery_gate_;
    AccountSession session_ = AccountSession::SIGNED_OUT;
    SignInUnderWay under_way_ = SignInUnderWay::NONE;
    std::string signed_in_user_;
    // What the odds' last load said on the login status ("已登录：… · 冠军1号赔率 …"); the
    // keep-alive's word keeps it.
    std::string odds_status_;
};

}  // namespace zelmoro::ui
