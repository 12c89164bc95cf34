/*
 * Talks to the member site: sign-in, registration, token check, logout and the remote
 * configuration. The client's methods prepare their input and send it through _request, which
 * folds transport, format and envelope outcomes into one Reply; they then turn that into a
 * MemberResult with a text for the user. The site address is stored without trailing slashes, so
 * paths that begin with one can simply be appended. fetch_remote_config stands apart: it gets
 * address, token and proxy as arguments, makes its own request and is stricter about the status.
 */
#include "member/member_client.hpp"

#include <algorithm>
#include <cctype>

#include "core/text.hpp"
#include "net/http_client.hpp"
#include "net/url_encoding.hpp"

namespace zelmoro::member {

namespace {

constexpr const char* MEMBER_USER_AGENT = "vovuv/1.0 member-client";
constexpr const char* REMOTE_CONFIG_USER_AGENT = "vovuv/1.0 remote-config";
constexpr std::size_t SNIPPET_CHARS = 120;

// The answer of one member request: a result object on success, perhaps one on failure.
struct Reply {
    bool ok = false;
    std::string message;
    // Set on each success, with an empty object when the reply had none; on failure it is there
    // only if the reply held an object.
    std::optional<core::Json> result;
};

std::string _strip_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Any JSON value as text; missing and null read as empty.
std::string _text_of(const core::Json& object, const char* key) {
    return core::json_text_member(object, key).value_or("");
}

// "errorCode" wins as soon as the key exists, whatever its value; then "code"; else 1.
bool _envelope_succeeded(const core::Json& envelope) {
    // A null errorCode therefore fails even beside a code of 200, because the second key is read
    // only when the first is missing.
    const auto* code = core::json_member(envelope, "errorCode");
    if (code == nullptr) {
        code = core::json_member(envelope, "code");
    }
    if (code == nullptr) {
        return false;
    }
    // Only the number or text 0 or 200 succeeds; true, false and the rest are failures.
    if (code->is_number() && !code->is_boolean()) {
        // Read as a double so that 200 and 200.0 count alike. Text, by contrast, must match
        // exactly: "200.0" or " 0" fails.
        const double value = code->get<double>();
        return value == 0.0 || value == 200.0;
    }
    if (code->is_string()) {
        const auto& text = code->get_ref<const std::string&>();
        return text == "0" || text == "200";
    }
    return false;
}

// Only _request asks for the fallback to "msg"; the configuration load reads "message" alone.
std::string _envelope_message(const core::Json& envelope, bool also_msg) {
    auto message = _text_of(envelope, "message");
    if (message.empty() && also_msg) {
        message = _text_of(envelope, "msg");
    }
    return message;
}

// Without a proxy of its own the client takes the system's: on Windows its proxy settings,
// elsewhere the proxy variables (net/system_proxy.hpp).
net::ClientOptions _client_options(const std::optional<std::string>& proxy) {
    net::ClientOptions options;
    options.proxy = proxy.value_or("");
    return options;
}

net::RequestOptions _request_options(const char* user_agent, double timeout,
                                     std::string_view token) {
    net::RequestOptions options;
    options.headers = {{"User-Agent", user_agent}, {"Accept", "application/json"}};
    // Sign-in and registration pass an empty token and so send no Token header at all.
    if (!token.empty()) {
        options.headers.emplace_back("Token", std::string(token));
    }
    options.timeout_seconds = timeout;
    return options;
}

bool _has_http_scheme(std::string_view url) {
    const auto lower = core::to_lower_ascii(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

enum class Method { get, post };

// For a post, present fields go out as a form and absent ones send an empty body, as logout does;
// a get does not use fields. The path must begin with a slash, since the stored address ends
// without one.
Reply _request(const MemberClient& client, Method method, std::string_view path,
               const std::optional<net::FormFields>& fields, std::string_view token) {
    if (client.site_url().empty()) {
        return {false, "请先配置开奖网地址", std::nullopt};
    }
    const auto url = client.site_url() + std::string(path);
    const auto options = _request_options(MEMBER_USER_AGENT, client.timeout(), token);
    const net::HttpClient http(_client_options(client.proxy()));
    net::HttpResponse response;
    if (method == Method::get) {
        response = http.get(url, options);
    } else if (fields) {
        response = http.post_form(url, *fields, options);
    } else {
        response = http.post(url, "", "", options);
    }

    // Settled before the body is looked at, because a failed exchange has its explanation in
    // response.error. A kind added to the enum needs a case here, or its replies would be read as
    // if the exchange had worked.
    switch (response.error_kind) {
        case net::HttpErrorKind::none:
            break;
        case net::HttpErrorKind::unreachable:
            return {false, "无法连接开奖网：" + response.error, std::nullopt};
        case net::HttpErrorKind::timed_out:
        case net::HttpErrorKind::other:
            return {false, "请求超时或失败：" + response.error, std::nullopt};
    }

    // An error status is judged by its body like any other reply.
    const auto body = core::utf8_lossy(response.body);
    // The repaired text is parsed, so a stray invalid byte inside a string becomes U+FFFD and the
    // rest of the reply can still be read.
    const auto envelope = core::parse_json(body);
    if (!envelope) {
        // Trimmed before the cut, so leading blank lines do not use up the 120 characters shown to
        // the user.
        return {false, "开奖网返回非 JSON：" + core::utf8_prefix(core::trim(body), SNIPPET_CHARS),
                std::nullopt};
    }
    if (!envelope->is_object()) {
        return {false, "开奖网返回格式不正确", std::nullopt};
    }
    const auto* result = core::json_member(*envelope, "result");
    const bool result_is_object = result != nullptr && result->is_object();
    auto message = _envelope_message(*envelope, true);
    if (_envelope_succeeded(*envelope)) {
        return {true, std::move(message),
                result_is_object ? *result : core::Json(core::Json::object())};
    }
    // Failures leave this function with a text that is not empty, which is why the callers pass
    // reply.message on without a fallback of their own.
    return {false, message.empty() ? "操作失败" : std::move(message),
            result_is_object ? std::optional<core::Json>(*result) : std::nullopt};
}

// The reply's "userinfo" when it holds a non-empty token.
std::optional<MemberInfo> _member_with_token(const std::optional<core::Json>& result) {
    const auto* userinfo = result ? core::json_member(*result, "userinfo") : nullptr;
    // The token is what later requests identify the member by, so a userinfo without one does not
    // count as a sign-in.
    if (userinfo == nullptr || !userinfo->is_object() || _text_of(*userinfo, "token").empty()) {
        return std::nullopt;
    }
    return MemberInfo::from_userinfo(*userinfo);
}

// Common end of sign-in and registration. An ok reply is not enough: without a token the outcome
// is a failure with missing_text. On success the site's own message comes before success_text.
MemberResult _signed_in(const Reply& reply, const char* success_text, const char* missing_text) {
    if (!reply.ok) {
        return {false, reply.message, std::nullopt};
    }
    auto member = _member_with_token(reply.result);
    if (!member) {
        return {false, missing_text, std::nullopt};
    }
    return {true, reply.message.empty() ? success_text : reply.message, std::move(member)};
}

RemoteConfigResult _config_failure(std::string message) {
    return {false, std::move(message), std::nullopt};
}

std::vector<AdSlot> _read_ads(const core::Json& result) {
    std::vector<AdSlot> ads;
    const auto* items = core::json_member(result, "ads");
    if (items == nullptr || !items->is_array()) {
        return ads;
    }
    for (const auto& item : *items) {
        if (!item.is_object()) {
            continue;
        }
        auto image = core::trim(_text_of(item, "image"));
        if (image.empty()) {
            continue;
        }
        // A slot that is missing, 0, empty or not a whole number takes the next free number.
        const auto slot = core::json_whole_member(item, "slot");
        AdSlot ad;
        // The list holds accepted slots only, so an item dropped for its missing image uses up no
        // number: of three items without a slot, the second also without an image, the others get
        // 1 and 2.
        ad.slot = slot && *slot != 0 ? static_cast<int>(*slot) : static_cast<int>(ads.size()) + 1;
        ad.image = std::move(image);
        ad.link = core::trim(_text_of(item, "link"));
        ads.push_back(std::move(ad));
    }
    return ads;
}

}  // namespace

MemberInfo MemberInfo::from_userinfo(const core::Json& userinfo) {
    MemberInfo info;
    // An id that is missing or not a whole number becomes 0. Nothing is rejected here, not even an
    // empty token; _member_with_token checks that beforehand.
    info.id = core::json_whole_member(userinfo, "id").value_or(0);
    info.username = _text_of(userinfo, "username");
    info.nickname = _text_of(userinfo, "nickname");
    // The nickname is thus empty only when the username is empty too.
    if (info.nickname.empty()) {
        info.nickname = info.username;
    }
    info.token = _text_of(userinfo, "token");
    info.mobile = _text_of(userinfo, "mobile");
    return info;
}

// Trimmed first so that with_https_scheme sees the bare address; slashes come off last, because
// the appended paths bring their own.
std::string _normalize_site_url(std::string_view site_url) {
    return _strip_trailing_slashes(net::with_https_scheme(core::trim(site_url)));
}

// The size test comes first and makes front() valid, as empty text never gets that far. The text
// is taken as it stands, so callers trim it beforehand; a space or a full-width digit fails.
// Comparing with '0' and '9' keeps the locale out of it.
bool is_valid_mobile(std::string_view mobile) {
    return mobile.size() == 11 && mobile.front() == '1' &&
           std::all_of(mobile.begin(), mobile.end(),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}

MemberClient::MemberClient(std::string_view site_url, double timeout,
                           std::optional<std::string> proxy)
    : site_url_(_normalize_site_url(site_url)), timeout_(timeout) {
    // A proxy of white space alone is stored as absent, which leaves the choice to the system's
    // settings as if none had been given.
    if (proxy) {
        auto trimmed = core::trim(*proxy);
        if (!trimmed.empty()) {
            proxy_ = std::move(trimmed);
        }
    }
}

void MemberClient::update_site_url(std::string_view site_url) {
    site_url_ = _normalize_site_url(site_url);
}

MemberResult MemberClient::login(std::string_view account, std::string_view password) const {
    // The account is trimmed, but the password goes out exactly as typed, since a blank may be
    // part of it.
    const net::FormFields fields = {{"account", core::trim(account)},
                                    {"password", std::string(password)}};
    return _signed_in(_request(*this, Method::post, "/api/user/login", fields, {}), "登录成功",
                      "登录成功但未返回会员信息");
}

MemberResult MemberClient::register_member(std::string_view username, std::string_view password,
                                           std::string_view mobile,
                                           std::string_view nickname) const {
    const auto trimmed_mobile = core::trim(mobile);
    // The mobile number is checked before anything is sent, so a bad one costs no request.
    // Username and password are left to the site to judge.
    if (trimmed_mobile.empty()) {
        return {false, "请填写手机号", std::nullopt};
    }
    if (!is_valid_mobile(trimmed_mobile)) {
        return {false, "手机号格式不正确", std::nullopt};
    }
    net::FormFields fields = {{"username", core::trim(username)},
                              {"password", std::string(password)},
                              {"mobile", trimmed_mobile}};
    // A blank nickname is left out of the form rather than sent as an empty field.
    if (auto trimmed_nickname = core::trim(nickname); !trimmed_nickname.empty()) {
        fields.emplace_back("nickname", std::move(trimmed_nickname));
    }
    return _signed_in(_request(*this, Method::post, "/api/user/appregister", fields, {}),
                      "注册成功", "注册成功但未返回会员信息");
}

MemberResult MemberClient::validate_token(std::string_view token) const {
    const auto trimmed = core::trim(token);
    if (trimmed.empty()) {
        return {false, "未登录", std::nullopt};
    }
    const auto reply = _request(*this, Method::get, "/api/user/index", std::nullopt, trimmed);
    if (!reply.ok) {
        return {false, reply.message, std::nullopt};
    }
    // Only the "welcome" text is read from this reply, and the token is the one passed in. The id,
    // username and mobile are not filled, so the result is no replacement for the MemberInfo of a
    // sign-in.
    MemberInfo info;
    info.nickname = reply.result ? _text_of(*reply.result, "welcome") : std::string{};
    if (info.nickname.empty()) {
        info.nickname = "会员";
    }
    info.token = trimmed;
    return {true, "已登录", std::move(info)};
}

MemberResult MemberClient::logout(std::string_view token) const {
    // Unlike in validate_token, an empty token is not refused: the request then goes out without a
    // Token header and the site decides. Even a success carries no member.
    const auto reply =
        _request(*this, Method::post, "/api/user/logout", std::nullopt, core::trim(token));
    if (!reply.ok) {
        return {false, reply.message, std::nullopt};
    }
    return {true, reply.message.empty() ? "已退出" : reply.message, std::nullopt};
}

RemoteConfigResult fetch_remote_config(std::string_view site_url, std::string_view token,
                                       double timeout, const std::optional<std::string>& proxy) {
    // No scheme is added here, unlike in the client's own normalising, so the caller has to pass a
    // full address.
    const auto site = _strip_trailing_slashes(core::trim(site_url));
    const auto trimmed_token = core::trim(token);
    if (site.empty()) {
        return _config_failure("未配置开奖网地址");
    }
    if (trimmed_token.empty()) {
        return _config_failure("未登录会员");
    }
    if (!_has_http_scheme(site)) {
        return _config_failure("拉取配置失败：开奖网地址须以 http:// 或 https:// 开头");
    }

    std::optional<std::string> trimmed_proxy;
    if (proxy && !core::trim(*proxy).empty()) {
        trimmed_proxy = core::trim(*proxy);
    }
    const net::HttpClient http(_client_options(trimmed_proxy));
    const auto response =
        http.get(site + "/api/vovuv/settings",
                 _request_options(REMOTE_CONFIG_USER_AGENT, timeout, trimmed_token));
    if (response.error_kind != net::HttpErrorKind::none) {
        return _config_failure("拉取配置失败：" + response.error);
    }
    // An error status ends the load before the body is read, whereas _request would go by the
    // envelope. The user sees the reason phrase or, without one, a text such as "HTTP 503".
    if (!response.ok()) {
        const auto reason =
            response.reason.empty() ? "HTTP " + std::to_string(response.status) : response.reason;
        return _config_failure("拉取配置失败：" + reason);
    }

    const auto envelope = core::parse_json(core::utf8_lossy(response.body));
    if (!envelope) {
        return _config_failure("开奖网返回非 JSON");
    }
    if (!envelope->is_object()) {
        return _config_failure("开奖网返回格式不正确");
    }
    if (!_envelope_succeeded(*envelope)) {
        const auto message = _envelope_message(*envelope, false);
        return _config_failure(message.empty() ? "拉取配置失败" : message);
    }
    const auto* result = core::json_member(*envelope, "result");
    // A success without a result object gives a configuration with no ads and an empty key, not a
    // failure. The conditional yields a temporary, which the reference keeps alive until the
    // function returns.
    const auto& fields =
        result != nullptr && result->is_object() ? *result : core::Json(core::Json::object());
    RemoteAppConfig config;
    config.ads = _read_ads(fields);
    config.deepseek_api_key = core::trim(_text_of(fields, "deepseek_api_key"));
    return {true, "", std::move(config)};
}

}  // namespace zelmoro::member
