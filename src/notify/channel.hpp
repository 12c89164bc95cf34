#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "net/http_client.hpp"
#include "notify/notice.hpp"

// Where notices go: one generic sender (a JSON POST to the user's address) with a preset per
// robot for its body, its signature and how it says a message arrived.
//   WeCom group robot:   {"msgtype":"text","text":{"content":…}}; no signature.
//   DingTalk robot:      the same body; with a secret, "timestamp" (ms) and "sign" are added to
//                        the address's query.
//   Feishu robot:        {"msg_type":"text","content":{"text":…}}; with a secret, "timestamp"
//                        (s) and "sign" lead the body.
//   Plain JSON webhook:  notice_body; with a secret, X-Zelmoro-Timestamp (s) and
//                        X-Zelmoro-Signature headers.
namespace zelmoro::notify {

enum class ChannelKind { OFF, WECOM, DINGTALK, FEISHU, WEBHOOK };

// The settings' text of a kind: "off", "wecom", "dingtalk", "feishu", "webhook".
std::string_view channel_kind_value(ChannelKind kind);
// Unknown texts are OFF.
ChannelKind parse_channel_kind(std::string_view text);
// What the user and the run log call it ("企业微信群机器人", ...); never its address.
std::string_view channel_label(ChannelKind kind);

struct ChannelConfig {
    ChannelKind kind = ChannelKind::OFF;
    std::string url;     // carries the robot's key: a secret
    std::string secret;  // optional signing secret
};

// The address is usable: http or https, and a channel chosen.
bool channel_ready(const ChannelConfig& config);
// Why a chosen channel cannot send, in words for the user; absent when it can (or is off).
std::optional<std::string> channel_problem(const ChannelConfig& config);

// Robots take at most this many bytes of text (WeCom's limit, the smallest of the three).
inline constexpr std::size_t ROBOT_TEXT_MAX_BYTES = 2048;

struct NoticeRequest {
    std::string url;
    std::string body;
    net::Headers headers;
};

NoticeRequest build_notice_request(const ChannelConfig& config, const Notice& notice,
                                   core::TimePoint now);

// DingTalk: Base64 of HMAC-SHA256 under the secret of "{timestamp_ms}\n{secret}".
std::string dingtalk_signature(std::string_view secret, long long timestamp_ms);
// Feishu: Base64 of HMAC-SHA256 under "{timestamp_s}\n{secret}" of nothing.
std::string feishu_signature(std::string_view secret, long long timestamp_s);
// Plain webhook: Base64 of HMAC-SHA256 under the secret of "{timestamp_s}\n{body}".
std::string webhook_signature(std::string_view secret, long long timestamp_s,
                              std::string_view body);

// What came back from one send, in words for the user (no address, no secret).
struct SendAnswer {
    bool delivered = false;
    // A failure that may pass (no connection, time limit, the server's error, too many
    // messages): worth another try.
    bool transient = false;
    std::string text;
};

SendAnswer judge_reply(const ChannelConfig& config, const net::HttpResponse& reply);

// One attempt, on the calling thread.
SendAnswer send_notice(const net::HttpClient& http, const ChannelConfig& config,
                       const Notice& notice, core::TimePoint now, double timeout_seconds);

// `text` with the channel's address, its key-like parts and its secret masked.
std::string redact_channel(std::string text, const ChannelConfig& config);

}  // namespace zelmoro::notify
