#include <gtest/gtest.h>

#include <set>

#include "platform/platform_client.hpp"
#include "support/loopback_server.hpp"

namespace zelmoro::platform {
namespace {

using core::Json;
using testing::LoopbackServer;

// A port on which nothing listens: bound once, then closed.
int closed_port() {
    LoopbackServer probe;
    probe.start();
    // The port is read while the server still runs and used after stop(), so a connection to it is
    // refused at once instead of hanging.
    const int port = probe.port();
    probe.stop();
    return port;
}

std::string query_of(const std::string& target) {
    // Cuts at the first '?': "/a?x=1" gives "x=1". A target without one gives an empty string,
    // which is how a request sent without identifiers is recognised.
    const auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The value of the cookie of that name for that domain, or empty.
std::string cookie_named_in(const PlatformClient& client, const std::string& name,
                            const std::string& domain) {
    for (const auto& c : client.cookies()) {
        // The domain must match exactly, and the first match wins. A cookie with an empty value
        // can't be told from one that isn't there.
        if (c.name == name && c.domain == domain) return c.value;
    }
    return {};
}

class PlatformTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.http().get(".*", [](const testing::http::Request&, testing::http::Response& res) {
            res.set_content(R"({"ok":true,"名":"值"})", "application/json");
        });
        server_.http().post(".*", [](const testing::http::Request&, testing::http::Response& res) {
            res.set_content(R"({"ok":true})", "application/json");
        });
        server_.start();
        client_ = std::make_unique<PlatformClient>(server_.origin(), 5.0);
    }

    net::Cookie cookie_named(const std::string& name, const std::string& path) const {
        for (const auto& c : client_->cookies()) {
            if (c.name == name && c.path == path) return c;
        }
        // A default cookie stands for "not found", so a caller's comparison with a real value
        // fails as an ordinary expectation.
        return {};
    }

    LoopbackServer server_;
    // Declared after server_, so it is destroyed first and the client goes away while its server
    // still exists.
    std::unique_ptr<PlatformClient> client_;
};

TEST_F(PlatformTransportTest, DirectExchangeSendsBrowserHeadersAndFormQuery) {
    const auto get = client_->_request("GET", "/player/index?lottery=PK10JSC", std::nullopt,
                                       {{"q", "a b"}, {"n", "1"}});
    ASSERT_EQ(get.status, 200);
    ASSERT_TRUE(get.payload);
    EXPECT_EQ(get.payload->at("名"), "值");
    const auto post =
        client_->_request("POST", "/web/rest/member/placebet", Json{{"lottery", "极速"}}, {},
                          {{"Accept", "*/*"}}, "http://ref.example/p");

    const auto seen = server_.requests();
    // Stops the test here if the count is off, since the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    // The query already in the path stays in front and the parameters follow in the order given, q
    // before n, so they are not sorted. The space in "a b" becomes '+'.
    EXPECT_EQ(query_of(seen[0].target), "lottery=PK10JSC&q=a+b&n=1");
    EXPECT_TRUE(seen[0].header("User-Agent").find("Pixel 7") != std::string::npos);
    EXPECT_EQ(seen[0].header("Accept"), "application/json, text/plain, */*");
    EXPECT_EQ(seen[0].header("Accept-Language"), "zh-CN,zh;q=0.9");
    // Without a referer from the caller, the client uses its origin plus the request path, with
    // the query cut off.
    EXPECT_EQ(seen[0].header("Referer"), server_.origin() + "/player/index");
    EXPECT_EQ(seen[0].header("Origin"), server_.origin());
    EXPECT_EQ(seen[0].header("Content-Type"), "");
    // The value differs from session to session, so only its length can be fixed here.
    EXPECT_EQ(seen[0].header("apuid").size(), 13u);
    // The client id lives as long as the session; the referer and extra headers are the caller's.
    EXPECT_EQ(seen[1].header("apuid"), seen[0].header("apuid"));
    EXPECT_EQ(seen[1].header("Accept"), "*/*");
    EXPECT_EQ(seen[1].header("Referer"), "http://ref.example/p");
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(seen[1].body, R"({"lottery":"极速"})");

    client_->logout();
    (void)client_->_request("GET", "/x");
    EXPECT_NE(server_.requests().back().header("apuid"), seen[0].header("apuid"));
}

TEST_F(PlatformTransportTest, RepliesOfEveryKindComeBackAsATriple) {
    LoopbackServer odd;
    odd.http().get("/array", [](const testing::http::Request&, testing::http::Response& res) {
        res.set_content("[]", "application/json");
    });
    odd.http().get("/error", [](const testing::http::Request&, testing::http::Response& res) {
        res.status = 500;
        res.set_content(R"({"message":"坏了"})", "application/json");
    });
    odd.http().get("/bytes", [](const testing::http::Request&, testing::http::Response& res) {
        res.set_content(std::string("ok\xff\xfe", 4), "text/plain");
    });
    odd.start();
    PlatformClient client(odd.origin(), 5.0);

    const auto array = client._request("GET", "/array");
    EXPECT_EQ(array.status, 200);
    EXPECT_FALSE(array.payload);
    EXPECT_EQ(array.text, "[]");

    const auto error = client._request("GET", "/error");
    EXPECT_EQ(error.status, 500);
    ASSERT_TRUE(error.payload);
    EXPECT_EQ(error.payload->at("message"), "坏了");

    EXPECT_EQ(client._request("GET", "/bytes").text, "ok\xEF\xBF\xBD\xEF\xBF\xBD");

    PlatformClient nowhere("http://127.0.0.1:" + std::to_string(closed_port()), 5.0);
    const auto none = nowhere._request("GET", "/x");
    EXPECT_EQ(none.status, 0);
    EXPECT_FALSE(none.payload);
    EXPECT_FALSE(none.text.empty());
}

// A refused proxy connection gets no direct retry, unlike a GET whose proxy accepts the request
// and stays silent. The empty server log at the end shows that nothing went around the proxy.
TEST_F(PlatformTransportTest, RefusingProxyIsTriedOnceAndKept) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    client_->update_proxy(proxy);
    const auto reply = client_->_cookie_request("GET", "/member/period");
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(_is_proxy_connection_error(reply.text)) << reply.text;
    EXPECT_EQ(client_->proxy(), proxy);
    EXPECT_TRUE(server_.requests().empty());
}

class SilentProxy {
public:
    SilentProxy() {
        const auto silent = [this](const testing::http::Request&, testing::http::Response&) {
            server_.wait_or_release(30);
        };
        server_.http().get(".*", silent);
        server_.http().post(".*", silent);
        server_.start();
    }
    std::string address() const { return server_.origin(); }
    std::size_t seen() const { return server_.requests().size(); }

private:
    LoopbackServer server_;
};

TEST_F(PlatformTransportTest, SilentProxyIsDroppedWhenTheDirectRetryAnswers) {
    SilentProxy proxy;
    // The client's 0.5 has to stay well below the 30 the proxy's handler waits with, so that the
    // client is the first to give up.
    PlatformClient client(server_.origin(), 0.5, proxy.address());
    const auto reply = client._cookie_request("GET", "/member/period");
    EXPECT_EQ(reply.status, 200);
    // One GET through the proxy, then one direct GET that answers. That success is what makes the
    // client drop the proxy.
    EXPECT_EQ(proxy.seen(), 1u);
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(client.proxy(), std::nullopt);
    // Member requests have no fallback of their own; this one goes straight to the platform.
    EXPECT_EQ(client._member_request("GET", "/member/period").status, 200);
    EXPECT_EQ(proxy.seen(), 1u);
}

// A POST without an answer may already have been carried out, so sending it again could place the
// same bet twice. With no direct attempt to compare against, the proxy also stays configured.
TEST_F(PlatformTransportTest, SilentProxyNeverLetsAPostGoASecondTime) {
    SilentProxy proxy;
    PlatformClient client(server_.origin(), 0.5, proxy.address());
    const auto reply =
        client._cookie_request("POST", "/web/rest/member/placebet", {}, Json{{"drawNumber", "1"}});
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(proxy.seen(), 1u);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(client.proxy(), proxy.address());
}

TEST_F(PlatformTransportTest, SilentProxyComesBackWhenTheRetryFailsToo) {
    SilentProxy proxy;
    // The platform's port is closed as well, so the direct retry fails too. Failure on both ways
    // doesn't single out the proxy, and the client has it again afterwards.
    PlatformClient client("http://127.0.0.1:" + std::to_string(closed_port()), 0.5,
                          proxy.address());
    const auto reply = client._cookie_request("GET", "/member/period");
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(client.proxy(), proxy.address());
}

TEST_F(PlatformTransportTest, MemberQueryCarriesTheSessionIdentifiers) {
    // When _SS_ equals _OLID_, as in the second case, only _OLID_ is added. In the third, the
    // path's own v=1 comes first, then the caller's parameter, then the identifiers.
    const struct {
        const char* olid;
        const char* ss;
        const char* path;
        const char* query;
    } cases[] = {
        {"aa", "bb", "/member/period", "lottery=X&_OLID_=aa&_SS_=bb"},
        {"aa", "aa", "/member/period", "lottery=X&_OLID_=aa"},
        {"aa", "bb", "/member/period?v=1", "v=1&lottery=X&_OLID_=aa&_SS_=bb"},
    };
    for (const auto& c : cases) {
        client_->_set_cookie("_OLID_", c.olid);
        client_->_set_cookie("_SS_", c.ss);
        // The same client serves all cases, so the identifiers must be taken from the jar again
        // after both cookies change; otherwise the previous case's values could be sent.
        client_->_sync_session_tokens_from_jar();
        (void)client_->_member_request("GET", c.path, {{"lottery", "X"}});
        EXPECT_EQ(query_of(server_.requests().back().target), c.query) << c.path;
        // Both ways send the jar's cookies.
        EXPECT_NE(server_.requests().back().header("Cookie").find(std::string("_OLID_=") + c.olid),
                  std::string::npos);
    }
}

TEST_F(PlatformTransportTest, MemberApiPostIsRepeatedWithIdentifiersAfterAnAuthFailure) {
    LoopbackServer platform;
    int posts = 0;
    platform.http().post("/web/rest/member/placebet", [&posts](const testing::http::Request&,
                                                               testing::http::Response& res) {
        if (++posts == 1) {
            res.status = 401;
            res.set_content(R"({"status":"unauthorized"})", "application/json");
        } else {
            res.set_content(R"({"result":["7"]})", "application/json");
        }
    });
    platform.start();
    PlatformClient client(platform.origin(), 5.0);
    client._set_cookie("_OLID_", "o1");
    client._set_cookie("_SS_", "s1");
    client._sync_session_tokens_from_jar();

    const auto sent = client._post_member_api_json("/web/rest/member/placebet", Json{{"a", 1}});
    EXPECT_EQ(sent.reply.status, 200);
    const auto seen = platform.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(query_of(seen[0].target), "");
    EXPECT_EQ(query_of(seen[1].target), "_OLID_=o1&_SS_=s1");
    EXPECT_EQ(seen[1].body, R"({"a":1})");
}

TEST_F(PlatformTransportTest, CookieForDottedHostReplacesTheSameCookieOfTheHost) {
    client_->_set_cookie("token", "from-browser", "127.0.0.1", "/");
    client_->_set_cookie("token", "mirrored", ".127.0.0.1", "/");
    // Counts across all paths and domains, so a second token stored under the dotted domain would
    // show up as 2.
    int tokens = 0;
    for (const auto& c : client_->cookies()) tokens += c.name == "token" ? 1 : 0;
    EXPECT_EQ(tokens, 1);
    const auto token = cookie_named("token", "/");
    EXPECT_EQ(token.value, "mirrored");
    EXPECT_EQ(token.domain, "127.0.0.1");
    EXPECT_FALSE(token.secure);
    (void)client_->_request("GET", "/member/odds");
    EXPECT_NE(server_.requests().back().header("Cookie").find("token=mirrored"), std::string::npos);

    // No request goes to this host. The client is there to show that a cookie set without a domain
    // takes the origin's host, and that an https origin marks it secure.
    PlatformClient secure("https://bet.example", 1.0);
    secure._set_cookie("token", "t");
    EXPECT_TRUE(secure.cookies().at(0).secure);
    EXPECT_EQ(secure.cookies().at(0).domain, "bet.example");
}

TEST_F(PlatformTransportTest, StoredCredentialsChangeOnlyWithValues) {
    // The password is never sent: no request carries it, whatever the client does.
    client_->set_stored_credentials(" demo ", " s3cret-pass ");
    client_->set_stored_credentials("", "");
    EXPECT_EQ(client_->_recover_member_session("PK10JSC").message, "会话已过期，请重新登录");
    for (const auto& r : server_.requests()) {
        // Searching for a fragment finds the password whether it was sent trimmed or with its
        // surrounding spaces.
        EXPECT_EQ(r.target.find("s3cret"), std::string::npos);
        EXPECT_EQ(r.body.find("s3cret"), std::string::npos);
        for (const auto& [name, value] : r.headers)
            EXPECT_EQ(value.find("s3cret"), std::string::npos);
    }
    // Without at least one request, the loop above would pass without having checked anything.
    EXPECT_FALSE(server_.requests().empty());
}

// ---- member tickets ----

struct TicketCase {
    const char* name;
    // The order counts: cookies are set one by one in this order, and the last case depends on
    // _SS_ coming after token.
    std::vector<net::Cookie> jar;
    // (name, path, value) of the ticket cookies afterwards.
    std::set<std::tuple<std::string, std::string, std::string>> tickets;
    bool has_ticket;
    SessionIds ids;
};

net::Cookie cookie(const char* name, const char* value, const char* path = "/") {
    net::Cookie c;
    // Must equal the host in server_.origin(), or the client would not count the cookie as the
    // platform's.
    c.domain = "127.0.0.1";
    c.path = path;
    c.name = name;
    c.value = value;
    return c;
}

TEST_F(PlatformTransportTest, MemberPathCookiesMirrorOnlyRealTickets) {
    // Whatever pages the client asks for here, the fixture replies without Set-Cookie, so new
    // ticket cookies can come only from mirroring. In the first case T on /member also becomes
    // token on /, and with no _SS_ cookie it serves as ss.
    const TicketCase cases[] = {
        {"ticket only: mirrored as token on /",
         {cookie("_OLID_", "o"), cookie("db6c9fbfa9eb", "T", "/member")},
         {{"db6c9fbfa9eb", "/member", "T"}, {"token", "/", "T"}},
         true,
         {"o", "T"}},
        {"token only: mirrored on /member",
         {cookie("_OLID_", "o"), cookie("_SS_", "s"), cookie("token", "T")},
         {{"db6c9fbfa9eb", "/member", "T"}, {"token", "/", "T"}},
         true,
         {"o", "s"}},
        {"token equal to _OLID_ is a placeholder",
         {cookie("_OLID_", "o"), cookie("token", "o")},
         {{"token", "/", "o"}},
         false,
         {"o", ""}},
        {"a later _SS_ in jar order overrides the token's",
         {cookie("_OLID_", "o"), cookie("token", "T"), cookie("_SS_", "s", "/player")},
         {{"db6c9fbfa9eb", "/member", "T"}, {"token", "/", "T"}},
         true,
         {"o", "s"}},
    };
    for (const auto& c : cases) {
        PlatformClient client(server_.origin(), 5.0);
        for (const auto& k : c.jar) client._set_cookie(k.name, k.value, k.domain, k.path);
        client._ensure_member_path_cookies();
        std::set<std::tuple<std::string, std::string, std::string>> tickets;
        for (const auto& k : client.cookies()) {
            // Leaves out _OLID_ and _SS_, so the sets compare ticket cookies alone.
            if (k.name == "token" || k.name == "db6c9fbfa9eb")
                tickets.emplace(k.name, k.path, k.value);
        }
        EXPECT_EQ(tickets, c.tickets) << c.name;
        EXPECT_EQ(client._has_member_token_cookie(), c.has_ticket) << c.name;
        EXPECT_EQ(client.session_ids().olid, c.ids.olid) << c.name;
        EXPECT_EQ(client.session_ids().ss, c.ids.ss) << c.name;
    }
}

TEST_F(PlatformTransportTest, AgreementPagesAreAskedForATicketOnlyWithAnOlid) {
    LoopbackServer platform;
    platform.http().get("/member/agreement",
                        [](const testing::http::Request&, testing::http::Response& res) {
                            res.set_header("Set-Cookie", "db6c9fbfa9eb=TK; Path=/member");
                            res.set_content("<html>agreement</html>", "text/html");
                        });
    platform.http().get("/player/agreement",
                        [](const testing::http::Request&, testing::http::Response& res) {
                            res.set_content("<html>agreement</html>", "text/html");
                        });
    platform.start();

    PlatformClient anonymous(platform.origin(), 5.0);
    anonymous._ensure_member_path_cookies();
    EXPECT_TRUE(platform.requests().empty());

    PlatformClient client(platform.origin(), 5.0);
    client._set_cookie("_OLID_", "ab12");
    client._ensure_member_path_cookies();
    const auto seen = platform.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/member/agreement?_OLID_=ab12");
    EXPECT_EQ(seen[1].target, "/player/agreement?_OLID_=ab12");
    EXPECT_EQ(seen[0].header("Referer"), platform.origin() + "/home/");
    EXPECT_TRUE(client._has_member_token_cookie());
    EXPECT_EQ(client.session_ids().ss, "TK");
    bool mirrored = false;
    for (const auto& k : client.cookies()) mirrored |= k.name == "token" && k.value == "TK";
    EXPECT_TRUE(mirrored);

    // With a ticket in hand the pages are not asked again.
    client._ensure_member_path_cookies();
    EXPECT_EQ(platform.requests().size(), 2u);
}

TEST(PlatformCookies, OnlyTheCookiesThePlatformHostReceivesCount) {
    // "ample.com" is a plain string suffix of the host but doesn't start at a dot, so it must not
    // match. Case is ignored, and a parent domain counts only with include_subdomains.
    const struct {
        const char* domain;
        bool include_subdomains;
        bool served;
    } cases[] = {
        {"bet.example.com", false, true},   {"BET.Example.com", false, true},
        {"example.com", true, true},        {"example.com", false, false},
        {"other.example.com", true, false}, {"ample.com", true, false},
        {"news.other.org", true, false},    {"", false, false},
    };
    for (const auto& c : cases) {
        net::Cookie cookie;
        cookie.domain = c.domain;
        cookie.include_subdomains = c.include_subdomains;
        EXPECT_EQ(cookie_serves_host(cookie, "bet.example.com"), c.served) << c.domain;
    }
}

TEST_F(PlatformTransportTest, AnotherSitesTokenIsNeverTheMemberTicket) {
    PlatformClient client(server_.origin(), 5.0);
    client._set_cookie("_OLID_", "o");
    client._set_cookie("token", "FOREIGN", ".news.other.org", "/");
    EXPECT_FALSE(client._has_member_token_cookie());

    // With no domain given, the cookie belongs to the client's own host, so this ticket counts
    // where the foreign token did not.
    client._set_cookie("db6c9fbfa9eb", "T", std::nullopt, "/member");
    client._ensure_member_path_cookies();
    EXPECT_TRUE(client._has_member_token_cookie());
    EXPECT_EQ(client.session_ids().ss, "T");
    // Looked up by domain because the foreign token also has path /, so name and path alone could
    // pick either one.
    EXPECT_EQ(cookie_named_in(client, "token", "127.0.0.1"), "T");
}

}  // namespace
}  // namespace zelmoro::platform
