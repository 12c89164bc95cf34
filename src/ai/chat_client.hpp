#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.hpp"

// The chat-completion service: one POST per call, every failure answered as absent.
namespace zelmoro::ai {

inline constexpr const char* DEFAULT_MODEL = "deepseek-chat";
inline constexpr double DEFAULT_CHAT_TEMPERATURE = 0.2;
inline constexpr double DEFAULT_CHAT_TIMEOUT = 30.0;
inline constexpr const char* CHAT_USER_AGENT = "vexo/0.5 deepseek-client";

// The service's base address (build setting, environment override) + "/chat/completions".
std::string DEEPSEEK_API_URL();

// The JSON object the model wrote as its answer, or absent. The key travels only in the
// Authorization header.
std::optional<core::Json> chat_json(std::string_view api_key, std::string_view system_prompt,
                                    std::string_view user_prompt,
                                    double timeout = DEFAULT_CHAT_TIMEOUT,
                                    std::string_view model = DEFAULT_MODEL,
                                    double temperature = DEFAULT_CHAT_TEMPERATURE);

// Request body with its keys in the service's order; the temperature clamped into 0..1.
core::Json _chat_request_body(std::string_view model, std::string_view system_prompt,
                              std::string_view user_prompt, double temperature);

// The answer's "reason" as trimmed text; empty when missing, null, false, zero or empty.
std::string chat_answer_reason(const core::Json& answer);

}  // namespace zelmoro::ai
