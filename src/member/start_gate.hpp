#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/models.hpp"
#include "member/member_client.hpp"

// The start gate: nobody reaches the main window without a member of the member site. The
// sign-in window itself is a toolkit class; the rules it follows live here as plain functions.
namespace zelmoro::member {

// The sign-in window as the gate sees it.
class SignInWindow {
public:
    virtual ~SignInWindow() = default;
    // Shows the window and returns once it is closed (its own event loop).
    virtual void run_until_closed() = 0;
    // True once a member signed in or registered.
    virtual bool ok() const = 0;
    virtual std::optional<MemberInfo> member() const = 0;
    // The settings record handed to the window, with what it changed (member_site_url).
    virtual core::AppSettings settings() const = 0;
};

// Builds the window from the settings and a member client set to the resolved site address.
using SignInWindowFactory =
    std::function<std::unique_ptr<SignInWindow>(core::AppSettings settings, MemberClient client)>;

struct GateResult {
    // Both present, or both absent when the window was closed without a member.
    std::optional<core::AppSettings> settings;
    std::optional<MemberInfo> member;
    // Why a save of the settings file failed (the member is still let in); empty otherwise.
    std::string save_error;
};

// Loads the settings; a stored token the site confirms lets the member in without a window.
// Any failure of that check clears and saves the stored member, then the window opens.
GateResult ensure_member_authenticated(const SignInWindowFactory& open_sign_in_window);

// The client the gate and the main window use: resolved site address, request_timeout and
// platform_proxy (the system's proxy settings when empty).
MemberClient member_client_for(const core::AppSettings& settings);

// Writes the member and the resolved site address (now explicit) into the settings.
core::AppSettings& apply_member_to_settings(core::AppSettings& settings, const MemberInfo& member);
// Empties token, name and nickname and sets the id to 0; the site address stays.
core::AppSettings& clear_member_from_settings(core::AppSettings& settings);

// --- The sign-in window's rules --------------------------------------------------------

enum class AuthMode { login, register_member };

// What the mode switch shows: submit button text, status hint, whether the confirmation,
// mobile and nickname rows show, and the window size.
struct AuthModeView {
    const char* submit_text;
    const char* status_text;
    bool register_rows;
    int width;
    int height;
};

inline constexpr int _LOGIN_WIDTH = 400;
inline constexpr int _LOGIN_HEIGHT = 380;
inline constexpr int _REGISTER_WIDTH = 400;
inline constexpr int _REGISTER_HEIGHT = 560;

AuthModeView auth_mode_view(AuthMode mode);

// Top-left corner that centres a window of that size on the screen, never off its top or left.
struct WindowPosition {
    int x;
    int y;
};
WindowPosition centred_position(int screen_width, int screen_height, int width, int height);

// The entry fields as typed.
struct AuthForm {
    std::string account;
    std::string password;
    std::string confirm_password;
    std::string mobile;
    std::string nickname;
};

// The first failing check of a submit, in order, or absent when the form may be sent.
std::optional<std::string> check_auth_form(AuthMode mode, const AuthForm& form);

// The request a submit sends (on a worker thread): registration with the trimmed mobile and
// nickname, or sign-in with the trimmed account.
MemberResult send_auth_request(const MemberClient& client, AuthMode mode, const AuthForm& form);

// Shown while the request runs.
inline constexpr const char* CONNECTING_TEXT = "正在连接开奖网…";

// The result handed back to the window: the member to keep (token emptied when not
// remembered), or the message to show in red.
struct AuthDone {
    std::optional<MemberInfo> member;
    std::string error;
};
AuthDone on_auth_done(const MemberResult& result, bool remember);

}  // namespace zelmoro::member
