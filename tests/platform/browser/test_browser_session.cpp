/*
 * Drives BrowserSession through the browser it launches, against small web servers on loopback,
 * and checks both what the session answers and what the servers saw. LoopbackPlatform plays the
 * site, and PersonAtBrowser attaches to the session's own devtools connection to click or reload
 * as a user would. Handlers hold replies back with wait_or_release, so a test can act while a
 * request is under way and then let it go with release_waiters. Tests of late jobs launch on the
 * normal site first and then move the session to a second server whose player page stalls.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "platform/browser/browser_session.hpp"
#include "platform/browser/devtools_pipe.hpp"
#include "support/browser_env.hpp"
#include "support/loopback_server.hpp"
#include "support/person_at_browser.hpp"

namespace zelmoro::platform::browser {
namespace {

using testing::BrowserTestEnv;
using testing::LoopbackServer;
using testing::PersonAtBrowser;

constexpr const char* SIGN_IN_PROMPT = "请在弹出的浏览器窗口中登录（验证码、密码）";

// A small platform on loopback: a sign-in page whose button signs in, player pages for the
// signed-in, the member endpoints the session probes, and an echo of what requests carried.
class LoopbackPlatform {
public:
    // Routes are set before the server starts, and the handlers keep this, so the object has to
    // stay where it was built while the server runs.
    LoopbackPlatform() {
        auto& http = server.http();
        http.get("/", [this](const testing::http::Request&, testing::http::Response& res) {
            // Left out while looping, so a visited cookie seen after a loop can only be an old one
            // that was not cleared.
            if (!loop_sign_in) res.set_header("Set-Cookie", "visited=1; Path=/; Max-Age=3600");
            res.set_redirect("/home/");
        });
        http.get("/home/", [this](const testing::http::Request&, testing::http::Response& res) {
            // With the flag set, / and /home/ send the browser to each other until it gives up.
            if (loop_sign_in) return res.set_redirect("/");
            res.set_content(
                "<html><body><button id='login-button' style='width:200px;height:40px' "
                "onclick=\"location.href='/home/login'\">登录</button></body></html>",
                "text/html; charset=utf-8");
        });
        http.get("/home/login", [](const testing::http::Request&, testing::http::Response& res) {
            // Three cookies of different kinds: token lasts an hour and goes with requests to the
            // whole site, the second goes to /member alone, and the third has no Max-Age, so it is
            // a session cookie, and is hidden from page scripts.
            res.set_header("Set-Cookie", "token=ticket; Path=/; Max-Age=3600");
            res.headers.emplace("Set-Cookie", "db6c9fbfa9eb=ticket; Path=/member; Max-Age=3600");
            res.headers.emplace("Set-Cookie", "_OLID_=0a1b; Path=/; HttpOnly");
            res.set_redirect("/player/index?lottery=PK10JSC");
        });
        const auto player = [this](const testing::http::Request& req,
                                   testing::http::Response& res) {
            if (!signed_in(req)) return res.set_redirect("/home/");
            res.set_content("<html><body>player</body></html>", "text/html");
        };
        http.get("/player/index", player);
        http.get("/player/lottery", player);
        http.get("/member/period",
                 [this](const testing::http::Request& req, testing::http::Response& res) {
                     if (!signed_in(req)) return unauthorized(res);
                     res.set_content(
                         R"({"result":{"drawNumber":"20261215001","status":1,"account":"tester"}})",
                         "application/json");
                 });
        http.get("/web/rest/member/userInfo",
                 [this](const testing::http::Request& req, testing::http::Response& res) {
                     if (!signed_in(req)) return unauthorized(res);
                     res.set_content(R"({"success":true,"result":{"username":"tester"}})",
                                     "application/json");
                 });
        http.post("/member/checklogin",
                  [](const testing::http::Request&, testing::http::Response& res) {
                      res.set_content(R"({"success":false})", "application/json");
                  });
        http.post("/echo", [](const testing::http::Request& req, testing::http::Response& res) {
            const core::Json seen = {{"method", req.method},
                                     {"body", req.body},
                                     {"cookie", req.get_header_value("Cookie")},
                                     {"referer", req.get_header_value("Referer")},
                                     {"accept", req.get_header_value("Accept")},
                                     {"type", req.get_header_value("Content-Type")},
                                     {"query", req.get_param_value("k")}};
            res.set_content(seen.dump(), "application/json");
        });
        http.post("/bet", [this](const testing::http::Request&, testing::http::Response& res) {
            // Counted before the wait, so a test can see that the bet has arrived while its reply
            // is still held back.
            ++bets;
            server.wait_or_release(60);
            res.set_content(R"({"result":["b1"]})", "application/json");
        });
        http.get("/slow", [this](const testing::http::Request&, testing::http::Response& res) {
            server.wait_or_release(60);
            res.set_content("late", "text/plain");
        });
        server.start();
    }

    std::atomic<bool> loop_sign_in{false};
    std::atomic<int> bets{0};
    // Declared last and so destroyed first, while the flags its handlers read still exist.
    LoopbackServer server;

private:
    static bool signed_in(const testing::http::Request& req) {
        return req.get_header_value("Cookie").find("token=ticket") != std::string::npos;
    }
    static void unauthorized(testing::http::Response& res) {
        res.status = 401;
        res.set_content(R"({"status":"unauthorized"})", "application/json");
    }
};

// Throws instead of asserting, because gtest's ASSERT macros need a function that returns void;
// gtest turns the exception into a failed test. The slash added here is gone again from
// base_url().
std::shared_ptr<BrowserSession> new_session(const std::string& base_url, double timeout = 10) {
    auto session = BrowserSession::create(base_url + "/", timeout);
    if (!session) throw std::runtime_error(session.error());
    return session.value();
}

// Empty when no cookie has the name and also when the export fails. With the same name at several
// paths, the first one listed is returned.
std::optional<BrowserCookie> cookie_named(BrowserSession& session, const std::string& name) {
    auto cookies = session.export_cookies();
    if (!cookies) return std::nullopt;
    for (const auto& c : cookies.value()) {
        if (c.name == name) return c;
    }
    return std::nullopt;
}

// gtest builds a new pair for each test. The environment comes first, so it is in place before the
// server starts and goes away after it; a session made in a test body is declared later still and
// let go earlier.
class BrowserSessionTest : public ::testing::Test {
protected:
    BrowserTestEnv env_;
    LoopbackPlatform platform_;
};

TEST_F(BrowserSessionTest, BeforeLaunchAnswersWithoutABrowser) {
    auto session = new_session(platform_.server.origin());
    EXPECT_EQ(session->base_url(), platform_.server.origin());

    const auto fetched = session->fetch("GET", "/member/period");
    // The call itself succeeds: status 0 with no payload stands for no HTTP answer, and the text
    // says why.
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(fetched->status, 0);
    EXPECT_FALSE(fetched->payload.has_value());
    EXPECT_EQ(fetched->text, "内置浏览器未启动");

    const auto hidden = session->hide_window();
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->ok);
    EXPECT_EQ(hidden->message, "无需关闭");
    EXPECT_TRUE(session->export_cookies()->empty());
    EXPECT_FALSE(session->ensure_player_page());
    // An error here, where nothing is launched; with a browser open but nobody signed in, the same
    // call succeeds with ok set to false.
    EXPECT_FALSE(session->confirm_login());
    EXPECT_FALSE(session->is_started());
    EXPECT_EQ(session->devtools_connection(), nullptr);
    EXPECT_TRUE(platform_.server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(env_.home() / ".vexo"));
}

// One user's day: sign in by hand, make requests from the page, close, come back signed in.
TEST_F(BrowserSessionTest, SignInRequestsCloseAndComeBackSignedIn) {
    auto session = new_session(platform_.server.origin());
    const auto opened = session->open_login();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(opened->ok);
    EXPECT_EQ(opened->message, SIGN_IN_PROMPT);
    EXPECT_TRUE(session->is_started());
    EXPECT_FALSE(session->is_logged_in());
    // The profile folder is named after the host, with its dots turned into underscores.
    EXPECT_TRUE(std::filesystem::is_directory(env_.home() / ".vexo/browser_profile/127_0_0_1"));

    const auto unconfirmed = session->confirm_login();
    ASSERT_TRUE(unconfirmed) << unconfirmed.error();
    EXPECT_FALSE(unconfirmed->ok);
    EXPECT_EQ(unconfirmed->message, "尚未检测到登录，请先在浏览器完成登录");

    // wait_for_login has to be waiting while this thread does the clicking, so it gets its own
    // thread. If an assert leaves the test early, the future's destructor still waits for the call
    // to end.
    auto waited = std::async(std::launch::async, [&] { return session->wait_for_login(60); });
    auto person = PersonAtBrowser::attach(session->devtools_connection());
    ASSERT_TRUE(person) << person.error();
    ASSERT_TRUE(person.value()->wait_for_url("/home/", 20));
    ASSERT_TRUE(person.value()->click("#login-button"));
    const auto signed_in = waited.get();
    ASSERT_TRUE(signed_in) << signed_in.error();
    EXPECT_TRUE(signed_in->ok) << signed_in->message;
    EXPECT_EQ(signed_in->message, "tester");
    EXPECT_TRUE(session->is_logged_in());
    EXPECT_EQ(session->username(), "tester");
    // Let go before the session is closed below, since it works through that session's connection.
    person.value().reset();

    // The request goes out from the page, with its cookies and a same-origin referer.
    const auto echoed = session->fetch("post", "/echo", {{"k", "v 1"}}, core::Json{{"a", 1}});
    ASSERT_TRUE(echoed) << echoed.error();
    EXPECT_EQ(echoed->status, 200);
    ASSERT_TRUE(echoed->payload.has_value()) << echoed->text;
    const auto& seen = *echoed->payload;
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["body"], R"({"a":1})");
    EXPECT_NE(seen["cookie"].get<std::string>().find("token=ticket"), std::string::npos);
    EXPECT_NE(seen["cookie"].get<std::string>().find("_OLID_=0a1b"), std::string::npos);
    // The sign-in redirect led to /player/index?lottery=PK10JSC, but the referer expected here has
    // no query.
    EXPECT_EQ(seen["referer"], platform_.server.url("/player/index"));
    EXPECT_EQ(seen["accept"], "application/json, text/plain, */*");
    EXPECT_EQ(seen["type"], "application/json;charset=UTF-8");
    EXPECT_EQ(seen["query"], "v 1");

    const auto kept = session->keepalive();
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_TRUE(kept->ok);
    EXPECT_EQ(kept->message, "period OK");

    // This cookie is bound to /member and the page is under /player, so the export has to reach
    // beyond the cookies that the current page would send.
    const auto ticket = cookie_named(*session, "db6c9fbfa9eb");
    ASSERT_TRUE(ticket.has_value());
    EXPECT_EQ(ticket->value, "ticket");
    EXPECT_EQ(ticket->path, "/member");
    EXPECT_GT(ticket->expires, 0);
    const auto olid = cookie_named(*session, "_OLID_");
    ASSERT_TRUE(olid.has_value());
    EXPECT_TRUE(olid->http_only);
    EXPECT_EQ(olid->expires, -1);

    ASSERT_TRUE(session->close());
    EXPECT_FALSE(session->is_started());
    EXPECT_FALSE(session->is_logged_in());
    EXPECT_EQ(session->username(), "");
    EXPECT_EQ(session->fetch("GET", "/member/period")->text, "内置浏览器未启动");

    // The profile kept its cookies: the next launch finds the user signed in.
    const auto reopened = session->open_login();
    ASSERT_TRUE(reopened) << reopened.error();
    // token was given an hour to live, so the profile stores it and it outlasts the browser
    // process; nobody has to click this time.
    EXPECT_TRUE(reopened->ok);
    EXPECT_EQ(reopened->message, "已检测到浏览器登录");
    EXPECT_TRUE(session->is_logged_in());
    EXPECT_EQ(session->username(), "tester");
}

TEST_F(BrowserSessionTest, LateJobTimesOutAndTheNextJobWaitsForIt) {
    // A second site whose player page takes longer than a request's job limit.
    LoopbackServer stalling;
    // Handlers run on the server's threads, so the list is locked for each use, the final
    // comparison included.
    std::mutex order_mutex;
    std::vector<std::string> order;
    const auto note = [&](const std::string& what) {
        std::lock_guard lock(order_mutex);
        order.push_back(what);
    };
    stalling.http().get("/player/index",
                        [&](const testing::http::Request&, testing::http::Response& res) {
                            stalling.wait_or_release(10);
                            note("player page served");
                            res.set_content("player", "text/html");
                        });
    stalling.http().get(R"(/n(\d))",
                        [&](const testing::http::Request& req, testing::http::Response& res) {
                            note(req.path);
                            res.set_content(R"({"n":1})", "application/json");
                        });
    stalling.start();

    // The launch goes through the normal site, so the stall is met by the first fetch after the
    // address changes: it needs the new site's player page, which is held for up to 10 against a
    // limit of 1.
    auto session = new_session(platform_.server.origin(), 1);
    ASSERT_TRUE(session->open_login());
    session->update_base_url(stalling.origin());

    const auto late = session->fetch("GET", "/n1");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "内置浏览器操作超时");
    // Queued behind the late job: runs only once that job has made its own request.
    const auto next = session->fetch("GET", "/n2");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->status, 200);
    std::lock_guard lock(order_mutex);
    // /n1 is in the list although its caller was told of a time-out: the late job ran to its end,
    // and /n2 was not started until then.
    EXPECT_EQ(order, (std::vector<std::string>{"player page served", "/n1", "/n2"}));
}

TEST_F(BrowserSessionTest, RequestSentOnceIsNeverStartedAfterItsCallerGaveUp) {
    LoopbackServer stalling;
    stalling.http().get("/player/index",
                        [&](const testing::http::Request&, testing::http::Response& res) {
                            stalling.wait_or_release(10);
                            res.set_content("player", "text/html");
                        });
    stalling.http().post("/bet", [&](const testing::http::Request&, testing::http::Response& res) {
        res.set_content("{}", "application/json");
    });
    stalling.start();
    auto session = new_session(platform_.server.origin(), 1);
    ASSERT_TRUE(session->open_login());
    session->update_base_url(stalling.origin());

    // The first job waits on the stalling page past its own limit and past the bet's.
    auto ahead = std::async(std::launch::async, [&] { return session->fetch("GET", "/n1"); });
    // Gives the first job time to get in front; were the bet queued first, it would have no job to
    // wait behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = session->send_once("POST", "/bet", core::Json{{"n", 1}});
    EXPECT_EQ(sent.reply.status, 0);
    EXPECT_EQ(sent.reply.text, "内置浏览器操作超时");
    // The job was still queued when its caller gave up, so the answer can say for certain that
    // nothing was sent.
    EXPECT_FALSE(sent.may_have_left);
    (void)ahead.get();
    // The job behind has had every chance to run by now; it never did.
    ASSERT_TRUE(session->fetch("GET", "/n2"));
    // The /n2 fetch above was queued after the bet, so its success shows that the queue has moved
    // past the bet's place.
    for (const auto& r : stalling.requests()) EXPECT_NE(r.path, "/bet");
}

TEST_F(BrowserSessionTest, RequestSentOnceIsNotSentAgainWhenThePageNavigatesUnderIt) {
    auto session = new_session(platform_.server.origin(), 5);
    ASSERT_TRUE(session->open_login());
    // With the player page ready beforehand, the reload below hits the wait for the bet's reply
    // and not the loading of the page.
    ASSERT_TRUE(session->ensure_player_page());

    auto sent = std::async(std::launch::async, [&] {
        return session->send_once("POST", "/bet", core::Json{{"n", 1}});
    });
    while (platform_.bets == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The site reloads its own page while the bet waits for its reply.
    auto person = PersonAtBrowser::attach(session->devtools_connection());
    ASSERT_TRUE(person) << person.error();
    ASSERT_TRUE(person.value()->reload());
    // Read before the waiters are released, so the answer comes from the reload and cannot be the
    // server's late reply.
    const auto answer = sent.get();
    platform_.server.release_waiters();
    EXPECT_EQ(answer.reply.status, 0);
    // The server did get this bet but its reply was lost, so the caller is told that it may count.
    // Repeating it could place it twice.
    EXPECT_TRUE(answer.may_have_left) << answer.reply.text;
    EXPECT_EQ(platform_.bets, 1);

    // A page that is ready: the same request answers normally, once.
    const auto again = session->send_once("POST", "/echo", core::Json{{"n", 2}});
    EXPECT_EQ(again.reply.status, 200);
    ASSERT_TRUE(again.reply.payload);
    EXPECT_EQ(again.reply.payload->value("body", ""), R"({"n":2})");
    EXPECT_EQ(again.reply.payload->value("type", ""), "application/json;charset=UTF-8");
}

TEST_F(BrowserSessionTest, UpkeepInASlowRequestGivesWayToABet) {
    auto session = new_session(platform_.server.origin(), 10);
    ASSERT_TRUE(session->open_login());
    ASSERT_TRUE(session->ensure_player_page());
    const auto slow_seen = [&] {
        const auto seen = platform_.server.requests();
        return std::any_of(seen.begin(), seen.end(),
                           [](const auto& r) { return r.path == "/slow"; });
    };
    // The window's upkeep waits on a platform that holds its request (until released).
    auto upkeep = std::async(std::launch::async, [&] { return session->fetch("GET", "/slow"); });
    while (!slow_seen()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // These outlive the block on purpose. A future destroyed inside it would wait for the queued
    // upkeep, which waits for the bet to end, and the object that marks the bet would be destroyed
    // later than the future.
    std::optional<core::Result<ResultTriple>> bet_step;
    std::future<core::Result<ResultTriple>> queued;
    std::vector<std::string> during_bet;
    {
        // Held to the end of the block. Both fetches inside are the same call; the bet's is made
        // on the thread that holds this, the upkeep's on another.
        const auto bets_first = session->put_bets_first();
        // Queued during the bet, upkeep waits for it to end.
        queued = std::async(std::launch::async, [&] {
            return session->fetch("POST", "/echo", {}, core::Json{{"n", 2}});
        });
        const auto before = platform_.server.requests().size();
        bet_step = session->fetch("POST", "/echo", {}, core::Json{{"n", 1}});
        const auto seen = platform_.server.requests();
        for (auto i = before; i < seen.size(); ++i) during_bet.push_back(seen[i].path);
    }
    platform_.server.release_waiters();
    // Held behind the slow request it would have waited past its own limit.
    ASSERT_TRUE(bet_step->ok()) << bet_step->error();
    EXPECT_EQ((*bet_step)->status, 200);
    // One entry, the bet's own: had the queued upkeep slipped in, /echo would be listed twice.
    EXPECT_EQ(during_bet, std::vector<std::string>{"/echo"});
    const auto after_bet = queued.get();
    ASSERT_TRUE(after_bet) << after_bet.error();
    EXPECT_EQ(after_bet->status, 200);
    ASSERT_TRUE(after_bet->payload);
    EXPECT_EQ(after_bet->payload->value("body", ""), R"({"n":2})");
    const auto gave_way = upkeep.get();
    // The slow fetch ended with this error and not with the text that the server sends once it is
    // released.
    ASSERT_FALSE(gave_way);
    EXPECT_EQ(gave_way.error(), GAVE_WAY);
}

TEST_F(BrowserSessionTest, RedirectLoopGivesTheLongMessageAndClearsCookies) {
    auto session = new_session(platform_.server.origin());
    ASSERT_TRUE(session->open_login());
    // Shows that the cookie was there before, so its absence at the end means that it was cleared.
    ASSERT_TRUE(cookie_named(*session, "visited").has_value());
    ASSERT_TRUE(session->close());

    platform_.loop_sign_in = true;
    const auto opened = session->open_login();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_FALSE(opened->ok);
    EXPECT_EQ(opened->message,
              "页面重定向过多。请确认：① VPN 已开启「系统代理」 ② 软件代理框可留空（浏览器走系统"
              "代理，不走 127.0.0.1 端口）\n" +
                  platform_.server.url("/") + " → net::ERR_TOO_MANY_REDIRECTS");
    EXPECT_FALSE(cookie_named(*session, "visited").has_value());
}

TEST_F(BrowserSessionTest, BrowserKilledMidJobGivesAnErrorAndLaunchesAgain) {
    auto session = new_session(platform_.server.origin(), 60);
    ASSERT_TRUE(session->open_login());
    const auto pid = session->devtools_connection()->pid();

    auto slow = std::async(std::launch::async, [&] { return session->fetch("GET", "/slow"); });
    const auto slow_arrived = [&] {
        const auto seen = platform_.server.requests();
        return std::any_of(seen.begin(), seen.end(),
                           [](const auto& r) { return r.path == "/slow"; });
    };
    while (!slow_arrived()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // SIGKILL cannot be caught, so the browser gets no chance to shut down in order, as in a
    // crash.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const auto answer = slow.get();
    EXPECT_FALSE(answer) << answer->text;

    // Closing has to succeed with the process already dead, before the session launches a new one.
    ASSERT_TRUE(session->close());
    const auto reopened = session->open_login();
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_TRUE(reopened->ok);
    EXPECT_TRUE(session->is_started());
    EXPECT_NE(session->devtools_connection()->pid(), pid);
}

}  // namespace
}  // namespace zelmoro::platform::browser
