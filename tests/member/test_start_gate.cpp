/*
 * Tests the member sign-in flow from the form rules up to the whole start gate. The first tests
 * call plain functions that check a form, describe a window mode, turn a site reply into a member
 * and edit settings. The gate tests then join these pieces: the fixture saves settings that point
 * at a local site double, and run_gate gives the gate a factory for scripted windows. Results are
 * read back from the returned member, the saved config and the requests the site received, so
 * canned answers must be set before the gate runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/files.hpp"
#include "core/settings_file.hpp"
#include "member/start_gate.hpp"
#include "member_site_double.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::member {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Distinctive enough that searching the raw config text for it shows whether the token was written
// in the clear.
constexpr const char* TOKEN = "tok-SECRET-42";

// All arguments are strings, so a swapped order still compiles: account, password, confirmation,
// mobile. The fifth form field is left empty, and login cases can drop the last two arguments.
AuthForm form(std::string account, std::string password, std::string confirm = "",
              std::string mobile = "") {
    return {std::move(account), std::move(password), std::move(confirm), std::move(mobile), ""};
}

// Only the first broken rule is reported, so some rows break more than one. The account "al" with
// "secret1" and "secret2" is both too short and mismatched, and the mismatch message must win. The
// account is trimmed before it is measured, as " al " has four characters but is still too short,
// while a password of six spaces is accepted as typed.
TEST(AuthFormChecks, FirstFailingCheckInOrder) {
    using enum AuthMode;
    const auto good = form("alice", "secret1", "secret1", "13800000000");
    const struct {
        const char* name;
        AuthMode mode;
        AuthForm form;
        std::optional<std::string> message;
    } cases[] = {
        {"blank account", login, form("  ", "secret1"), "请填写用户名"},
        {"empty password", login, form("alice", ""), "请填写密码"},
        {"blank password counts", login, form("alice", "      "), std::nullopt},
        {"five characters", login, form("alice", "12345"), "密码至少 6 位"},
        {"five characters, register", register_member, form("alice", "12345", "12345"),
         "密码至少 6 位"},
        {"six Chinese characters", login, form("alice", "六个中文字符"), std::nullopt},
        {"two-letter account signs in", login, form("al", "secret1"), std::nullopt},
        {"mismatch before short name", register_member, form("al", "secret1", "secret2"),
         "两次密码不一致"},
        {"short name", register_member, form(" al ", "secret1", "secret1", "13800000000"),
         "用户名至少 3 位"},
        {"no mobile", register_member, form("alice", "secret1", "secret1", "  "), "请填写手机号"},
        {"bad mobile", register_member, form("alice", "secret1", "secret1", "2380000000"),
         "手机号格式不正确"},
        {"good registration", register_member, good, std::nullopt},
        {"login ignores register rows", login, form("alice", "secret1", "other", ""), std::nullopt},
    };
    for (const auto& c : cases) {
        // An empty optional means that the form passed. The row name is printed because the loop
        // would otherwise hide which case failed.
        EXPECT_EQ(check_auth_form(c.mode, c.form), c.message) << c.name;
    }
}

// The two modes differ in texts, in height and in whether the extra registration rows are shown,
// while the width stays 400.
TEST(AuthModeView, TextsRowsAndSizesOfEachMode) {
    const auto login = auth_mode_view(AuthMode::login);
    EXPECT_STREQ(login.submit_text, "登录");
    EXPECT_STREQ(login.status_text, "使用开奖网会员账号登录，或在开奖网网站注册的账号均可登录");
    EXPECT_FALSE(login.register_rows);
    EXPECT_EQ(login.width, 400);
    EXPECT_EQ(login.height, 380);

    const auto reg = auth_mode_view(AuthMode::register_member);
    EXPECT_STREQ(reg.submit_text, "确定注册");
    EXPECT_STREQ(reg.status_text, "注册后将写入开奖网会员库，可在开奖网后台查看");
    EXPECT_TRUE(reg.register_rows);
    EXPECT_EQ(reg.width, 400);
    EXPECT_EQ(reg.height, 560);

    // The position is half the free space: (1920 - 400) / 2 = 760 and (1080 - 560) / 2 = 260. An
    // odd remainder rounds down, so 1921 also gives 760. A screen smaller than the window would
    // give a negative value, which becomes 0 to keep the top left corner visible.
    EXPECT_EQ(centred_position(1920, 1080, 400, 560).x, 760);
    EXPECT_EQ(centred_position(1920, 1080, 400, 560).y, 260);
    EXPECT_EQ(centred_position(1921, 1081, 400, 380).x, 760);
    EXPECT_EQ(centred_position(300, 200, 400, 560).x, 0);
    EXPECT_EQ(centred_position(300, 200, 400, 560).y, 0);
}

TEST(AuthDone, RememberKeepsTheTokenAndFailuresKeepTheirMessage) {
    const MemberInfo alice{7, "alice", "Al", TOKEN, ""};
    const auto remembered = on_auth_done({true, "登录成功", alice}, true);
    EXPECT_EQ(remembered.member, alice);
    // Without "remember" the member is still returned, so the sign-in counts, but its token is
    // emptied and cannot be stored later.
    EXPECT_EQ(on_auth_done({true, "登录成功", alice}, false).member->token, "");
    const auto failed = on_auth_done({false, "密码错误", std::nullopt}, true);
    EXPECT_FALSE(failed.member);
    EXPECT_EQ(failed.error, "密码错误");
    // A reply marked as successful but carrying no member does not count as a sign-in.
    EXPECT_FALSE(on_auth_done({true, "登录成功", std::nullopt}, true).member);
}

TEST(MemberInSettings, ApplyWritesTheResolvedSiteAndClearKeepsIt) {
    core::AppSettings settings;
    // A blank site stands for the default one. Applying a member must write the resolved address,
    // so that the token is stored beside the site it belongs to.
    settings.member_site_url = "  ";
    apply_member_to_settings(settings, {7, "alice", "Al", TOKEN, "13800000000"});
    EXPECT_EQ(settings.member_site_url, core::MEMBER_SITE_URL());
    EXPECT_EQ(settings.member_token, TOKEN);
    EXPECT_EQ(settings.member_username, "alice");
    EXPECT_EQ(settings.member_id, 7);
    EXPECT_EQ(settings.member_nickname, "Al");

    settings.member_site_url = "http://m.example";
    auto& same = clear_member_from_settings(settings);
    EXPECT_EQ(&same, &settings);
    // Comparing against fresh settings with only the site filled in catches a member field that
    // the clearing leaves behind, without naming each one.
    core::AppSettings expected;
    expected.member_site_url = "http://m.example";
    EXPECT_EQ(settings, expected);
}

// The sign-in window played by a test: the user's action runs while the window "is open".
class ScriptedWindow : public SignInWindow {
public:
    using UserAction = std::function<AuthDone(const MemberClient&, core::AppSettings&)>;

    ScriptedWindow(core::AppSettings settings, MemberClient client, UserAction action)
        : settings_(std::move(settings)), client_(std::move(client)), action_(std::move(action)) {}

    // The action works on the window's own settings, so its edits show up later through
    // settings(). Only the member is kept from the result; a test that wants the error text must
    // capture it inside the action.
    void run_until_closed() override {
        const auto done = action_(client_, settings_);
        member_ = done.member;
    }
    bool ok() const override { return member_.has_value(); }
    std::optional<MemberInfo> member() const override { return member_; }
    core::AppSettings settings() const override { return settings_; }

private:
    core::AppSettings settings_;
    MemberClient client_;
    UserAction action_;
    // Stays empty until an action yields a member. ok() is derived from it, so the two cannot
    // disagree.
    std::optional<MemberInfo> member_;
};

// The user signs in through the window's own rules.
ScriptedWindow::UserAction signs_in(std::string account, bool remember) {
    // The account is captured by copy because the lambda outlives this function's parameters.
    return [account, remember](const MemberClient& client, core::AppSettings& settings) {
        const auto typed = form(account, "secret1");
        EXPECT_EQ(check_auth_form(AuthMode::login, typed), std::nullopt);
        // Records the address the client really uses, which then reaches the saved settings
        // through settings().
        settings.member_site_url = client.site_url();
        return on_auth_done(send_auth_request(client, AuthMode::login, typed), remember);
    };
}

ScriptedWindow::UserAction closes_the_window() {
    // A default result has no member, which makes ok() false, just as when a user dismisses the
    // window.
    return [](const MemberClient&, core::AppSettings&) { return AuthDone{}; };
}

// Gives each test its own config directory and site. The members, including the environment
// overrides, are built before SetUp runs, so settings are saved under the temporary root and not
// in the user's real configuration.
class StartGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::AppSettings settings;
        settings.member_site_url = site_.origin();
        settings.platform_proxy = "";
        settings.request_timeout = 5;
        ASSERT_TRUE(core::save_settings(settings).ok());
    }

    // Stores a signed-in member as an earlier run would have left it. Loading first keeps the
    // proxy and timeout from SetUp, and the site is set before the member is applied because
    // applying resolves whatever site is there.
    void store_member(const std::string& site, const std::string& nickname) {
        auto settings = core::load_settings();
        settings.member_site_url = site;
        apply_member_to_settings(settings, {7, "alice", nickname, TOKEN, ""});
        ASSERT_TRUE(core::save_settings(settings).ok());
    }

    // A config that cannot be read yields empty text, so callers can compare snapshots without
    // handling an error.
    std::string config_text() const {
        return core::read_file(root_.path() / "config.json").value_or("");
    }

    // Runs the gate; counts windows and remembers what the last one was handed.
    GateResult run_gate(const ScriptedWindow::UserAction& action) {
        // The gate calls this factory only when it needs a window, which is why the counter tells
        // whether the stored token was enough.
        return ensure_member_authenticated(
            [&](core::AppSettings settings, MemberClient client) -> std::unique_ptr<SignInWindow> {
                ++windows_opened_;
                // The copy must be taken before the next statement moves the settings into the
                // window.
                window_settings_ = settings;
                return std::make_unique<ScriptedWindow>(std::move(settings), std::move(client),
                                                        action);
            });
    }

    // The directories are declared before the overrides because the overrides' initialisers read
    // their paths. Destruction runs in reverse, so the directories outlive the variables that
    // point to them.
    TempDir root_;
    TempDir home_;
    ScopedEnv app_root_{"ZELMORO_APP_ROOT", root_.path().string()};
    ScopedEnv xdg_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};
    ScopedEnv home_env_{"HOME", home_.path().string()};
    MemberSiteDouble site_;
    // Adds up over several gate runs in one test; a test that loops over cases must reset it or
    // expect the running total.
    int windows_opened_ = 0;
    core::AppSettings window_settings_;
};

// The rows fix the order in which a nickname is chosen: the stored one, then the welcome text of
// the reply, then the general word "会员".
TEST_F(StartGateTest, ConfirmedStoredTokenOpensNoWindowAndKeepsTheStoredNickname) {
    const struct {
        const char* stored_nickname;
        const char* index_reply;
        const char* nickname;
    } cases[] = {
        {"Al", R"({"code":0,"result":{"welcome":"欢迎 alice"}})", "Al"},
        {"", R"({"code":0,"result":{"welcome":"欢迎 alice"}})", "欢迎 alice"},
        {"", R"({"code":0})", "会员"},
    };
    for (const auto& c : cases) {
        store_member(site_.origin(), c.stored_nickname);
        site_.answer("/api/user/index", 200, c.index_reply);
        // Taken after the member is stored, so any write by the gate itself would show up as a
        // difference.
        const auto before = config_text();

        // If a window did open, this action would return no member and the checks below would
        // fail.
        const auto gate = run_gate(closes_the_window());
        EXPECT_EQ(windows_opened_, 0) << c.index_reply;
        ASSERT_TRUE(gate.member && gate.settings) << c.index_reply;
        EXPECT_EQ(*gate.member, (MemberInfo{7, "alice", c.nickname, TOKEN, ""}));
        EXPECT_EQ(gate.settings->member_token, TOKEN);
        EXPECT_EQ(config_text(), before) << "nothing is saved";
        EXPECT_EQ(site_.requests().back().header("Token"), TOKEN);
    }
    EXPECT_EQ(config_text().find(TOKEN), std::string::npos) << "the token is stored protected";
}

TEST_F(StartGateTest, FailedTokenCheckClearsTheStoredMemberAndOpensTheWindow) {
    // Starting and stopping a server yields a well-formed address on which nothing listens any
    // more.
    testing::LoopbackServer closed;
    closed.start();
    const auto closed_origin = closed.origin();
    closed.stop();
    const struct {
        const char* name;
        std::string site;
    } cases[] = {
        {"unreachable site", closed_origin},
        {"expired token", site_.origin()},
    };
    // Concerns only the second row; in the first one the request never reaches this site.
    site_.answer("/api/user/index", 401, R"({"code":401,"message":"登录已失效"})");
    for (const auto& c : cases) {
        windows_opened_ = 0;
        store_member(c.site, "Al");
        const auto gate = run_gate(closes_the_window());
        EXPECT_EQ(windows_opened_, 1) << c.name;
        EXPECT_EQ(window_settings_.member_username, "") << "the account field starts empty";
        EXPECT_FALSE(gate.member) << c.name;
        EXPECT_FALSE(gate.settings) << c.name;

        // Reloading from disk shows that the clearing was saved even though the window closed
        // without a sign-in. The site address survives, so the user need not enter it again.
        const auto saved = core::load_settings();
        EXPECT_EQ(saved.member_token, "") << c.name;
        EXPECT_EQ(saved.member_username, "") << c.name;
        EXPECT_EQ(saved.member_id, 0) << c.name;
        EXPECT_EQ(saved.member_nickname, "") << c.name;
        EXPECT_EQ(saved.member_site_url, c.site) << c.name;
    }
}

TEST_F(StartGateTest, RememberedSignInSkipsTheWindowNextTime) {
    site_.answer("/api/user/login", 200, userinfo_reply(TOKEN));
    site_.answer("/api/user/index", 200, R"({"code":0})");

    const auto first = run_gate(signs_in(" alice ", true));
    EXPECT_EQ(windows_opened_, 1);
    ASSERT_TRUE(first.member);
    EXPECT_EQ(first.member->token, TOKEN);
    EXPECT_EQ(first.save_error, "");
    // The last request is the login itself. The spaces around " alice " are gone by the time the
    // form is sent.
    EXPECT_EQ(site_.requests().back().body, "account=alice&password=secret1");
    const auto saved = core::load_settings();
    EXPECT_EQ(saved.member_token, TOKEN);
    EXPECT_EQ(saved.member_username, "alice");
    EXPECT_EQ(saved.member_id, 7);
    EXPECT_EQ(saved.member_nickname, "alice");
    EXPECT_EQ(config_text().find(TOKEN), std::string::npos);
    EXPECT_EQ(config_text().find("secret1"), std::string::npos) << "the password is never stored";

    // This window would only close, so the member can come from nowhere but the stored token. The
    // count staying at 1 confirms it.
    const auto second = run_gate(closes_the_window());
    EXPECT_EQ(windows_opened_, 1);
    ASSERT_TRUE(second.member);
    EXPECT_EQ(second.member->username, "alice");
}

TEST_F(StartGateTest, UncheckedRememberSavesTheNameWithoutAToken) {
    site_.answer("/api/user/login", 200, userinfo_reply(TOKEN));

    const auto gate = run_gate(signs_in("alice", false));
    ASSERT_TRUE(gate.member);
    EXPECT_EQ(gate.member->token, "");
    EXPECT_EQ(gate.settings->member_token, "");
    const auto saved = core::load_settings();
    EXPECT_EQ(saved.member_token, "");
    // Name and id are saved even when the token is not, which lets the next window fill in the
    // account.
    EXPECT_EQ(saved.member_username, "alice");
    EXPECT_EQ(saved.member_id, 7);
    EXPECT_EQ(saved.member_site_url, site_.origin());

    // The missing token is enough to open a window again; the total is 2 because the counter also
    // holds the first run.
    const auto next = run_gate(closes_the_window());
    EXPECT_EQ(windows_opened_, 2) << "no token: the window opens again";
    EXPECT_EQ(window_settings_.member_username, "alice") << "with the name filled in";
    EXPECT_FALSE(next.member);
}

TEST_F(StartGateTest, ClosingTheWindowYieldsNoMemberAndSavesNothing) {
    const auto before = config_text();
    const auto gate = run_gate(closes_the_window());
    EXPECT_EQ(windows_opened_, 1);
    EXPECT_FALSE(gate.member);
    EXPECT_FALSE(gate.settings);
    EXPECT_EQ(config_text(), before);
    EXPECT_TRUE(site_.requests().empty()) << "no stored token, no check";
}

TEST_F(StartGateTest, FailedSignInLeavesTheWindowWithTheSiteMessage) {
    // The HTTP status is 200, so the failure has to be read from the code in the body.
    site_.answer("/api/user/login", 200, R"({"code":1,"msg":"密码错误"})");
    // Captured by reference from inside the action, because the scripted window drops the error
    // text.
    std::string shown;
    const auto gate = run_gate([&](const MemberClient& client, core::AppSettings&) {
        auto done = on_auth_done(
            send_auth_request(client, AuthMode::login, form("alice", "secret1")), true);
        shown = done.error;
        return done;
    });
    EXPECT_EQ(shown, "密码错误");
    EXPECT_FALSE(gate.member);
}

TEST_F(StartGateTest, ClientFollowsTheSettings) {
    core::AppSettings settings;
    // An address without a scheme gets https, and its trailing slash is removed, so paths can be
    // appended directly.
    settings.member_site_url = "m.example/";
    settings.request_timeout = 3.5;
    settings.platform_proxy = "";
    auto client = member_client_for(settings);
    EXPECT_EQ(client.site_url(), "https://m.example");
    EXPECT_EQ(client.timeout(), 3.5);
    // An empty proxy setting becomes "no explicit proxy" and not a proxy with an empty address.
    EXPECT_EQ(client.proxy(), std::nullopt);
    settings.platform_proxy = "http://127.0.0.1:8800";
    EXPECT_EQ(member_client_for(settings).proxy(), "http://127.0.0.1:8800");
}

}  // namespace
}  // namespace zelmoro::member
