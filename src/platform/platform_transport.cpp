// Construction, settings, the direct exchange, the request families, the cookie jar and the
// member tickets of PlatformClient.
#include <algorithm>
#include <chrono>

#include "core/text.hpp"
#include "net/url_encoding.hpp"
#include "platform/browser/browser_session.hpp"
#include "platform/platform_client.hpp"

namespace zelmoro::platform {

using core::Json;

namespace {

constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Mobile Safari/537.36";
constexpr const char* JSON_CONTENT_TYPE = "application/json;charset=UTF-8";

// Absent, empty and blank settings all come out as absent, so the rest of the client has one case
// to test for "no proxy".
std::optional<std::string> _proxy_or_absent(const std::optional<std::string>& proxy) {
    if (!proxy) return std::nullopt;
    std::string trimmed = core::trim(*proxy);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Invalid bytes become U+FFFD, as a lenient UTF-8 decoder reads them.
std::string _decode_utf8_lossy(std::string bytes) {
    if (core::is_valid_utf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t next = i + 1;
        // A piece is the byte at `i` with the continuation bytes (10xxxxxx) after it, at most four
        // bytes, the longest UTF-8 sequence.
        while (next < bytes.size() && (static_cast<unsigned char>(bytes[next]) & 0xC0) == 0x80 &&
               next - i < 4) {
            ++next;
        }
        const std::string_view piece(bytes.data() + i, next - i);
        if (core::is_valid_utf8(piece)) {
            out += piece;
            i = next;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is given up, so the bytes after it get their own chance to start a
            // character. The cut-off sequence E4 BD followed by "A" gives one mark for E4, one for
            // BD, then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace

// A null `clock` falls back to the system clock. The cleaned proxy goes to two places: the opener,
// where "" stands for none, and `_proxy`, where absence does. update_proxy keeps the two in step
// afterwards.
PlatformClient::PlatformClient(const std::string& base_url, double timeout,
                               const std::optional<std::string>& proxy,
                               std::shared_ptr<const core::Clock> clock)
    : _timeout(timeout),
      _clock(clock ? std::move(clock) : std::make_shared<core::SystemClock>()),
      _opener(net::ClientOptions{_proxy_or_absent(proxy).value_or("")}),
      _base_url(_normalize_url(base_url)),
      _proxy(_proxy_or_absent(proxy)) {}

double PlatformClient::_now_seconds() const {
    return std::chrono::duration<double>(_clock->now().time_since_epoch()).count();
}

// ---- read-only state ----

bool PlatformClient::is_logged_in() const {
    // The getters copy under `_state_mutex` and return by value, so a caller keeps a consistent
    // value after another thread has changed the field. Two getters called in turn may still see
    // two different states.
    const std::lock_guard state(_state_mutex);
    return _logged_in;
}

std::string PlatformClient::username() const {
    const std::lock_guard state(_state_mutex);
    return _username;
}

std::optional<double> PlatformClient::balance() const {
    const std::lock_guard state(_state_mutex);
    return _balance;
}

std::string PlatformClient::last_balance_debug() const {
    const std::lock_guard state(_state_mutex);
    return _last_balance_debug;
}

std::string PlatformClient::last_odds_debug() const {
    const std::lock_guard state(_state_mutex);
    return _last_odds_debug;
}

std::string PlatformClient::last_placebet_debug() const {
    const std::lock_guard state(_state_mutex);
    return _last_placebet_debug;
}

std::string PlatformClient::base_url() const {
    const std::lock_guard state(_state_mutex);
    return _base_url;
}

std::optional<std::string> PlatformClient::proxy() const {
    const std::lock_guard state(_state_mutex);
    return _proxy;
}

SessionIds PlatformClient::session_ids() const {
    const std::lock_guard state(_state_mutex);
    return _ids;
}

std::vector<net::Cookie> PlatformClient::cookies() const {
    return in_jar_order(_opener.cookies().list());
}

std::vector<net::Cookie> PlatformClient::_platform_cookies() const {
    return platform_cookies(_opener.cookies().list(), _host());
}

// Worked out from the current base URL at each call, so the cookie filter and new cookies follow
// update_base_url at once.
std::string PlatformClient::_host() const { return host_of_url(base_url()); }

// `lottery` is put into the query as it stands, without encoding, so it must already be fit for a
// URL.
std::string PlatformClient::_player_referer(const std::string& lottery) const {
    return base_url() + "/player/index?lottery=" + lottery;
}

// ---- settings ----

void PlatformClient::set_stored_credentials(const std::string& username,
                                            const std::string& password) {
    std::string user = core::trim(username);
    std::string secret = core::trim(password);
    const std::lock_guard state(_state_mutex);
    // A blank argument leaves the stored value alone: a call with a blank user name and a new
    // password changes the password only. This method therefore cannot clear a credential.
    if (!user.empty()) _stored_username = std::move(user);
    if (!secret.empty()) _stored_password = std::move(secret);
}

// Replaces the address alone; the jar, the identifiers and the login flag stay as they were.
void PlatformClient::update_base_url(const std::string& base_url) {
    std::string normalized = _normalize_url(base_url);
    const std::lock_guard state(_state_mutex);
    _base_url = std::move(normalized);
}

void PlatformClient::update_proxy(const std::optional<std::string>& proxy) {
    auto cleaned = _proxy_or_absent(proxy);
    // Both copies of the proxy change under one lock, so two calls at once cannot leave `_proxy`
    // naming one proxy while the opener uses another.
    const std::lock_guard state(_state_mutex);
    _proxy = cleaned;
    _opener.set_proxy(cleaned.value_or(""));
}

// ---- direct exchange ----

std::string PlatformClient::_get_apuid() {
    const std::lock_guard state(_state_mutex);
    // Made at first use and then repeated, so successive requests carry the same value.
    if (_apuid.empty()) _apuid = generate_apuid();
    return _apuid;
}

net::Headers PlatformClient::_browser_headers(bool json_body, const std::string& referer) {
    // Read once, so that Referer and Origin name the same address even if update_base_url runs
    // meanwhile.
    const std::string base = base_url();
    net::Headers headers = {
        {"User-Agent", USER_AGENT},
        {"Accept", "application/json, text/plain, */*"},
        {"Accept-Language", "zh-CN,zh;q=0.9"},
        {"Referer", referer.empty() ? base + "/player/index" : referer},
        {"Origin", base},
    };
    if (json_body) headers.emplace_back("Content-Type", JSON_CONTENT_TYPE);
    headers.emplace_back("apuid", _get_apuid());
    return headers;
}

// Drops `may_have_left`; a caller that must know whether a failed request could have arrived uses
// _exchange instead.
ResultTriple PlatformClient::_request(const std::string& method, const std::string& path,
                                      const std::optional<Json>& body, const QueryParams& params,
                                      const net::Headers& extra_headers,
                                      const std::string& referer) {
    return _exchange(method, path, body, params, extra_headers, referer).reply;
}

// One direct attempt, with no retry: the other direct paths are built on it. The result says both
// what came back and, without a reply, whether the request may still have gone out.
SentRequest PlatformClient::_exchange(const std::string& method, const std::string& path,
                                      const std::optional<Json>& body, const QueryParams& params,
                                      const net::Headers& extra_headers,
                                      const std::string& referer) {
    const std::string url = net::with_query(base_url() + path, params, net::FormSpace::plus);
    net::RequestOptions options;
    options.timeout_seconds = _timeout;
    options.headers = _browser_headers(body.has_value(), referer);
    for (const auto& [name, value] : extra_headers) {
        // Header names are compared without regard to case, so an extra "user-agent" changes the
        // value of "User-Agent" instead of adding a second header beside it.
        const auto same =
            std::find_if(options.headers.begin(), options.headers.end(),
                         [&](const auto& h) { return core::iequals_ascii(h.first, name); });
        if (same != options.headers.end()) {
            same->second = value;
        } else {
            options.headers.emplace_back(name, value);
        }
    }

    net::HttpResponse response;
    // Read before waiting for `_lock`, so a logout that happens while this call is still queued is
    // noticed too.
    const auto generation = _generation();
    {
        // Held during the whole network call: direct exchanges run one at a time, and _set_cookie
        // waits until a running one has finished with the jar.
        const std::lock_guard exchange(_lock);
        // The body decides before the method does: a request with a body is posted whatever
        // `method` says. Without one, "POST" in either case sends an empty form, and every other
        // method goes out as GET.
        if (body) {
            response =
                _opener.post(url, core::dump_json_compact(*body), JSON_CONTENT_TYPE, options);
        } else if (core::to_upper_ascii(method) == "POST") {
            response = _opener.post(url, "", "application/x-www-form-urlencoded", options);
        } else {
            response = _opener.get(url, options);
        }
        // The reply's cookies land in the jar: not after a logout.
        _forget_cookies_of(generation);
    }
    // The error text takes the place of the body; _request_resilient reads it to recognise a proxy
    // that refused.
    if (response.status == 0) {
        // Only a connection never made is sure to have carried nothing.
        return {{0, std::nullopt, response.error},
                response.error_kind != net::HttpErrorKind::unreachable};
    }
    ResultTriple reply{static_cast<int>(response.status), std::nullopt,
                       _decode_utf8_lossy(std::move(response.body))};
    // Parsed for every HTTP status, so an error reply can carry a payload too. Callers have to
    // look at the status as well as the payload.
    reply.payload = _parse_json(reply.text);
    return {std::move(reply), true};
}

// Tries once as configured and, for a request that got no reply through a proxy, once more without
// it. Any HTTP status, even 500, counts as a reply and ends the matter after the first attempt.
ResultTriple PlatformClient::_request_resilient(const std::string& method, const std::string& path,
                                                const std::optional<Json>& body,
                                                const QueryParams& params,
                                                const net::Headers& extra_headers,
                                                const std::string& referer) {
    auto first = _request(method, path, body, params, extra_headers, referer);
    const auto configured = proxy();
    if (first.status != 0 || !configured) return first;
    // A POST that may have arrived is never sent a second time.
    if (core::to_upper_ascii(method) == "POST") return first;
    // A refusing local proxy answers at once; going around it would only add a long wait.
    if (_is_proxy_connection_error(first.text)) return first;

    // This switches the whole client, not just this request. If the direct attempt gets a reply
    // the proxy stays off for later requests; if it fails too, the configured proxy is put back.
    update_proxy(std::nullopt);
    auto second = _request(method, path, body, params, extra_headers, referer);
    if (second.status == 0) update_proxy(configured);
    return second;
}

// ---- request families ----

QueryParams PlatformClient::_member_params(const QueryParams& extra) const {
    // The session identifiers win over entries of the same name in `extra`, which keep their place
    // in the list; otherwise they are added at the end.
    QueryParams params = extra;
    const auto put = [&params](const std::string& key, const std::string& value) {
        const auto same = std::find_if(params.begin(), params.end(),
                                       [&](const auto& p) { return p.first == key; });
        if (same != params.end()) {
            same->second = value;
        } else {
            params.emplace_back(key, value);
        }
    };
    const auto ids = session_ids();
    if (!ids.olid.empty()) put("_OLID_", ids.olid);
    // Sent only when it differs: with both identifiers "A" the query holds `_OLID_=A` alone.
    if (!ids.ss.empty() && ids.ss != ids.olid) put("_SS_", ids.ss);
    return params;
}

ResultTriple PlatformClient::_cookie_request(const std::string& method, const std::string& path,
                                             const QueryParams& params,
                                             const std::optional<Json>& body,
                                             const std::string& referer) {
    if (const auto session = _active_browser()) {
        return _browser_fetch(session, method, path, params, body, referer);
    }
    // Of the request families, only this one may go round a failing proxy.
    return _request_resilient(method, path, body, params, {}, referer);
}

ResultTriple PlatformClient::_member_request(const std::string& method, const std::string& path,
                                             const QueryParams& params,
                                             const std::string& referer) {
    // The identifiers travel in the address itself, so both paths below get empty params; passing
    // them again would put them into the query twice.
    const std::string address = net::with_query(path, _member_params(params), net::FormSpace::plus);
    if (const auto session = _active_browser()) {
        return _browser_fetch(session, method, address, {}, std::nullopt, referer);
    }
    // One attempt, even for a GET: a member request never changes the proxy setting.
    return _request(method, address, std::nullopt, {}, {}, referer);
}

SentRequest PlatformClient::_send_once(const std::string& path, const Json& body,
                                       const std::string& referer) {
    if (const auto session = _active_browser()) {
        return session->send_once("POST", path, body, referer);
    }
    // Goes to _exchange and not to _request_resilient, because the caller needs `may_have_left`
    // and the POST must not be repeated here.
    return _exchange("POST", path, body, {}, {}, referer);
}

SentRequest PlatformClient::_member_post_json(const std::string& path, const Json& body,
                                              const std::string& referer) {
    // The identifiers go into the query string; the JSON body is sent unchanged.
    return _send_once(net::with_query(path, _member_params({}), net::FormSpace::plus), body,
                      referer);
}

SentRequest PlatformClient::_post_member_api_json(const std::string& path, const Json& body,
                                                  const std::string& referer) {
    auto sent = _send_once(path, body, referer);
    // Only an answer recognised as an authentication failure leads to the second POST. Every other
    // outcome goes back as it is, and the caller judges by `may_have_left` whether the request may
    // have taken effect.
    if (!_is_auth_failure(sent.reply.status, sent.reply.payload)) return sent;
    // Refused as signed out, so the first one stands for nothing: the member form may go.
    return _member_post_json(path, body, referer);
}

// ---- cookie jar ----

void PlatformClient::_set_cookie(const std::string& name, const std::string& value,
                                 const std::optional<std::string>& domain,
                                 const std::string& path) {
    net::Cookie cookie;
    cookie.domain = domain.value_or(_host());
    // A leading dot asks for subdomains as well: ".host" is stored as "host" with
    // `include_subdomains` set. Without a dot, the flag keeps its default.
    if (cookie.domain.starts_with('.')) {
        cookie.include_subdomains = true;
        cookie.domain.erase(0, 1);
    }
    cookie.path = path;
    cookie.name = name;
    cookie.value = value;
    cookie.secure = base_url().starts_with("https://");
    // Removal and insertion share one lock, so no direct exchange can go out between them without
    // the cookie.
    const std::lock_guard jar(_lock);
    // The jar is keyed without the leading dot: a cookie for ".host" replaces one for "host".
    _opener.cookies().remove(cookie.domain, cookie.path, cookie.name);
    _opener.cookies().set(cookie);
}

void PlatformClient::_forget_cookies_of(std::uint64_t generation) {
    // Empties the whole jar, not just the cookies of the last reply. Both callers hold `_lock`, so
    // no exchange runs between the writing of the cookies and this check.
    if (!_same_session(generation)) _opener.cookies().clear();
}

// ---- session identifiers and member tickets ----

void PlatformClient::_sync_session_tokens_from_jar() {
    // Read before the lock below: _platform_cookies takes `_state_mutex` itself through _host, and
    // inside the lock the same mutex would be taken twice.
    const auto jar = _platform_cookies();
    const std::lock_guard state(_state_mutex);
    _ids = read_session_ids(jar, _ids);
}

bool PlatformClient::_has_member_token_cookie() const {
    const auto ids = session_ids();
    const auto jar = _platform_cookies();
    return std::any_of(jar.begin(), jar.end(), [&](const net::Cookie& cookie) {
        // Having the cookie is not enough: a value that _token_is_placeholder recognises, given
        // the current identifiers, counts as no ticket.
        return (cookie.name == TOKEN_COOKIE || cookie.name == MEMBER_TICKET_COOKIE) &&
               !_token_is_placeholder(cookie.value, ids);
    });
}

// Visits two agreement pages for the cookies they may set, then reads the identifiers again.
// Failures are not reported, so a caller has to look into the jar to learn whether a ticket came.
void PlatformClient::_ensure_member_cookies() {
    _sync_session_tokens_from_jar();
    const auto olid = session_ids().olid;
    // Nothing to do with a real ticket at hand, and nothing to ask with when there is no `_OLID_`
    // to send.
    if (_has_member_token_cookie() || olid.empty()) return;
    const std::string referer = base_url() + "/home/";
    const std::string query = "?_OLID_=" + net::url_encode(olid);
    // The replies are discarded; what counts is that _exchange leaves their cookies in the
    // opener's jar, where the check for tickets looks.
    for (const char* page : {"/member/agreement", "/player/agreement"}) {
        (void)_request("GET", page + query, std::nullopt, {}, {}, referer);
    }
    _sync_session_tokens_from_jar();
}

// Completes the pair of member cookies: when just one of them holds a real value, the other is
// written with the same value.
void PlatformClient::_ensure_member_path_cookies() {
    // Taken before the first look at the jar, so a logout at any later point, the page visits
    // included, is seen by the checks below.
    const auto generation = _generation();
    _sync_session_tokens_from_jar();
    auto jar = _platform_cookies();
    auto token = last_cookie_value(jar, TOKEN_COOKIE);
    auto ticket = last_cookie_value(jar, MEMBER_TICKET_COOKIE);
    if (!token && !ticket) {
        _ensure_member_cookies();
        _sync_session_tokens_from_jar();
        jar = _platform_cookies();
        token = last_cookie_value(jar, TOKEN_COOKIE);
        ticket = last_cookie_value(jar, MEMBER_TICKET_COOKIE);
    }
    const auto ids = session_ids();
    // A placeholder is treated as missing from here on, so a real ticket beside a placeholder
    // token overwrites that token. With two placeholders nothing is written.
    if (token && _token_is_placeholder(*token, ids)) token.reset();
    if (ticket && _token_is_placeholder(*ticket, ids)) ticket.reset();

    const std::string dotted_host = "." + _host();
    // _set_cookie takes `_lock` again on this thread, so it has to be a recursive mutex. The
    // identifiers are locked while it is held, which fixes the order: never take `_lock` while
    // holding `_state_mutex`.
    const std::lock_guard jar_lock(_lock);
    // Signed out meanwhile: the tickets belong to no session any more.
    if (!_same_session(generation)) return;
    // At most one of these two lines acts, since `token` and `ticket` are not changed by the
    // write. The token applies to the whole host, the ticket to "/member" only.
    if (ticket && !token) _set_cookie(TOKEN_COOKIE, *ticket, dotted_host, "/");
    if (token && !ticket) _set_cookie(MEMBER_TICKET_COOKIE, *token, dotted_host, "/member");
    // Checked a second time because a logout may fall between the first check and the writes; the
    // cookies just set must not outlive it.
    _forget_cookies_of(generation);

    // The token is preferred when both are real. It fills an empty `ss` only, so an identifier
    // already known is not replaced.
    if (const auto& value = token ? token : ticket) {
        const std::lock_guard state(_state_mutex);
        if (_ids.ss.empty()) _ids.ss = *value;
    }
}

}  // namespace zelmoro::platform
