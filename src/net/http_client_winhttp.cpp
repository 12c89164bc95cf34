// The Windows half of the HTTP client: WinHTTP (the system's certificate store and proxy
// settings, no library to ship), with redirects followed here and cookies kept in a jar of
// our own, so that every hop of a redirect sends and keeps cookies as the Linux half does.
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

#include "core/os/wide_text.hpp"
#include "core/text.hpp"
#include "net/cookie_rules.hpp"
#include "net/http_client.hpp"
#include "net/system_proxy.hpp"

namespace zelmoro::net {

using core::os::narrow;
using core::os::widen;

// The jar itself: a list with at most one cookie for each domain, path and name, reached under the
// mutex. Domains are kept without a leading dot, as set and remove make them.
struct CookieJar::Share {
    mutable std::mutex mutex;
    std::vector<Cookie> cookies;

    // Adds, replaces or (with an expiry in the past) removes the cookie of that key.
    void put(Cookie cookie) {
        const std::lock_guard lock(mutex);
        std::erase_if(cookies, [&](const Cookie& held) {
            return held.domain == cookie.domain && held.path == cookie.path &&
                   held.name == cookie.name;
        });
        // An expiry of 1 is the mark remove uses: the old cookie is gone by now and nothing takes
        // its place. Another past time is stored, and list() leaves it out.
        if (cookie.expires != 1) cookies.push_back(std::move(cookie));
    }
    // Returning a copy lets callers filter and loop without holding the lock.
    std::vector<Cookie> copy() const {
        const std::lock_guard lock(mutex);
        return cookies;
    }
};

namespace {

// The first request is not counted, so one exchange sends up to 11 requests; the curl half sets
// the same number.
constexpr int MAX_REDIRECTS = 10;

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string strip_leading_dot(std::string domain) {
    if (domain.starts_with('.')) domain.erase(0, 1);
    return domain;
}

// A WinHTTP handle, closed with its owner.
class Internet {
public:
    // Takes over the handle, null included, so a failed WinHTTP call can be wrapped at once and
    // tested afterwards.
    explicit Internet(HINTERNET handle = nullptr) : handle_(handle) {}
    ~Internet() {
        if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    }
    // Two owners of one handle would close it twice.
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

using Clock = std::chrono::steady_clock;

// WinHTTP bounds each wait, never a whole exchange: each wait gets what is left of the
// exchange's limit (or, limiting each wait, the limit itself), checked again between reads.
class TimeLimit {
public:
    // The end is fixed here, once for the exchange, so the hops of a redirect share a single
    // allowance.
    TimeLimit(std::chrono::milliseconds limit, bool each_wait)
        : limit_(limit), each_wait_(each_wait), end_(Clock::now() + limit) {}
    // When each wait is limited there is no overall end, so this stays false however long the
    // exchange takes.
    bool passed() const { return !each_wait_ && Clock::now() >= end_; }
    void apply_to(HINTERNET handle) const {
        auto wait = limit_;
        if (!each_wait_) {
            // With a limit of 5000 ms and 3200 ms gone, each wait from here on gets 1800 ms. The
            // figure shrinks as time passes, so callers apply it again before further waits.
            wait = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
        }
        // The remainder can be zero or negative once the end has passed, and WinHTTP takes a
        // timeout of 0 as no timeout at all; 1 ms makes the next wait fail quickly instead.
        const int ms = static_cast<int>(std::max<long long>(1, wait.count()));
        // The four values bound resolving, connecting, sending and receiving.
        WinHttpSetTimeouts(handle, ms, ms, ms, ms);
        // The wait for the reply's headers has a limit of its own (Wine heeds only that one).
        DWORD response_ms = static_cast<DWORD>(ms);
        WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms,
                         sizeof response_ms);
    }

private:
    std::chrono::milliseconds limit_;
    bool each_wait_;
    Clock::time_point end_;
};

// An address cut into the pieces WinHttpConnect and WinHttpOpenRequest take separately.
struct Address {
    bool https = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path_and_query;
};

std::optional<Address> crack(const std::string& url) {
    const std::wstring wide = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks WinHttpCrackUrl to point into the given text instead
    // of copying. The parts therefore live only as long as `wide` and are copied into Address
    // below.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        return std::nullopt;
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return std::nullopt;
    }
    Address address;
    address.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    // WinHTTP fills in the scheme's usual port when the address names none: 80 for http, 443 for
    // https.
    address.port = parts.nPort;
    address.path_and_query.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    address.path_and_query.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (address.path_and_query.empty()) address.path_and_query = L"/";
    return address;
}

// A Location header against the address it came from.
std::string resolve_location(const std::string& base, const std::string& location) {
    if (location.find("://") != std::string::npos) return location;
    const auto scheme_end = base.find("://");
    const auto authority_end = base.find_first_of("/?#", scheme_end + 3);
    const std::string origin = base.substr(0, authority_end);
    // A location such as "//b.test/z" names a host but no scheme, so the base lends its scheme and
    // colon: "https:" and then the location.
    if (location.starts_with("//")) return base.substr(0, scheme_end + 1) + location;
    if (location.starts_with('/')) return origin + location;
    std::string folder = authority_end == std::string::npos ? "/" : base.substr(authority_end);
    folder = folder.substr(0, folder.find_first_of("?#"));
    folder = folder.substr(0, folder.rfind('/') + 1);
    // The folder is empty when the base had only a query after its host; the slash then keeps the
    // location apart from the host name.
    return origin + (folder.empty() ? "/" : folder) + location;
}

// Wine passes some socket errors through as they are.
constexpr DWORD SOCKET_TIMED_OUT = 10060;  // WSAETIMEDOUT
constexpr DWORD SOCKET_REFUSED = 10061;    // WSAECONNREFUSED

// A timeout can come as WinHTTP's own code or as the bare socket code, and both must be treated
// alike.
bool is_timeout(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == SOCKET_TIMED_OUT; }

// Sorts WinHTTP's codes into the kinds the curl half reports, so callers need not know the
// platform: certificate and address failures count as unreachable there too.
HttpErrorKind error_kind(DWORD code) {
    if (is_timeout(code)) return HttpErrorKind::timed_out;
    switch (code) {
        case SOCKET_REFUSED:
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            return HttpErrorKind::unreachable;
        default:
            return HttpErrorKind::other;
    }
}

std::string error_text(DWORD code) {
    // Callers look for these words to tell a refusal (a local proxy that is down) from the
    // rest, as they do in libcurl's texts.
    if (code == ERROR_WINHTTP_CANNOT_CONNECT || code == SOCKET_REFUSED) {
        return "Couldn't connect to server (Connection refused or host unreachable; WinHTTP " +
               std::to_string(code) + ")";
    }
    if (code == ERROR_WINHTTP_NAME_NOT_RESOLVED) {
        return "Could not resolve host (WinHTTP " + std::to_string(code) + ")";
    }
    if (is_timeout(code)) return "Operation timed out (" + std::to_string(code) + ")";
    return core::os::system_error_text(code);
}

// "HTTP/1.1 401 Unauthorized\r\nName: value\r\n..." -> reason and headers.
void read_raw_headers(const std::string& raw, HttpResponse& response) {
    // Headers are appended, so `response` must come in fresh, or those of an earlier hop would
    // stay in it.
    std::size_t at = 0;
    bool first = true;
    while (at < raw.size()) {
        auto end = raw.find("\r\n", at);
        // A last line without a line end runs to the end of the text; `at` then lands past the
        // size and ends the loop.
        if (end == std::string::npos) end = raw.size();
        const std::string_view line(raw.data() + at, end - at);
        at = end + 2;
        if (line.empty()) continue;
        if (first) {
            first = false;
            const auto version_end = line.find(' ');
            // The reason starts after the second space. With fewer spaces it stays empty, and the
            // line still counts as the status line.
            const auto code_end =
                version_end == std::string_view::npos ? line.npos : line.find(' ', version_end + 1);
            if (code_end != std::string_view::npos) {
                response.reason = core::trim(line.substr(code_end + 1));
            }
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Repeated names are kept as separate entries in order, which the Set-Cookie loop in
        // exchange depends on.
        response.headers.emplace_back(core::trim(line.substr(0, colon)),
                                      core::trim(line.substr(colon + 1)));
    }
}

std::string query_raw_headers(HINTERNET request) {
    DWORD size = 0;
    // This first call has no buffer and is expected to fail; it is made for the size in bytes,
    // which it leaves in `size`.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    // The size is in bytes and the text in wide characters of two bytes: 200 bytes make room for
    // 100 characters.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    // On success the size no longer includes the closing NUL, so this cuts it off the text.
    text.resize(size / sizeof(wchar_t));
    return narrow(text);
}

// The body's length the reply announced; none for a reply in chunks, which has no length.
std::optional<std::size_t> announced_length(const HttpResponse& response) {
    if (!response.header("Transfer-Encoding").empty()) return std::nullopt;
    const std::string text = response.header("Content-Length");
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The whole text must be one number that fits: an empty value, "12x" or an overflowing figure
    // counts as no announcement, and the completeness check in exchange is then skipped.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return length;
}

// The session's proxy: the explicit one for every address, else the Windows settings with
// their bypass list, else none.
Internet open_session(const ClientOptions& options) {
    if (!options.proxy.empty()) {
        std::string proxy = options.proxy;
        if (const auto scheme = proxy.find("://"); scheme != std::string::npos) {
            proxy.erase(0, scheme + 3);
        }
        while (proxy.ends_with('/')) proxy.pop_back();
        const std::wstring name = widen(proxy);
        // "<-loopback>" takes back WinHTTP's own rule that loopback addresses go direct.
        return Internet(
            WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(), L"<-loopback>", 0));
    }
    // Asked for each new session, and so for each exchange, so a change in the system's settings
    // applies from the next request.
    if (const auto system = windows_proxy_settings()) {
        return Internet(WinHttpOpen(
            L"", WINHTTP_ACCESS_TYPE_NAMED_PROXY, system->servers.c_str(),
            system->bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : system->bypass.c_str(), 0));
    }
    return Internet(WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
}

}  // namespace

CookieJar::CookieJar() : share_(std::make_unique<Share>()) {}
CookieJar::~CookieJar() = default;

// Brings the domain and path into the jar's form before storing, since put compares them exactly.
// A cookie set without a path is listed, and has to be removed, under "/".
void CookieJar::set(const Cookie& cookie) {
    Cookie held = cookie;
    held.domain = strip_leading_dot(cookie.domain);
    if (held.path.empty()) held.path = "/";
    share_->put(std::move(held));
}

std::vector<Cookie> CookieJar::list() const {
    auto cookies = share_->copy();
    const auto now = now_seconds();
    // An expiry of 0 marks a session cookie and stays; one equal to the present second is already
    // over.
    std::erase_if(cookies, [&](const Cookie& c) { return c.expires != 0 && c.expires <= now; });
    return cookies;
}

void CookieJar::remove(const std::string& domain, const std::string& path,
                       const std::string& name) {
    // Only the three key fields and the mark matter: put erases the match and, seeing 1, stores
    // nothing. A key that is not in the jar changes nothing.
    Cookie gone;
    gone.domain = strip_leading_dot(domain);
    gone.path = path;
    gone.name = name;
    gone.expires = 1;
    share_->put(std::move(gone));
}

void CookieJar::clear() {
    const std::lock_guard lock(share_->mutex);
    share_->cookies.clear();
}

// Runs the request and any redirects as a loop of hops. Each hop opens its own connection and
// request, sends the jar's matching cookies and stores those it receives; the last one reads the
// body. The session and the time limit span all hops.
HttpResponse HttpClient::exchange(const std::string& first_url, const std::string* first_body,
                                  const Headers& extra_headers, const RequestOptions& options,
                                  const ClientOptions& client_options) const {
    HttpResponse response;
    const auto fail = [&](DWORD code, bool timed_out) {
        // Starts from a blank response, so a failure does not carry the status line or headers of
        // a reply already begun.
        response = HttpResponse{};
        if (timed_out) {
            response.error = "Operation timed out after " +
                             std::to_string(std::llround(options.timeout_seconds * 1000.0)) +
                             " milliseconds";
            response.error_kind = HttpErrorKind::timed_out;
        } else if (is_timeout(code) && options.limit_each_wait) {
            response.error = "no data for " +
                             std::to_string(std::max<long long>(
                                 1, std::llround(options.timeout_seconds * 1000.0))) +
                             " ms";
            response.error_kind = HttpErrorKind::timed_out;
        } else {
            response.error = error_text(code);
            response.error_kind = error_kind(code);
        }
        return response;
    };
    // At least 1 ms, as in the curl half, so a tiny or zero setting is still a limit.
    const int timeout_ms =
        std::max(1, static_cast<int>(std::llround(options.timeout_seconds * 1000.0)));

    const TimeLimit limit(std::chrono::milliseconds(timeout_ms), options.limit_each_wait);
    const auto expired = [&] { return limit.passed(); };
    // A wait cut off by what was left of the whole limit is the whole limit passing.
    const auto fail_now = [&] {
        // Read before anything else, because a later system call may overwrite the thread's last
        // error. The callers' handles are still open here; they close after the return value is
        // made.
        const DWORD code = GetLastError();
        return fail(code, expired() || (is_timeout(code) && !options.limit_each_wait));
    };
    Internet session = open_session(client_options);
    if (!session) return fail(GetLastError(), false);
    // Set before any connection exists, so that looking up the host and connecting are bounded as
    // well.
    limit.apply_to(session.get());

    std::string url = first_url;
    std::string method = first_body ? "POST" : "GET";
    // The body is a pointer, null for GET, and changes together with `method` when a redirect
    // turns a POST into a GET.
    const std::string* body = first_body;
    // `hop` is the number of redirects followed so far. The loop has no end condition: each way
    // out is a return.
    for (int hop = 0;; ++hop) {
        const auto address = crack(url);
        // Also ends a redirect that leads to something other than http or https, since each hop's
        // address passes through here.
        if (!address) return fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, false);
        Internet connection(WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
        if (!connection) return fail_now();
        const std::wstring verb = widen(method);
        // The secure flag follows this hop's address, so a redirect from http to https switches to
        // TLS.
        Internet request(WinHttpOpenRequest(connection.get(), verb.c_str(),
                                            address->path_and_query.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            address->https ? WINHTTP_FLAG_SECURE : 0));
        if (!request) return fail_now();
        // A new request after a redirect gets what the earlier hops left of the limit.
        limit.apply_to(request.get());
        // Both features must be off before sending. Otherwise WinHTTP would follow redirects
        // itself and the cookies set on the way would not reach the jar, and its own cookies would
        // be sent beside ours.
        DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

        std::wstring header_lines;
        for (const auto* list : {&extra_headers, &options.headers}) {
            for (const auto& [name, value] : *list) {
                // Names and values are joined as they are; perform has already refused those with
                // line breaks, which would add lines here.
                header_lines += widen(name) + L": " + widen(value) + L"\r\n";
            }
        }
        // Worked out anew for each hop, so a cookie set by a redirect goes out with the next
        // request when it matches, and cookies of the former host do not go to another.
        const auto target = cookie_target_of(url);
        const std::string cookie_header =
            target ? cookie_header_for(cookies_.list(), *target, now_seconds()) : std::string();
        if (!cookie_header.empty()) header_lines += L"Cookie: " + widen(cookie_header) + L"\r\n";

        const auto body_size = body ? static_cast<DWORD>(body->size()) : 0;
        // The body goes out whole with the headers, so its size is passed twice, as the part sent
        // now and as the total. The receive call runs only if the send worked, so the last error
        // belongs to whichever failed.
        if (!WinHttpSendRequest(
                request.get(),
                header_lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_lines.c_str(),
                static_cast<DWORD>(header_lines.size()),
                body ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, body_size,
                body_size, 0) ||
            !WinHttpReceiveResponse(request.get(), nullptr)) {
            return fail_now();
        }

        DWORD status = 0;
        DWORD status_size = sizeof status;
        // The number flag makes WinHTTP write the status as a DWORD instead of text.
        WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                            WINHTTP_NO_HEADER_INDEX);
        response = HttpResponse{};
        read_raw_headers(query_raw_headers(request.get()), response);
        if (target) {
            // Walks through the headers because Set-Cookie may come several times, and header()
            // would give the first alone. This comes before the redirect test so that cookies set
            // by a redirect are kept.
            for (const auto& [name, value] : response.headers) {
                if (!core::iequals_ascii(name, "Set-Cookie")) continue;
                if (auto cookie = parse_set_cookie(value, *target, now_seconds())) {
                    cookies_.share_->put(std::move(*cookie));
                }
            }
        }

        const std::string location = response.header("Location");
        // One of these statuses without a Location leads nowhere and is returned to the caller as
        // an ordinary reply.
        const bool redirect =
            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            !location.empty();
        if (redirect) {
            // The first request is hop 0, so the tenth redirect is followed at hop 9 and an
            // eleventh, met at hop 10, is refused.
            if (hop >= MAX_REDIRECTS) {
                response = HttpResponse{};
                response.error =
                    "Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed";
                response.error_kind = HttpErrorKind::other;
                return response;
            }
            // Resolved against the address of this hop, not the first one, as a relative location
            // refers to the page that sent it.
            url = resolve_location(url, location);
            // As browsers and libcurl do: a 303, and a POST answered by 301 or 302, go on as GET.
            if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                // 307 and 308 do not come here, so they repeat the same method with the same body.
                method = "GET";
                body = nullptr;
            }
            // The redirect's own body is left unread; its request and connection close as the loop
            // goes round.
            continue;
        }

        std::string reply;
        const std::size_t cap = client_options.max_reply_bytes;
        for (;;) {
            // Catches a server that sends a few bytes at a time: no single wait would run out, yet
            // the whole limit passes.
            if (expired()) return fail(ERROR_WINHTTP_TIMEOUT, true);
            limit.apply_to(request.get());
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request.get(), &available)) {
                return fail_now();
            }
            // Zero bytes available without an error is how WinHTTP reports the end of the body.
            if (available == 0) break;
            // Tested before the buffer grows, so what is held stays within the cap. A reply of
            // exactly `cap` bytes is accepted.
            if (reply.size() + available > cap) {
                response = HttpResponse{};
                response.error = "reply larger than " + std::to_string(cap) + " bytes";
                response.error_kind = HttpErrorKind::other;
                return response;
            }
            const std::size_t at = reply.size();
            reply.resize(at + available);
            DWORD read = 0;
            if (!WinHttpReadData(request.get(), reply.data() + at, available, &read)) {
                return fail_now();
            }
            // The read may deliver less than was available, so the unused tail is cut off before
            // the next round appends.
            reply.resize(at + read);
        }
        // WinHTTP can end a reply whose connection dropped part-way as if it were whole; the
        // length it announced tells. (A bet's reply cut off is no answer, never an empty one.)
        if (const auto announced = announced_length(response);
            announced && reply.size() < *announced && method != "HEAD" && status != 204 &&
            status != 304) {
            // With 1000 bytes announced and 600 received, the error names 400 as missing and the
            // partial body is dropped. 204 and 304 are exempt above because they carry no body,
            // whatever length they state.
            response = HttpResponse{};
            response.error = "transfer closed with " + std::to_string(*announced - reply.size()) +
                             " bytes remaining to read";
            response.error_kind = HttpErrorKind::other;
            return response;
        }
        // Reason and headers were filled in when this hop's headers were read; the rest is added
        // only now that the body is complete.
        response.status = static_cast<long>(status);
        response.body = std::move(reply);
        response.final_url = url;
        return response;
    }
}

}  // namespace zelmoro::net
