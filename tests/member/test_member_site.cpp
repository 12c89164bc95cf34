/*
 * Runs the member client against the member site of the sandbox, started as a process of its own,
 * instead of scripted replies. One test follows an account from registration to sign-out, one
 * restarts the site and signs in again, and one injects faults through the admin endpoint. The
 * fixture's temporary directory holds the site's data, so processes started within one test share
 * their accounts while separate tests do not.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/files.hpp"
#include "core/json_value.hpp"
#include "member/member_client.hpp"
#include "member_site_double.hpp"
#include "net/http_client.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::member {
namespace {

using testing::SandboxProcess;
using testing::TempDir;

constexpr const char* PASSWORD = "pass-word-9";

// The member site of the sandbox world, run as its own process.
class MemberSiteTest : public ::testing::Test {
protected:
    SandboxProcess::Options options() const {
        SandboxProcess::Options o;
        o.data_dir = data_.path().string();
        return o;
    }
    MemberClient client_of(const SandboxProcess& world, double timeout = 10.0) const {
        return MemberClient(world.origin("member-site"), timeout);
    }
    // A failed ASSERT leaves only this helper, not the calling test, which carries on and then
    // meets a site without the fault.
    void queue_fault(const SandboxProcess& world, const core::Json& fault) const {
        const auto reply =
            net::HttpClient().post_json(world.origin("member-site") + "/__admin/faults", fault);
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    NoProxyVariables no_proxy_;
    // Outlives the sandbox processes, which are local to the test bodies, so the directory exists
    // for as long as they run.
    TempDir data_;
};

TEST_F(MemberSiteTest, RegisterSignInValidateFetchSettingsAndSignOut) {
    SandboxProcess world(options());
    const auto client = client_of(world);

    const auto registered = client.register_member("tester", PASSWORD, "13912345678", "测试员");
    // Has to stop the test on failure, because the lines below dereference the optional member.
    ASSERT_TRUE(registered.success) << registered.message;
    EXPECT_EQ(registered.message, "注册成功");
    EXPECT_EQ(registered.member->username, "tester");
    EXPECT_EQ(registered.member->nickname, "测试员");
    EXPECT_GT(registered.member->id, 0);

    const auto signed_in = client.login(" tester ", PASSWORD);
    ASSERT_TRUE(signed_in.success) << signed_in.message;
    const auto token = signed_in.member->token;
    // Signing in issues a token of its own rather than handing out the one from registration.
    EXPECT_NE(token, registered.member->token);

    const auto checked = client.validate_token(token);
    ASSERT_TRUE(checked.success) << checked.message;
    // Validation puts the site's welcome text into nickname, so this is a greeting around the name
    // and not the stored nickname itself.
    EXPECT_EQ(checked.member->nickname, "欢迎回来，测试员");

    const auto settings = fetch_remote_config(world.origin("member-site"), token);
    ASSERT_TRUE(settings.ok) << settings.message;
    // Stops the test on any other count, since the loop below reads exactly two adverts.
    ASSERT_EQ(settings.config->ads.size(), 2u);
    const net::HttpClient http;
    const struct {
        const char* content_type;
        std::string magic;
    } images[] = {{"image/png", "\x89PNG\r\n\x1a\n"}, {"image/gif", "GIF89a"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& ad = settings.config->ads[i];
        EXPECT_EQ(ad.slot, static_cast<int>(i) + 1);
        EXPECT_TRUE(ad.image.starts_with(world.origin("member-site"))) << ad.image;
        EXPECT_EQ(http.get(ad.link).status, 200) << ad.link;
        const auto image = http.get(ad.image);
        EXPECT_EQ(image.status, 200) << ad.image;
        EXPECT_EQ(image.header("Content-Type"), images[i].content_type);
        EXPECT_TRUE(image.body.starts_with(images[i].magic)) << ad.image;
        EXPECT_LT(image.body.size(), 64u * 1024u) << "adverts stay small";
    }
    // The key is one the chat service of the same world accepts.
    net::RequestOptions bearer;
    bearer.headers = {{"Authorization", "Bearer " + settings.config->deepseek_api_key}};
    const auto chat = http.post_json(
        world.origin("chat-completion") + "/chat/completions",
        core::Json::parse(
            R"({"model":"deepseek-chat","messages":[{"role":"user","content":"x"}]})"),
        bearer);
    // Only the acceptance of the key matters here, so any HTTP status except 401 passes. Status 0
    // is ruled out separately, as it would also differ from 401 without showing anything about the
    // key.
    EXPECT_NE(chat.status, 401);
    EXPECT_NE(chat.status, 0) << chat.error;

    const auto out = client.logout(token);
    EXPECT_TRUE(out.success) << out.message;
    // The same token that passed before the logout is now refused, both here and by the settings
    // fetch below.
    const auto after = client.validate_token(token);
    EXPECT_FALSE(after.success);
    EXPECT_EQ(after.message, "登录已失效，请重新登录");
    EXPECT_FALSE(fetch_remote_config(world.origin("member-site"), token).ok);
}

TEST_F(MemberSiteTest, AccountsSurviveARestartAndAreStoredHashed) {
    std::string token;
    {
        // The inner scope ends the first process before its file is read and before a second one
        // starts on the same directory.
        SandboxProcess world(options());
        const auto registered = client_of(world).register_member("keeper", PASSWORD, "13700000000");
        ASSERT_TRUE(registered.success) << registered.message;
        token = registered.member->token;
        const auto taken = client_of(world).register_member("keeper", PASSWORD, "13700000001");
        EXPECT_FALSE(taken.success);
        EXPECT_EQ(taken.message, "用户名已存在");
    }
    const auto stored = core::read_file(data_.path() / "members.json");
    ASSERT_TRUE(stored);
    // Neither the password nor the token may stand in the file as plain text, yet both must still
    // work after the restart below.
    EXPECT_EQ(stored->find(PASSWORD), std::string::npos);
    EXPECT_EQ(stored->find(token), std::string::npos);

    SandboxProcess world(options());
    const auto client = client_of(world);
    // A wrong password and an unknown account expect the same message, so the reply does not
    // reveal which names exist. The demo account works without being registered here.
    const struct {
        const char* account;
        const char* password;
        bool success;
    } cases[] = {
        {"keeper", PASSWORD, true},
        {"keeper", "wrong-password", false},
        {"nobody", PASSWORD, false},
        {"demo", "demo1234", true},
    };
    for (const auto& c : cases) {
        const auto result = client.login(c.account, c.password);
        EXPECT_EQ(result.success, c.success) << c.account;
        EXPECT_EQ(result.message, c.success ? "登录成功" : "账号或密码错误") << c.account;
    }
    EXPECT_TRUE(client.validate_token(token).success) << "a remembered sign-in outlives a restart";
}

TEST_F(MemberSiteTest, FaultsFromTheAdminEndpoint) {
    SandboxProcess world(options());
    // Password hashing is slow by design: only the checks below run under a short limit.
    const auto token =
        client_of(world).login("demo", "demo1234").member.value_or(MemberInfo{}).token;
    // A failed sign-in becomes an empty token through value_or, and the test stops here instead of
    // running the faults with it.
    ASSERT_FALSE(token.empty());
    const auto client = client_of(world, 2.0);

    // The order matters: token_expired comes last, because the token stays refused afterwards. The
    // 403 row succeeds, since the client goes by the code in the body.
    const struct {
        const char* kind;
        const char* path;
        bool success;
        const char* message_start;
    } cases[] = {
        {"http_403", "/api/user/index", true, "已登录"},
        {"http_500", "/api/user/index", false, "开奖网返回非 JSON：<html>"},
        {"slow", "/api/user/index", false, "请求超时或失败："},
        {"error_code_null", "/api/user/index", false, "操作失败"},
        {"token_expired", "/api/user/index", false, "登录已失效"},
    };
    for (const auto& c : cases) {
        // Each fault is queued for a single request, the validation that follows. The delay of
        // 8000 ms lies well above the client's limit of 2 seconds, so the slow case has to end in
        // a timeout.
        queue_fault(world, {{"kind", c.kind}, {"count", 1}, {"path", c.path}, {"delay_ms", 8000}});
        const auto result = client.validate_token(token);
        EXPECT_EQ(result.success, c.success) << c.kind;
        EXPECT_TRUE(result.message.starts_with(c.message_start))
            << c.kind << ": " << result.message;
    }
    EXPECT_FALSE(client.validate_token(token).success) << "an expired token stays expired";
}

}  // namespace
}  // namespace zelmoro::member
