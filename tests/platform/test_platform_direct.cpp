// The client without a browser, signed in by a direct recovery with stored credentials, against
// a small betting platform served on loopback by the test.
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>

#include "platform/platform_client.hpp"
#include "support/loopback_server.hpp"

namespace zelmoro::platform {
namespace {

using core::Json;
using testing::LoopbackServer;

// The member endpoints look for this text anywhere in the Cookie header, so a cookie of any name
// that holds it counts as signed in. SetUp stores it for /member only, and the recovery test
// checks that it also turns up in a cookie called token.
constexpr const char* TICKET = "T1";

// Status comes before body, so a test can write a reply as {401, "{}"}. DROP is compared with
// status and never goes out as an HTTP code.
struct Canned {
    // DROP: the reply's head goes out, then the connection closes before its body.
    static constexpr int DROP = -1;
    int status = 200;
    std::string body;
};

// Member endpoints that need the ticket cookie; every answer can be replaced per path by the
// next canned replies.
class LoopbackPlatform {
public:
    LoopbackPlatform() {
        auto& http = server_.http();
        // This route and checklogin are registered directly rather than through member(), so they
        // need no ticket, and replies queued for their paths would never be served.
        http.get("/player/index", [](const testing::http::Request&, testing::http::Response& res) {
            res.set_content("<html>player</html>", "text/html");
        });
        http.post("/member/checklogin",
                  [](const testing::http::Request&, testing::http::Response& res) {
                      res.set_content(R"({"success":true})", "application/json");
                  });
        // The answer functions run while the handler holds mutex_, which is why they read draw_,
        // status_, odds_ and balance_ without locking. Locking again inside one would deadlock, as
        // std::mutex is not recursive.
        member("GET", "/member/period", [this] {
            return Json{{"drawNumber", draw_}, {"status", status_}}.dump();
        });
        member("GET", "/member/odds", [this] { return odds_; });
        member("GET", "/web/rest/member/accountbalance", [this] { return balance_; });
        member("GET", "/web/rest/member/userInfo",
               [] { return std::string(R"({"result":{"username":"demo"}})"); });
        member("POST", "/web/rest/member/placebet",
               [] { return std::string(R"({"result":["b-1"]})"); });
        server_.start();
    }

    std::string origin() const { return server_.origin(); }
    std::vector<testing::RecordedRequest> requests() const { return server_.requests(); }
    // Compares the path without its query string, so "/member/checklogin" also finds requests sent
    // with ?client=...; the full form stays in target. The result keeps the recorded order, which
    // tests rely on when they index it or take back().
    std::vector<testing::RecordedRequest> requests_to(const std::string& path) const {
        std::vector<testing::RecordedRequest> out;
        for (const auto& r : server_.requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }

    // Both values change under one lock, so a reply never pairs the new draw number with the old
    // status.
    void set_period(std::string draw, int status) {
        const std::lock_guard lock(mutex_);
        draw_ = std::move(draw);
        status_ = status;
    }
    void set_odds(std::string body) {
        const std::lock_guard lock(mutex_);
        odds_ = std::move(body);
    }
    void set_balance(std::string body) {
        const std::lock_guard lock(mutex_);
        balance_ = std::move(body);
    }
    // The next replies of a path, in order; afterwards the normal answer again.
    void queue(const std::string& path, std::vector<Canned> replies) {
        // New replies go behind those still waiting. A test that queues more than the client uses
        // up therefore leaves replies that a later step meets first.
        const std::lock_guard lock(mutex_);
        for (auto& r : replies) canned_[path].push_back(std::move(r));
    }
    void forget_queue(const std::string& path) {
        // Removes what a case left unserved, so that the next request to the path gets the normal
        // answer again.
        const std::lock_guard lock(mutex_);
        canned_[path].clear();
    }
    // Runs once, when the next reply of that path is taken from the queue.
    void on_canned(std::function<void()> hook) {
        // There is one hook for the whole platform, not one per path: the next queued reply to be
        // taken, whatever its path, uses it up. A second call replaces a hook that has not run
        // yet.
        const std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

private:
    // Registers one handler that decides in a fixed order: a queued reply first, then the ticket
    // check, then the normal answer. Queued replies are thus served whatever cookies came with the
    // request, and they skip the answer function.
    void member(const char* method, const std::string& path, std::function<std::string()> answer) {
        // The path and the answer function are captured by value because the handler outlives this
        // call.
        auto handler = [this, path, answer](const testing::http::Request& req,
                                            testing::http::Response& res) {
            std::function<void()> hook;
            std::optional<Canned> canned;
            {
                // The lock covers only taking the reply and the hook. It must be released before
                // the hook runs, since hooks call set_odds or set_period, which take the same
                // mutex.
                const std::lock_guard lock(mutex_);
                if (auto& q = canned_[path]; !q.empty()) {
                    canned = q.front();
                    q.pop_front();
                    // The exchange leaves hook_ empty, so later replies do not run it again.
                    hook = std::exchange(hook_, nullptr);
                }
            }
            // The hook finishes before anything is answered, so whatever it changes on the
            // platform or the client is in place when the client sees the reply.
            if (hook) hook();
            if (canned && canned->status == Canned::DROP) {
                // The provider promises 64 bytes and then returns false at once, so the transfer
                // is cut short and the client is left without a complete reply.
                res.set_content_provider(
                    64, "application/json",
                    [](std::size_t, std::size_t, testing::http::DataSink&) { return false; });
                return;
            }
            if (canned) {
                res.status = canned->status;
                res.set_content(canned->body, "application/json");
                return;
            }
            if (req.get_header_value("Cookie").find(TICKET) == std::string::npos) {
                res.status = 401;
                res.set_content(R"({"status":"unauthorized"})", "application/json");
                return;
            }
            // Locked anew for answer(), which reads the fields that the setters change from the
            // test's thread.
            const std::lock_guard lock(mutex_);
            res.set_content(answer(), "application/json");
        };
        // The method is turned into a std::string so that the text is compared, not the pointers.
        // Anything other than GET is registered as POST.
        if (std::string(method) == "GET") {
            server_.http().get(path, handler);
        } else {
            server_.http().post(path, handler);
        }
    }

    LoopbackServer server_;
    std::mutex mutex_;
    std::string draw_ = "1001";
    // With 1 the tests get their bets through; with 0 or 2 place_bet finds no open period.
    int status_ = 1;
    // Only codes 1 to 3 of position 1 have odds. Tests use code 7 as one that is in range but has
    // no odds.
    std::string odds_ = R"({"B1_1":9.9,"B1_2":9.8,"B1_3":9.7})";
    // The thousands separator is deliberate input for the parser: the client must read this string
    // as 1000.5.
    std::string balance_ = R"({"balance":"1,000.50"})";
    std::map<std::string, std::deque<Canned>> canned_;
    std::function<void()> hook_;
};

// Googletest builds a new fixture for each test, so the recorded requests, queues and client state
// start empty. The client holds cookies and credentials after SetUp but counts as signed in only
// after sign_in().
class PlatformDirectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client gets the fixture's manual clock, so cached values do not age while a test
        // runs.
        client_ = std::make_shared<PlatformClient>(platform_.origin(), 5.0, std::nullopt, clock_);
        client_->_set_cookie("_OLID_", "o1");
        client_->_set_cookie("_SS_", "s1");
        // The cookie's path is /member, so by itself it would not be sent to the balance and bet
        // addresses under /web/rest/. Recovery has to provide the ticket there.
        client_->_set_cookie("db6c9fbfa9eb", TICKET, std::nullopt, "/member");
        client_->set_stored_credentials("demo", "pw");
    }

    void sign_in() {
        // The message "period OK" means that reading the period was enough and no touch was
        // needed. A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(client_->_recover_member_session("PK10JSC").message, "period OK");
        ASSERT_TRUE(client_->is_logged_in());
    }

    // Declared before client_ and so destroyed after it: the server is still there while the
    // client is torn down.
    LoopbackPlatform platform_;
    // Time stands still, so cached periods and odds stay fresh unless a read is forced.
    std::shared_ptr<core::ManualClock> clock_ =
        std::make_shared<core::ManualClock>(std::chrono::system_clock::now());
    std::shared_ptr<PlatformClient> client_;
};

TEST_F(PlatformDirectTest, NewClientIsLoggedOutAndSendsNothingForUpkeep) {
    // Unlike client_, this one has neither cookies nor stored credentials, so recovery has nothing
    // to work with and must answer 未登录 itself.
    PlatformClient fresh(platform_.origin());
    EXPECT_FALSE(fresh.is_logged_in());
    EXPECT_EQ(fresh.username(), "");
    EXPECT_EQ(fresh.balance(), std::nullopt);
    const auto ping = fresh.ping_session("PK10JSC");
    EXPECT_FALSE(ping.ok);
    EXPECT_EQ(ping.message, "未登录");
    EXPECT_EQ(fresh._recover_member_session("PK10JSC").message, "未登录");
    EXPECT_EQ(fresh.ensure_period_ready("PK10JSC").message, "未登录");
    EXPECT_EQ(fresh.fetch_balance(), std::nullopt);
    EXPECT_TRUE(fresh.fetch_odds("PK10JSC", true, 3).empty());
    const auto bet = fresh.place_bet("1001", 1, {1}, 2.0, "PK10JSC", false);
    EXPECT_FALSE(bet.success);
    EXPECT_EQ(bet.message, "未登录");
    // The refusal comes before any period is looked at, so the result does not echo the 1001
    // passed in. A refusal for a period mismatch does echo the requested one.
    EXPECT_EQ(bet.draw_number, "");
    // The platform's own record is what shows that all the calls above were refused locally and
    // not by a 401.
    EXPECT_TRUE(platform_.requests().empty());
}

TEST_F(PlatformDirectTest, RecoveryWithoutBrowserSignsInOnAWorkingPeriod) {
    sign_in();
    // The ticket was mirrored for /web/rest/ before the first member request.
    bool token = false;
    for (const auto& c : client_->cookies()) token |= c.name == "token" && c.value == TICKET;
    EXPECT_TRUE(token);

    const auto ping = client_->ping_session("PK10JSC");
    EXPECT_EQ(ping.message, "touch OK");
    const auto checks = platform_.requests_to("/member/checklogin");
    // Exactly one: the ping made it, so the recovery in sign_in() got by without a touch.
    ASSERT_EQ(checks.size(), 1u);
    // %3F is an encoded question mark, so the value of client begins with "?0."; what follows may
    // differ from call to call and is not compared.
    EXPECT_TRUE(checks[0].target.starts_with("/member/checklogin?client=%3F0."))
        << checks[0].target;
    EXPECT_EQ(platform_.requests_to("/player/index").back().target,
              "/player/index?lottery=PK10JSC");

    // Two failed probes around a touch: the touch brought the session back.
    client_->mark_session_expired();
    // Marking the session expired changes only the client. The platform would still accept the
    // ticket, which is why the recovery can succeed once the two queued refusals are used up.
    EXPECT_FALSE(client_->is_logged_in());
    platform_.queue("/member/period", {{401, "{}"}, {401, "{}"}});
    EXPECT_EQ(client_->_recover_member_session("PK10JSC").message, "touch 恢复");
    EXPECT_TRUE(client_->is_logged_in());
}

TEST_F(PlatformDirectTest, PeriodWithoutDrawNumberIsNotHealthy) {
    sign_in();
    // The reply is still HTTP 200 with status 1; only the draw number is empty. Health is judged
    // by the content, so the message ends up as the odd-looking "period HTTP 200".
    platform_.set_period("", 1);
    const auto ready = client_->ensure_period_ready("PK10JSC");
    EXPECT_FALSE(ready.ok);
    EXPECT_EQ(ready.message, "会话已过期，请重新登录");
    EXPECT_EQ(client_->_try_period("PK10JSC").message, "period HTTP 200");
}

TEST_F(PlatformDirectTest, PeriodReadsAreCachedAndOpenPeriodsWaitedFor) {
    sign_in();
    const auto first = client_->fetch_period("PK10JSC");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->draw_number, "1001");
    EXPECT_EQ(first->status, 1);
    // Baseline for the two reads below: a cached one adds no request, a forced one that succeeds
    // adds exactly one.
    const auto reads = platform_.requests_to("/member/period").size();
    EXPECT_TRUE(client_->fetch_period("PK10JSC"));
    EXPECT_EQ(platform_.requests_to("/member/period").size(), reads);
    EXPECT_TRUE(client_->fetch_period("PK10JSC", true));
    EXPECT_EQ(platform_.requests_to("/member/period").size(), reads + 1);

    // A platform that keeps the period closed: nothing after all reads, and no diagnostic.
    platform_.set_period("1002", 2);
    // The replies are readable and merely report a closed period, so this counts as no result
    // rather than as an error.
    EXPECT_EQ(client_->fetch_open_period("PK10JSC", 3), std::nullopt);
    EXPECT_EQ(client_->last_placebet_debug(), "");
    // A failing read falls back to the last period read.
    platform_.queue("/member/period", {{500, "busy"}, {500, "busy"}});
    const auto stale = client_->fetch_period("PK10JSC", true);
    ASSERT_TRUE(stale);
    // Status 2 shows that the remembered period is the closed 1002 read just above, not the open
    // 1001 from the start of the test.
    EXPECT_EQ(stale->status, 2);
    EXPECT_EQ(client_->last_placebet_debug(), "period HTTP 500: busy");
}

TEST_F(PlatformDirectTest, OddsAreCachedAndFailuresNoted) {
    sign_in();
    auto odds = client_->fetch_odds("PK10JSC", true, 3);
    EXPECT_EQ(odds.size(), 3u);
    EXPECT_EQ(client_->peek_code_odds(1, 2, "PK10JSC"), 9.8);
    // A code missing from the table gives no value, not zero.
    EXPECT_EQ(client_->peek_code_odds(1, 7, "PK10JSC"), std::nullopt);
    const auto asked = platform_.requests_to("/member/odds").size();
    // Without force and with the clock standing still, the table comes from the cache, so the
    // request count below must not move.
    EXPECT_EQ(client_->fetch_odds("PK10JSC", false, 3).size(), 3u);
    EXPECT_EQ(platform_.requests_to("/member/odds").size(), asked);

    // Every read fails: the stale table stays and the last three notes say why.
    platform_.queue("/member/odds",
                    {{500, "e1"}, {200, R"({"x":"none"})"}, {403, "e3"}, {404, "e4"}});
    // Two rounds of two requests use up the four replies. Only three notes are kept, so e1 has
    // dropped out and the text starts with the reply that was readable but held no odds.
    odds = client_->fetch_odds("PK10JSC", true, 2);
    EXPECT_EQ(odds.size(), 3u);
    EXPECT_EQ(
        client_->last_odds_debug(),
        R"(member+session 未解析赔率: {"x":"none"}；cookie HTTP 403: e3；member+session HTTP 404: e4)");
    // A later success empties the diagnostic.
    platform_.set_odds(R"({"data":{"B1":{"7":{"odds":9.95}}}})");
    // The nested form B1, then 7, then odds is read as the key B1_7. The new table replaces the
    // old one as a whole, so code 1 has no odds any more, as checked below.
    EXPECT_EQ(client_->fetch_odds("PK10JSC", true, 1).size(), 1u);
    EXPECT_EQ(client_->last_odds_debug(), "");
    EXPECT_EQ(client_->peek_code_odds(1, 7, "PK10JSC"), 9.95);
    EXPECT_EQ(client_->peek_code_odds(1, 1, "PK10JSC"), std::nullopt);

    // Prefixed keys are found through the candidate keys.
    platform_.set_odds(R"({"PK10JSCB1_7":9.5})");
    (void)client_->fetch_odds("PK10JSC", true, 1);
    // The stored key is the lottery's name followed directly by B1_7; the lookup by position, code
    // and lottery must still reach it.
    EXPECT_EQ(client_->peek_code_odds(1, 7, "PK10JSC"), 9.5);
}

TEST_F(PlatformDirectTest, BalanceFallsBackAndKeepsTheLastOne) {
    sign_in();
    EXPECT_EQ(client_->fetch_balance(), 1000.5);
    EXPECT_EQ(client_->balance(), 1000.5);

    // This answer is valid JSON with no balance in it, so the client goes on to userInfo, which
    // fails too. The previous 1000.5 is returned, and the diagnostic gives a reason for both
    // addresses.
    platform_.set_balance(R"({"status":"ok"})");
    platform_.queue("/web/rest/member/userInfo", {{500, "down"}});
    EXPECT_EQ(client_->fetch_balance(), 1000.5);
    EXPECT_EQ(
        client_->last_balance_debug(),
        R"(/web/rest/member/accountbalance -> 未识别余额字段: {"status":"ok"}；/web/rest/member/userInfo -> HTTP 500)");

    // The amount sits two levels down, under the name money and as a string; it must still come
    // out as the number 5.0.
    platform_.set_balance(R"({"data":{"account":{"money":"5"}}})");
    EXPECT_EQ(client_->fetch_balance(), 5.0);
    EXPECT_EQ(client_->last_balance_debug(), "");

    // An expired session also withdraws the remembered balance, whereas a failed read further up
    // kept it.
    client_->mark_session_expired();
    EXPECT_EQ(client_->fetch_balance(), std::nullopt);
    EXPECT_EQ(client_->balance(), std::nullopt);
    EXPECT_EQ(client_->place_bet("1001", 1, {1}, 1.0, "PK10JSC", false).message, "未登录");
}

// One row of the bet table: the period the caller decided for, the codes, the replies queued for
// placebet, and the expected result. With no replies queued, the platform accepts the bet with the
// id b-1.
struct BetCase {
    const char* name;
    std::string issue;
    std::vector<int> codes;
    std::vector<Canned> bet_replies;
    bool success;
    std::string message;
    std::string draw_number;
    // Counts requests to placebet, not the bets inside them: the accepted row sends two codes in
    // one request. Resends count as well, and 0 means the client refused by itself.
    std::size_t bets_sent;
};

TEST_F(PlatformDirectTest, PlaceBetAnswersEveryPlatformReply) {
    // The rows share one session and run in order, so a row must use up its own replies or the
    // next one would receive them. The unauthorized row queues four because the client sends two
    // ways before a recovery and two ways after it.
    const BetCase cases[] = {
        {"accepted", "1001", {1, 2}, {}, true, "下注成功(1注)", "1001", 1},
        {"the platform past the period decided for",
         "1000",
         {1},
         {},
         false,
         "平台已进入期号 1001，期号 1000 未下注",
         "1000",
         0},
        {"the platform not yet at the period decided for",
         "1002",
         {1},
         {},
         false,
         "平台尚未开放期号 1002（当前 1001），未下注",
         "1002",
         0},
        {"odds changed once",
         "1001",
         {1},
         {{200, R"({"status":"odds_changed"})"}},
         true,
         "下注成功(1注)",
         "1001",
         2},
        {"odds changed twice",
         "1001",
         {1},
         {{200, R"({"status":"odds_changed"})"}, {200, R"({"status":"odds_changed"})"}},
         false,
         "赔率已变动，请重试",
         "1001",
         2},
        {"refused twice as unauthorized",
         "1001",
         {1},
         std::vector<Canned>(4, {401, R"({"status":"unauthorized"})"}),
         false,
         "会话已过期，请重新登录",
         "1001",
         4},
        {"406", "1001", {1}, {{406, "{}"}}, false, "期间已结束（本期封盘）", "1001", 1},
        {"closed in the text",
         "1001",
         {1},
         {{200, R"({"success":false,"message":"本期已封盘"})"}},
         false,
         "期间已结束（本期封盘）",
         "1001",
         1},
        {"a server error, which need not come from the platform itself",
         "1001",
         {1},
         {{500, "boom"}},
         false,
         "结果未确认：下注 HTTP 500: boom",
         "1001",
         1},
        {"a client error", "1001", {1}, {{400, "bad"}}, false, "下注 HTTP 400: bad", "1001", 1},
        {"a web page for a reply",
         "1001",
         {1},
         {{400, "<!DOCTYPE html><html><head><title>400 Bad\n Request</title></head></html>"}},
         false,
         "下注 HTTP 400: 平台返回了网页「400 Bad Request」",
         "1001",
         1},
        {"unreadable bytes",
         "1001",
         {1},
         {{200, "\x1f\x8b\x08 \xff\xfe {\"status\":"}},
         false,
         "平台回复无法识别",
         "1001",
         1},
        {"an empty list of bet ids",
         "1001",
         {1},
         {{200, R"({"success":false,"message":"余额不足","result":[]})"}},
         false,
         "余额不足",
         "1001",
         1},
        {"platform refusal",
         "1001",
         {1},
         {{200, R"({"success":false,"message":"余额不足"})"}},
         false,
         "余额不足",
         "1001",
         1},
        {"codes out of range", "1001", {11, 12}, {}, false, "无有效投注项", "1001", 0},
        {"a code without odds",
         "1001",
         {1, 7},
         {},
         false,
         "缺少赔率(B1_7)，请重新登录后重试",
         "1001",
         0},
    };
    sign_in();
    for (const auto& c : cases) {
        // Requests pile up over the rows, so each row is judged by the difference from this count.
        const auto before = platform_.requests_to("/web/rest/member/placebet").size();
        platform_.queue("/web/rest/member/placebet", c.bet_replies);
        const auto result = client_->place_bet(c.issue, 1, c.codes, 2.0, "PK10JSC", false);
        EXPECT_EQ(result.success, c.success) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(result.draw_number, c.draw_number) << c.name;
        EXPECT_EQ(platform_.requests_to("/web/rest/member/placebet").size() - before, c.bets_sent)
            << c.name;
        // No row may sign the client out, not even the one refused four times: the period endpoint
        // still answers, so the session can be recovered.
        EXPECT_TRUE(client_->is_logged_in()) << c.name;
    }
    const auto bodies = platform_.requests_to("/web/rest/member/placebet");
    // The first request belongs to the accepted row, with codes 1 and 2, hence the two bets
    // expected below.
    const auto first = Json::parse(bodies.front().body);
    EXPECT_EQ(first["drawNumber"], "1001");
    EXPECT_EQ(first["bets"].size(), 2u);
    EXPECT_EQ(first["ignore"], false);
    // The resend after a changed odds table accepts the platform's odds.
    EXPECT_EQ(Json::parse(bodies[2].body)["ignore"], true);
}

TEST_F(PlatformDirectTest, FailuresComeWithTheirKind) {
    sign_in();
    // The rows separate kinds that look alike. The last one has 401 and 406 among the digits of
    // its message, yet it must count as a plain refusal because the reply's status is 200.
    const struct {
        const char* name;
        std::vector<Canned> replies;
        BetFailure kind;
        bool sent;
    } cases[] = {
        {"refused twice as unauthorized", std::vector<Canned>(4, {401, "{}"}), BetFailure::SESSION,
         true},
        {"406", {{406, "{}"}}, BetFailure::PERIOD_CLOSED, true},
        {"closed in the text",
         {{200, R"({"success":false,"message":"本期已封盘"})"}},
         BetFailure::PERIOD_CLOSED,
         true},
        {"the platform's own words",
         {{200, R"({"success":false,"message":"平台未开盘"})"}},
         BetFailure::PLATFORM_PERIOD,
         true},
        {"a refusal with digits of a session code",
         {{200, R"({"success":false,"message":"第401406期限额"})"}},
         BetFailure::REJECTED,
         true},
    };
    for (const auto& c : cases) {
        platform_.queue("/web/rest/member/placebet", c.replies);
        const auto result = client_->place_bet("1001", 1, {1}, 2.0, "PK10JSC", false);
        EXPECT_FALSE(result.success) << c.name;
        EXPECT_EQ(result.failure, c.kind) << c.name << ": " << result.message;
        EXPECT_EQ(result.sent, c.sent) << c.name;
        // The odds of code 1 are reported although the bet failed, since they were already fixed
        // when it was sent.
        EXPECT_EQ(result.odds_used, 9.9) << c.name;
    }
    // Refused before anything went out.
    const auto early = [&](const std::vector<int>& codes) {
        return client_->place_bet("1001", 1, codes, 2.0, "PK10JSC", false);
    };
    // An empty list of codes is the caller's mistake and not a session problem, unlike the missing
    // odds on the next line.
    EXPECT_EQ(early({}).failure, BetFailure::REJECTED);
    EXPECT_EQ(early({7}).failure, BetFailure::SESSION);  // no odds: sign in again
    EXPECT_FALSE(early({7}).sent);
    EXPECT_EQ(early({7}).odds_used, std::nullopt);
    platform_.set_period("1001", 2);
    EXPECT_EQ(early({1}).failure, BetFailure::PLATFORM_PERIOD);
    client_->mark_session_expired();
    // The platform's period is still closed here, so this also shows that a lost session is
    // reported ahead of a closed period.
    EXPECT_EQ(early({1}).failure, BetFailure::SESSION);
}

// Beside the kind, a failure says why the session could not carry the bet, so that the run can
// tell the user and ask for a recovery; the words of the message play no part.
TEST_F(PlatformDirectTest, ASessionFailureSaysWhatWasLost) {
    sign_in();
    const struct {
        const char* name;
        Canned period_reply;
        SessionLoss loss;
    } cases[] = {
        {"no reply", {Canned::DROP, ""}, SessionLoss::NETWORK},
        {"unauthorized", {401, R"({"status":"unauthorized"})"}, SessionLoss::EXPIRED},
    };
    for (const auto& c : cases) {
        // Fifty copies keep the period failing through the client's retries. Those left over are
        // dropped after the bet, so that the next case does not start with the wrong failure.
        platform_.queue("/member/period", std::vector<Canned>(50, c.period_reply));
        const auto result = client_->place_bet("1001", 1, {1}, 2.0, "PK10JSC", false);
        platform_.forget_queue("/member/period");
        EXPECT_EQ(result.failure, BetFailure::SESSION) << c.name << ": " << result.message;
        EXPECT_EQ(result.session_loss, c.loss) << c.name << ": " << result.message;
        EXPECT_FALSE(result.sent) << c.name;
    }
    // In both cases the bet stopped at the period check, so nothing reached the bet address.
    EXPECT_TRUE(platform_.requests_to("/web/rest/member/placebet").empty());

    // Refused as unauthorized on every form of the request: the session expired.
    platform_.queue("/web/rest/member/placebet", std::vector<Canned>(4, {401, "{}"}));
    const auto refused = client_->place_bet("1001", 1, {1}, 2.0, "PK10JSC", false);
    EXPECT_EQ(refused.session_loss, SessionLoss::EXPIRED) << refused.message;
    // Unlike the two cases above, the bet itself went out and was refused, so sent is true
    // although the failure again concerns the session.
    EXPECT_TRUE(refused.sent);

    // Refused for what the session holds, or on a period the platform reports closed: nothing
    // was lost.
    EXPECT_EQ(client_->place_bet("1001", 1, {7}, 2.0, "PK10JSC", false).session_loss,
              SessionLoss::NONE);
    platform_.set_period("1001", 2);
    const auto closed = client_->place_bet("1001", 1, {1}, 2.0, "PK10JSC", false);
    EXPECT_EQ(closed.failure, BetFailure::PLATFORM_PERIOD);
    EXPECT_EQ(closed.session_loss, SessionLoss::NONE);
    // The period is still closed, but the session is checked first, so the loss is now EXPIRED
    // instead of NONE.
    client_->mark_session_expired();
    EXPECT_EQ(client_->place_bet("1001", 1, {1}, 2.0, "PK10JSC", false).session_loss,
              SessionLoss::EXPIRED);
}

// The connection drops after the bet arrived. The platform may still be processing it, so the
// client decides nothing: the engine finds it out once the period has closed.
TEST_F(PlatformDirectTest, BetWithoutReplyIsLeftUnconfirmed) {
    sign_in();
    platform_.set_balance(R"({"balance":"1,000.50"})");
    // Taken after the sign-in, so that balance reads made during recovery do not count against the
    // bet.
    const auto balance_reads = platform_.requests_to("/web/rest/member/accountbalance").size();
    platform_.queue("/web/rest/member/placebet", {{Canned::DROP, ""}});
    const auto result = client_->place_bet("1001", 1, {1, 2}, 2.0, "PK10JSC", false);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.failure, BetFailure::OUTCOME_UNKNOWN);
    // HTTP 0 stands for an exchange that ended without a reply. The text after it comes from the
    // failed connection and is not compared.
    EXPECT_TRUE(result.message.starts_with("结果未确认：下注 HTTP 0: ")) << result.message;
    EXPECT_TRUE(result.sent);
    EXPECT_EQ(result.draw_number, "1001");
    EXPECT_EQ(result.odds_used, 9.9);
    // One request only: sending again could place the bet twice if the first one was taken.
    EXPECT_EQ(platform_.requests_to("/web/rest/member/placebet").size(), 1u);
    // No early look at the balance, which a bet still on its way would fool.
    EXPECT_EQ(platform_.requests_to("/web/rest/member/accountbalance").size(), balance_reads);
    // What the engine reads afterwards is the platform's balance now, never a remembered one.
    EXPECT_EQ(client_->read_balance(), 1000.5);
    // Enough failures at both addresses to outlast the retries. read_balance() must then return
    // nothing, although it read 1000.5 a moment ago, where fetch_balance() would hand back the
    // remembered value.
    platform_.queue("/web/rest/member/accountbalance", std::vector<Canned>(6, {503, "busy"}));
    platform_.queue("/web/rest/member/userInfo", std::vector<Canned>(3, {503, "x"}));
    EXPECT_EQ(client_->read_balance(), std::nullopt);
}

TEST_F(PlatformDirectTest, ResendAfterChangedOddsCarriesThePlatformsOddsOfNow) {
    sign_in();
    (void)client_->fetch_odds("PK10JSC", true, 1);
    platform_.queue("/web/rest/member/placebet", {{200, R"({"status":"odds_changed"})"}});
    // The table changes as the odds_changed reply is being served. The client still holds 9.9 and
    // 9.8 in its cache, which the clock keeps fresh, so it passes only by reading the odds again
    // before it resends.
    platform_.on_canned([this] { platform_.set_odds(R"({"B1_1":9.6,"B1_2":9.5})"); });
    const auto result = client_->place_bet("1001", 1, {1, 2}, 2.0, "PK10JSC", false);
    ASSERT_TRUE(result.success) << result.message;
    // The result names the odds of the resend, 9.6 for code 1, and not the 9.9 of the refused
    // first request.
    EXPECT_EQ(result.odds_used, 9.6);
    const auto bodies = platform_.requests_to("/web/rest/member/placebet");
    const auto resent = Json::parse(bodies.back().body);
    EXPECT_EQ(resent["bets"][0]["odds"], 9.6);
    EXPECT_EQ(resent["bets"][1]["odds"], 9.5);
    EXPECT_EQ(resent["ignore"], true);
}

TEST_F(PlatformDirectTest, BetRefusedAsUnauthorizedIsResentOnlyIntoItsOwnPeriod) {
    sign_in();
    (void)client_->fetch_odds("PK10JSC", true, 1);
    // Both ways of sending are refused once; the recovery finds the period still open.
    platform_.queue("/web/rest/member/placebet", {{401, "{}"}, {401, "{}"}});
    auto result = client_->place_bet("1001", 1, {3}, 1.0, "PK10JSC", false);
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.draw_number, "1001");
    ASSERT_TRUE(result.bet_ids);
    EXPECT_EQ(*result.bet_ids, std::vector<std::string>{"b-1"});
    auto bodies = platform_.requests_to("/web/rest/member/placebet");
    // Two refused requests and the one accepted after the recovery.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(Json::parse(bodies[2].body)["drawNumber"], "1001");

    // Meanwhile the platform moves on: the bet is not sent into the next period.
    platform_.set_period("1002", 1);
    platform_.queue("/web/rest/member/placebet", {{401, "{}"}, {401, "{}"}});
    // The period moves on while the first refusal is being served, so the recovery already reads
    // 1003 when the client considers a resend for 1002.
    platform_.on_canned([this] { platform_.set_period("1003", 1); });
    result = client_->place_bet("1002", 1, {3}, 1.0, "PK10JSC", false);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.failure, BetFailure::PERIOD_MOVED);
    EXPECT_EQ(result.message, "平台已进入期号 1003，期号 1002 未下注");
    bodies = platform_.requests_to("/web/rest/member/placebet");
    // Three requests from the first bet and the two refused ones here. A sixth would be a bet sent
    // after its period had passed.
    EXPECT_EQ(bodies.size(), 5u);
}

TEST_F(PlatformDirectTest, ClosedPeriodOnEveryReadNeverNamesAnEarlierReply) {
    sign_in();
    platform_.set_period("1001", 2);
    auto result = client_->place_bet("1001", 1, {1}, 1.0, "PK10JSC", false);
    EXPECT_EQ(result.message, "无法获取平台期号（平台期号暂不可用）");
    // No open period was found, so the result names none, even though the closed one has the same
    // number as the bet.
    EXPECT_EQ(result.draw_number, "");

    platform_.set_period("1001", 1);
    // Leaves a refusal with its own wording as the latest bet reply. The bet after it fails for
    // lack of a period, and its message must not repeat 限额.
    platform_.queue("/web/rest/member/placebet", {{200, R"({"success":false,"message":"限额"})"}});
    (void)client_->place_bet("1001", 1, {1}, 1.0, "PK10JSC", false);
    platform_.set_period("1001", 0);
    result = client_->place_bet("1001", 1, {1}, 1.0, "PK10JSC", false);
    EXPECT_EQ(result.message, "无法获取平台期号（平台期号暂不可用）");
}

TEST_F(PlatformDirectTest, OddsPeekAndLogoutNeverWaitBehindADirectExchange) {
    sign_in();
    (void)client_->fetch_odds("PK10JSC", true, 1);
    LoopbackServer slow;
    slow.http().get("/slow", [&slow](const testing::http::Request&, testing::http::Response& res) {
        // Holds the reply back until release_waiters() is called or the limit of 30 runs out, so
        // the exchange is still open during the checks below.
        slow.wait_or_release(30);
        res.set_header("Set-Cookie", "late=1; Path=/");
        res.set_content("{}", "application/json");
    });
    slow.start();
    // Only the address changes; the odds table read from the first platform stays, so the peek can
    // still expect 9.9.
    client_->update_base_url(slow.origin());
    // Runs on its own thread because the reply is held back. The loop below waits until the
    // request has reached the server; otherwise the peek and the logout could finish before the
    // exchange had begun.
    auto exchange =
        std::async(std::launch::async, [this] { return client_->_request("GET", "/slow"); });
    while (slow.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Runs on another thread so that a call stuck behind the exchange shows up as a timeout. The
    // ten seconds are shorter than the time the reply is held, so a blocked peek cannot pass by
    // simply waiting it out.
    auto peek = std::async(std::launch::async, [this] {
        return std::pair{client_->peek_code_odds(1, 1, "PK10JSC"), client_->is_logged_in()};
    });
    ASSERT_EQ(peek.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(peek.get(), (std::pair{std::optional<double>(9.9), true}));

    auto logout = std::async(std::launch::async, [this] { client_->logout(); });
    ASSERT_EQ(logout.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(client_->is_logged_in());
    // Comes after the logout check, which proves that the logout finished while the exchange was
    // still open.
    slow.release_waiters();
    EXPECT_EQ(exchange.get().status, 200);
    // The exchange's own cookie arrived after the logout: it does not stay.
    EXPECT_TRUE(client_->cookies().empty());
}

// A fresh client on the loopback platform, signed in by a direct recovery.
std::shared_ptr<PlatformClient> signed_in_client(const LoopbackPlatform& platform,
                                                 std::shared_ptr<core::ManualClock> clock) {
    auto client = std::make_shared<PlatformClient>(platform.origin(), 5.0, std::nullopt, clock);
    client->_set_cookie("_OLID_", "o1");
    client->_set_cookie("db6c9fbfa9eb", TICKET, std::nullopt, "/member");
    client->set_stored_credentials("demo", "pw");
    // An EXPECT because ASSERT needs a function returning void, and this one returns the client.
    EXPECT_TRUE(client->_recover_member_session("PK10JSC").ok);
    return client;
}

TEST_F(PlatformDirectTest, WhatWasOutAtALogoutWritesNothingBack) {
    // Each row names the endpoint whose reply is in flight at the logout, a reply that would
    // normally be stored, and a call that must come back with nothing from it.
    const struct {
        const char* name;
        const char* path;
        Canned reply;
        std::function<void(PlatformClient&)> run;
    } cases[] = {
        {"odds",
         "/member/odds",
         {200, R"({"B1_1":9.9})"},
         [](PlatformClient& c) { EXPECT_TRUE(c.fetch_odds("PK10JSC", true, 1).empty()); }},
        {"balance",
         "/web/rest/member/accountbalance",
         {200, R"({"balance":"77"})"},
         [](PlatformClient& c) { EXPECT_EQ(c.fetch_balance(), std::nullopt); }},
        {"recovery",
         "/member/period",
         {200, R"({"drawNumber":"1002","status":1})"},
         [](PlatformClient& c) {
             EXPECT_EQ(c._recover_member_session("PK10JSC").message, "未登录");
         }},
    };
    for (const auto& c : cases) {
        // Signed in before the reply is queued: the recovery itself reads the period and would
        // otherwise take the reply meant for the last row.
        auto client = signed_in_client(platform_, clock_);
        // Kept outside the hook because the future of std::async waits for its task when
        // destroyed. Inside the hook it would hold the platform's reply until the logout had fully
        // ended.
        std::future<void> logout;
        // The user signs out while the platform is answering.
        platform_.queue(c.path, {c.reply});
        // Starts the logout and holds the reply until the client reports itself signed out, so the
        // reply is certain to arrive after the sign-out.
        platform_.on_canned([&] {
            logout = std::async(std::launch::async, [&] { client->logout(); });
            while (client->is_logged_in()) std::this_thread::yield();
        });
        c.run(*client);
        // The client may report signed out before logout() has returned, so the state is checked
        // only once it has.
        logout.get();
        EXPECT_FALSE(client->is_logged_in()) << c.name;
        EXPECT_EQ(client->balance(), std::nullopt) << c.name;
        EXPECT_TRUE(client->cookies().empty()) << c.name;
        EXPECT_EQ(client->peek_code_odds(1, 1, "PK10JSC"), std::nullopt) << c.name;
    }
}

TEST_F(PlatformDirectTest, AnOddsTableServesOnlyItsOwnLottery) {
    sign_in();
    ASSERT_EQ(client_->fetch_odds("PK10JSC", true, 1).size(), 3u);
    // The same position and code have odds under PK10JSC, so an answer here would mean that a
    // table is used across lotteries.
    EXPECT_EQ(client_->peek_code_odds(1, 1, "LUCKYSB"), std::nullopt);

    // The other lottery's table cannot be read: its bet goes with no odds at all, not the old.
    platform_.queue("/member/odds", std::vector<Canned>(6, Canned{500, "down"}));
    // The platform reports 1001 open for whichever lottery is asked about, so the missing odds are
    // the only thing that stops this bet.
    const auto result = client_->place_bet("1001", 1, {1}, 1.0, "LUCKYSB", false);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "缺少赔率(B1_1)，请重新登录后重试");
    EXPECT_TRUE(platform_.requests_to("/web/rest/member/placebet").empty());
    // The failed reads for the other lottery must not discard the PK10JSC table.
    EXPECT_EQ(client_->peek_code_odds(1, 1, "PK10JSC"), 9.9);
}

}  // namespace
}  // namespace zelmoro::platform
