#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json_value.hpp"

namespace zelmoro::net {

using Headers = std::vector<std::pair<std::string, std::string>>;
using FormFields = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t DEFAULT_MAX_REPLY_BYTES = std::size_t{8} * 1024 * 1024;

// Why an exchange got no reply: callers word "cannot reach" apart from "timed out or failed".
enum class HttpErrorKind {
    none,
    // No connection was made: name not found, connection refused, proxy or TLS handshake failed.
    unreachable,
    // A time limit ran out.
    timed_out,
    // Anything else: reply too large, broken transfer, too many redirects, ...
    other,
};

// The answer of one exchange. A failed exchange (no reply, time limit, reply too large, ...)
// has status 0, an empty body and the reason in `error`.
struct HttpResponse {
    long status = 0;
    std::string body;
    std::string error;
    HttpErrorKind error_kind = HttpErrorKind::none;
    // Reason phrase of the final status line ("Unauthorized"); empty when the server sent none.
    std::string reason;
    // Headers of the final reply after redirects, in the order received.
    Headers headers;
    std::string final_url;

    bool ok() const { return status >= 200 && status < 300; }
    // First header of that name, compared case-insensitively; empty when missing.
    std::string header(std::string_view name) const;
};

struct RequestOptions {
    Headers headers;
    // Bounds the whole exchange, connection and redirects included.
    double timeout_seconds = 10.0;
    // Instead bound only the connection and each wait for data, for a peer that may take long
    // but keeps sending.
    bool limit_each_wait = false;
};

struct ClientOptions {
    // Used for http and https addresses alike; empty means the system's proxy: on Windows its
    // proxy settings with their bypass list (see system_proxy.hpp), elsewhere the variables
    // http_proxy, https_proxy, all_proxy and no_proxy.
    std::string proxy;
    std::size_t max_reply_bytes = DEFAULT_MAX_REPLY_BYTES;
};

struct Cookie {
    std::string domain;
    std::string path = "/";
    std::string name;
    std::string value;
    bool include_subdomains = false;
    bool secure = false;
    bool http_only = false;
    // Seconds since the epoch; 0 is a session cookie.
    std::int64_t expires = 0;

    bool operator==(const Cookie&) const = default;
};

// The cookies of one client, shared by its requests and threads: libcurl's cookie engine on
// Linux, our own jar on Windows (WinHTTP keeps none that can be listed or edited).
class CookieJar {
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // Adds or replaces the cookie with the same (domain, path, name).
    void set(const Cookie& cookie);
    std::vector<Cookie> list() const;
    void remove(const std::string& domain, const std::string& path, const std::string& name);
    void clear();

private:
    friend class HttpClient;
    struct Share;
    std::unique_ptr<Share> share_;
};

// The one HTTP client of the program. Every method may be called from many threads at once.
class HttpClient {
public:
    explicit HttpClient(ClientOptions options = {});
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResponse get(const std::string& url, const RequestOptions& options = {}) const;
    HttpResponse post(const std::string& url, const std::string& body,
                      const std::string& content_type, const RequestOptions& options = {}) const;
    HttpResponse post_form(const std::string& url, const FormFields& fields,
                           const RequestOptions& options = {}) const;
    HttpResponse post_json(const std::string& url, const core::Json& body,
                           const RequestOptions& options = {}) const;

    void set_proxy(std::string proxy);
    std::string proxy() const;

    CookieJar& cookies() { return cookies_; }
    const CookieJar& cookies() const { return cookies_; }

private:
    // A POST when `body` is given, else a GET.
    HttpResponse perform(const std::string& url, const std::string* body,
                         const Headers& extra_headers, const RequestOptions& options) const;
    // The system's half (libcurl on Linux, WinHTTP on Windows) of one checked exchange.
    HttpResponse exchange(const std::string& url, const std::string* body,
                          const Headers& extra_headers, const RequestOptions& options,
                          const ClientOptions& client_options) const;

    mutable std::mutex options_mutex_;
    ClientOptions options_;
    CookieJar cookies_;
};

}  // namespace zelmoro::net
