/*
 * Checks how a notice becomes a request for each kind of channel and how the reply becomes an
 * answer for the user. Signatures, text length and redaction are tested as plain functions. The
 * rest sends through a sandbox process that records each notice, judges its signature and can be
 * told to fail. Tests then compare the answer text with what the sandbox recorded.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/text.hpp"
#include "notify/channel.hpp"
#include "support/sandbox_process.hpp"

namespace zelmoro::notify {
namespace {

using core::Json;

// Given to the sandbox at its start and used again for the signed sends; the two must be equal or
// signature_ok turns false.
constexpr const char* SECRET = "SECsandbox-notice";

Notice stop_notice() {
    Notice notice;
    notice.kind = NoticeKind::RUN_STOPPED;
    notice.time = "2027-01-03 21:00:00";
    notice.lottery = "极速赛车";
    notice.mode = "simulate";
    notice.message = "已达止损 200.00 元";
    return notice;
}

// The text both robot shapes should carry for stop_notice(), so the two must change together. The
// mode simulate appears here as its Chinese label.
const std::string STOP_TEXT =
    "【Zelmoro】运行停止\n时间：2027-01-03 21:00:00\n彩种：极速赛车 · 模拟\n已达止损 200.00 元";

TEST(RobotSignatures, FollowEachRobotsRecipe) {
    // Worked out independently (Python's hmac and base64) from the robots' published recipes.
    EXPECT_EQ(dingtalk_signature(SECRET, 1767225600000),
              "rV2Z6lRokwihz9tW7J8mSJAP0t3TPal21NDdIUzNl+k=");
    // The same instant as above, but in seconds where DingTalk takes milliseconds. The webhook
    // signature also covers the body, so changing a byte of the body changes it.
    EXPECT_EQ(feishu_signature(SECRET, 1767225600), "UIsz7Za+v1iG9u4xc6iD1FsCAqyJNL1JQqHZPyYerGM=");
    EXPECT_EQ(webhook_signature(SECRET, 1767225600, R"({"a":1})"),
              "N3/QryQlsTwh+bE7CsXd7I9o1qqndWE0QlppcDntqwo=");
}

TEST(RobotText, LongMessagesAreCutWholeCharactersWithinTheRobotsLimit) {
    Notice notice = stop_notice();
    notice.message.clear();
    // Each of these characters takes 3 bytes in UTF-8, so the message is 3000 bytes long before
    // the cut.
    for (int i = 0; i < 1000; ++i) notice.message += "止";
    const auto request = build_notice_request({ChannelKind::WECOM, "http://h/x?key=k", ""}, notice,
                                              core::TimePoint{});
    const auto content = core::parse_json(request.body)->at("text").at("content");
    const std::string text = content.get<std::string>();
    EXPECT_LE(text.size(), ROBOT_TEXT_MAX_BYTES);
    // At most 2 bytes may go unused: with 3 free, one more whole character would have fitted.
    // Together with the checks below, this rules out both cutting too early and cutting inside a
    // character.
    EXPECT_GT(text.size(), ROBOT_TEXT_MAX_BYTES - 3);
    EXPECT_TRUE(core::is_valid_utf8(text));
    EXPECT_EQ(text.substr(text.size() - 3), "止");
}

TEST(ChannelRedaction, MasksTheAddressItsKeysAndTheSecret) {
    const ChannelConfig config{ChannelKind::DINGTALK,
                               "https://oapi.example/robot/send?access_token=tok4242abcd",
                               "SECxyz987"};
    // The whole address collapses into a single mark. The second check covers a text that quotes
    // only the token or the secret, as a robot's error message might, and the words around them
    // stay readable.
    EXPECT_EQ(
        redact_channel("to https://oapi.example/robot/send?access_token=tok4242abcd: no", config),
        "to ***: no");
    EXPECT_EQ(redact_channel("token tok4242abcd secret SECxyz987, invalid webhook url", config),
              "token *** secret ***, invalid webhook url");
}

// Starts a sandbox for each test, so its record of notices begins empty. url() places a path on
// the sandbox's notice origin, fault() arranges the next failure, send() delivers the stop notice
// and received() reads the record back through the admin route.
class NoticeReceiver : public ::testing::Test {
protected:
    NoticeReceiver()
        : sandbox_(testing::SandboxProcess::Options{.extra_args = {"--notice-secret", SECRET}}) {}

    std::string url(const std::string& path) const { return sandbox_.origin("notice") + path; }

    std::vector<Json> received() const {
        httplib::Client client(sandbox_.origin("notice"));
        const auto res = client.Get("/__admin/notices");
        // A failed read looks like an empty list, so it shows up in the tests as a wrong count.
        if (!res || res->status != 200) return {};
        const auto list = core::parse_json(res->body);
        return list ? list->get<std::vector<Json>>() : std::vector<Json>{};
    }

    // Asks for one failure only, so it has to be called again before each send that should fail. A
    // failed ASSERT in here leaves this helper but does not stop the calling test.
    void fault(const std::string& kind, int delay_ms = 0) const {
        httplib::Client client(sandbox_.origin("notice"));
        Json body = {{"kind", kind}, {"count", 1}};
        if (delay_ms > 0) body["delay_ms"] = delay_ms;
        ASSERT_TRUE(
            client.Post("/__admin/faults", core::dump_json_compact(body), "application/json"));
    }

    // Signs with the real current time, not with the fixed time written in the notice.
    SendAnswer send(const ChannelConfig& config, double timeout = 5.0) const {
        return send_notice(http_, config, stop_notice(), std::chrono::system_clock::now(), timeout);
    }

    testing::SandboxProcess sandbox_;
    net::HttpClient http_;
};

TEST_F(NoticeReceiver, EachPresetArrivesInItsShapeWithItsSignature) {
    const Json robot_body = {{"msgtype", "text"}, {"text", {{"content", STOP_TEXT}}}};
    const Json feishu_body = {{"msg_type", "text"}, {"content", {{"text", STOP_TEXT}}}};
    const Json webhook_body = {{"event", "run_stopped"},          {"time", "2027-01-03 21:00:00"},
                               {"lottery", "极速赛车"},           {"mode", "simulate"},
                               {"message", "已达止损 200.00 元"}, {"figures", Json::object()}};
    struct Case {
        ChannelKind kind;
        std::string path;
        std::string secret;
        std::string shape;
        Json body;  // without Feishu's signature fields
        std::string answer;
    };
    const std::vector<Case> cases = {
        {ChannelKind::WECOM, "/wecom/cgi-bin/webhook/send?key=wk-1", "", "wecom", robot_body,
         "已送达：HTTP 200 · errcode 0 ok"},
        {ChannelKind::DINGTALK, "/dingtalk/robot/send?access_token=dt-1", "", "dingtalk",
         robot_body, "已送达：HTTP 200 · errcode 0 ok"},
        {ChannelKind::DINGTALK, "/dingtalk/robot/send?access_token=dt-2", SECRET, "dingtalk",
         robot_body, "已送达：HTTP 200 · errcode 0 ok"},
        {ChannelKind::FEISHU, "/feishu/open-apis/bot/v2/hook/fs-1", "", "feishu", feishu_body,
         "已送达：HTTP 200 · code 0 success"},
        {ChannelKind::FEISHU, "/feishu/open-apis/bot/v2/hook/fs-2", SECRET, "feishu", feishu_body,
         "已送达：HTTP 200 · code 0 success"},
        {ChannelKind::WEBHOOK, "/webhook/mine", "", "webhook", webhook_body, "已送达：HTTP 200"},
        {ChannelKind::WEBHOOK, "/webhook/mine", SECRET, "webhook", webhook_body,
         "已送达：HTTP 200"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.path + (c.secret.empty() ? "" : " signed"));
        const SendAnswer answer = send({c.kind, url(c.path), c.secret});
        EXPECT_TRUE(answer.delivered);
        EXPECT_EQ(answer.text, c.answer);
        const auto all = received();
        // The sandbox keeps the notices of earlier cases, so case i finds i + 1 of them and its
        // own is the last. This also catches a notice sent twice.
        ASSERT_EQ(all.size(), i + 1);
        const Json& got = all.back();
        EXPECT_EQ(got["shape"], c.shape);
        EXPECT_EQ(got["outcome"], "ok");
        // Without a secret the notice must arrive unsigned, so both flags are false; with one,
        // both are true.
        EXPECT_EQ(got["signed"], !c.secret.empty());
        EXPECT_EQ(got["signature_ok"], !c.secret.empty());
        Json body = got["body"];
        // Only Feishu's signature travels in the body. For the other kinds the body is compared
        // whole, so a signature field added there would fail the test.
        if (c.kind == ChannelKind::FEISHU && !c.secret.empty()) {
            // The signature leads the body, then the message as unsigned.
            ASSERT_TRUE(body.is_object());
            auto it = body.begin();
            // The order is checked as sent: a Json type that sorted its keys would put sign before
            // timestamp. Both fields are then removed so that the rest can be compared with the
            // unsigned body.
            ASSERT_EQ(it.key(), "timestamp");
            ASSERT_EQ((++it).key(), "sign");
            body.erase("timestamp");
            body.erase("sign");
        }
        EXPECT_EQ(body, c.body);
    }
}

TEST_F(NoticeReceiver, FailuresSayWhatCameBackAndWhetherToTryAgainNeverTheKey) {
    // Part of every address below, so that one search of the answer text shows whether the key
    // leaked.
    const std::string token = "wk-secret-token-77";
    struct Case {
        std::string fault;
        ChannelConfig config;
        bool transient;
        std::string answer;
    };
    const ChannelConfig wecom{ChannelKind::WECOM, url("/wecom/cgi-bin/webhook/send?key=" + token),
                              ""};
    const ChannelConfig dingtalk_wrong_secret{
        ChannelKind::DINGTALK, url("/dingtalk/robot/send?access_token=" + token), "SECwrong-one"};
    const ChannelConfig feishu{ChannelKind::FEISHU, url("/feishu/open-apis/bot/v2/hook/" + token),
                               ""};
    // Being told to slow down, a 500 and a timeout are worth another try; a refused address or a
    // wrong signature is not. The case without a fault fails by its secret alone, which differs
    // from the sandbox's.
    const std::vector<Case> cases = {
        {"refuse", wecom, false, "未送达：HTTP 403 · errcode 93000 invalid webhook url"},
        {"error_body", wecom, true,
         "未送达：HTTP 200 · errcode 45009 send too fast, exceed 20 times per minute"},
        {"error_body", feishu, true, "未送达：HTTP 200 · code 9499 too many request"},
        {"http_500", feishu, true, "未送达：HTTP 500"},
        {"", dingtalk_wrong_secret, false, "未送达：HTTP 200 · errcode 310000 sign not match"},
        {"slow", wecom, true, "未送达：等待回复超时"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault + " " + std::string(channel_kind_value(c.config.kind)));
        // The slow fault holds the reply for 3000 ms, well past the 0.5 s that send() allows
        // below.
        if (!c.fault.empty()) fault(c.fault, c.fault == "slow" ? 3000 : 0);
        const SendAnswer answer = send(c.config, 0.5);
        EXPECT_FALSE(answer.delivered);
        EXPECT_EQ(answer.transient, c.transient);
        EXPECT_TRUE(answer.text.starts_with(c.answer)) << answer.text;
        EXPECT_EQ(answer.text.find(token), std::string::npos) << answer.text;
        EXPECT_EQ(answer.text.find("SECwrong-one"), std::string::npos) << answer.text;
    }

    // Comes last because the cases above need the sandbox. wecom already holds its full address,
    // so it can still be used once the process is gone, and a refused connection counts as
    // transient.
    sandbox_.stop();
    const SendAnswer down = send(wecom);
    EXPECT_TRUE(down.transient);
    EXPECT_TRUE(down.text.starts_with("未送达：无法连接")) << down.text;
    EXPECT_EQ(down.text.find(token), std::string::npos);
}

}  // namespace
}  // namespace zelmoro::notify
