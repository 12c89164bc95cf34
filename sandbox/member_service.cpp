/*
 * Plays the member site: sign-in, registration, token check, sign-out, remote settings and two
 * advert images. API requests pass through answer, which applies any queued fault around the
 * handler and sends the JSON that the handler returns. Handlers report form errors with a code in
 * the body under HTTP 200, and set the status only when a token is not accepted. Accounts and
 * tokens live in accounts_, which does its own locking, so handlers may run side by side.
 */
#include "member_service.hpp"

#include "advert_images.hpp"
#include "core/text.hpp"

namespace zelmoro::sandbox {

namespace {

// Accepted in addition to the common kinds. Each of these needs its own branch in answer, because
// answer_common returns false for them.
const std::set<std::string> MEMBER_KINDS = {"http_403", "token_expired", "error_code_null"};
constexpr std::size_t MAX_NAME_CHARS = 32;

// Shares the code, message and result layout of the successful replies, with a null result.
core::Json _failure(int code, const std::string& message) {
    return {{"code", code}, {"message", message}, {"result", nullptr}};
}

core::Json _userinfo(const MemberAccount& account, const std::string& token) {
    return {{"id", account.id},
            {"username", account.username},
            {"nickname", account.nickname},
            {"mobile", account.mobile},
            {"token", token}};
}

// Passwords are read without this helper, so spaces around them count. A field that was not sent
// comes back as empty text.
std::string _field(const httplib::Request& req, const char* name) {
    return core::trim(req.get_param_value(name));
}

bool _valid_mobile(const std::string& mobile) {
    // The length test comes first, so front() is never called on empty text. Eleven digits
    // starting with 1 pass; a country prefix or a dash does not.
    return mobile.size() == 11 && mobile.front() == '1' &&
           mobile.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

MemberService::MemberService(const WorldOptions& options)
    : origin_("http://127.0.0.1:" + std::to_string(options.port_base + 1)),
      chat_key_(options.chat_key),
      accounts_(std::filesystem::path(options.data_dir) / "members.json"),
      faults_(MEMBER_KINDS) {}

void MemberService::mount(httplib::Server& server) {
    // Turns a member function into a handler the server can store. It keeps `this`, so the service
    // has to outlive the server.
    const auto route = [this](Handler handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            answer(handler, req, res);
        };
    };
    server.Post("/api/user/login", route(&MemberService::sign_in));
    server.Post("/api/user/appregister", route(&MemberService::register_member));
    server.Get("/api/user/index", route(&MemberService::check_token));
    server.Post("/api/user/logout", route(&MemberService::sign_out));
    server.Get("/api/vovuv/settings", route(&MemberService::remote_settings));

    // The advert images take the transport faults too ("slow", "http_500", ...).
    const auto image = [this](std::string bytes, const char* type) {
        return [this, bytes = std::move(bytes), type](const httplib::Request& req,
                                                      httplib::Response& res) {
            // Every kind matches here. After "slow", answer_common returns false and the picture
            // still goes out, only late; a kind meant for the API uses up one count and leaves the
            // picture as it is.
            const auto fault = faults_.take(req.path, [](const Fault&) { return true; });
            if (fault && faults_.answer_common(*fault, res)) return;
            res.set_content(bytes, type);
        };
    };
    // The images are built once at mounting, and each handler keeps its own copy of the bytes. The
    // paths must match those in remote_settings.
    server.Get("/ads/1.png", image(advert_png(), "image/png"));
    server.Get("/ads/2.gif", image(advert_gif(), "image/gif"));
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!doctype html><meta charset=utf-8><title>开奖网（沙盒）</title>"
            "<h1>开奖网（沙盒）</h1><p>Zelmoro 沙盒世界的会员站。</p>",
            "text/html; charset=utf-8");
    });
    faults_.mount_admin(server);
}

void MemberService::answer(Handler handler, const httplib::Request& req, httplib::Response& res) {
    const bool has_token = !req.get_header_value("Token").empty();
    // "token_expired" waits for a request that carries a token; otherwise a request with nothing
    // to expire would use it up.
    const auto fault = faults_.take(
        req.path, [&](const Fault& f) { return f.kind != "token_expired" || has_token; });
    if (fault && faults_.answer_common(*fault, res)) {
        return;
    }
    if (fault && fault->kind == "token_expired") {
        // Revoked before the handler runs, so the handler itself finds the token unknown and gives
        // its usual 401 reply. The token stays invalid for later requests too.
        accounts_.revoke_token(core::trim(req.get_header_value("Token")));
    }
    int status = 200;
    auto body = (this->*handler)(req, status);
    // Changed after the handler has run, so its effects remain: a sign-in answered with 403 has
    // still issued a token.
    if (fault && fault->kind == "http_403") {
        status = 403;
    }
    if (fault && fault->kind == "error_code_null") {
        // Added next to the normal members, so the body keeps its "code" and gains an "errorCode"
        // of null.
        body["errorCode"] = nullptr;
    }
    res.status = status;
    res.set_content(core::dump_json_compact(body), "application/json; charset=utf-8");
}

core::Json MemberService::sign_in(const httplib::Request& req, int&) {
    const auto account = accounts_.verify(_field(req, "account"), req.get_param_value("password"));
    // One message for an unknown name and a wrong password, since verify does not tell them apart.
    if (!account) {
        return _failure(1, "账号或密码错误");
    }
    const auto token = accounts_.issue_token(*account);
    // The password was right, but the token could not be stored, so the member is not signed in.
    if (token.empty()) {
        return _failure(1, "服务器繁忙，请稍后再试");
    }
    return {{"code", 0},
            {"message", "登录成功"},
            {"result", {{"userinfo", _userinfo(*account, token)}}}};
}

core::Json MemberService::register_member(const httplib::Request& req, int&) {
    const auto username = _field(req, "username");
    const auto password = req.get_param_value("password");
    const auto mobile = _field(req, "mobile");
    const auto nickname = _field(req, "nickname");
    const auto name_chars = core::utf8_length(username);
    // Lengths are counted in characters, not bytes: a name of three Chinese characters passes,
    // though it takes nine bytes in UTF-8. The form checks all come before add, which spends time
    // on hashing.
    if (name_chars < 3 || name_chars > MAX_NAME_CHARS) {
        return _failure(1, "用户名需 3 至 32 个字符");
    }
    if (core::utf8_length(password) < 6) {
        return _failure(1, "密码至少 6 位");
    }
    if (!_valid_mobile(mobile)) {
        return _failure(1, "手机号格式不正确");
    }
    // Only the upper limit is checked, because an empty nickname is allowed and add replaces it
    // with the username.
    if (core::utf8_length(nickname) > MAX_NAME_CHARS) {
        return _failure(1, "昵称不能超过 32 个字符");
    }
    std::string error;
    const auto account = accounts_.add(username, password, mobile, nickname, error);
    if (!account) {
        return _failure(1, error == "taken" ? "用户名已存在" : "服务器繁忙，请稍后再试");
    }
    const auto token = accounts_.issue_token(*account);
    if (token.empty()) {
        // The account exists by now, so the text asks the member to sign in. Registering again
        // would report the name as taken.
        return _failure(1, "注册成功，请登录");
    }
    return {{"code", 0},
            {"message", "注册成功"},
            {"result", {{"userinfo", _userinfo(*account, token)}}}};
}

// Also tells a client whether its stored token still works: 401 stands in both the HTTP status and
// the body's code.
core::Json MemberService::check_token(const httplib::Request& req, int& status) {
    const auto account = accounts_.account_of_token(core::trim(req.get_header_value("Token")));
    if (!account) {
        status = 401;
        return _failure(401, "登录已失效，请重新登录");
    }
    return {
        {"code", 0}, {"message", ""}, {"result", {{"welcome", "欢迎回来，" + account->nickname}}}};
}

core::Json MemberService::sign_out(const httplib::Request& req, int&) {
    // Signing out succeeds even when the token is unknown, so repeating it does no harm.
    accounts_.revoke_token(core::trim(req.get_header_value("Token")));
    return {{"code", 0}, {"message", "已退出"}, {"result", nullptr}};
}

core::Json MemberService::remote_settings(const httplib::Request& req, int& status) {
    // The chat key is handed out below, so only a request with a live token gets past this point.
    if (!accounts_.account_of_token(core::trim(req.get_header_value("Token")))) {
        status = 401;
        return _failure(401, "未登录会员");
    }
    const core::Json ads = core::Json::array({
        {{"slot", 1}, {"image", origin_ + "/ads/1.png"}, {"link", origin_ + "/"}},
        {{"slot", 2}, {"image", origin_ + "/ads/2.gif"}, {"link", origin_ + "/"}},
    });
    return {
        {"code", 0}, {"message", ""}, {"result", {{"deepseek_api_key", chat_key_}, {"ads", ads}}}};
}

}  // namespace zelmoro::sandbox
