// The sandbox betting platform over HTTP: sign-in with the slider captcha, the member API, the
// ledger and the injected faults, against zelmoro-sandbox started as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ranges>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/catalogue.hpp"
#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "net/http_client.hpp"
#include "platform_sign_in.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;
using core::Json;

// This account needs no entry in the accounts file. The tests count on its opening balance of
// 10000, so a test that bets on it needs a sandbox of its own.
constexpr const char* DEMO_ACCOUNT = "demo";
constexpr const char* DEMO_PASSWORD = "demo1234";

// Accounts of the suites besides the demo account; each test that books bets has its own.
constexpr const char* ACCOUNTS_FILE = R"([
  {"account": "alice", "password": "alice-pw", "balance": 1000},
  {"account": "bob", "password": "bob-pw", "balance": 50},
  {"account": "carol", "password": "carol-pw", "balance": 500},
  {"account": "dave", "password": "dave-pw", "balance": 100}
])";

// A body that is not JSON becomes null, so a broken reply fails the caller's check on its content
// instead of dereferencing an empty optional.
Json json_of(const net::HttpResponse& reply) {
    return core::parse_json(reply.body).value_or(nullptr);
}

// Where the lottery's period reply keeps the period.
Json period_node(const Json& reply) {
    // Lotteries wrap the period differently. Only an object counts as the wrapper, so a text or a
    // list under one of these keys is passed over, and a reply without a wrapper is taken as the
    // period itself.
    for (const char* key : {"result", "data"}) {
        if (reply.contains(key) && reply[key].is_object()) {
            return reply[key];
        }
    }
    return reply;
}

// The number at a path of object keys, absent when any step is missing.
std::optional<double> dig(const Json& json, std::initializer_list<std::string> keys) {
    // The pointer walks down inside the caller's document without copying it. For the keys data,
    // B3, 7, odds it goes through three objects and reads the number in the last one.
    const Json* node = &json;
    for (const auto& key : keys) {
        // The type is tested before the key, so a list or a text in the middle of the path gives
        // an absent value like a missing key does.
        if (!node->is_object() || !node->contains(key)) {
            return std::nullopt;
        }
        node = &node->at(key);
    }
    // The last step can still come back empty, when the value found there is not a number.
    return core::json_to_real(*node);
}

// Lotteries spell the key in two ways, and the value is turned into text so that numbers and
// strings compare alike.
std::string draw_number_of(const Json& period) {
    return core::json_as_text(period.contains("drawNumber") ? period["drawNumber"]
                                                            : period["draw_number"]);
}

// A session over plain HTTP with its own cookie jar.
class Member {
public:
    explicit Member(std::string origin) : origin_(std::move(origin)) {}

    Json sign_in(const std::string& account, const std::string& password,
                 const std::string& lottery = "") {
        // The qualifier is needed because the member function hides the free function of the same
        // name. The sign-in runs on this member's own client, so the cookies it sets are sent with
        // the later requests.
        return testing::sign_in(client_, origin_, account, password, lottery);
    }
    net::HttpResponse get(const std::string& path) const { return client_.get(origin_ + path); }
    net::HttpResponse post(const std::string& path, const Json& body) const {
        return client_.post_json(origin_ + path, body);
    }
    // This asks whether the session is alive and, as the idle test relies on, also counts as using
    // it.
    net::HttpResponse checklogin() const {
        return client_.post(origin_ + "/member/checklogin?client=%3F0.25", "", "text/plain");
    }
    Json period(const std::string& lottery) const {
        return period_node(json_of(get("/member/period?lottery=" + lottery)));
    }
    // Name and path together pick the cookie, since the platform keeps a ticket for the whole site
    // and another one for the /member area.
    std::optional<std::string> cookie(const std::string& name, const std::string& path) const {
        for (const auto& cookie : client_.cookies().list()) {
            if (cookie.name == name && cookie.path == path) {
                return cookie.value;
            }
        }
        return std::nullopt;
    }
    void drop_cookie(const std::string& name, const std::string& path) {
        // The domain is the address the sandbox is reached at; a cookie is removed only for the
        // same domain, path and name.
        client_.cookies().remove("127.0.0.1", path, name);
    }

    // The draw number of the open period, waiting while it is closed or about to close.
    std::string open_draw_number(const std::string& lottery, long long min_countdown) const {
        // The pauses alone add up to 40 seconds over 400 tries, and the requests come on top.
        for (int attempt = 0; attempt < 400; ++attempt) {
            const auto period = this->period(lottery);
            // Status 1 is an open period. The countdown has to leave the caller enough seconds to
            // place its bet, and a missing countdown counts as 0, which is too short for any
            // positive minimum.
            if (core::json_whole_member(period, "status") == 1 &&
                core::json_whole_member(period, "closeCountdown").value_or(0) >= min_countdown) {
                return draw_number_of(period);
            }
            std::this_thread::sleep_for(100ms);
        }
        // The fatal assertions of GoogleTest return without a value and cannot be used in a
        // function that returns one, so the failure is recorded and an empty number goes back.
        ADD_FAILURE() << "no open period of " << lottery;
        return {};
    }
    // The balance is asked from the platform on every call, so two calls around a bet show what
    // the bet cost.
    double balance() const {
        const auto reply = json_of(get("/web/rest/member/accountbalance"));
        return reply["data"]["account"]["availableBalance"].get<double>();
    }
    // The ledger lists bets in the order they were booked, which lets a test find its latest bet
    // at the end.
    Json bets() const { return json_of(get("/web/rest/member/bets"))["result"]; }

private:
    std::string origin_;
    net::HttpClient client_;
};

// The code travels as text while amount and odds are numbers. The game names the position, so B2
// with contents 7 bets on code 7 in second place.
Json bet_item(const std::string& game, int code, double amount, double odds) {
    return {{"subGame", "BALL"}, {"game", game},     {"contents", std::to_string(code)},
            {"odds", odds},      {"amount", amount}, {"selectionStatus", true}};
}

// With ignore left at false, a bet whose odds differ from the platform's is refused; with true it
// is booked at the platform's odds.
Json bet_body(const std::string& lottery, const std::string& draw_number, Json items,
              bool ignore = false) {
    return {{"drawNumber", draw_number},
            {"lottery", lottery},
            {"bets", std::move(items)},
            {"ignore", ignore}};
}

// One sandbox per suite; faults never outlive a test.
class PlatformWorld : public ::testing::Test {
protected:
    // The suites differ only in the period length and the extra arguments given here. The accounts
    // file has to be written before the process starts, because the sandbox reads it on the way up
    // and refuses to run on a bad one.
    static void start(int period_seconds, std::vector<std::string> extra_args) {
        accounts_dir_ = std::make_unique<TempDir>();
        const auto accounts = accounts_dir_->path() / "accounts.json";
        ASSERT_TRUE(core::write_file_atomically(accounts, ACCOUNTS_FILE));
        extra_args.insert(extra_args.end(), {"--platform-accounts", accounts.string()});
        sandbox_ = std::make_unique<SandboxProcess>(SandboxProcess::Options{
            .period_seconds = period_seconds, .seed = 7, .extra_args = std::move(extra_args)});
    }
    // The process goes first, so the accounts file is not removed from under a running sandbox.
    static void TearDownTestSuite() {
        sandbox_.reset();
        accounts_dir_.reset();
    }
    // The tests of a suite share one sandbox, and a fault with replies left to spoil would hit the
    // next test. The ledger is not reset here, so balances carry over from test to test.
    void TearDown() override {
        EXPECT_EQ(net::HttpClient().post(admin_url() + "/clear", "", "text/plain").status, 200);
    }

    static std::string origin() { return sandbox_->origin("platform"); }
    static std::string admin_url() { return origin() + "/__admin/faults"; }
    // A failed assertion here leaves only this function and not the calling test, which then goes
    // on without its fault.
    static void inject(const Json& fault) {
        const auto reply = net::HttpClient().post_json(admin_url(), fault);
        ASSERT_EQ(reply.status, 200) << reply.body;
    }
    // The draw service's current draw of a lottery.
    static Json current_draw(const std::string& lot_code) {
        const auto reply = net::HttpClient().get(sandbox_->draw_origin() +
                                                 core::get_lottery(lot_code).current_api_path +
                                                 "?lotCode=" + lot_code);
        return json_of(reply)["result"]["data"];
    }

    // Both suites use these same two members. That works because suites run one after the other
    // and each one releases them in its teardown before the next start.
    static std::unique_ptr<TempDir> accounts_dir_;
    static std::unique_ptr<SandboxProcess> sandbox_;
    // For the length of a test the proxy variable is unset, so requests to the local sandbox go
    // there directly.
    ScopedEnv no_proxy_{"http_proxy", std::nullopt};
};

std::unique_ptr<TempDir> PlatformWorld::accounts_dir_;
std::unique_ptr<SandboxProcess> PlatformWorld::sandbox_;

class PlatformE2E : public PlatformWorld {
protected:
    // A minute per period leaves room to place several bets and compare balances before a draw
    // settles anything.
    static void SetUpTestSuite() { start(60, {}); }
};

// Four-second periods and two seconds of idle time: draws and expiry within a test.
class FastPlatformE2E : public PlatformWorld {
protected:
    static void SetUpTestSuite() { start(4, {"--platform-idle", "2"}); }
};

TEST_F(PlatformE2E, RootLeadsToASelfContainedSignInPage) {
    const net::HttpClient client;
    struct Case {
        std::string path;
        std::string final_path;
        std::string lottery;
    };
    // The first three addresses end on /home/ with their query kept. A lottery the platform does
    // not know stays in the address, but the page falls back to PK10JSC.
    const Case cases[] = {{"/", "/home/", "PK10JSC"},
                          {"/?lottery=XYFT", "/home/?lottery=XYFT", "XYFT"},
                          {"/home?lottery=LUCKYSB", "/home/?lottery=LUCKYSB", "LUCKYSB"},
                          {"/home/?lottery=nope", "/home/?lottery=nope", "PK10JSC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto page = client.get(origin() + c.path);
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(page.final_url, origin() + c.final_path);
        // The sign-in form has to offer these elements under exactly these ids.
        for (const char* id : {"account", "password", "captcha-track", "captcha-gap",
                               "captcha-handle", "login-button", "login-error"}) {
            EXPECT_NE(page.body.find("id=\"" + std::string(id) + "\""), std::string::npos) << id;
        }
        EXPECT_NE(page.body.find("type=\"password\""), std::string::npos);
        // Nothing is loaded from elsewhere.
        EXPECT_EQ(page.body.find("http"), std::string::npos);
        EXPECT_EQ(page.body.find("src="), std::string::npos);
        // Dropping the six characters of /home/ leaves the query: /home/?lottery=XYFT gives
        // ?lottery=XYFT, and /home/ alone gives an empty one.
        const auto captcha = load_sign_in_page(client, origin(), c.final_path.substr(6));
        EXPECT_EQ(captcha.lottery, c.lottery);
        // The gap has to stay inside this range, which also keeps it below the 260 that the
        // backwards drag further down starts from.
        EXPECT_GE(captcha.gap, 80);
        EXPECT_LE(captcha.gap, 240);
    }
}

TEST_F(PlatformE2E, SignInSetsTheTicketsAndOpensThePlayerPage) {
    Member member(origin());
    const auto reply = member.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD, "XYFT");
    ASSERT_TRUE(reply.value("success", false)) << reply;
    EXPECT_EQ(reply["redirect"], "/player/index?lottery=XYFT");

    const auto olid = member.cookie("_OLID_", "/");
    const auto ss = member.cookie("_SS_", "/");
    const auto token = member.cookie("token", "/");
    const auto member_ticket = member.cookie("db6c9fbfa9eb", "/member");
    // All four cookies must be there before the next lines dereference them.
    ASSERT_TRUE(olid && ss && token && member_ticket);
    // The /member area gets the same ticket as the rest of the site under another name and path,
    // while the two identifiers and the ticket all differ from each other.
    EXPECT_EQ(*token, *member_ticket);
    EXPECT_EQ(std::set<std::string>({*olid, *ss, *token}).size(), 3u);

    const auto page = member.get("/player/index?lottery=XYFT");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.final_url.find("/player/"), std::string::npos);
    EXPECT_NE(page.body.find("幸运飞艇"), std::string::npos);
    // The page shows the demo account's opening balance, which holds only while no test of this
    // suite bets on that account.
    EXPECT_NE(page.body.find("10000.00"), std::string::npos);
    EXPECT_NE(page.body.find(draw_number_of(member.period("XYFT"))), std::string::npos);
    EXPECT_EQ(member.get("/player/lottery").status, 200);

    // Without a lottery the sign-in leads to the first one.
    Member other(origin());
    EXPECT_EQ(other.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD)["redirect"],
              "/player/index?lottery=PK10JSC");
}

TEST_F(PlatformE2E, SignOutEndsTheSessionAndClearsTheCookies) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD).value("success", false));
    // The ticket is copied before the sign-out, which removes the cookie it is read from.
    const auto ticket = *member.cookie("token", "/");
    const auto page = member.post("/home/logout", Json::object());
    EXPECT_EQ(page.status, 200);
    // The client follows the redirect after the sign-out, so the final address is the sign-in
    // page.
    EXPECT_EQ(page.final_url, origin() + "/home/");
    // Each cookie is looked up under the path it was set with, because a cookie left under /member
    // would not be found under the root.
    for (const auto& [name, path] :
         {std::pair{"_OLID_", "/"}, std::pair{"_SS_", "/"}, std::pair{"token", "/"},
          std::pair{"db6c9fbfa9eb", "/member"}}) {
        EXPECT_FALSE(member.cookie(name, path)) << name;
    }
    // The old ticket is worth nothing now.
    net::HttpClient replay;
    replay.cookies().set({.domain = "127.0.0.1", .path = "/", .name = "token", .value = ticket});
    // A ticket of an ended session is answered with 403 in this area, while a request without any
    // ticket gets 401.
    EXPECT_EQ(replay.get(origin() + "/web/rest/member/userInfo").status, 403);
}

TEST_F(PlatformE2E, CaptchaPassesOnlyAPlausibleDragEndingAtTheGap) {
    const net::HttpClient client;
    struct Case {
        const char* name;
        // The track is a function because the gap is known only once a challenge has been loaded.
        std::function<Json(int gap)> track;
        bool passes;
    };
    // The rows sit close to the limits: six pixels off passes and seven fails, five moves pass and
    // four fail. The other refused rows spoil the timing, the direction or the points themselves.
    const Case cases[] = {
        {"steady drag", [](int gap) { return drag_track(gap, 12, 480); }, true},
        {"six px short", [](int gap) { return drag_track(gap - 6, 12, 480); }, true},
        {"seven px past", [](int gap) { return drag_track(gap + 7, 12, 480); }, false},
        {"five moves", [](int gap) { return drag_track(gap, 5, 300); }, true},
        {"four moves", [](int gap) { return drag_track(gap, 4, 480); }, false},
        {"too quick", [](int gap) { return drag_track(gap, 12, 120); }, false},
        {"too slow", [](int gap) { return drag_track(gap, 12, 31000); }, false},
        {"no moves", [](int) { return Json::array(); }, false},
        {"overshoot and back",
         [](int gap) {
             // The drag runs ten pixels past the gap and comes back to it 40 ms later. It passes,
             // so a small correction is allowed and the last point decides where the drag ended.
             auto track = drag_track(gap + 10, 12, 480);
             track.push_back({{"x", gap}, {"t", 520}});
             return track;
         },
         true},
        {"from the far end backwards",
         [](int gap) {
             Json track = Json::array();
             for (int i = 0; i <= 10; ++i) {
                 // The track goes from 260 down to the gap in ten steps of 50 ms. For a gap of 200
                 // it reads 260, 254, 248 and so on to 200, so it ends in the right place but from
                 // the wrong side.
                 track.push_back({{"x", 260 - (260 - gap) * i / 10}, {"t", 50 * i}});
             }
             return track;
         },
         false},
        {"there, back to the start and there again",
         [](int gap) {
             // The first leg reaches the gap after 200 ms, the way back runs from 235 to 400 ms
             // and the last leg from 433 to 598 ms. Time keeps rising and the end is right, so
             // only the movement is left to refuse.
             auto track = drag_track(gap, 6, 200);
             for (int i = 5; i >= 0; --i) {
                 track.push_back({{"x", gap * i / 6}, {"t", 400 - 33 * i}});
             }
             for (int i = 1; i <= 6; ++i) {
                 track.push_back({{"x", gap * i / 6}, {"t", 400 + 33 * i}});
             }
             return track;
         },
         false},
        {"time runs backwards",
         [](int gap) {
             auto track = drag_track(gap, 12, 480);
             // Only this one time stamp changes; the path and its end stay those of the steady
             // drag that passes.
             track[5]["t"] = 10;
             return track;
         },
         false},
        {"points without time",
         [](int gap) {
             return Json::array({{{"x", gap}}});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case loads its own challenge, since one drag uses a challenge up whether it passes
        // or not.
        const auto page = load_sign_in_page(client, origin());
        const auto reply = post_drag(client, origin(), page.id, c.track(page.gap));
        ASSERT_TRUE(reply.is_object());
        // The default is the opposite of what the case expects, so a reply without the field fails
        // the check too.
        EXPECT_EQ(reply.value("success", !c.passes), c.passes) << reply;
        if (c.passes) {
            EXPECT_EQ(reply.value("ticket", std::string()).size(), 32u);
        } else {
            // A failed drag comes with a fresh gap to try.
            EXPECT_NE(reply["captcha"].value("id", page.id), page.id);
            // The default of 0 lies below the smallest gap, so a reply that carries no new gap
            // fails here.
            EXPECT_GE(reply["captcha"].value("gap", 0), 80);
        }
    }

    // A challenge is good for one drag only, and a made-up one for none.
    const auto page = load_sign_in_page(client, origin());
    EXPECT_TRUE(post_drag(client, origin(), page.id, drag_track(page.gap, 12, 480))["success"]);
    EXPECT_FALSE(post_drag(client, origin(), page.id, drag_track(page.gap, 12, 480))["success"]);
    EXPECT_FALSE(post_drag(client, origin(), std::string(32, 'a'),
                           drag_track(page.gap, 12, 480))["success"]);
}

TEST_F(PlatformE2E, SignInTakesAFreshTicketAndTheRightPassword) {
    const net::HttpClient client;
    // Each call solves a new challenge and returns the ticket that the sign-in asks for, because a
    // ticket works for one attempt only.
    const auto fresh_ticket = [&] {
        const auto page = load_sign_in_page(client, origin());
        return post_drag(client, origin(), page.id, drag_track(page.gap, 12, 480))["ticket"]
            .get<std::string>();
    };
    // This ticket is spent on a wrong password first and comes back in the cases below with the
    // right one, which shows that a failed attempt uses it up as well.
    const auto ticket = fresh_ticket();
    const auto wrong = post_sign_in(client, origin(), DEMO_ACCOUNT, "demo12345", ticket, "");
    EXPECT_FALSE(wrong.value("success", true));
    EXPECT_EQ(wrong["message"], "账号或密码错误");
    // The refusal brings a new challenge along, as the old ticket cannot be used for the next
    // attempt.
    EXPECT_TRUE(wrong["captcha"].is_object());
    EXPECT_TRUE(client.cookies().list().empty());

    struct Case {
        const char* name;
        std::string account;
        std::string password;
        std::string ticket;
        std::string message;
    };
    // The first three rows fail at the ticket. The others each get a fresh one, so they reach the
    // account check, where an unknown name and a wrong password give the same message.
    const Case cases[] = {
        {"ticket already used", DEMO_ACCOUNT, DEMO_PASSWORD, ticket, "请先完成滑块验证"},
        {"no ticket", DEMO_ACCOUNT, DEMO_PASSWORD, "", "请先完成滑块验证"},
        {"made-up ticket", DEMO_ACCOUNT, DEMO_PASSWORD, std::string(32, 'f'), "请先完成滑块验证"},
        {"unknown account", "mallory", DEMO_PASSWORD, fresh_ticket(), "账号或密码错误"},
        {"another account's password", "alice", DEMO_PASSWORD, fresh_ticket(), "账号或密码错误"},
        {"empty password", DEMO_ACCOUNT, "", fresh_ticket(), "账号或密码错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = post_sign_in(client, origin(), c.account, c.password, c.ticket, "");
        EXPECT_FALSE(reply.value("success", true));
        EXPECT_EQ(reply["message"], c.message);
    }
    // The client is shared by all the attempts above, so an empty jar here means that none of them
    // set a cookie.
    EXPECT_TRUE(client.cookies().list().empty());

    // Accounts of --platform-accounts sign in like the demo account.
    Member alice(origin());
    EXPECT_TRUE(alice.sign_in("alice", "alice-pw").value("success", false));
}

TEST_F(PlatformE2E, MemberApiWithoutASessionAnswersUnauthorized) {
    const Member stranger(origin());
    // The list covers both the /member area and the /web/rest area, which read different ticket
    // cookies.
    const char* gets[] = {
        "/member/period?lottery=PK10JSC",  "/member/odds?lottery=PK10JSC",
        "/web/rest/member/accountbalance", "/web/rest/member/userInfo?r=1&isDesktop=true",
        "/web/rest/member/bets",           "/member/agreement?_OLID_=00"};
    for (const char* path : gets) {
        SCOPED_TRACE(path);
        const auto reply = stranger.get(path);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(json_of(reply)["status"], "unauthorized");
    }
    // The draw number is made up, yet the answer is 401 and not a complaint about the number: the
    // session is checked before the bet.
    const auto bet = stranger.post("/web/rest/member/placebet",
                                   bet_body("PK10JSC", "1", {bet_item("B1", 1, 1, 9.85)}));
    EXPECT_EQ(bet.status, 401);
    const auto check = stranger.checklogin();
    // Unlike the other calls, the login check answers a stranger with 200 and says in the body
    // that there is no session.
    EXPECT_EQ(check.status, 200);
    EXPECT_FALSE(json_of(check).value("success", true));
    // The player area sends a stranger to the sign-in page of the lottery asked for.
    EXPECT_EQ(stranger.get("/player/index?lottery=SSCJSC").final_url,
              origin() + "/home/?lottery=SSCJSC");
}

TEST_F(PlatformE2E, EachAreaReadsItsOwnTicketCookie) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD).value("success", false));
    const auto olid = *member.cookie("_OLID_", "/");

    // Without its own cookie the /member area refuses the request, while /web/rest still finds the
    // ticket kept for the whole site.
    member.drop_cookie("db6c9fbfa9eb", "/member");
    EXPECT_EQ(member.get("/member/period?lottery=PK10JSC").status, 401);
    EXPECT_EQ(member.get("/web/rest/member/userInfo?r=1&isDesktop=true").status, 200);

    // The agreement page hands the tickets out again for the session's identifiers only.
    EXPECT_EQ(member.get("/member/agreement?_OLID_=" + std::string(32, '0')).status, 401);
    EXPECT_EQ(member.get("/player/agreement?_OLID_=" + olid).status, 200);
    // The agreement page has set the missing cookie again, with the same ticket the rest of the
    // site uses.
    EXPECT_EQ(member.cookie("db6c9fbfa9eb", "/member"), member.cookie("token", "/"));
    EXPECT_EQ(member.get("/member/period?lottery=PK10JSC").status, 200);

    // This is the opposite case: now /web/rest has no ticket, and the /member area lives on with
    // its own.
    member.drop_cookie("token", "/");
    EXPECT_EQ(member.get("/web/rest/member/accountbalance").status, 401);
    EXPECT_EQ(member.get("/member/period?lottery=PK10JSC").status, 200);
    // Identifiers in the query must be the session's own.
    EXPECT_EQ(member.get("/member/period?lottery=PK10JSC&_OLID_=" + olid).status, 200);
    EXPECT_EQ(member.get("/member/period?lottery=PK10JSC&_OLID_=" + std::string(32, '0')).status,
              401);
}

TEST_F(PlatformE2E, PeriodsFollowTheDrawWorldInEachLotterysOwnNumbering) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD).value("success", false));
    // A draw number is the draw service's issue itself, the issue with a dash after its eighth
    // character, or a shorter running number that does not contain the issue.
    enum class Form { issue, dashed, running };
    struct Case {
        const char* lottery;
        const char* lot_code;
        Form form;
    };
    const Case cases[] = {
        {"PK10JSC", "10037", Form::issue},   {"LUCKYSB", "10035", Form::issue},
        {"XYFT", "10057", Form::running},    {"AULUCKY10", "10012", Form::running},
        {"AULUCKY5", "10010", Form::dashed}, {"SSCJSC", "10036", Form::issue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lottery);
        // A draw may come between the requests: the period is the next one of either read.
        const auto before = core::json_as_text(current_draw(c.lot_code)["drawIssue"]);
        const auto period = member.period(c.lottery);
        const auto after = core::json_as_text(current_draw(c.lot_code)["drawIssue"]);
        auto number = draw_number_of(period);
        ASSERT_FALSE(number.empty());
        switch (c.form) {
            case Form::issue:
                break;
            case Form::dashed:
                // Taking out the dash gives the draw service's issue back: 12345678-901 becomes
                // 12345678901 and can be compared like the plain form.
                ASSERT_EQ(number.substr(8, 1), "-");
                number.erase(8, 1);
                break;
            case Form::running:
                // A running number has no fixed relation to the issue that could be checked here,
                // so only its shape is: digits alone, and fewer of them than the issue has.
                EXPECT_TRUE(std::all_of(number.begin(), number.end(), ::isdigit));
                EXPECT_NE(number, before);
                EXPECT_LT(number.size(), before.size());
                break;
        }
        if (c.form != Form::running) {
            EXPECT_TRUE(number == before || number == after) << number << " " << before;
        }
        const auto status = core::json_whole_member(period, "status");
        ASSERT_TRUE(status);
        EXPECT_GE(*status, 0);
        EXPECT_LE(*status, 2);
        // Lotteries report a closed period under different names. Missing flags count as false, so
        // one true flag is enough, and it has to agree with status 2.
        const bool closed = period.value("gameIsClose", false) ||
                            period.value("gameClosed", false) || period.value("isClose", false);
        EXPECT_EQ(closed, *status == 2);
    }
    // Lotteries of one numbering agree on the period.
    const auto xyft = member.period("XYFT");
    const auto aulucky10 = member.period("AULUCKY10");
    // A draw may fall between the two reads, so the numbers are compared only when both replies
    // speak of the same draw time.
    if (xyft["drawTime"] == aulucky10["drawTime"]) {
        EXPECT_EQ(xyft["drawNumber"], aulucky10["drawNumber"]);
    }
    EXPECT_EQ(json_of(member.get("/member/period?lottery=NOPE"))["message"], "彩种不存在");
}

TEST_F(PlatformE2E, OddsComeInEachLotterysOwnShape) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD).value("success", false));
    // The odds of (position, code) in a reply, absent when the reply has none.
    using Reader = std::function<std::optional<double>(const Json&, int, int)>;
    // The common form of an odds key joins position and code: prefix B with position 3 and code 7
    // gives B3_7.
    const auto key = [](const char* prefix, int position, int code) {
        return prefix + std::to_string(position) + "_" + std::to_string(code);
    };
    struct Case {
        const char* lottery;
        int positions;
        int code_min;
        int code_max;
        double odds;
        Reader read;
    };
    // Each row knows how to find one price in its lottery's reply, so the loop below can treat all
    // shapes alike. Racing games have ten positions with codes 1 to 10, five-digit games five
    // positions with codes 0 to 9.
    const Case cases[] = {
        {"PK10JSC", 10, 1, 10, 9.85,
         [&](const Json& r, int p, int c) {
             return dig(r, {"result", key("B", p, c)});
         }},
        {"LUCKYSB", 10, 1, 10, 9.9,
         [&](const Json& r, int p, int c) {
             return dig(r, {"data", "B" + std::to_string(p), std::to_string(c), "odds"});
         }},
        {"XYFT", 10, 1, 10, 9.88,
         [&](const Json& r, int p, int c) {
             // The result of this lottery is a text that holds JSON, so it is parsed a second time
             // before the lookup.
             const auto table = core::parse_json(r.at("result").get<std::string>()).value();
             return dig(table, {key("b", p, c)});
         }},
        {"AULUCKY10", 10, 1, 10, 9.85,
         [&](const Json& r, int p, int c) {
             // Here the odds are a list of objects, and the price sits in whichever item has the
             // key.
             for (const auto& item : r.at("odds")) {
                 if (const auto odds = dig(item, {key("B", p, c), "odds"})) return odds;
             }
             // The type is spelled out because both returns of the lambda must have the same type;
             // a bare std::nullopt would not compile.
             return std::optional<double>();
         }},
        {"AULUCKY5", 5, 0, 9, 9.75,
         [&](const Json& r, int p, int c) {
             return dig(r, {"result", key("AULUCKY5B", p, c)});
         }},
        {"SSCJSC", 5, 0, 9, 9.8,
         [&](const Json& r, int p, int c) {
             return dig(r, {"content", key("BALL", p, c)});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lottery);
        const auto reply = member.get(std::string("/member/odds?lottery=") + c.lottery);
        ASSERT_EQ(reply.status, 200);
        const auto json = json_of(reply);
        // Every position is read with every code, which makes 100 prices for a racing game and 50
        // for a five-digit one.
        for (int position = 1; position <= c.positions; ++position) {
            for (int code = c.code_min; code <= c.code_max; ++code) {
                EXPECT_EQ(c.read(json, position, code), c.odds) << position << "_" << code;
            }
        }
        // Nothing beyond the lottery's positions and codes.
        EXPECT_FALSE(c.read(json, c.positions + 1, c.code_min));
        // One code past the end must be absent: 11 for racing games and 10 for the others.
        EXPECT_FALSE(c.read(json, 1, c.code_max + 1));
    }
}

TEST_F(PlatformE2E, AccountRepliesNameTheMemberAndTheBalance) {
    Member member(origin());
    // The exact 500 needs this test to run ahead of the one on bet faults, which books a bet of 1
    // on the same account in the same sandbox.
    ASSERT_TRUE(member.sign_in("carol", "carol-pw").value("success", false));
    const auto info = json_of(member.get("/web/rest/member/userInfo?r=1&isDesktop=true"));
    EXPECT_TRUE(info.value("success", false));
    EXPECT_EQ(info["result"]["account"], "carol");
    // The display name comes back partly masked, unlike the account name above it.
    EXPECT_NE(info["result"]["userName"].get<std::string>().find("***"), std::string::npos);
    EXPECT_EQ(info["result"]["balance"], 500.0);
    EXPECT_EQ(member.balance(), 500.0);
    const auto check = json_of(member.checklogin());
    EXPECT_TRUE(check.value("success", false));
    EXPECT_EQ(check["result"]["username"], "carol");
}

TEST_F(PlatformE2E, BetsAreBookedAgainstTheBalance) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in("alice", "alice-pw").value("success", false));
    // One lottery of each numbering: the draw service's issues, running numbers, dashed.
    const std::pair<const char*, double> lotteries[] = {
        {"PK10JSC", 9.85}, {"XYFT", 9.88}, {"AULUCKY5", 9.75}};
    for (const auto& [lottery, odds] : lotteries) {
        SCOPED_TRACE(lottery);
        // The balance is read anew for each lottery because all three draw on one account: 1000
        // falls to 977.5, then 955, then 932.5.
        const auto before = member.balance();
        // At least three seconds must be left, so the bet below arrives before the period closes.
        const auto draw_number = member.open_draw_number(lottery, 3);
        const auto reply =
            member.post("/web/rest/member/placebet",
                        bet_body(lottery, draw_number,
                                 {bet_item("B2", 3, 10, odds), bet_item("B2", 7, 12.5, odds)}));
        ASSERT_EQ(reply.status, 200) << reply.body;
        const auto json = json_of(reply);
        // Racing games list the ids as the result, five-digit games inside it.
        const auto ids = json["result"].is_array() ? json["result"] : json["result"]["ids"];
        ASSERT_EQ(ids.size(), 2u) << json;
        // The two stakes, 10 and 12.5, leave the balance at booking time. Both have an exact
        // binary form, so the sum can be compared without a tolerance.
        EXPECT_EQ(member.balance(), before - 22.5);

        const auto bets = member.bets();
        ASSERT_GE(bets.size(), 2u);
        // The second item of the request has to be the last entry of the ledger, so a request's
        // bets are booked in their order.
        const auto& last = bets[bets.size() - 1];
        EXPECT_EQ(last["id"], ids[1]);
        EXPECT_EQ(last["drawNumber"], draw_number);
        EXPECT_EQ(last["game"], "B2");
        EXPECT_EQ(last["contents"], "7");
        EXPECT_EQ(last["amount"], 12.5);
        EXPECT_EQ(last["state"], "pending");
    }
}

TEST_F(PlatformE2E, BetsThatCannotStandAreRefusedAndCostNothing) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in("bob", "bob-pw").value("success", false));
    const auto draw_number = member.open_draw_number("PK10JSC", 5);
    // The issue drawn last belongs to a period that is over, which gives the cases below a real
    // number that can no longer be bet on.
    const auto last_issue = core::json_as_text(current_draw("10037")["preDrawIssue"]);
    // Each case starts from a new copy of a bet that would be accepted, so a change made by one
    // case does not reach the next.
    const auto valid = [&] {
        return bet_body("PK10JSC", draw_number, {bet_item("B1", 4, 2, 9.85)});
    };
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        long status;
        std::string reply_status;
        std::string message_part;
    };
    // Each row spoils one thing. Most refusals come with HTTP 200 and tell the reason in the
    // status field; only the period that is over is answered with 406.
    const Case cases[] = {
        {"odds differ", [](Json& b) { b["bets"][0]["odds"] = 9.5; }, 200, "odds_changed", "赔率"},
        {"period drawn already", [&](Json& b) { b["drawNumber"] = last_issue; }, 406,
         "validation_fail", "期间结束"},
        {"unknown draw number", [](Json& b) { b["drawNumber"] = "abc"; }, 200, "error", "期号错误"},
        {"lottery unknown", [](Json& b) { b["lottery"] = "NOPE"; }, 200, "error", "彩种不存在"},
        {"code out of range", [](Json& b) { b["bets"][0]["contents"] = "11"; }, 200, "error",
         "投注内容错误"},
        {"position out of range", [](Json& b) { b["bets"][0]["game"] = "B11"; }, 200, "error",
         "投注内容错误"},
        {"amount zero", [](Json& b) { b["bets"][0]["amount"] = 0; }, 200, "error", "投注内容错误"},
        {"other sub-game", [](Json& b) { b["bets"][0]["subGame"] = "DT"; }, 200, "error",
         "投注内容错误"},
        {"no items", [](Json& b) { b["bets"] = Json::array(); }, 200, "error", "投注内容"},
        {"more than the balance",
         [](Json& b) {
             // Either bet of 30 would fit the balance of 50 alone, but together they cost 60, so
             // the sum of the request is what counts.
             b["bets"] = {bet_item("B1", 4, 30, 9.85), bet_item("B1", 5, 30, 9.85)};
         },
         200, "error", "余额不足"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = valid();
        c.change(body);
        const auto reply = member.post("/web/rest/member/placebet", body);
        EXPECT_EQ(reply.status, c.status);
        const auto json = json_of(reply);
        // A missing field counts as success and fails the check, so a refusal has to say so
        // openly.
        EXPECT_FALSE(json.value("success", true));
        EXPECT_EQ(json["status"], c.reply_status);
        EXPECT_NE(json.value("message", std::string()).find(c.message_part), std::string::npos)
            << json;
    }
    // Checked once after all the cases, the untouched balance and the empty ledger show that not
    // one of the refused bets was booked.
    EXPECT_EQ(member.balance(), 50.0);
    EXPECT_TRUE(member.bets().empty());
    EXPECT_EQ(member.post("/web/rest/member/placebet", Json::array()).status, 400);

    // Told to ignore changed odds, the platform books the bet at its own odds.
    auto body = valid();
    body["bets"][0]["odds"] = 9.5;
    body["ignore"] = true;
    EXPECT_TRUE(json_of(member.post("/web/rest/member/placebet", body)).value("success", false));
    // The request offered 9.5, but the ledger keeps the platform's 9.85, the odds a win would be
    // paid at.
    EXPECT_EQ(member.bets()[0]["odds"], 9.85);
    // Only this last bet of 2 was booked, so 50 becomes 48.
    EXPECT_EQ(member.balance(), 48.0);
}

TEST_F(PlatformE2E, FaultsReplaceTheNextRepliesOfTheirPath) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD).value("success", false));
    struct Case {
        const char* kind;
        const char* path;
        std::function<void(const net::HttpResponse&)> expect;
    };
    // It builds a check for a given HTTP status and reply status. The lambda copies both, as it is
    // called long after this function has returned.
    const auto is_json_status = [](long status, const char* reply_status) {
        return [=](const net::HttpResponse& reply) {
            EXPECT_EQ(reply.status, status);
            EXPECT_EQ(json_of(reply)["status"], reply_status);
        };
    };
    const Case cases[] = {
        {"http_401", "/member/period", is_json_status(401, "unauthorized")},
        {"unauthorized", "/web/rest/member/userInfo", is_json_status(200, "unauthorized")},
        {"http_406", "/member/odds", is_json_status(406, "validation_fail")},
        {"garbage", "/member/odds",
         [](const net::HttpResponse& reply) {
             // The fault hides behind a normal status: the body is there but does not parse, so a
             // client that looks at the status alone would miss it.
             EXPECT_EQ(reply.status, 200);
             EXPECT_FALSE(core::parse_json(reply.body));
             EXPECT_FALSE(reply.body.empty());
         }},
        {"html_page", "/web/rest/member/accountbalance",
         [](const net::HttpResponse& reply) {
             EXPECT_EQ(reply.status, 200);
             EXPECT_NE(reply.header("Content-Type").find("text/html"), std::string::npos);
             EXPECT_NE(reply.body.find("<html"), std::string::npos);
         }},
        {"http_500", "/web/rest/member/userInfo",
         [](const net::HttpResponse& reply) { EXPECT_EQ(reply.status, 500); }},
        {"period_closed", "/member/period",
         [](const net::HttpResponse& reply) {
             // The reply keeps the usual shape of a period and only its state is changed to
             // closed.
             const auto period = period_node(json_of(reply));
             EXPECT_EQ(period["status"], 2);
             EXPECT_EQ(period["gameIsClose"], true);
         }},
    };
    // Paths that begin with /member/ need a lottery, while /web/rest/member/ paths do not begin
    // that way and go without a query.
    const auto path_with_query = [](const std::string& path) {
        return path + (path.starts_with("/member/") ? "?lottery=PK10JSC" : "");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Two replies are to be spoiled, so the first two requests to the path meet the fault and
        // the third is served normally.
        inject({{"kind", c.kind}, {"path", c.path}, {"count", 2}});
        // Other paths are untouched.
        const auto other =
            std::string(c.path) == "/member/period" ? "/member/odds" : "/member/period";
        // This request comes while the fault is waiting, so it also shows that another path does
        // not use up its count.
        EXPECT_EQ(member.get(path_with_query(other)).status, 200);
        c.expect(member.get(path_with_query(c.path)));
        c.expect(member.get(path_with_query(c.path)));
        const auto third = member.get(path_with_query(c.path));
        EXPECT_EQ(third.status, 200);
        EXPECT_TRUE(json_of(third).is_object());
    }

    // A slow reply is still the right one.
    inject({{"kind", "slow"}, {"path", "/member/period"}, {"delay_ms", 300}});
    EXPECT_FALSE(draw_number_of(member.period("PK10JSC")).empty());

    // A redirect loop outlasts the client's redirect limit, then the page is back.
    inject({{"kind", "redirect_loop"}, {"path", "/home/"}, {"count", 11}});
    const auto looped = member.get("/home/");
    // The client reports status 0 and an error text when no final reply was reached.
    EXPECT_EQ(looped.status, 0);
    EXPECT_FALSE(looped.error.empty());
    EXPECT_EQ(member.get("/home/").status, 200);

    // The request is posted directly because inject insists on a 200, and here the refusal is what
    // is wanted.
    const auto unknown = net::HttpClient().post_json(admin_url(), {{"kind", "meteor"}});
    EXPECT_EQ(unknown.status, 400);
}

TEST_F(PlatformE2E, BetFaultsRefuseTheBetAndSessionExpiryEndsTheSession) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in("carol", "carol-pw").value("success", false));
    const auto draw_number = member.open_draw_number("PK10JSC", 5);
    // Changed odds are accepted from the start, so an odds_changed reply to this body can only
    // come from the injected fault.
    const auto body = bet_body("PK10JSC", draw_number, {bet_item("B5", 2, 1, 9.85)}, true);

    inject({{"kind", "odds_changed"}, {"path", "/web/rest/member/placebet"}});
    EXPECT_EQ(json_of(member.post("/web/rest/member/placebet", body))["status"], "odds_changed");
    inject({{"kind", "period_closed"}, {"path", "/web/rest/member/placebet"}});
    EXPECT_EQ(json_of(member.post("/web/rest/member/placebet", body))["message"], "已封盘");
    // Both refused attempts cost nothing. The same body is then accepted as soon as no fault is
    // left, and its stake of 1 brings the balance to 499.
    EXPECT_EQ(member.balance(), 500.0);
    EXPECT_TRUE(json_of(member.post("/web/rest/member/placebet", body)).value("success", false));
    EXPECT_EQ(member.balance(), 499.0);

    // This fault does more than spoil one reply: it ends the session on the platform. The requests
    // after it meet no fault of their own and are refused all the same.
    inject({{"kind", "session_expired"}, {"path", "/web/rest/member/userInfo"}});
    EXPECT_EQ(member.get("/web/rest/member/userInfo?r=1&isDesktop=true").status, 403);
    EXPECT_EQ(member.get("/member/period?lottery=PK10JSC").status, 401);
    EXPECT_FALSE(json_of(member.checklogin()).value("success", true));
    // Signing in again finds the same ledger.
    ASSERT_TRUE(member.sign_in("carol", "carol-pw").value("success", false));
    // The books belong to the account and not to the session, so the bet of 1 is still counted.
    EXPECT_EQ(member.balance(), 499.0);
}

// The platform may take a bet after its sender heard nothing: the reply lost at once, or with
// the page reloading; the bet stands only later.
TEST_F(PlatformE2E, BetsTakenLateStandOnlyAfterTheReplyWasLost) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in("dave", "dave-pw").value("success", false));
    for (const char* kind : {"take_late", "take_late_reload"}) {
        SCOPED_TRACE(kind);
        const auto draw_number = member.open_draw_number("PK10JSC", 20);
        const double before = member.balance();
        const auto held = member.bets().size();
        inject({{"kind", kind}, {"path", "/web/rest/member/placebet"}, {"delay_ms", 1500}});
        const auto reply =
            member.post("/web/rest/member/placebet",
                        bet_body("PK10JSC", draw_number, {bet_item("B1", 4, 2, 9.85)}));
        EXPECT_EQ(reply.status, 0) << reply.body;
        if (std::string(kind) == "take_late") {
            EXPECT_EQ(member.balance(), before) << "taken before the reply was lost";
        }
        double after = before;
        for (int wait = 0; wait < 100 && after == before; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            after = member.balance();
        }
        EXPECT_EQ(after, before - 2.0);
        const auto bets = member.bets();
        ASSERT_EQ(bets.size(), held + 1);
        EXPECT_EQ(bets.back()["drawNumber"], draw_number);
    }
}

TEST(PlatformStartE2E, AnUnusableAccountsFileStopsTheSandbox) {
    const TempDir dir;
    const auto file = dir.path() / "accounts.json";
    // The four contents fail in different ways: not JSON at all, an object where a list is needed,
    // an entry without a password, and a negative balance.
    const char* contents[] = {"not json", R"({"account": "x", "password": "y"})",
                              R"([{"account": "x"}])",
                              R"([{"account": "x", "password": "y", "balance": -1}])"};
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(core::write_file_atomically(file, content));
        // The constructor throws when the process does not come up, so a refused start can be
        // checked without a running sandbox.
        EXPECT_THROW(SandboxProcess(SandboxProcess::Options{
                         .extra_args = {"--platform-accounts", file.string()}}),
                     std::runtime_error);
    }
    // A file named on the command line must exist; the sandbox does not fall back to its demo
    // account alone.
    EXPECT_THROW(SandboxProcess(SandboxProcess::Options{
                     .extra_args = {"--platform-accounts", (dir.path() / "missing").string()}}),
                 std::runtime_error);
}

TEST(PlatformStartE2E, BalancesAndBetsOutliveARestart) {
    const TempDir data;
    const ScopedEnv no_proxy{"http_proxy", std::nullopt};
    // These values live outside the block below, so they survive the first sandbox and can be
    // compared with the second.
    Json bets_before;
    double balance_before = 0;
    {
        // The block ends the first process before the second one opens the same data directory.
        SandboxProcess sandbox(SandboxProcess::Options{.data_dir = data.path().string()});
        Member member(sandbox.origin("platform"));
        ASSERT_TRUE(member.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD).value("success", false));
        // Far enough from the draw that the bet is still pending after the restart.
        const auto draw_number = member.open_draw_number("PK10JSC", 15);
        const auto reply =
            member.post("/web/rest/member/placebet",
                        bet_body("PK10JSC", draw_number, {bet_item("B1", 4, 7, 9.85)}));
        ASSERT_EQ(reply.status, 200) << reply.body;
        balance_before = member.balance();
        bets_before = member.bets();
        // The demo account starts with 10000 in a new directory, so a single bet of 7 leaves
        // exactly 9993.
        ASSERT_EQ(balance_before, 9993.0);
        ASSERT_EQ(bets_before.size(), 1u);
    }
    SandboxProcess restarted(SandboxProcess::Options{.data_dir = data.path().string()});
    Member member(restarted.origin("platform"));
    ASSERT_TRUE(member.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD).value("success", false));
    EXPECT_EQ(member.balance(), balance_before);
    // The whole list is compared, so ids, odds and the pending state must all come back unchanged.
    EXPECT_EQ(member.bets(), bets_before);

    // A ledger that cannot be read is refused, never replaced by fresh books.
    ASSERT_TRUE(core::write_file_atomically(data.path() / "platform_ledger.json", "[1"));
    EXPECT_THROW(SandboxProcess(SandboxProcess::Options{.data_dir = data.path().string()}),
                 std::runtime_error);
}

TEST_F(FastPlatformE2E, BetsSettleAgainstTheDrawTheDrawServicePublishes) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in("dave", "dave-pw").value("success", false));
    // Every code of one position, in a racing game and in a five-digit game of its own
    // numbering: exactly one bet of each wins.
    struct Case {
        const char* lottery;
        const char* lot_code;
        int position;
        int code_min;
        int code_max;
        double odds;
    };
    // Both lotteries are paid at different odds, so a payout booked with the other game's odds
    // would be noticed.
    const Case cases[] = {{"PK10JSC", "10037", 3, 1, 10, 9.85},
                          {"AULUCKY5", "10010", 2, 0, 9, 9.75}};
    // The racing game uses the draw service's own issue as its number, so this one value can later
    // be compared with the draws of both lotteries.
    const auto draw_number = member.open_draw_number("PK10JSC", 2);
    for (const auto& c : cases) {
        Json items = Json::array();
        for (int code = c.code_min; code <= c.code_max; ++code) {
            items.push_back(bet_item("B" + std::to_string(c.position), code, 1, c.odds));
        }
        // The bet needs the number in the lottery's own form, which for AULUCKY5 has a dash in it.
        const auto own_number = draw_number_of(member.period(c.lottery));
        const auto reply = json_of(
            member.post("/web/rest/member/placebet", bet_body(c.lottery, own_number, items)));
        // Lotteries confirm a bet in two ways, with a success flag or with a status text, and
        // either will do.
        ASSERT_TRUE(reply.value("success", false) || reply.value("status", "") == "success")
            << c.lottery << " " << reply;
    }
    // Ten codes at 1 each in two lotteries cost 20 of the 100 that the account starts with.
    EXPECT_EQ(member.balance(), 80.0);

    // Wait for the draw (asking the platform too, so the session stays in use).
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Once the period bet on is the one drawn last, its result is out. The loop allows at
        // least 20 seconds for this, which is five periods.
        if (core::json_as_text(current_draw("10037")["preDrawIssue"]) == draw_number) {
            break;
        }
        EXPECT_EQ(member.checklogin().status, 200);
        std::this_thread::sleep_for(200ms);
    }
    const auto bets = member.bets();
    ASSERT_EQ(bets.size(), 20u);
    double payouts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lottery);
        const auto draw = current_draw(c.lot_code);
        // Each lottery must still show the draw that was bet on, as the result of a later period
        // would not match the bets. This also catches a wait that ended without the draw.
        ASSERT_EQ(core::json_as_text(draw["preDrawIssue"]), draw_number);
        // "01,02,..." or "3,0,7,...": the number at the bet's position.
        std::vector<int> numbers;
        for (const auto& piece : draw["preDrawCode"].get<std::string>() | std::views::split(',')) {
            // Parsing drops the leading zero, so 01 becomes 1 and matches the contents of a bet,
            // which are written without it.
            numbers.push_back(static_cast<int>(
                *core::parse_whole_number(std::string_view(piece.begin(), piece.end()))));
        }
        // Positions count from 1 and the list from 0, so position 3 reads the number at index 2.
        const int drawn = numbers.at(static_cast<std::size_t>(c.position - 1));
        int won = 0;
        for (const auto& bet : bets) {
            // The ledger holds the bets of both lotteries, and each pass looks only at its own
            // ten.
            if (bet["lottery"] != c.lottery) {
                continue;
            }
            const bool winner = bet["contents"] == std::to_string(drawn);
            EXPECT_EQ(bet["state"], winner ? "won" : "lost") << bet;
            EXPECT_EQ(bet["drawn"], drawn);
            // The stake was 1, so a winning bet pays exactly its odds and a losing one pays
            // nothing.
            EXPECT_EQ(bet["payout"], winner ? c.odds : 0.0);
            won += winner ? 1 : 0;
        }
        EXPECT_EQ(won, 1);
        payouts += c.odds;
    }
    // The stakes were taken at booking and only the payouts come back: 80 + 9.85 + 9.75 is 99.60.
    // The rounding removes the residue of adding such values in binary.
    EXPECT_EQ(member.balance(), core::round_to(80.0 + payouts, 2));
}

TEST_F(FastPlatformE2E, IdleSessionsEndAndUseKeepsThemAlive) {
    Member member(origin());
    ASSERT_TRUE(member.sign_in(DEMO_ACCOUNT, DEMO_PASSWORD).value("success", false));
    // Used more often than the idle time, the session lives longer than it.
    for (int i = 0; i < 8; ++i) {
        // Eight checks half a second apart keep the session going for about 4 seconds, twice the
        // idle time of 2, so each check must have started the idle time anew.
        EXPECT_TRUE(json_of(member.checklogin()).value("success", false)) << i;
        std::this_thread::sleep_for(500ms);
    }
    // Three seconds without a request exceed the idle time by one, so the session is over by the
    // next check.
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(json_of(member.checklogin()).value("success", true));
    EXPECT_EQ(member.get("/web/rest/member/userInfo?r=1&isDesktop=true").status, 403);
    // The player area does not answer with an error here but leads the member back to the sign-in
    // page.
    EXPECT_NE(member.get("/player/index").final_url.find("/home/"), std::string::npos);
}

}  // namespace
}  // namespace zelmoro::testing
