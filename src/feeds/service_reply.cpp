/*
 * Gives the feeds one way to get a JSON object from the service and to read its members. A fetch
 * builds the URL, makes one GET and sends the body through parse_json_object, so transport errors,
 * bad statuses and bodies of another shape all come back as absent. It does not look at the
 * envelope codes; a reader that cares about them calls code_is_failure at each level itself.
 */
#include "feeds/service_reply.hpp"

#include "core/catalogue.hpp"
#include "core/text.hpp"
#include "net/url_encoding.hpp"

namespace zelmoro::feeds::detail {

std::optional<core::Json> parse_json_object(std::string_view body) {
    auto parsed = core::parse_json(body);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<core::Json> fetch_json_object(std::string_view path, const net::FormFields& query,
                                            const char* user_agent, double timeout) {
    const net::HttpClient client;
    net::RequestOptions options;
    options.headers = {{"User-Agent", user_agent}};
    options.timeout_seconds = timeout;
    const auto url = net::with_query(net::join_base_path(core::API_BASE(), path), query);
    const auto reply = client.get(url, options);
    if (!reply.ok()) {
        return std::nullopt;
    }
    return parse_json_object(reply.body);
}

bool code_is_failure(const core::Json& object, const char* key) {
    const auto* code = member(object, key);
    if (code == nullptr || code->is_null()) {
        return false;
    }
    // false counts as 0, as it does for the service's own (dynamic) clients.
    if (code->is_boolean()) {
        return code->get<bool>();
    }
    if (code->is_number()) {
        return code->get<double>() != 0.0;
    }
    // Text, arrays and objects end here, so even the text "0" is a failure.
    return true;
}

const core::Json* member(const core::Json& object, const char* key) {
    return core::json_member(object, key);
}

std::string trimmed_text(const core::Json& object, const char* key) {
    const auto* value = member(object, key);
    if (value == nullptr || value->is_null()) {
        return {};
    }
    return core::trim(core::json_as_text(*value));
}

}  // namespace zelmoro::feeds::detail
