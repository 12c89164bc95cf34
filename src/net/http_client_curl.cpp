// The Linux half of the HTTP client: libcurl, its cookie engine and its proxy variables.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "core/text.hpp"
#include "net/http_client.hpp"

namespace zelmoro::net {

namespace {

// The local static runs the set-up once, even with several threads calling. Handles and shares
// call this too, so a jar built by another static object before curl_ready_at_start still finds
// libcurl ready.
void _ensure_curl_global_init() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

// Done before main, while the program has one thread: libcurl's set-up (OpenSSL's with it) is
// not safe beside other threads, and a worker that ran it late could meet the exit's cleanup.
[[maybe_unused]] const bool curl_ready_at_start = (_ensure_curl_global_init(), true);

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

std::string_view _trim_ascii(std::string_view text) {
    // std::isspace is undefined for negative values, which bytes from 0x80 up become where char is
    // signed; hence the cast.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Collects one exchange: _on_header and _on_body fill it while curl_easy_perform runs, and
// exchange moves its contents into the response only on success.
struct ReplySink {
    std::string body;
    // Must be set before the transfer starts, since 0 refuses the first byte of any body.
    std::size_t cap = 0;
    bool too_large = false;
    Headers headers;
    std::string reason;
};

// Aborts an exchange once no byte has moved either way for `limit`.
struct IdleWatch {
    std::chrono::steady_clock::duration limit;
    // Starts at construction, so the silence before the first byte (name lookup, connecting)
    // counts against the limit as well.
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    curl_off_t moved = 0;
    bool expired = false;
};

// libcurl calls this regularly, also while nothing arrives, and a result other than 0 aborts the
// transfer. With a limit of 5000 ms and a sum stuck at 300 bytes, a call at 5000 ms after the last
// change goes on and one at 5001 ms stops.
int _on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& watch = *static_cast<IdleWatch*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Any difference counts as activity, a smaller sum included, so counters that start over do
    // not look like silence.
    if (down + up != watch.moved) {
        watch.moved = down + up;
        watch.last_activity = now;
        return 0;
    }
    watch.expired = now - watch.last_activity > watch.limit;
    return watch.expired ? 1 : 0;
}

std::size_t _on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<ReplySink*>(user);
    const std::size_t bytes = size * count;
    // Checked before appending, so the body never grows past the cap: with a cap of 10 and 8 bytes
    // held, 2 more fit and 3 more stop the transfer. This also catches replies that announced no
    // length.
    if (sink.body.size() + bytes > sink.cap) {
        sink.too_large = true;
        return 0;  // makes libcurl stop with a write error
    }
    sink.body.append(data, bytes);
    return bytes;
}

// "HTTP/1.1 401 Unauthorized\r\n" -> "Unauthorized"
std::string _reason_phrase(std::string_view status_line) {
    // Only the first two spaces split the line, so "HTTP/1.1 404 Not Found" keeps "Not Found"
    // whole. A status line without a phrase gives an empty string.
    const auto version_end = status_line.find(' ');
    if (version_end == std::string_view::npos) {
        return {};
    }
    const auto code_end = status_line.find(' ', version_end + 1);
    if (code_end == std::string_view::npos) {
        return {};
    }
    return std::string(_trim_ascii(status_line.substr(code_end + 1)));
}

// Unreachable gathers the failures before any reply could come: bad address, lookup, connection
// and certificate. The codes from our own callbacks' aborts fall to `other`, so exchange looks at
// the idle flag before asking here.
HttpErrorKind _error_kind(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return HttpErrorKind::unreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpErrorKind::timed_out;
        default:
            return HttpErrorKind::other;
    }
}

std::size_t _on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<ReplySink*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        sink.headers.clear();  // a new reply (after a redirect or an interim 1xx) begins
        sink.reason = _reason_phrase(line);
        return bytes;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        sink.headers.emplace_back(std::string(_trim_ascii(line.substr(0, colon))),
                                  std::string(_trim_ascii(line.substr(colon + 1))));
    }
    // Ignored lines must report their full size too: any other count makes libcurl abort the
    // transfer.
    return bytes;
}

// Puts a new handle on the jar's share, which is how separate handles see the same cookies. The
// result is null when libcurl cannot make a handle, so callers test it first.
EasyHandle _new_handle_on(CURLSH* share) {
    _ensure_curl_global_init();
    EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
    if (easy) {
        curl_easy_setopt(easy.get(), CURLOPT_SHARE, share);
    }
    return easy;
}

// Writes the seven tab-separated fields of the Netscape cookie format that CURLOPT_COOKIELIST
// accepts. A session cookie sid=1 of a.test that covers subdomains becomes ".a.test", "TRUE", "/",
// "FALSE", "0", "sid", "1".
std::string _netscape_line(const Cookie& cookie) {
    std::string domain = cookie.domain;
    // The leading dot goes with the TRUE field after it; _parse_netscape_line takes it off again,
    // so callers see plain domains.
    if (cookie.include_subdomains && !domain.starts_with('.')) {
        domain.insert(0, ".");
    }
    std::ostringstream line;
    line << (cookie.http_only ? "#HttpOnly_" : "") << domain << '\t'
         << (cookie.include_subdomains ? "TRUE" : "FALSE") << '\t'
         << (cookie.path.empty() ? "/" : cookie.path) << '\t' << (cookie.secure ? "TRUE" : "FALSE")
         << '\t' << cookie.expires << '\t' << cookie.name << '\t' << cookie.value;
    return line.str();
}

// Reads back the format _netscape_line writes. The HttpOnly prefix has to go first, as it is glued
// to the domain field.
std::optional<Cookie> _parse_netscape_line(std::string_view line) {
    Cookie cookie;
    constexpr std::string_view http_only_prefix = "#HttpOnly_";
    if (line.starts_with(http_only_prefix)) {
        cookie.http_only = true;
        line.remove_prefix(http_only_prefix.size());
    }
    std::array<std::string, 7> fields;
    std::size_t index = 0;
    std::size_t start = 0;
    while (index < fields.size()) {
        const auto tab = line.find('\t', start);
        const bool last = index + 1 == fields.size();
        // The seventh field takes the rest of the line, so a tab inside a value stays in the value
        // instead of cutting it short.
        if (tab == std::string_view::npos || last) {
            fields[index++] = std::string(line.substr(start));
            break;
        }
        fields[index++] = std::string(line.substr(start, tab - start));
        start = tab + 1;
    }
    // `index` is now the number of fields filled. Six are enough, since a cookie without a value
    // may lack the last one, which then stays empty; five or fewer give nothing.
    if (index < 6) {
        return std::nullopt;
    }
    cookie.domain = fields[0];
    cookie.include_subdomains = fields[1] == "TRUE";
    // The dot can go without loss because include_subdomains was read from its own field above.
    if (cookie.domain.starts_with('.')) {
        cookie.domain.erase(0, 1);
    }
    cookie.path = fields[2];
    cookie.secure = fields[3] == "TRUE";
    try {
        // std::stoll throws on text that is no number and on one out of range; such a cookie is
        // then listed as a session cookie, which is what 0 stands for here.
        cookie.expires = std::stoll(fields[4]);
    } catch (const std::exception&) {
        cookie.expires = 0;
    }
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

std::string _strip_leading_dot(std::string domain) {
    if (domain.starts_with('.')) {
        domain.erase(0, 1);
    }
    return domain;
}

// Cookie expiries are wall-clock seconds since 1970, so this takes system_clock, while IdleWatch
// uses steady_clock, which clock changes do not move.
std::int64_t _now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// One libcurl share per jar: cookies, name lookups and open connections, guarded per kind.
struct CookieJar::Share {
    CURLSH* handle = nullptr;
    // One mutex for each kind of shared data, indexed by curl_lock_data, so a thread busy with
    // cookies does not block another's name lookup.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share() {
        _ensure_curl_global_init();
        handle = curl_share_init();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        // libcurl keeps this address and hands it back to lock and unlock, so a Share must stay
        // where it was built; that is why copying is deleted.
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    // The cleanup itself calls lock and unlock, which works because the mutexes are destroyed
    // after this body. Handles still on the share would make libcurl refuse it, so they must be
    // gone by then.
    ~Share() { curl_share_cleanup(handle); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // The access kind is ignored: readers lock exclusively too, since the mutexes know no shared
    // mode.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
    }

    // CURLOPT_COOKIELIST acts at once on the cookies of the handle it is given, and those belong
    // to the share. A short-lived handle is thus enough to change the jar, with no request sent.
    void command(const std::string& text) const {
        if (auto easy = _new_handle_on(handle)) {
            curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, text.c_str());
        }
    }
};

CookieJar::CookieJar() : share_(std::make_unique<Share>()) {}
CookieJar::~CookieJar() = default;

void CookieJar::set(const Cookie& cookie) { share_->command(_netscape_line(cookie)); }

std::vector<Cookie> CookieJar::list() const {
    std::vector<Cookie> cookies;
    auto easy = _new_handle_on(share_->handle);
    if (!easy) {
        return cookies;
    }
    curl_slist* raw = nullptr;
    if (curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) {
        return cookies;
    }
    // CURLINFO_COOKIELIST gives a list that the caller must free; the owner is set up before the
    // loop so that an exception does not leak it.
    HeaderList lines(raw, &curl_slist_free_all);
    const auto now = _now_seconds();
    for (const curl_slist* item = lines.get(); item; item = item->next) {
        auto cookie = _parse_netscape_line(item->data);
        // A removed cookie may linger, already expired, until libcurl next prunes its list.
        if (cookie && (cookie->expires == 0 || cookie->expires > now)) {
            cookies.push_back(std::move(*cookie));
        }
    }
    return cookies;
}

void CookieJar::remove(const std::string& domain, const std::string& path,
                       const std::string& name) {
    const auto wanted_domain = _strip_leading_dot(domain);
    // list() returns copies, so the commands sent inside the loop do not disturb it. Starting from
    // the held cookie also keeps its flags, so the expired line describes the same cookie.
    for (auto cookie : list()) {
        if (cookie.domain == wanted_domain && cookie.path == path && cookie.name == name) {
            // It has to be 1 rather than 0, because 0 would turn the cookie into a session cookie
            // that stays.
            cookie.expires = 1;  // an expired copy replaces the cookie and is pruned
            cookie.value.clear();
            share_->command(_netscape_line(cookie));
        }
    }
}

// "ALL" is libcurl's command word for erasing every cookie; the share's name lookups and
// connections are kept.
void CookieJar::clear() { share_->command("ALL"); }

// Sets up one handle, runs the transfer with _on_header, _on_body and perhaps _on_progress filling
// local objects, then turns the outcome into a response. Those locals are reached through raw
// pointers, so they must outlive curl_easy_perform.
HttpResponse HttpClient::exchange(const std::string& url, const std::string* body,
                                  const Headers& extra_headers, const RequestOptions& options,
                                  const ClientOptions& client_options) const {
    HttpResponse response;

    auto easy = _new_handle_on(cookies_.share_->handle);
    if (!easy) {
        response.error = "cannot create an HTTP handle";
        response.error_kind = HttpErrorKind::other;
        return response;
    }
    CURL* h = easy.get();

    ReplySink sink;
    sink.cap = client_options.max_reply_bytes;
    // Zeroed so that the first byte tells later whether libcurl wrote a message of its own.
    std::array<char, CURL_ERROR_SIZE> error_buffer{};

    curl_slist* raw_headers = nullptr;
    for (const auto* list : {&extra_headers, &options.headers}) {
        for (const auto& [name, value] : *list) {
            // libcurl takes "Name:" as an order to drop that header; "Name;" is its way of sending
            // one with no value.
            const auto line = value.empty() ? name + ";" : name + ": " + value;
            raw_headers = curl_slist_append(raw_headers, line.c_str());
        }
    }
    // Large bodies would otherwise wait a second for "100 Continue".
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    // Ownership is taken once the list is complete. libcurl keeps the pointer without copying the
    // list, so it must last until the transfer ends.
    HeaderList header_list(raw_headers, &curl_slist_free_all);

    // The floor of 1 matters because libcurl reads a total timeout of 0 as no limit. So 2.5 s
    // gives 2500, and 0.0004 s rounds to 0 and becomes 1.
    const auto timeout_ms =
        std::max<long>(1, static_cast<long>(std::llround(options.timeout_seconds * 1000.0)));

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    IdleWatch idle{std::chrono::milliseconds(timeout_ms)};
    // Either each silence is limited, by the connect timeout and IdleWatch, or the whole exchange
    // is. In the first case a long download may go on as long as bytes keep moving.
    if (options.limit_each_wait) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
        // The progress callback is off by default; without this _on_progress would not be called.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &_on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &idle);
    } else {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
    }
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // libcurl can speak other schemes, such as file and ftp. Both the first address and redirect
    // targets are held to http and https.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    // Stops early when the announced length is over the cap; _on_body covers the replies that
    // announce none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(client_options.max_reply_bytes));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &_on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &_on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer.data());
    // Keeps the proxy's own CONNECT reply away from _on_header, so its headers do not mix with the
    // server's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Without an explicit proxy libcurl reads the proxy variables by itself.
    if (!client_options.proxy.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, client_options.proxy.c_str());
        // An explicit proxy carries every address, whatever no_proxy says.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    }
    if (body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The size is given explicitly so that a body holding NUL bytes goes out whole. POSTFIELDS
        // does not copy, so `body` must stay alive until the transfer ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    }

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        // The idle flag comes first: libcurl reports that stop as an abort by callback, which
        // _error_kind would call `other` instead of a timeout.
        response.error_kind = idle.expired ? HttpErrorKind::timed_out : _error_kind(code);
        if (idle.expired) {
            response.error = "no data for " + std::to_string(timeout_ms) + " ms";
        } else if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
            response.error =
                "reply larger than " + std::to_string(client_options.max_reply_bytes) + " bytes";
        } else {
            response.error = error_buffer[0] != '\0' ? std::string(error_buffer.data())
                                                     : std::string(curl_easy_strerror(code));
            // libcurl says only "Couldn't connect"; callers tell a refusal from the rest.
            long os_errno = 0;
            if (curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK && os_errno != 0) {
                response.error +=
                    " (" + std::string(std::strerror(static_cast<int>(os_errno))) + ")";
            }
        }
        return response;
    }

    // CURLE_OK says only that the transfer worked, so a 404 or 500 arrives here as well, with its
    // body, and the caller judges it by the status.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const char* final_url = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url);
    response.status = status;
    response.body = std::move(sink.body);
    response.headers = std::move(sink.headers);
    response.reason = std::move(sink.reason);
    // The text belongs to the handle, so it is copied into the response before the handle is
    // closed.
    response.final_url = final_url ? final_url : url;
    return response;
}

}  // namespace zelmoro::net
