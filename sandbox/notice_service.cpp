/*
 * Plays three chat robots and a plain webhook that receive notices, and keeps what arrived for
 * tests and for a page in the browser. The four posting routes lead to receive, which asks the
 * fault queue first, then parses the body, checks the signature and the form, and settles on one
 * outcome word. That word is stored with the notice and then turned into the reply, by robot_reply
 * for the robots and by an HTTP status for the webhook. The stored list is shared by the request
 * threads under mutex_, and it grows until the clear route empties it.
 */
#include "notice_service.hpp"

#include <chrono>
#include <cstdlib>
#include <span>

#include "core/clock.hpp"
#include "core/secret_protection.hpp"

namespace zelmoro::sandbox {

namespace {

// receive copies a fault's kind into the outcome, so these names must match the words tested in
// robot_reply and in the webhook's status choice.
const std::set<std::string> NOTICE_KINDS = {"refuse", "error_body"};

// The robots take a signature at most an hour off their own clock.
constexpr long long SIGNATURE_WINDOW_S = 3600;

bool from_loopback(const httplib::Request& req) {
    return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1";
}

void answer_json(httplib::Response& res, int status, const core::Json& body) {
    res.status = status;
    res.set_content(core::dump_json_compact(body), "application/json; charset=utf-8");
}

std::string base64_hmac(const std::string& key, const std::string& message) {
    const std::string mac = core::hmac_sha256(key, message);
    return core::encode_base64(
        std::span(reinterpret_cast<const unsigned char*>(mac.data()), mac.size()));
}

// Uses the wall clock, not a steady one, because the result is compared with timestamps made by
// the sender.
long long now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// per_second says how many units of the timestamp make a second: 1000 for milliseconds, 1 for
// seconds. "7200500" with 1000 becomes 7200, which passes while the clock reads 3600 to 10800, so
// a timestamp may lie ahead as well as behind.
bool fresh(const std::string& timestamp, long long per_second) {
    char* end = nullptr;
    const long long value = std::strtoll(timestamp.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so "12x" leaves end on the x and is
    // refused. Empty text needs its own test, as end then points at the terminator too.
    if (timestamp.empty() || *end != '\0') return false;
    return std::llabs(value / per_second - now_seconds()) <= SIGNATURE_WINDOW_S;
}

// The robot's reply: success, a refusal, too many messages, a bad signature, a bad body.
core::Json robot_reply(const std::string& shape, const std::string& outcome) {
    // Two reply forms exist: feishu answers with code, data and msg, the other robots with errcode
    // and errmsg. The outcome "ok" matches no branch below and keeps code 0.
    const bool feishu = shape == "feishu";
    long long code = 0;
    std::string words = feishu ? "success" : "ok";
    if (outcome == "refuse") {
        code = feishu ? 19001 : (shape == "wecom" ? 93000 : 300001);
        words =
            feishu ? "param invalid: incoming webhook access token invalid" : "invalid webhook url";
    } else if (outcome == "error_body") {
        code = feishu ? 9499 : (shape == "wecom" ? 45009 : 130101);
        words = feishu ? "too many request" : "send too fast, exceed 20 times per minute";
    } else if (outcome == "bad_signature") {
        // Needs no wecom case, because check_signature reports every wecom notice as unsigned and
        // this outcome requires a signed one.
        code = feishu ? 19021 : 310000;
        words = feishu ? "sign match fail or timestamp is not within one hour from current time"
                       : "sign not match";
    } else if (outcome == "bad_body") {
        code = feishu ? 9499 : 40008;
        words = "invalid message type";
    }
    if (feishu) return {{"code", code}, {"data", core::Json::object()}, {"msg", words}};
    return {{"errcode", code}, {"errmsg", words}};
}

// The text a robot shows, when the body has the shape's form.
std::optional<std::string> shown_text(const std::string& shape, const core::Json& body) {
    // An absent result means the body has the wrong form, which receive turns into "bad_body". A
    // text that is present but empty still counts as well formed.
    if (!body.is_object()) return std::nullopt;
    if (shape == "wecom" || shape == "dingtalk") {
        // A missing msgtype compares unequal to "text", so it is refused like a wrong one.
        if (core::json_text_member(body, "msgtype") != "text") return std::nullopt;
        const auto* text = core::json_member(body, "text");
        if (text == nullptr || !text->is_object()) return std::nullopt;
        const auto* content = core::json_member(*text, "content");
        if (content == nullptr || !content->is_string()) return std::nullopt;
        return content->get<std::string>();
    }
    if (shape == "feishu") {
        // The same idea as above with other names and nesting: msg_type and content.text here,
        // msgtype and text.content there.
        if (core::json_text_member(body, "msg_type") != "text") return std::nullopt;
        const auto* content = core::json_member(body, "content");
        if (content == nullptr || !content->is_object()) return std::nullopt;
        const auto* text = core::json_member(*content, "text");
        if (text == nullptr || !text->is_string()) return std::nullopt;
        return text->get<std::string>();
    }
    // What remains is the plain webhook. All five members must be strings and figures an object,
    // although only message is shown.
    for (const char* key : {"event", "time", "lottery", "mode", "message"}) {
        const auto* value = core::json_member(body, key);
        if (value == nullptr || !value->is_string()) return std::nullopt;
    }
    const auto* figures = core::json_member(body, "figures");
    if (figures == nullptr || !figures->is_object()) return std::nullopt;
    // Reads the member without a test, relying on the loop above to have proved that message is
    // there and is a string.
    return body["message"].get<std::string>();
}

std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Each input character is looked at once, so the ampersand of a replacement is not escaped
        // again. The bytes of multi-byte UTF-8 characters match no case and pass through
        // unchanged.
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

NoticeService::NoticeService(std::string secret)
    : secret_(std::move(secret)), faults_(NOTICE_KINDS) {}

void NoticeService::mount(httplib::Server& server) {
    faults_.mount_admin(server);
    server.Post("/wecom/cgi-bin/webhook/send",
                [this](const httplib::Request& req, httplib::Response& res) {
                    receive("wecom", req, res);
                });
    server.Post("/dingtalk/robot/send",
                [this](const httplib::Request& req, httplib::Response& res) {
                    receive("dingtalk", req, res);
                });
    // The captured path segment is the robot's token, which receive reads as matches[1]. It needs
    // at least one character, so a hook address without a token does not reach this handler.
    server.Post(R"(/feishu/open-apis/bot/v2/hook/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res) {
                    receive("feishu", req, res);
                });
    // Takes /webhook itself and anything below /webhook/, but not a longer word such as /webhooks.
    server.Post(R"(/webhook(/.*)?)", [this](const httplib::Request& req, httplib::Response& res) {
        receive("webhook", req, res);
    });
    server.Get("/", [this](const httplib::Request&, httplib::Response& res) { list_page(res); });
    server.Get("/__admin/notices", [this](const httplib::Request& req, httplib::Response& res) {
        if (!from_loopback(req)) {
            answer_json(res, 403, {{"error", "loopback only"}});
            return;
        }
        core::Json list = core::Json::array();
        // Held to the end of the handler, so the list is one consistent state. It runs oldest
        // first, while the page shows the newest first.
        const std::lock_guard lock(mutex_);
        for (const auto& r : received_) {
            list.push_back({{"shape", r.shape},
                            {"token", r.token},
                            {"body", r.body},
                            {"signed", r.is_signed},
                            {"signature_ok", r.signature_ok},
                            {"outcome", r.outcome},
                            {"text", r.text}});
        }
        answer_json(res, 200, list);
    });
    server.Post("/__admin/notices/clear",
                [this](const httplib::Request& req, httplib::Response& res) {
                    if (!from_loopback(req)) {
                        answer_json(res, 403, {{"error", "loopback only"}});
                        return;
                    }
                    const std::lock_guard lock(mutex_);
                    received_.clear();
                    answer_json(res, 200, {{"cleared", true}});
                });
}

// Gives two answers: is_signed tells whether a signature came at all, the result whether it is
// right. False with is_signed unset means there was nothing to check, and receive treats that
// differently from a wrong signature.
bool NoticeService::check_signature(const std::string& shape, const httplib::Request& req,
                                    const core::Json& body, bool& is_signed) const {
    if (shape == "dingtalk") {
        is_signed = req.has_param("sign");
        if (!is_signed) return false;
        const std::string timestamp = req.get_param_value("timestamp");
        // The timestamp is in milliseconds here. The secret is the key and also the second line of
        // the signed message.
        return fresh(timestamp, 1000) &&
               req.get_param_value("sign") == base64_hmac(secret_, timestamp + "\n" + secret_);
    }
    if (shape == "feishu") {
        is_signed = body.is_object() && body.contains("sign");
        if (!is_signed) return false;
        const std::string timestamp = core::json_text_member(body, "timestamp").value_or("");
        // Here the timestamp and secret together form the key and the message is empty. Swapping
        // the two arguments would give a different signature.
        return fresh(timestamp, 1) &&
               core::json_text_member(body, "sign") == base64_hmac(timestamp + "\n" + secret_, "");
    }
    if (shape == "webhook") {
        is_signed = req.has_header("X-Zelmoro-Signature");
        if (!is_signed) return false;
        const std::string timestamp = req.get_header_value("X-Zelmoro-Timestamp");
        // Signs the body exactly as received; parsing and writing it out again could change
        // spacing and break the match.
        return fresh(timestamp, 1) && req.get_header_value("X-Zelmoro-Signature") ==
                                          base64_hmac(secret_, timestamp + "\n" + req.body);
    }
    is_signed = false;
    return false;
}

void NoticeService::receive(const std::string& shape, const httplib::Request& req,
                            httplib::Response& res) {
    // Faults are looked up under the short name, not the request's path: one meant for the feishu
    // hook must be queued with path "/feishu".
    const auto fault = faults_.take("/" + shape, [](const Fault&) { return true; });
    // The kinds that answer_common answers in full end here, so those requests are never recorded.
    if (fault && faults_.answer_common(*fault, res)) return;

    Received r;
    r.shape = shape;
    if (shape == "wecom") r.token = req.get_param_value("key");
    if (shape == "dingtalk") r.token = req.get_param_value("access_token");
    if (shape == "feishu") r.token = req.matches[1].str();
    const auto parsed = core::parse_json(req.body);
    // A body that is not JSON is kept as a JSON string of its raw text. The list can still show
    // it, and shown_text rejects it because it is not an object.
    r.body = parsed ? *parsed : core::Json(req.body);
    r.signature_ok = check_signature(shape, req, r.body, r.is_signed);
    const auto text = shown_text(shape, r.body);
    r.text = text.value_or("");
    // The first match wins. An ordered "refuse" therefore beats a correct signature, and a wecom
    // notice with neither key nor valid form is "refuse", not "bad_body". The webhook has no
    // token, hence its exemption.
    if (fault) {
        r.outcome = fault->kind;
    } else if (r.token.empty() && shape != "webhook") {
        r.outcome = "refuse";
    } else if (r.is_signed && !r.signature_ok) {
        r.outcome = "bad_signature";
    } else if (!text) {
        r.outcome = "bad_body";
    } else {
        r.outcome = "ok";
    }
    // Copied because the record is moved into the list below, while the reply still needs the
    // word.
    const std::string outcome = r.outcome;
    {
        const std::lock_guard lock(mutex_);
        received_.push_back(std::move(r));
    }
    if (shape == "webhook") {
        const int status = outcome == "ok"              ? 200
                           : outcome == "refuse"        ? 403
                           : outcome == "bad_signature" ? 401
                           : outcome == "error_body"    ? 429
                                                        : 400;
        answer_json(res, status, {{"ok", outcome == "ok"}, {"outcome", outcome}});
        return;
    }
    // Robots report their other errors inside a 200 reply, so a sender has to read the code in the
    // body; only "refuse" changes the HTTP status as well.
    answer_json(res, outcome == "refuse" ? 403 : 200, robot_reply(shape, outcome));
}

void NoticeService::list_page(httplib::Response& res) const {
    std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
        "content=\"3\"><title>Zelmoro 通知</title><style>body{font-family:sans-serif;margin:2em}"
        "pre{background:#f4f4f4;padding:.8em;border-radius:6px;white-space:pre-wrap}"
        "small{color:#777}</style></head><body><h1>收到的通知</h1>";
    const std::lock_guard lock(mutex_);
    if (received_.empty()) html += "<p>还没有通知。</p>";
    for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
        // The shown text comes from the request, so it is escaped before it enters the page. The
        // remark on the signature appears only for signed notices.
        html += "<small>" + html_escape(it->shape) + " · " + html_escape(it->outcome) +
                (it->is_signed ? (it->signature_ok ? " · 签名正确" : " · 签名错误") : "") +
                "</small><pre>" + html_escape(it->text) + "</pre>";
    }
    html += "</body></html>";
    res.set_content(html, "text/html; charset=utf-8");
}

}  // namespace zelmoro::sandbox
