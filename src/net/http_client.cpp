/*
 * Carries the platform-neutral part of the client: request shortcuts, the proxy setting and header
 * lookup. The get and post calls end in perform, which refuses headers holding line breaks, copies
 * the options under options_mutex_ and passes that copy to exchange, where the transfer takes
 * place. A proxy changed while a request runs therefore affects later requests, not the running
 * one.
 */
#include "net/http_client.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "net/url_encoding.hpp"

namespace zelmoro::net {
namespace {

bool _breaks_a_line(const Headers& headers) {
    // The explicit length 3 keeps the NUL in the set; measured as a C string, the literal would
    // end before it.
    constexpr std::string_view BREAKS("\r\n\0", 3);
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
        return header.first.find_first_of(BREAKS) != std::string::npos ||
               header.second.find_first_of(BREAKS) != std::string::npos;
    });
}

bool _has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return core::iequals_ascii(h.first, name); });
}

}  // namespace

// The first match wins, so a repeated header such as Set-Cookie has to be read from `headers`
// itself. An absent header and an empty one both give an empty string.
std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (core::iequals_ascii(key, name)) {
            return value;
        }
    }
    return {};
}

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {}

void HttpClient::set_proxy(std::string proxy) {
    const std::lock_guard lock(options_mutex_);
    options_.proxy = std::move(proxy);
}

std::string HttpClient::proxy() const {
    const std::lock_guard lock(options_mutex_);
    return options_.proxy;
}

HttpResponse HttpClient::get(const std::string& url, const RequestOptions& options) const {
    return perform(url, nullptr, {}, options);
}

HttpResponse HttpClient::post(const std::string& url, const std::string& body,
                              const std::string& content_type,
                              const RequestOptions& options) const {
    Headers extra;
    // A Content-Type given by the caller, in whatever letter case, replaces the default; without
    // this test both would be sent.
    if (!_has_header(options.headers, "Content-Type")) {
        extra.emplace_back("Content-Type", content_type);
    }
    return perform(url, &body, extra, options);
}

HttpResponse HttpClient::post_form(const std::string& url, const FormFields& fields,
                                   const RequestOptions& options) const {
    return post(url, form_encode(fields), "application/x-www-form-urlencoded", options);
}

HttpResponse HttpClient::post_json(const std::string& url, const core::Json& body,
                                   const RequestOptions& options) const {
    return post(url, core::dump_json_compact(body), "application/json", options);
}

HttpResponse HttpClient::perform(const std::string& url, const std::string* body,
                                 const Headers& extra_headers,
                                 const RequestOptions& options) const {
    // A line break would end a header and start another one: such a request is not sent.
    if (_breaks_a_line(extra_headers) || _breaks_a_line(options.headers)) {
        HttpResponse response;
        response.error = "a request header holds a line break; not sent";
        response.error_kind = HttpErrorKind::other;
        return response;
    }
    ClientOptions client_options;
    {
        // The lock covers the copy alone, so a slow transfer does not hold up set_proxy.
        const std::lock_guard lock(options_mutex_);
        client_options = options_;
    }
    return exchange(url, body, extra_headers, options, client_options);
}

}  // namespace zelmoro::net
