/*
 * Drives the member client and the remote settings fetch against a scripted loopback site and
 * checks both directions: what goes over the wire, and which result and message come back. Most
 * tests script a path with answer(), call a client built on the site's origin, then compare the
 * result or the recorded requests. The rest cover input that is refused before sending, an unset
 * address, timeouts and oversized bodies. Member calls and the settings fetch judge a reply by
 * different rules, so each has its own table of cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json_value.hpp"
#include "core/text.hpp"
#include "member/member_client.hpp"
#include "member_site_double.hpp"

namespace zelmoro::member {
namespace {

// Distinctive text, so that the failure tests can search messages for it and prove that it does
// not appear there.
constexpr const char* TOKEN = "tok-SECRET-42";

TEST(NormalizeSiteUrl, AddsHttpsTrimsAndDropsTrailingSlashes) {
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"member.example.com", "https://member.example.com"},
        {"  http://127.0.0.1:18732/// ", "http://127.0.0.1:18732"},
        {"https://m.example.com/api/", "https://m.example.com/api"},
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_normalize_site_url(c.raw), c.expected) << c.raw;
    }
}

// Each field falls back on its own. The id text "12" becomes 12, while null, an empty text or
// "abc" gives 0. An empty or missing nickname takes the username, and the number 99 as token
// becomes the text "99".
TEST(MemberInfoFromUserinfo, FallsBackAndConvertsFieldByField) {
    const struct {
        const char* userinfo;
        MemberInfo expected;
    } cases[] = {
        {R"({"id":3,"username":"bob","nickname":"Bobby","token":"t","mobile":"13800000000"})",
         {3, "bob", "Bobby", "t", "13800000000"}},
        {R"({"id":"12","username":"bob","nickname":""})", {12, "bob", "bob", "", ""}},
        {R"({"id":null,"username":null,"token":99})", {0, "", "", "99", ""}},
        {R"({"id":"","username":"x"})", {0, "x", "x", "", ""}},
        {R"({"id":"abc","nickname":"昵称"})", {0, "", "昵称", "", ""}},
        {R"({})", {0, "", "", "", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MemberInfo::from_userinfo(core::Json::parse(c.userinfo)), c.expected)
            << c.userinfo;
    }
}

class MemberClientTest : public ::testing::Test {
protected:
    MemberClient client() const { return MemberClient(site_.origin(), 5.0); }

    // The fixture is built anew for each test, so scripted replies and recorded requests do not
    // carry over from one test to the next.
    MemberSiteDouble site_;
};

// For member calls the code in the body decides, not the HTTP status: 403 with code 0 succeeds. An
// errorCode that is present hides code even when it is null or false. The numbers 0 and 200 and
// their exact texts count as success, but "00" does not, and neither do true and false, so a
// boolean must not be converted to a number before the comparison.
TEST_F(MemberClientTest, RepliesAreJudgedByTheEnvelope) {
    const std::string html_page = "\n  <html><head><title>500 Internal Server Error</title>" +
                                  std::string(200, 'x') + "</head></html>";
    // Balanced brackets are valid JSON, yet the non-JSON message is expected: the parser has to
    // give up at some depth instead of following 100000 levels.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    const std::string info = R"("result":{"userinfo":{"username":"alice","token":"t1"}})";
    const struct {
        const char* name;
        int status;
        std::string body;
        bool success;
        std::string message;
    } cases[] = {
        {"code 0, empty message", 200, R"({"code":0,"message":"",)" + info + "}", true, "登录成功"},
        {"message wins", 200, R"({"code":200,"message":"欢迎","msg":"m",)" + info + "}", true,
         "欢迎"},
        {"code text 200", 200, R"({"code":"200",)" + info + "}", true, "登录成功"},
        {"code text 0", 200, R"({"code":"0",)" + info + "}", true, "登录成功"},
        {"errorCode 0.0", 200, R"({"errorCode":0.0,)" + info + "}", true, "登录成功"},
        {"403 with code 0", 403, R"({"code":0,)" + info + "}", true, "登录成功"},
        {"code 1 with msg", 200, R"({"code":1,"message":"","msg":"密码错误"})", false, "密码错误"},
        {"errorCode null beats code 200", 200, R"({"errorCode":null,"code":200,)" + info + "}",
         false, "操作失败"},
        {"errorCode 1 beats code 0", 200, R"({"errorCode":1,"code":0,)" + info + "}", false,
         "操作失败"},
        {"no code at all", 200, "{" + info + "}", false, "操作失败"},
        {"code text 00", 200, R"({"code":"00",)" + info + "}", false, "操作失败"},
        {"no token", 200, R"({"code":0,"result":{"userinfo":{"username":"alice"}}})", false,
         "登录成功但未返回会员信息"},
        {"empty token", 200, R"({"code":0,"result":{"userinfo":{"token":""}}})", false,
         "登录成功但未返回会员信息"},
        {"result not an object", 200, R"({"code":0,"result":[1]})", false,
         "登录成功但未返回会员信息"},
        {"code false", 200, R"({"code":false,)" + info + "}", false, "操作失败"},
        {"errorCode false beats code 0", 200, R"({"errorCode":false,"code":0,)" + info + "}", false,
         "操作失败"},
        {"code true", 200, R"({"code":true,)" + info + "}", false, "操作失败"},
        // Blanks go first, then 120 characters of what is left.
        {"500 HTML", 500, html_page, false,
         "开奖网返回非 JSON：" + core::trim(html_page).substr(0, 120)},
        {"empty body", 200, "", false, "开奖网返回非 JSON："},
        {"deeply nested", 200, nested, false, "开奖网返回非 JSON：" + nested.substr(0, 120)},
        {"JSON array", 200, R"([{"code":0}])", false, "开奖网返回格式不正确"},
    };
    for (const auto& c : cases) {
        site_.answer("/api/user/login", c.status, c.body);
        const auto result = client().login("alice", "secret1");
        EXPECT_EQ(result.success, c.success) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        // A member is present exactly when the call succeeded. Several refused cases carry
        // complete member data in the body, which must not reach the result.
        EXPECT_EQ(result.member.has_value(), c.success) << c.name;
    }
}

// Each of the 130 characters takes three bytes in UTF-8, so a cut at 120 bytes would keep only 40
// of them instead of 120. The invalid byte at the end lies beyond the cut and must not upset the
// counting.
TEST_F(MemberClientTest, SnippetCountsCharactersNotBytes) {
    std::string chinese;
    for (int i = 0; i < 130; ++i) chinese += "错";
    site_.answer("/api/user/login", 502, chinese + "\xff");
    const auto result = client().login("alice", "secret1");
    std::string expected_snippet;
    for (int i = 0; i < 120; ++i) expected_snippet += "错";
    EXPECT_EQ(result.message, "开奖网返回非 JSON：" + expected_snippet);
}

TEST_F(MemberClientTest, SendsTheTableHeadersAndFormFieldsInOrder) {
    site_.answer("/api/user/login", 200, userinfo_reply(TOKEN));
    site_.answer("/api/user/appregister", 200, userinfo_reply(TOKEN, "newbie"));
    site_.answer("/api/user/index", 200, R"({"code":0,"result":{"welcome":"欢迎回来"}})");
    site_.answer("/api/user/logout", 200, R"({"code":0})");

    const auto c = client();
    // The account is trimmed, but blanks in a password belong to it and are sent, encoded as %20
    // and not as a plus sign.
    EXPECT_TRUE(c.login("  alice ", " pass word ").success);
    EXPECT_TRUE(c.register_member(" newbie ", "p&ss=1", " 13800000000 ", " 小新 ").success);
    // A nickname of blanks only is left out of the form, field name included, as the third
    // expected body shows.
    EXPECT_TRUE(c.register_member("newbie", "p", "13800000000", "  ").success);
    EXPECT_TRUE(c.validate_token("  " + std::string(TOKEN) + " ").success);
    EXPECT_TRUE(c.logout(TOKEN).success);

    const auto seen = site_.requests();
    // Has to stop the test on a mismatch, since the loop below uses positions in seen as indexes
    // into the five expected rows.
    ASSERT_EQ(seen.size(), 5u);
    const struct {
        const char* method;
        const char* path;
        const char* body;
        const char* content_type;
        const char* token;
    } expected[] = {
        {"POST", "/api/user/login", "account=alice&password=%20pass%20word%20",
         "application/x-www-form-urlencoded", ""},
        {"POST", "/api/user/appregister",
         "username=newbie&password=p%26ss%3D1&mobile=13800000000&nickname=%E5%B0%8F%E6%96%B0",
         "application/x-www-form-urlencoded", ""},
        {"POST", "/api/user/appregister", "username=newbie&password=p&mobile=13800000000",
         "application/x-www-form-urlencoded", ""},
        {"GET", "/api/user/index", "", "", TOKEN},
        {"POST", "/api/user/logout", "", "", TOKEN},
    };
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, expected[i].method) << i;
        EXPECT_EQ(seen[i].path, expected[i].path) << i;
        EXPECT_EQ(seen[i].target, expected[i].path) << "the token never travels in the URL";
        EXPECT_EQ(seen[i].body, expected[i].body) << i;
        EXPECT_EQ(seen[i].header("Content-Type"), expected[i].content_type) << i;
        EXPECT_EQ(seen[i].header("Token"), expected[i].token) << i;
        EXPECT_EQ(seen[i].header("User-Agent"), "vovuv/1.0 member-client") << i;
        EXPECT_EQ(seen[i].header("Accept"), "application/json") << i;
    }
}

// A text sent by the site wins over the client's own. Where it is empty, each call falls back to
// its own wording, so the same kind of reply reads differently after login, registration and
// logout.
TEST_F(MemberClientTest, SuccessMessagesAndMembersOfEachCall) {
    site_.answer("/api/user/login", 200, userinfo_reply(TOKEN));
    site_.answer("/api/user/appregister", 200,
                 R"({"code":0,"message":"注册完成","result":{"userinfo":{"id":"9","username":"nb",)"
                 R"("token":"t9","mobile":"13900000000"}}})");
    site_.answer("/api/user/logout", 200, R"({"code":"200","msg":""})");

    const auto c = client();
    const auto login = c.login("alice", "secret1");
    EXPECT_EQ(login.message, "登录成功");
    // The scripted nickname is empty, so the username "alice" stands in for it.
    EXPECT_EQ(login.member, (MemberInfo{7, "alice", "alice", TOKEN, "13800000000"}));

    const auto registered = c.register_member("nb", "secret1", "13900000000");
    EXPECT_EQ(registered.message, "注册完成");
    EXPECT_EQ(registered.member, (MemberInfo{9, "nb", "nb", "t9", "13900000000"}));

    const auto logout = c.logout(TOKEN);
    EXPECT_TRUE(logout.success);
    EXPECT_EQ(logout.message, "已退出");
    // Logout succeeds without a member, unlike login and registration, which treat a success code
    // without member data as a failure.
    EXPECT_FALSE(logout.member);

    // Scripting a path again replaces its earlier reply, so the next registration gets a success
    // code with no member in it.
    site_.answer("/api/user/appregister", 200, R"({"code":0,"result":{}})");
    EXPECT_EQ(c.register_member("nb", "secret1", "13900000000").message,
              "注册成功但未返回会员信息");
    site_.answer("/api/user/logout", 401, R"({"code":401,"message":"登录已失效"})");
    EXPECT_EQ(c.logout(TOKEN).message, "登录已失效");
}

// This reply holds no account data. The welcome text becomes the nickname, with a fixed word when
// it is empty or missing, and the number 123 is taken as text. The token in the result is the one
// passed in, while id, username and mobile stay empty.
TEST_F(MemberClientTest, TokenValidationNamesTheMemberByTheWelcomeText) {
    const struct {
        std::string body;
        bool success;
        std::string message;
        std::string nickname;
    } cases[] = {
        {R"({"code":0,"result":{"welcome":"欢迎你 alice"}})", true, "已登录", "欢迎你 alice"},
        {R"({"code":0,"result":{"welcome":""}})", true, "已登录", "会员"},
        {R"({"code":0})", true, "已登录", "会员"},
        {R"({"code":0,"result":{"welcome":123}})", true, "已登录", "123"},
        {R"({"code":401,"message":"token 已过期"})", false, "token 已过期", ""},
    };
    for (const auto& c : cases) {
        site_.answer("/api/user/index", 200, c.body);
        const auto result = client().validate_token(TOKEN);
        EXPECT_EQ(result.success, c.success) << c.body;
        EXPECT_EQ(result.message, c.message) << c.body;
        if (c.success) {
            // Guards the dereference on the next line, which would be undefined for an empty
            // optional.
            ASSERT_TRUE(result.member) << c.body;
            EXPECT_EQ(*result.member, (MemberInfo{0, "", c.nickname, TOKEN, ""})) << c.body;
        }
    }
}

TEST_F(MemberClientTest, LocalChecksSendNothing) {
    const auto c = client();
    // The calls run while this table is being initialised, so they have all returned before the
    // request log is checked for emptiness. The full-width row shows that only ASCII digits count
    // in a mobile number.
    const struct {
        const char* name;
        MemberResult result;
        const char* message;
    } cases[] = {
        {"blank token", c.validate_token("  "), "未登录"},
        {"empty mobile", c.register_member("abc", "secret1", "   "), "请填写手机号"},
        {"starts with 2", c.register_member("abc", "secret1", "23800000000"), "手机号格式不正确"},
        {"ten digits", c.register_member("abc", "secret1", "1380000000"), "手机号格式不正确"},
        {"twelve digits", c.register_member("abc", "secret1", "138000000000"), "手机号格式不正确"},
        {"full-width digits", c.register_member("abc", "secret1", "１３８００００００００"),
         "手机号格式不正确"},
        {"letter inside", c.register_member("abc", "secret1", "1380000000a"), "手机号格式不正确"},
    };
    for (const auto& item : cases) {
        EXPECT_FALSE(item.result.success) << item.name;
        EXPECT_EQ(item.result.message, item.message) << item.name;
    }
    EXPECT_TRUE(site_.requests().empty());
    EXPECT_TRUE(is_valid_mobile("13800000000"));
}

// The mobile number and the token are valid, so the blank address is left as the reason for
// refusing. It normalises to an empty text, not to a bare scheme.
TEST(MemberClientWithoutSite, EveryCallAsksForTheAddress) {
    const MemberClient c("   ");
    EXPECT_EQ(c.site_url(), "");
    // The range-for keeps the temporary list alive until the loop ends, so the references to its
    // results stay valid.
    for (const auto& result :
         {c.login("a", "secret1"), c.register_member("abc", "s", "13800000000"),
          c.validate_token(TOKEN), c.logout(TOKEN)}) {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "请先配置开奖网地址");
    }
}

// The client starts with no address and receives one later, so the login shows that the new
// address is used for requests and not merely stored.
TEST_F(MemberClientTest, UpdateSiteUrlNormalisesTheNewAddress) {
    auto c = MemberClient("");
    c.update_site_url(site_.origin() + "//");
    EXPECT_EQ(c.site_url(), site_.origin());
    site_.answer("/api/user/login", 200, userinfo_reply(TOKEN));
    EXPECT_TRUE(c.login("alice", "secret1").success);
    // A proxy of blanks means no proxy at all, while any other text is trimmed and kept.
    EXPECT_EQ(MemberClient("x", 10.0, "  ").proxy(), std::nullopt);
    EXPECT_EQ(MemberClient("x", 10.0, " http://p:1 ").proxy(), "http://p:1");
}

TEST_F(MemberClientTest, TransportFailuresEndInAMessageNeverAHang) {
    // Starting and stopping a server yields an origin with a real port on which nothing should be
    // listening any more, so the connection fails without waiting for the timeout.
    testing::LoopbackServer closed;
    closed.start();
    const auto closed_origin = closed.origin();
    closed.stop();
    const auto unreachable = MemberClient(closed_origin, 5.0).validate_token(TOKEN);
    EXPECT_FALSE(unreachable.success);
    EXPECT_TRUE(unreachable.message.starts_with("无法连接开奖网：")) << unreachable.message;
    EXPECT_EQ(unreachable.message.find(TOKEN), std::string::npos);

    // The reply is held back for 30 seconds against a limit of half a second. The fixture's
    // destructor releases the waiting handler, so the test does not last that long.
    site_.answer("/api/user/index", {200, R"({"code":0})", "application/json", 30});
    const auto silent = MemberClient(site_.origin(), 0.5).validate_token(TOKEN);
    EXPECT_FALSE(silent.success);
    EXPECT_TRUE(silent.message.starts_with("请求超时或失败：")) << silent.message;
    EXPECT_EQ(silent.message.find(TOKEN), std::string::npos);

    // A body of blanks would normally give the non-JSON message. At 50 MiB the transport message
    // is expected instead, so the request has to fail before the body is judged as JSON.
    site_.answer("/api/user/login", 200, std::string(50 * 1024 * 1024, ' '));
    const auto huge = client().login("alice", "secret1");
    EXPECT_FALSE(huge.success);
    EXPECT_TRUE(huge.message.starts_with("请求超时或失败：")) << huge.message;
}

class RemoteConfigTest : public MemberClientTest {
protected:
    RemoteConfigResult fetch(double timeout = 5.0) const {
        // The extra slash and blank after the address and the blank before the token make each
        // fetch through this helper depend on the trimming of both.
        return fetch_remote_config(site_.origin() + "/ ", " " + std::string(TOKEN), timeout);
    }
};

// Entries without an image and entries that are not objects are dropped first. A missing or
// unreadable slot then takes the position among the adverts that were kept: a.png is the first
// kept and gets 1, b.gif keeps its own 5, and c.png is the third kept and gets 3, although it
// stands fifth in the reply.
TEST_F(RemoteConfigTest, ReadsTheKeyAndNumbersTheSlots) {
    site_.answer("/api/vovuv/settings", 200, R"({"code":0,"result":{
        "deepseek_api_key":"  sk-member  ",
        "ads":[{"image":"","slot":2},"bare text",{"image":"  http://x/a.png  "},
               {"slot":5,"image":"http://x/b.gif","link":" http://x/go "},
               {"slot":"abc","image":"http://x/c.png"}]}})");
    const auto result = fetch();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "");
    ASSERT_TRUE(result.config);
    EXPECT_EQ(result.config->deepseek_api_key, "sk-member");
    EXPECT_EQ(result.config->ads, (std::vector<AdSlot>{{1, "http://x/a.png", ""},
                                                       {5, "http://x/b.gif", "http://x/go"},
                                                       {3, "http://x/c.png", ""}}));

    const auto seen = site_.requests().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/api/vovuv/settings");
    EXPECT_EQ(seen.header("Token"), TOKEN);
    EXPECT_EQ(seen.header("User-Agent"), "vovuv/1.0 remote-config");
    EXPECT_EQ(seen.header("Accept"), "application/json");
}

// Here the HTTP status comes first: 401 fails with its reason phrase even though the body says
// code 0, where a member call would succeed. Only message is read for the reason, not msg. Once
// the code is good, a result or ads value of the wrong type still counts as success with no
// adverts.
TEST_F(RemoteConfigTest, RepliesAndFailuresInTheirOwnWords) {
    const struct {
        const char* name;
        int status;
        std::string body;
        bool ok;
        std::string message;
        std::size_t ads;
    } cases[] = {
        {"no ads", 200, R"({"errorCode":"200","result":{"deepseek_api_key":"k"}})", true, "", 0},
        {"ads not a list", 200, R"({"code":0,"result":{"ads":{"image":"x"}}})", true, "", 0},
        {"result not an object", 200, R"({"code":0,"result":"none"})", true, "", 0},
        {"401", 401, R"({"code":0})", false, "拉取配置失败：Unauthorized", 0},
        {"500", 500, "<html></html>", false, "拉取配置失败：Internal Server Error", 0},
        {"not JSON", 200, "<html>", false, "开奖网返回非 JSON", 0},
        {"only message counts", 200, R"({"code":1,"msg":"不看这里"})", false, "拉取配置失败", 0},
        {"message", 200, R"({"code":1,"message":"会员已过期"})", false, "会员已过期", 0},
        {"errorCode null", 200, R"({"errorCode":null,"code":0})", false, "拉取配置失败", 0},
    };
    for (const auto& c : cases) {
        site_.answer("/api/vovuv/settings", c.status, c.body);
        const auto result = fetch();
        EXPECT_EQ(result.ok, c.ok) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(result.config.has_value(), c.ok) << c.name;
        if (result.config) {
            EXPECT_EQ(result.config->ads.size(), c.ads) << c.name;
        }
    }
}

TEST_F(RemoteConfigTest, NothingIsSentWithoutSiteTokenOrScheme) {
    const struct {
        std::string site;
        std::string token;
        std::string message;
    } cases[] = {
        {" / ", TOKEN, "未配置开奖网地址"},
        {site_.origin(), "  ", "未登录会员"},
        {site_.origin().substr(std::string("http://").size()), TOKEN,
         "拉取配置失败：开奖网地址须以 http:// 或 https:// 开头"},
    };
    for (const auto& c : cases) {
        const auto result = fetch_remote_config(c.site, c.token);
        EXPECT_FALSE(result.ok) << c.site;
        EXPECT_EQ(result.message, c.message) << c.site;
    }
    EXPECT_TRUE(site_.requests().empty());
}

// With a 30 second delay only the limit of half a second can end this fetch early, and the message
// must not quote the token.
TEST_F(RemoteConfigTest, SilentSiteIsCutOffAtTheTimeout) {
    site_.answer("/api/vovuv/settings", {200, R"({"code":0})", "application/json", 30});
    const auto result = fetch(0.5);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.starts_with("拉取配置失败：")) << result.message;
    EXPECT_EQ(result.message.find(TOKEN), std::string::npos);
}

}  // namespace
}  // namespace zelmoro::member
