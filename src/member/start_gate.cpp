/*
 * Decides whether the program may start with a signed-in member, and holds the rules the sign-in
 * window follows. A stored token is checked with the site first; if that fails, the stored member
 * is cleared and saved, and the window runs until it is closed. A member from the window is
 * written into the window's settings and saved before both are handed back. The form rules run in
 * the order check_auth_form, send_auth_request, on_auth_done, and share no state with the gate.
 */
#include "member/start_gate.hpp"

#include <algorithm>

#include "core/settings_file.hpp"
#include "core/text.hpp"

namespace zelmoro::member {

namespace {

// Keeps the first failure; later saves still run.
void _save(const core::AppSettings& settings, std::string& save_error) {
    const auto saved = core::save_settings(settings);
    // When clearing the old member and saving the new one both fail, the error of the clearing is
    // the one reported.
    if (!saved && save_error.empty()) {
        save_error = saved.error();
    }
}

// The member of a confirmed stored token: stored fields, the site's nickname as a fallback.
MemberInfo _stored_member(const core::AppSettings& settings, const MemberInfo& confirmed) {
    // The mobile number is not filled in here and stays empty. The token is the stored one, not
    // one from the reply.
    MemberInfo member;
    member.id = settings.member_id;
    member.username = settings.member_username;
    member.nickname =
        settings.member_nickname.empty() ? confirmed.nickname : settings.member_nickname;
    member.token = settings.member_token;
    return member;
}

}  // namespace

MemberClient member_client_for(const core::AppSettings& settings) {
    std::optional<std::string> proxy;
    if (!settings.platform_proxy.empty()) {
        proxy = settings.platform_proxy;
    }
    return MemberClient(core::resolve_member_site_url(&settings), settings.request_timeout, proxy);
}

GateResult ensure_member_authenticated(const SignInWindowFactory& open_sign_in_window) {
    GateResult gate;
    auto settings = core::load_settings();
    auto client = member_client_for(settings);

    if (!settings.member_token.empty()) {
        const auto checked = client.validate_token(settings.member_token);
        // A success without a member counts as a failure too and leads to the window.
        if (checked.success && checked.member) {
            gate.member = _stored_member(settings, *checked.member);
            gate.settings = std::move(settings);
            return gate;
        }
        // An expired token and an unreachable site alike sign the member out.
        clear_member_from_settings(settings);
        // Saved before the window opens, so closing it without signing in still leaves the old
        // token off the disk.
        _save(settings, gate.save_error);
    }

    const auto window = open_sign_in_window(std::move(settings), std::move(client));
    window->run_until_closed();
    auto member = window->member();
    // Settings and member stay absent here, yet save_error may already be set from the clearing
    // above.
    if (!window->ok() || !member) {
        return gate;
    }
    // The local settings were moved into the window, so its copy is the one to carry on with,
    // including a site address changed there.
    auto signed_in = window->settings();
    apply_member_to_settings(signed_in, *member);
    _save(signed_in, gate.save_error);
    gate.settings = std::move(signed_in);
    gate.member = std::move(member);
    return gate;
}

core::AppSettings& apply_member_to_settings(core::AppSettings& settings, const MemberInfo& member) {
    settings.member_site_url = core::resolve_member_site_url(&settings);
    settings.member_token = member.token;
    settings.member_username = member.username;
    settings.member_id = member.id;
    settings.member_nickname = member.nickname;
    return settings;
}

core::AppSettings& clear_member_from_settings(core::AppSettings& settings) {
    settings.member_token.clear();
    settings.member_username.clear();
    settings.member_nickname.clear();
    settings.member_id = 0;
    return settings;
}

AuthModeView auth_mode_view(AuthMode mode) {
    if (mode == AuthMode::register_member) {
        return {"确定注册", "注册后将写入开奖网会员库，可在开奖网后台查看", true, _REGISTER_WIDTH,
                _REGISTER_HEIGHT};
    }
    return {"登录", "使用开奖网会员账号登录，或在开奖网网站注册的账号均可登录", false, _LOGIN_WIDTH,
            _LOGIN_HEIGHT};
}

WindowPosition centred_position(int screen_width, int screen_height, int width, int height) {
    // A 400 wide window on a 1920 wide screen gets x = 760; on a 300 wide screen, -50 becomes 0.
    return {std::max(0, (screen_width - width) / 2), std::max(0, (screen_height - height) / 2)};
}

std::optional<std::string> check_auth_form(AuthMode mode, const AuthForm& form) {
    const bool registering = mode == AuthMode::register_member;
    const auto account = core::trim(form.account);
    if (account.empty()) return "请填写用户名";
    // The password is judged and sent as typed, spaces included, whereas the account is trimmed
    // first.
    if (form.password.empty()) return "请填写密码";
    if (core::utf8_length(form.password) < 6) return "密码至少 6 位";
    // Sign-in ends here, so a name shorter than 3 is refused only at registration.
    if (!registering) return std::nullopt;
    if (form.password != form.confirm_password) return "两次密码不一致";
    if (core::utf8_length(account) < 3) return "用户名至少 3 位";
    const auto mobile = core::trim(form.mobile);
    if (mobile.empty()) return "请填写手机号";
    if (!is_valid_mobile(mobile)) return "手机号格式不正确";
    return std::nullopt;
}

MemberResult send_auth_request(const MemberClient& client, AuthMode mode, const AuthForm& form) {
    const auto account = core::trim(form.account);
    if (mode == AuthMode::register_member) {
        return client.register_member(account, form.password, core::trim(form.mobile),
                                      core::trim(form.nickname));
    }
    return client.login(account, form.password);
}

AuthDone on_auth_done(const MemberResult& result, bool remember) {
    if (!result.success || !result.member) {
        return {std::nullopt, result.message};
    }
    auto member = *result.member;
    // The emptied token ends up in the saved settings, so the next start skips the token check and
    // opens the window.
    if (!remember) {
        member.token.clear();
    }
    return {std::move(member), {}};
}

}  // namespace zelmoro::member
