/*
 * Turns a Notice into an HTTP request for the chosen channel, sends it once and judges the reply.
 * send_notice drives the path: channel_problem stops unusable settings, build_notice_request
 * shapes and signs the body, and judge_reply turns the response into a SendAnswer. For the three
 * robots HTTP success is not enough, since their verdict sits in the JSON reply; for a plain
 * webhook the HTTP status decides. Text from the transport or the robot goes through
 * redact_channel before it enters an answer, because it may quote the address. Nothing is kept
 * between calls.
 */
#include "notify/channel.hpp"

#include <chrono>
#include <span>
#include <vector>

#include "core/secret_protection.hpp"
#include "core/text.hpp"
#include "net/url_encoding.hpp"

namespace zelmoro::notify {

std::string_view channel_kind_value(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::OFF:
            return "off";
        case ChannelKind::WECOM:
            return "wecom";
        case ChannelKind::DINGTALK:
            return "dingtalk";
        case ChannelKind::FEISHU:
            return "feishu";
        case ChannelKind::WEBHOOK:
            return "webhook";
    }
    return "off";
}

// Tries each kind's own text from channel_kind_value, so the two directions cannot disagree. A new
// kind must join this list or it will read back as OFF; the match is exact, so "WeCom" is OFF too.
ChannelKind parse_channel_kind(std::string_view text) {
    for (auto kind :
         {ChannelKind::WECOM, ChannelKind::DINGTALK, ChannelKind::FEISHU, ChannelKind::WEBHOOK}) {
        if (text == channel_kind_value(kind)) return kind;
    }
    return ChannelKind::OFF;
}

std::string_view channel_label(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::OFF:
            return "不发送";
        case ChannelKind::WECOM:
            return "企业微信群机器人";
        case ChannelKind::DINGTALK:
            return "钉钉机器人";
        case ChannelKind::FEISHU:
            return "飞书机器人";
        case ChannelKind::WEBHOOK:
            return "自定义 Webhook";
    }
    return "不发送";
}

bool channel_ready(const ChannelConfig& config) {
    return config.kind != ChannelKind::OFF && net::has_http_scheme(core::trim(config.url));
}

// Makes the same tests as channel_ready but tells the cases apart: an address of only spaces is
// trimmed to empty and reported as missing, not as having a wrong scheme. OFF yields no problem,
// so a caller must test for it separately, as send_notice does.
std::optional<std::string> channel_problem(const ChannelConfig& config) {
    if (config.kind == ChannelKind::OFF) return std::nullopt;
    const std::string url = core::trim(config.url);
    if (url.empty()) return "请填写" + std::string(channel_label(config.kind)) + "的地址";
    if (!net::has_http_scheme(url)) return std::string("通知地址需以 http:// 或 https:// 开头");
    return std::nullopt;
}

namespace {

std::string base64_of(const std::string& raw) {
    return core::encode_base64(
        std::span(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
}

// Cut at a character boundary so the robot takes the whole message.
std::string robot_text(const Notice& notice) {
    std::string text = notice_text(notice);
    if (text.size() <= ROBOT_TEXT_MAX_BYTES) return text;
    // Drops one character per round until the bytes fit, because characters differ in size: 2050
    // bytes ending in a three-byte character become 2047. The end of the message is what gets
    // lost; the heading and time come first in notice_text.
    std::size_t chars = core::utf8_length(text);
    while (chars > 0 && text.size() > ROBOT_TEXT_MAX_BYTES) {
        chars -= 1;
        text = core::utf8_prefix(text, chars);
    }
    return text;
}

long long epoch_ms(core::TimePoint now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

}  // namespace

std::string dingtalk_signature(std::string_view secret, long long timestamp_ms) {
    return base64_of(
        core::hmac_sha256(secret, std::to_string(timestamp_ms) + "\n" + std::string(secret)));
}

std::string feishu_signature(std::string_view secret, long long timestamp_s) {
    return base64_of(
        core::hmac_sha256(std::to_string(timestamp_s) + "\n" + std::string(secret), ""));
}

std::string webhook_signature(std::string_view secret, long long timestamp_s,
                              std::string_view body) {
    return base64_of(
        core::hmac_sha256(secret, std::to_string(timestamp_s) + "\n" + std::string(body)));
}

NoticeRequest build_notice_request(const ChannelConfig& config, const Notice& notice,
                                   core::TimePoint now) {
    NoticeRequest request;
    request.url = core::trim(config.url);
    const long long ms = epoch_ms(now);
    // Both units come from one reading of now: 5999 ms gives 5 s, the fraction dropped. DingTalk
    // takes the milliseconds; Feishu and the webhook take the seconds.
    const long long seconds = ms / 1000;
    const bool signed_send = !config.secret.empty();
    core::Json body = core::Json::object();
    switch (config.kind) {
        case ChannelKind::WECOM:
        case ChannelKind::DINGTALK:
            body["msgtype"] = "text";
            body["text"] = {{"content", robot_text(notice)}};
            if (config.kind == ChannelKind::DINGTALK && signed_send) {
                request.url =
                    net::with_query(request.url, {{"timestamp", std::to_string(ms)},
                                                  {"sign", dingtalk_signature(config.secret, ms)}});
            }
            break;
        case ChannelKind::FEISHU:
            if (signed_send) {
                body["timestamp"] = std::to_string(seconds);
                body["sign"] = feishu_signature(config.secret, seconds);
            }
            body["msg_type"] = "text";
            body["content"] = {{"text", robot_text(notice)}};
            break;
        case ChannelKind::WEBHOOK:
        case ChannelKind::OFF:
            body = notice_body(notice);
            break;
    }
    // Serialised once, before signing: the webhook signature covers these exact bytes, so changing
    // request.body after the headers are built would make the receiver's check fail.
    request.body = core::dump_json_compact(body);
    if (config.kind == ChannelKind::WEBHOOK && signed_send) {
        request.headers = {
            {"X-Zelmoro-Timestamp", std::to_string(seconds)},
            {"X-Zelmoro-Signature", webhook_signature(config.secret, seconds, request.body)}};
    }
    return request;
}

namespace {

// Codes by which the robots ask a sender to slow down.
bool rate_limited(ChannelKind kind, long long code) {
    switch (kind) {
        case ChannelKind::WECOM:
            return code == 45009;
        case ChannelKind::DINGTALK:
            return code == 130101 || code == 410100;
        case ChannelKind::FEISHU:
            return code == 9499 || code == 11232;
        default:
            return false;
    }
}

constexpr std::size_t REPLY_WORDS_MAX = 120;

// The robot's own verdict: its code and words, when the reply holds them.
struct RobotVerdict {
    long long code = 0;
    std::string words;
};

// Absent when the body is not a JSON object or holds no usable code; judge_reply then reports a
// robot's send as undelivered.
std::optional<RobotVerdict> robot_verdict(ChannelKind kind, const std::string& body) {
    const auto parsed = core::parse_json(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const char* code_key = kind == ChannelKind::FEISHU ? "code" : "errcode";
    const char* words_key = kind == ChannelKind::FEISHU ? "msg" : "errmsg";
    auto code = core::json_whole_member(*parsed, code_key);
    auto words = core::json_text_member(*parsed, words_key);
    // Feishu's older replies.
    if (!code && kind == ChannelKind::FEISHU) {
        code = core::json_whole_member(*parsed, "StatusCode");
        words = core::json_text_member(*parsed, "StatusMessage");
    }
    if (!code) return std::nullopt;
    return RobotVerdict{*code,
                        core::utf8_prefix(core::utf8_lossy(words.value_or("")), REPLY_WORDS_MAX)};
}

std::string transport_words(const net::HttpResponse& reply) {
    switch (reply.error_kind) {
        case net::HttpErrorKind::unreachable:
            return "无法连接";
        case net::HttpErrorKind::timed_out:
            return "等待回复超时";
        default:
            return "发送失败";
    }
}

}  // namespace

SendAnswer judge_reply(const ChannelConfig& config, const net::HttpResponse& reply) {
    SendAnswer answer;
    // Status 0 stands for no HTTP response at all, so the words come from error_kind. Such a
    // failure counts as transient whatever its kind.
    if (reply.status == 0) {
        answer.transient = true;
        answer.text = "未送达：" + transport_words(reply);
        if (!reply.error.empty()) answer.text += "（" + reply.error + "）";
        answer.text = redact_channel(answer.text, config);
        return answer;
    }
    const std::string status = "HTTP " + std::to_string(reply.status);
    const bool robot = config.kind != ChannelKind::WEBHOOK;
    const auto verdict = robot ? robot_verdict(config.kind, reply.body) : std::nullopt;
    std::string said = status;
    if (verdict) {
        said += " · " + std::string(config.kind == ChannelKind::FEISHU ? "code " : "errcode ") +
                std::to_string(verdict->code);
        if (!verdict->words.empty()) said += " " + verdict->words;
    }
    said = redact_channel(said, config);
    if (!reply.ok()) {
        // Server errors and 429 may pass; other statuses, such as 404, are taken as lasting. A
        // robot's own code is shown in the text but does not affect the choice here.
        answer.transient = reply.status >= 500 || reply.status == 429;
        answer.text = "未送达：" + said;
        return answer;
    }
    if (!robot) {
        answer.delivered = true;
        answer.text = "已送达：" + said;
        return answer;
    }
    if (!verdict) {
        answer.text = "未送达：" + status + " · 回复无法识别";
        return answer;
    }
    // Robots can refuse a message under a successful HTTP status, so only code 0 means delivered.
    // rate_limited never matches 0, so a delivered answer is never transient.
    answer.delivered = verdict->code == 0;
    answer.transient = rate_limited(config.kind, verdict->code);
    answer.text = (answer.delivered ? "已送达：" : "未送达：") + said;
    return answer;
}

SendAnswer send_notice(const net::HttpClient& http, const ChannelConfig& config,
                       const Notice& notice, core::TimePoint now, double timeout_seconds) {
    // OFF is caught here because channel_problem reports none for it; without this test the plain
    // webhook body would be posted to whatever address is set.
    if (config.kind == ChannelKind::OFF) return SendAnswer{false, false, "未送达：未选择通知方式"};
    if (const auto problem = channel_problem(config)) {
        return SendAnswer{false, false, "未送达：" + *problem};
    }
    const auto request = build_notice_request(config, notice, now);
    net::RequestOptions options;
    options.timeout_seconds = timeout_seconds;
    options.headers = request.headers;
    const auto reply =
        http.post(request.url, request.body, "application/json; charset=utf-8", options);
    return judge_reply(config, reply);
}

namespace {

constexpr std::size_t KEY_PART_MIN = 6;
constexpr std::size_t LONG_PART_MIN = 16;

// The parts of an address that may be its key: each query value, the last path segment, and
// any segment long enough to be one.
std::vector<std::string> key_parts(std::string_view url) {
    std::vector<std::string> parts;
    const auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    const auto path_at = rest.find_first_of("/?#");
    if (path_at == std::string_view::npos) return parts;
    rest = rest.substr(path_at);
    const auto query_at = rest.find('?');
    const std::string_view path = rest.substr(0, query_at);
    const std::string_view query =
        query_at == std::string_view::npos ? std::string_view{} : rest.substr(query_at + 1);
    std::vector<std::string> segments;
    for (std::string_view segment : core::split_fields(path, "/")) segments.emplace_back(segment);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        // The last segment needs 6 characters and an earlier one 16, so short words in the path
        // stay readable: in /robot/send/abc123def neither "robot" nor "send" is taken, but
        // "abc123def" is.
        if (segments[i].size() >= (last ? KEY_PART_MIN : LONG_PART_MIN)) {
            parts.push_back(segments[i]);
        }
    }
    // Splitting at # as well keeps a fragment from being glued to the last value, which then would
    // not be found alone in a text.
    for (std::string_view pair : core::split_fields(query, "&#")) {
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view value = pair.substr(eq + 1);
        if (value.size() >= KEY_PART_MIN) parts.emplace_back(value);
    }
    return parts;
}

// Replaces every occurrence in place. The search resumes 3 characters on, past the inserted ***,
// so a part made of asterisks cannot match its own replacement forever. An empty part is refused,
// because it would match at every position.
void mask_all(std::string& text, const std::string& part) {
    if (part.empty()) return;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 3)) {
        text.replace(at, part.size(), "***");
    }
}

}  // namespace

// The whole address goes first: masking a part of it earlier would leave a text that no longer
// matches the address, and its host would stay visible. The parts then catch a text that quotes
// just the key.
std::string redact_channel(std::string text, const ChannelConfig& config) {
    mask_all(text, core::trim(config.url));
    mask_all(text, config.secret);
    for (const auto& part : key_parts(core::trim(config.url))) mask_all(text, part);
    return text;
}

}  // namespace zelmoro::notify
