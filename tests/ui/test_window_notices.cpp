// The window's "通知" card and what the phone hears of the window's run, offscreen against the
// sandbox world's notice receiver.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/secret_protection.hpp"
#include "core/settings_file.hpp"
#include "sandbox_window.hpp"
#include "window_support.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;
using core::Json;

constexpr int PERIOD_SECONDS = 4;

// Tests here judge delivery by what the sandbox receiver recorded, read through received(), and
// compare it with what the window itself claims in answer(). The period length goes to the base
// fixture, which owns the sandbox, the window and the settings used below.
class WindowNotices : public SandboxWindowTest {
protected:
    WindowNotices() : SandboxWindowTest(PERIOD_SECONDS) {}

    std::string receiver() const { return sandbox_.origin("notice"); }

    // Each call asks the receiver afresh, so it can be polled inside wait_until. An unreachable
    // receiver and a body that is not JSON both come back as an empty list, so empty alone does
    // not prove that nothing was sent.
    std::vector<Json> received() const {
        httplib::Client client(receiver());
        const auto res = client.Get("/__admin/notices");
        if (!res) return {};
        return core::parse_json(res->body).value_or(Json::array()).get<std::vector<Json>>();
    }

    std::string answer() const { return label_text(*window_, "notify_answer"); }
};

TEST_F(WindowNotices, TheCardsTestSaysWhatCameBackAndItsChoicesAreSavedProtected) {
    const std::string token = "win-robot-4c2d81";
    open_window(std::nullopt);
    auto* channel = find_child<QComboBox>(*window_, "notify_channel");
    auto* url = find_child<QLineEdit>(*window_, "notify_url");
    auto* secret = find_child<QLineEdit>(*window_, "notify_secret");
    auto* test = find_child<QPushButton>(*window_, "notify_test");
    ASSERT_TRUE(channel && url && secret && test);
    EXPECT_FALSE(test->isEnabled()) << "nothing to test while notices are off";
    // The entry is picked by its stored key, not its visible label. findData returns -1 for an
    // unknown key, which would clear the selection.
    channel->setCurrentIndex(channel->findData("dingtalk"));
    // The secret is filled in before the address, so the first click can only complain about the
    // address.
    secret->setText("SECsandbox-notice");

    test->click();
    // Checked without waiting: a missing address has to be answered within the click itself.
    EXPECT_EQ(answer(), "请填写钉钉机器人的地址");
    url->setText(QString::fromStdString(receiver() + "/dingtalk/robot/send?access_token=" + token));
    test->click();
    ASSERT_TRUE(wait_until([&] { return answer().starts_with("已送达"); })) << answer();
    EXPECT_EQ(answer(), "已送达：HTTP 200 · errcode 0 ok");
    const auto got = received();
    // Exactly one notice also shows that the first click, made without an address, sent nothing.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]["signature_ok"].get<bool>());
    EXPECT_NE(got[0]["text"].get<std::string>().find("测试消息"), std::string::npos);

    // With the sandbox down the next test cannot connect. received() is of no use from here on,
    // which is why its list was copied before this.
    sandbox_.stop();
    test->click();
    // The old answer starts with "已送达", so this prefix cannot match before the new result is
    // shown.
    ASSERT_TRUE(wait_until([&] { return answer().starts_with("未送达"); })) << answer();
    EXPECT_TRUE(answer().starts_with("未送达：无法连接")) << answer();
    // The token is part of the address, so an error text quoting the address would show it on
    // screen.
    EXPECT_EQ(answer().find(token), std::string::npos);

    window_->_save_settings();
    const auto text = *core::read_file(dir_.path() / "config.json");
    // The raw file text is searched rather than one key, so a plain copy saved under another name
    // would fail too.
    EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(text.find("SECsandbox-notice"), std::string::npos);
    const auto saved = core::parse_json(text);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["notify_channel"], "dingtalk");
    EXPECT_TRUE(core::is_protected_secret((*saved)["notify_url"].get<std::string>()));
    // A protected value is only useful if it can be read back, so loading must return the full
    // address, token included.
    EXPECT_EQ(core::load_settings().notify_url,
              receiver() + "/dingtalk/robot/send?access_token=" + token);
}

TEST_F(WindowNotices, TheRunsStartsAndStopsReachThePhoneWithWhyItStopped) {
    settings_.notify_channel = "webhook";
    settings_.notify_url = receiver() + "/webhook/window";
    settings_.notify_summary = false;  // whatever the hour the test runs at
    open_window(std::nullopt);
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running());
    // The engine is stopped directly, past the window's own stop, so the window has to notice the
    // end of the run by itself. The second run goes through _stop_auto, which must be reported as
    // "user" instead.
    window_->engine().stop(
        betting::StopReason{betting::StopKind::LOSS_LIMIT, "已达止损 200.00 元"});
    // The second start must wait for this, or it would meet a window that still counts the first
    // run as going.
    ASSERT_TRUE(wait_until([&] { return !window_->auto_running(); }, 10s));
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running());
    window_->_stop_auto();

    // Waiting for at least four and then asserting exactly four lets a surplus notice fail the
    // test instead of keeping the wait from ending.
    ASSERT_TRUE(wait_until([&] { return received().size() >= 4; }, 20s));
    const auto got = received();
    ASSERT_EQ(got.size(), 4u);
    // Pairs of event and stop kind, in order of arrival. An empty kind means that stop_kind is not
    // checked for that notice.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"run_started", ""},
        {"run_stopped", "loss_limit"},
        {"run_started", ""},
        {"run_stopped", "user"},
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Json& body = got[i]["body"];
        EXPECT_EQ(body["event"], expected[i].first) << i;
        EXPECT_EQ(body["mode"], "simulate");
        if (!expected[i].second.empty()) {
            EXPECT_EQ(body["figures"]["stop_kind"], expected[i].second);
        }
    }
    // The message joins a line for the stop kind with the detail text handed to StopReason above,
    // separated by a newline.
    EXPECT_EQ(got[1]["body"]["message"], "停止原因：达到止损\n已达止损 200.00 元");
}

}  // namespace
}  // namespace zelmoro::testing
