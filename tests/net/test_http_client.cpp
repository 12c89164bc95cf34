/*
 * Drives HttpClient against a live loopback server and checks both sides: the reply the client
 * returns and the requests the server or proxy recorded. Failures in transport show as status 0
 * with an error text and kind, while an HTTP error status is still a reply. The fixture clears the
 * proxy variables first, since the client also takes its proxy from the system. Time limits, size
 * caps, the cookie jar and proxy choice are each tested through whole requests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "net/client_test_server.hpp"
#include "net/http_client.hpp"
#include "support/system_proxy_setting.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::net {
namespace {

using testing::ClientTestServer;
using testing::closed_origin;
using testing::ScopedEnv;
using testing::ScopedSystemProxy;
using testing::TestProxy;

RequestOptions within(double seconds) {
    RequestOptions options;
    options.timeout_seconds = seconds;
    return options;
}

ClientOptions through_proxy(std::string proxy) {
    ClientOptions options;
    options.proxy = std::move(proxy);
    return options;
}

// No proxy variable of the machine may steer these tests.
class HttpClientTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so requests() starts out empty and a test may
    // check for an empty list or take back() as its own last request.
    ClientTestServer server_;
    ScopedEnv no_http_proxy_{"http_proxy", std::nullopt};
    ScopedEnv no_https_proxy_{"https_proxy", std::nullopt};
    ScopedEnv no_all_proxy_{"all_proxy", std::nullopt};
    ScopedEnv no_https_proxy_upper_{"HTTPS_PROXY", std::nullopt};
    ScopedEnv no_all_proxy_upper_{"ALL_PROXY", std::nullopt};
    ScopedEnv no_no_proxy_{"no_proxy", std::nullopt};
    ScopedEnv no_no_proxy_upper_{"NO_PROXY", std::nullopt};
};

TEST_F(HttpClientTest, GetReturnsStatusBodyAndHeadersAndSendsOurHeaders) {
    HttpClient client;
    const auto reply =
        client.get(server_.url("/hello?name=zel"),
                   {.headers = {{"User-Agent", "vexo/0.1 lottery-client"}, {"X-Trace", "t1"}}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.body, "hello zel");
    EXPECT_EQ(reply.error, "");
    EXPECT_EQ(reply.header("x-answer"), "42");
    const auto seen = server_.requests().back();
    EXPECT_EQ(seen.target, "/hello?name=zel");
    EXPECT_EQ(seen.header("User-Agent"), "vexo/0.1 lottery-client");
    EXPECT_EQ(seen.header("X-Trace"), "t1");
}

TEST_F(HttpClientTest, HeaderWithALineBreakIsNeverSent) {
    HttpClient client;
    // A carriage return, line feed or NUL is refused in a name as well as in a value. The last
    // value is built with an explicit length because a plain literal would end at its NUL.
    const std::pair<std::string, std::string> headers[] = {
        {"Authorization", "Bearer k\r\nX-Injected: 1"},
        {"X-Trace", "a\nb"},
        {"X-Tr\race", "a"},
        {"X-Trace", std::string("a\0b", 3)},
    };
    for (const auto& header : headers) {
        const auto reply = client.get(server_.url("/hello"), {.headers = {header}});
        EXPECT_EQ(reply.status, 0);
        EXPECT_FALSE(reply.error.empty());
    }
    // Status 0 alone could also come from a request that went out and failed; the empty list shows
    // that none reached the server.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpClientTest, PostSendsFormAndJsonBodiesWithTheirContentTypes) {
    HttpClient client;
    const auto form = client.post_form(server_.url("/echo"), {{"a", "1"}, {"b", "x y&z"}});
    // /echo answers with the content type, a bar and the body. Form values are percent-encoded, so
    // the space becomes %20, not a plus sign, and the & in the value becomes %26 and cannot split
    // the field.
    EXPECT_EQ(form.body, "application/x-www-form-urlencoded|a=1&b=x%20y%26z");

    core::Json body = core::Json::object();
    body["model"] = "deepseek-chat";
    body["text"] = "中文";
    const auto json = client.post_json(server_.url("/echo"), body);
    EXPECT_EQ(json.body, R"(application/json|{"model":"deepseek-chat","text":"中文"})");

    // A Content-Type among the caller's headers takes the place of the content type argument.
    const auto custom = client.post(server_.url("/echo"), "raw", "text/plain",
                                    {.headers = {{"Content-Type", "application/x-custom"}}});
    EXPECT_EQ(custom.body, "application/x-custom|raw");
    EXPECT_EQ(server_.requests().back().body, "raw");
}

TEST_F(HttpClientTest, ServerErrorIsAReplyNotAFailure) {
    const auto reply = HttpClient().get(server_.url("/broken"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.reason, "Internal Server Error");
    // error and error_kind tell of transport only, so a 500 leaves both empty; callers have to
    // look at ok() or the status to notice it.
    EXPECT_EQ(reply.error_kind, HttpErrorKind::none);
    EXPECT_FALSE(reply.ok());
    EXPECT_NE(reply.body.find("Internal Server Error"), std::string::npos);
    EXPECT_EQ(reply.error, "");
}

// A reply whose connection dropped before its announced length is no reply, never a short one.
TEST_F(HttpClientTest, ReplyCutOffPartWayIsAFailure) {
    const auto reply = HttpClient().get(server_.url("/cut"));
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.error_kind, HttpErrorKind::other);
    // The error tells how much of the announced length was still owed, and the part that did
    // arrive is dropped from the body.
    EXPECT_NE(reply.error.find("54 bytes remaining"), std::string::npos) << reply.error;
}

TEST_F(HttpClientTest, RefusedConnectionSaysSoInTheError) {
    // closed_origin() gives the address of a server that was started and then stopped, so nothing
    // accepts the connection.
    const std::string url = closed_origin() + "/x";
    const auto reply = HttpClient().get(url, within(2));
    EXPECT_EQ(reply.status, 0);
    EXPECT_NE(reply.error.find("Connection refused"), std::string::npos) << reply.error;
}

TEST_F(HttpClientTest, SlowServerIsCutOffAtTheTimeLimit) {
    const auto started = std::chrono::steady_clock::now();
    const auto reply = HttpClient().get(server_.url("/slow"), within(0.5));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.body, "");
    EXPECT_FALSE(reply.error.empty());
    EXPECT_EQ(reply.error_kind, HttpErrorKind::timed_out);
    // The lower bound shows that the client really waited rather than failing at once, with 50 ms
    // of slack for timer rounding. The upper bound is loose so that a busy machine does not fail
    // the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(450));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(HttpClientTest, EachWaitLimitAllowsASlowButSteadyReply) {
    // The same second is applied in two ways. As a limit on the whole request it ends /trickle,
    // which takes longer than that in all; as a limit on each wait it starts again with arriving
    // data, so the full body gets through.
    RequestOptions whole = within(1.0);
    EXPECT_EQ(HttpClient().get(server_.url("/trickle"), whole).status, 0);

    RequestOptions each_wait = within(1.0);
    each_wait.limit_each_wait = true;
    const auto steady = HttpClient().get(server_.url("/trickle"), each_wait);
    EXPECT_EQ(steady.status, 200);
    EXPECT_EQ(steady.body, "xxxxxx");

    const auto started = std::chrono::steady_clock::now();
    // The per-wait limit still ends a server that sends nothing, and the error names that limit in
    // milliseconds: 1.0 s becomes 1000 ms.
    const auto silent = HttpClient().get(server_.url("/slow"), each_wait);
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.error, "no data for 1000 ms");
    EXPECT_EQ(silent.error_kind, HttpErrorKind::timed_out);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(HttpClientTest, RefusedConnectionHasNoStatusAndSaysWhy) {
    const auto url = closed_origin() + "/";
    const auto reply = HttpClient().get(url);
    EXPECT_EQ(reply.status, 0);
    EXPECT_FALSE(reply.error.empty());
    EXPECT_EQ(reply.error_kind, HttpErrorKind::unreachable);
}

TEST_F(HttpClientTest, RedirectsAreFollowedButNotForever) {
    HttpClient client;
    const auto moved = client.get(server_.url("/old"));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body, "hello moved");
    // final_url is the address that answered in the end, not the one asked for.
    EXPECT_EQ(moved.final_url, server_.url("/hello?name=moved"));

    // An endless redirect ends as a failure without a status, not as the last redirect reply.
    const auto loop = client.get(server_.url("/loop"));
    EXPECT_EQ(loop.status, 0);
    EXPECT_FALSE(loop.error.empty());
    EXPECT_EQ(loop.error_kind, HttpErrorKind::other);
}

// The cap is inclusive: 1000 bytes pass and 1001 fail. A chunked reply announces no length, so its
// size is known only as the data arrives. An oversized reply gives an empty body, never the first
// 1000 bytes.
TEST_F(HttpClientTest, RepliesAreCappedWithAndWithoutLength) {
    ClientOptions capped;
    capped.max_reply_bytes = 1000;
    HttpClient small(capped);
    const struct {
        const char* query;
        bool fits;
    } cases[] = {
        {"/bytes?n=1000", true},
        {"/bytes?n=1001", false},
        {"/bytes?n=1000&chunked=1", true},
        {"/bytes?n=200000&chunked=1", false},
    };
    for (const auto& c : cases) {
        const auto reply = small.get(server_.url(c.query));
        EXPECT_EQ(reply.status, c.fits ? 200 : 0) << c.query;
        EXPECT_EQ(reply.body.size(), c.fits ? 1000u : 0u) << c.query;
        EXPECT_EQ(reply.error.empty(), c.fits) << c.query;
    }
}

TEST_F(HttpClientTest, FiftyMegabyteReplyFailsUnderTheDefaultCap) {
    // 52428800 bytes are 50 MiB, against a default cap of 8388608 bytes, or 8 MiB. The limit of 60
    // seconds leaves the cap, not the clock, to end the transfer, and the error has to name the
    // cap.
    const auto reply = HttpClient().get(server_.url("/bytes?n=52428800&chunked=1"), within(60));
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.body, "");
    EXPECT_NE(reply.error.find("8388608"), std::string::npos) << reply.error;
    EXPECT_EQ(reply.error_kind, HttpErrorKind::other);
}

TEST_F(HttpClientTest, ManyThreadsShareOneClient) {
    HttpClient client;
    constexpr int THREADS = 8;
    constexpr int REQUESTS = 25;
    std::atomic<int> right{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // rest is shared by reference, which holds because all workers are joined before the test
        // returns.
        workers.emplace_back([&, t] {
            for (int i = 0; i < REQUESTS; ++i) {
                const auto name = std::to_string(t) + "-" + std::to_string(i);
                const auto reply = client.get(server_.url("/hello?name=" + name));
                // Each request has its own name, such as 3-17, so a reply handed to the wrong
                // thread fails the comparison even though its status is 200. All 8 × 25 = 200 have
                // to match.
                if (reply.status == 200 && reply.body == "hello " + name) {
                    ++right;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(right.load(), THREADS * REQUESTS);
}

TEST_F(HttpClientTest, CookieJarKeepsServerCookiesAndCanBeEdited) {
    HttpClient client;
    // %3D is an encoded equals sign, so the server is asked to set the pair _SS_=abc.
    EXPECT_EQ(client.get(server_.url("/cookies?set=_SS_%3Dabc")).status, 200);
    auto jar = client.cookies().list();
    ASSERT_EQ(jar.size(), 1u);
    EXPECT_EQ(jar[0].domain, "127.0.0.1");
    EXPECT_EQ(jar[0].path, "/");
    EXPECT_EQ(jar[0].name, "_SS_");
    EXPECT_EQ(jar[0].value, "abc");
    EXPECT_EQ(client.get(server_.url("/cookies")).body, "_SS_=abc");

    client.cookies().set({.domain = "127.0.0.1", .path = "/", .name = "token", .value = "t1"});
    client.cookies().set({.domain = "127.0.0.1", .path = "/", .name = "_SS_", .value = "new"});
    // Domain, path and name together identify a cookie: the second set() replaces the value of
    // _SS_, so the jar holds two cookies, not three.
    EXPECT_EQ(client.cookies().list().size(), 2u);
    // Both cookies have the path /, so the test looks for each pair and leaves their order open.
    const auto both = client.get(server_.url("/cookies")).body;
    EXPECT_NE(both.find("token=t1"), std::string::npos) << both;
    EXPECT_NE(both.find("_SS_=new"), std::string::npos) << both;

    client.cookies().remove("127.0.0.1", "/", "_SS_");
    jar = client.cookies().list();
    ASSERT_EQ(jar.size(), 1u);
    EXPECT_EQ(jar[0].name, "token");
    EXPECT_EQ(client.get(server_.url("/cookies")).body, "token=t1");

    client.cookies().clear();
    EXPECT_TRUE(client.cookies().list().empty());
    EXPECT_EQ(client.get(server_.url("/cookies")).body, "");
}

TEST_F(HttpClientTest, CookieOfAnotherDomainOrPathIsNotSent) {
    HttpClient client;
    client.cookies().set({.domain = "example.invalid", .path = "/", .name = "a", .value = "1"});
    client.cookies().set({.domain = "127.0.0.1", .path = "/member", .name = "b", .value = "2"});
    EXPECT_EQ(client.get(server_.url("/cookies")).body, "");
    // Cookies that do not match are held back when sending but stay in the jar for addresses they
    // fit.
    EXPECT_EQ(client.cookies().list().size(), 2u);
}

TEST_F(HttpClientTest, ExplicitProxyCarriesRequestsEvenForNoProxyHosts) {
    TestProxy proxy;
    // The origin's own host is on the bypass list, yet a proxy given in the options is used all
    // the same; that list applies only to the system's proxy.
    ScopedEnv no_proxy{"no_proxy", "127.0.0.1,localhost"};
    HttpClient client(through_proxy(proxy.address()));
    const auto reply = client.get(server_.url("/hello?name=proxied"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "hello proxied");
    const auto targets = proxy.targets();
    ASSERT_EQ(targets.size(), 1u);
    // A proxy is sent the full address as its request target, where the origin sees only path and
    // query. The Via header then shows that the origin got the request from the proxy.
    EXPECT_EQ(targets[0], server_.url("/hello?name=proxied"));
    EXPECT_EQ(server_.requests().back().header("Via"), "1.1 zelmoro-test-proxy");
}

// The system's proxy: the proxy variables on Linux, the Windows settings elsewhere; either
// way with its list of hosts that go direct.
TEST_F(HttpClientTest, WithoutExplicitProxyTheSystemProxyApplies) {
    TestProxy proxy;
    // One client lives through all the changes below, so the system's setting has to be looked up
    // after construction; a proxy fixed when the client was built would fail here. The proxy's
    // count goes 0, 1, still 1 for the bypassed host, then 2.
    HttpClient client;
    EXPECT_EQ(client.get(server_.url("/hello?name=direct")).body, "hello direct");
    EXPECT_TRUE(proxy.targets().empty());

    {
        ScopedSystemProxy system(proxy.address(), "");
        EXPECT_EQ(client.get(server_.url("/hello?name=system")).body, "hello system");
        EXPECT_EQ(proxy.targets().size(), 1u);
    }
    {
        ScopedSystemProxy system(proxy.address(), "127.0.0.1");
        EXPECT_EQ(client.get(server_.url("/hello?name=bypass")).body, "hello bypass");
        EXPECT_EQ(proxy.targets().size(), 1u);
    }

    // Both system settings have ended with their scopes, so only set_proxy() can account for the
    // second request at the proxy.
    client.set_proxy(proxy.address());
    EXPECT_EQ(client.proxy(), proxy.address());
    EXPECT_EQ(client.get(server_.url("/hello?name=set")).body, "hello set");
    EXPECT_EQ(proxy.targets().size(), 2u);
}

TEST_F(HttpClientTest, UnreachableProxyIsAFailure) {
    const auto address = closed_origin();
    // The origin itself is up, so a silent fallback to a direct connection would show as status
    // 200.
    const auto reply = HttpClient(through_proxy(address)).get(server_.url("/hello"));
    EXPECT_EQ(reply.status, 0);
    EXPECT_FALSE(reply.error.empty());
    EXPECT_EQ(reply.error_kind, HttpErrorKind::unreachable);
}

}  // namespace
}  // namespace zelmoro::net
