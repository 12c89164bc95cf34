/*
 * Sends one system and one user message to a chat-completion endpoint and extracts the JSON object
 * the model wrote. chat_json checks the key, posts the body, then passes the reply through
 * answer_content and object_in_content. A refusal at any of these steps gives nullopt, so a caller
 * cannot tell a network failure from a malformed answer. chat_answer_reason reads the explanation
 * out of an object obtained this way.
 */
#include "ai/chat_client.hpp"

#include <algorithm>

#include "core/catalogue.hpp"
#include "core/text.hpp"
#include "net/http_client.hpp"

namespace zelmoro::ai {

namespace {

// Null, false, zero and empty texts, arrays and objects count as "nothing there".
bool is_empty_value(const core::Json& value) {
    if (value.is_null()) return true;
    if (value.is_boolean()) return !value.get<bool>();
    if (value.is_number()) return value.get<double>() == 0.0;
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return value.empty();
    return false;
}

std::optional<core::Json> object_only(std::optional<core::Json> parsed) {
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

// Follows choices[0].message.content and checks the type at each level before going deeper, so an
// unexpected shape gives nullopt. An "error" member counts only when it holds something: {"error":
// null} beside valid choices is still an answer.
std::optional<std::string> answer_content(const core::Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    if (auto error = reply.find("error"); error != reply.end() && !is_empty_value(*error)) {
        return std::nullopt;
    }
    auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty()) return std::nullopt;
    const core::Json& first = choices->front();
    if (!first.is_object()) return std::nullopt;
    auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return std::nullopt;
    auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return std::nullopt;
    std::string text = content->get<std::string>();
    // Blank content is treated as no answer, but other content is returned untrimmed.
    if (core::trim(text).empty()) return std::nullopt;
    return text;
}

// The model may wrap its object in prose or a fenced block: fall back to the outermost braces.
std::optional<core::Json> object_in_content(const std::string& content) {
    // Content that parses as a whole is final: [1,2] gives nullopt without a search for braces,
    // which is kept for content that does not parse.
    if (auto parsed = core::parse_json(content)) return object_only(std::move(parsed));
    // From 'Sure: {"codes":[1]} done' this cuts {"codes":[1]}. Two separate objects would be cut
    // as one span, with the text between them.
    const auto open = content.find('{');
    const auto close = content.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    return object_only(core::parse_json(std::string_view(content).substr(open, close - open + 1)));
}

}  // namespace

// Trailing slashes of the base are removed first, so exactly one slash joins it to the path.
std::string DEEPSEEK_API_URL() {
    std::string base = core::CHAT_API_BASE();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/chat/completions";
}

core::Json _chat_request_body(std::string_view model, std::string_view system_prompt,
                              std::string_view user_prompt, double temperature) {
    core::Json body = core::Json::object();
    body["model"] = std::string(model);
    body["messages"] = core::Json::array({
        core::Json{{"role", "system"}, {"content", std::string(system_prompt)}},
        core::Json{{"role", "user"}, {"content", std::string(user_prompt)}},
    });
    body["temperature"] = std::clamp(temperature, 0.0, 1.0);
    // Asks the service for a JSON object; object_in_content still copes with a model that adds
    // prose around it.
    body["response_format"] = core::Json{{"type", "json_object"}};
    return body;
}

std::optional<core::Json> chat_json(std::string_view api_key, std::string_view system_prompt,
                                    std::string_view user_prompt, double timeout,
                                    std::string_view model, double temperature) {
    // Trimming comes before the control character test, so a line break left at the end of a
    // pasted key does not disqualify it, while one inside does.
    const std::string key = core::trim(api_key);
    // A key holding a control character (a line break above all) is no key: it would end the
    // header it travels in.
    const auto is_control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    if (key.empty() || std::any_of(key.begin(), key.end(), is_control)) return std::nullopt;

    // No platform proxy here: the system's proxy configuration applies.
    const net::HttpClient client;
    net::RequestOptions options;
    options.timeout_seconds = timeout;
    options.limit_each_wait = true;
    options.headers = {
        {"Authorization", "Bearer " + key},
        {"Content-Type", "application/json"},
        {"User-Agent", CHAT_USER_AGENT},
    };
    const net::HttpResponse response = client.post_json(
        DEEPSEEK_API_URL(), _chat_request_body(model, system_prompt, user_prompt, temperature),
        options);
    // A failed request or a body that is not UTF-8 ends here, before any parsing.
    if (!response.ok() || !core::is_valid_utf8(response.body)) return std::nullopt;
    const auto reply = core::parse_json(response.body);
    if (!reply) return std::nullopt;
    const auto content = answer_content(*reply);
    if (!content) return std::nullopt;
    return object_in_content(*content);
}

// A reason that is not a string is turned into text instead of being dropped, so callers only need
// to test the result for emptiness.
std::string chat_answer_reason(const core::Json& answer) {
    if (!answer.is_object()) return {};
    auto reason = answer.find("reason");
    if (reason == answer.end() || is_empty_value(*reason)) return {};
    return core::trim(core::json_as_text(*reason));
}

}  // namespace zelmoro::ai
