#include <gtest/gtest.h>

#include "platform/platform_replies.hpp"

namespace zelmoro::platform {
namespace {

using core::Json;

// Payload text in a table must be a JSON object. Other text yields an empty optional, so a
// mistyped row would quietly exercise the absent-body case, and a row expecting a negative answer
// could still pass.
std::optional<Json> json(const char* text) { return _parse_json(text); }

TEST(PlatformReplies, NormalizeUrl) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"bet.example", "https://bet.example"},
        {" http://127.0.0.1:18733/ ", "http://127.0.0.1:18733"},
        {"https://bet.example///", "https://bet.example"},
        {"https://bet.example/path/", "https://bet.example/path"},
    };
    for (const auto& c : cases) EXPECT_EQ(_normalize_url(c.in), c.out) << c.in;
}

// The host comes back without user part, port, path or query, and in lower case. Brackets around
// an IPv6 address are removed too, and the colons inside "::1" must not be taken for the start of
// a port.
TEST(PlatformReplies, HostOfUrl) {
    EXPECT_EQ(host_of_url("http://127.0.0.1:18733/x"), "127.0.0.1");
    EXPECT_EQ(host_of_url("https://User@Bet.Example:8443?q=1"), "bet.example");
    EXPECT_EQ(host_of_url("http://[::1]:80/"), "::1");
    EXPECT_EQ(host_of_url(""), "");
}

TEST(PlatformReplies, ApuidHasThePlatformsForm) {
    const auto a = generate_apuid();
    // Thirteen is the five-character prefix plus eight further characters. The check is fatal
    // because substr(5) below throws on a string shorter than five.
    ASSERT_EQ(a.size(), 13u);
    EXPECT_TRUE(a.starts_with("sg282"));
    // The cast matters where char is signed: passing a negative value other than EOF to
    // std::isalnum is undefined.
    for (const char c : a.substr(5)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
}

// "[]" and "3" are valid JSON but are still refused, so code holding a parsed reply can look up
// members without first checking its kind.
TEST(PlatformReplies, ParseJsonKeepsObjectsOnly) {
    EXPECT_FALSE(_parse_json("[]"));
    EXPECT_FALSE(_parse_json("3"));
    EXPECT_FALSE(_parse_json("<html>"));
    EXPECT_TRUE(_parse_json(R"({"a":1})"));
}

// The decision rests on wording alone, so differently phrased and localized forms of a refused
// connection are listed. Timeouts and failed name lookups are network errors too, but must not
// count as a refusal.
TEST(PlatformReplies, ProxyRefusal) {
    const struct {
        const char* text;
        bool refused;
    } cases[] = {
        {"Failed to connect to 127.0.0.1 port 9: Connection refused", true},
        {"[WinError 10061] No connection could be made", true},
        {"目标计算机积极拒绝", true},
        {"Failed to establish a new connection", true},
        {"Operation timed out after 15000 milliseconds", false},
        {"Could not resolve host", false},
    };
    for (const auto& c : cases) EXPECT_EQ(_is_proxy_connection_error(c.text), c.refused) << c.text;
}

// Status 401 suffices without a body, whereas 403 does not count. A 200 reply can still report a
// lost login through its status or message. "登录成功" (login succeeded) shares the word 登录 with the
// failing messages, so matching that word alone would be wrong.
TEST(PlatformReplies, AuthFailure) {
    const struct {
        long status;
        const char* payload;
        bool failed;
    } cases[] = {
        {401, nullptr, true},
        {200, R"({"status":"Unauthorized"})", true},
        {200, R"({"message":"您还没有登录"})", true},
        {200, R"({"message":"请重新登录"})", true},
        {200, R"({"message":"登录成功"})", false},
        {200, R"({"message":"未知错误"})", false},
        {403, R"({"status":"ok"})", false},
        {200, nullptr, false},
    };
    for (const auto& c : cases) {
        // The null test comes first because a null pointer is not parseable text; the message
        // below needs the same guard, as a null char pointer must not be streamed.
        EXPECT_EQ(_is_auth_failure(c.status, c.payload ? json(c.payload) : std::nullopt), c.failed)
            << c.status << " " << (c.payload ? c.payload : "-");
    }
}

// Values are JSON text, so "12" is a number and R"("-3")" a string. Strings lose outer blanks and
// thousands commas: " 1,234.5 " gives 1234.5. A single sign is accepted, "+-5" is not, and true is
// refused rather than read as 1. Zero and negatives are valid here; callers apply their own
// limits.
TEST(PlatformReplies, CoerceAmount) {
    const struct {
        const char* value;
        std::optional<double> amount;
    } cases[] = {
        {"12", 12.0},
        {"9.85", 9.85},
        {R"(" 1,234.5 ")", 1234.5},
        {R"("0")", 0.0},
        {R"("-3")", -3.0},
        {R"("")", std::nullopt},
        {R"("abc")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {R"("+-5")", std::nullopt},
        {R"("+5")", 5.0},
        {"[1]", std::nullopt},
        {R"({"a":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Parsed directly, since the json helper would turn these bare numbers and strings into an
        // empty optional.
        EXPECT_EQ(_coerce_amount(Json::parse(c.value)), c.amount) << c.value;
    }
}

TEST(PlatformReplies, PeriodNodes) {
    // A draw of "" and a status of -1 mean nothing readable was found. Fractions are cut, so 2.7
    // gives 2, and "open" gives -1. Nodes are not merged: when result holds just "x" and data
    // holds a status, data is chosen and the root's drawNumber is ignored, leaving the draw empty.
    const struct {
        const char* payload;
        const char* draw;
        int status;
        bool closed;
    } cases[] = {
        {R"({"drawNumber":"20240101001","status":1})", "20240101001", 1, false},
        {R"({"data":{"drawNumber":"123","status":1}})", "123", 1, false},
        {R"({"result":{"draw_number":" 77 ","status":"1"}})", "77", 1, false},
        {R"({"period":{"drawNumber":5,"status":2.7,"gameIsClose":true}})", "5", 2, true},
        {R"({"drawNumber":"9"})", "9", -1, false},
        {R"({"drawNumber":"9","status":"open"})", "9", -1, false},
        {R"({"drawNumber":"9","status":0,"isClose":1})", "9", 0, true},
        {R"({"drawNumber":"9","gameClosed":""})", "9", -1, false},
        // The first node holding a period key wins; one level only.
        {R"({"result":{"x":1},"data":{"status":1},"drawNumber":"root"})", "", 1, false},
        {R"({"result":{"inner":{"drawNumber":"deep"}}})", "", -1, false},
        {R"({"result":"text","drawNumber":"root"})", "root", -1, false},
        // Any whole number is the platform's own status; beyond an int it reads as none.
        {R"({"drawNumber":"9","status":5000})", "9", 5000, false},
        {R"({"drawNumber":"9","status":-7})", "9", -7, false},
        {R"({"drawNumber":"9","status":99999999999})", "9", -1, false},
    };
    for (const auto& c : cases) {
        const auto period = read_period("PK10JSC", json(c.payload));
        // The lottery comes from the argument; no payload in the table carries one.
        EXPECT_EQ(period.lottery, "PK10JSC");
        EXPECT_EQ(period.draw_number, c.draw) << c.payload;
        EXPECT_EQ(period.status, c.status) << c.payload;
        EXPECT_EQ(period.game_closed, c.closed) << c.payload;
        // Both functions must pick the same node, so the same expected draw is checked against
        // each.
        EXPECT_EQ(period_draw_number(json(c.payload)), c.draw) << c.payload;
    }
    // An absent reply unwraps to an empty node, so later lookups simply find nothing.
    EXPECT_TRUE(_unwrap_payload_node(std::nullopt).empty());
}

TEST(PlatformReplies, OddsShapes) {
    // Keys are upper-cased, except that lottery-prefixed and other digit-bearing keys stay as
    // written. Nested keys are joined, so "7" under "B1" becomes B1_7. Within a value object an
    // unusable field is passed over: a rate of "0" gives way to the price 9.7. A key that yields
    // odds ends the search below it; one that yields none is searched further.
    const struct {
        const char* name;
        const char* payload;
        // Listed in the order found. A repeated key replaces the value but not the position: B1_1
        // at 9.1, then b1_1 at 9.3, leaves B1_1 first with 9.3.
        OddsEntries odds;
    } cases[] = {
        {"flat keys at the root", R"({"B1_1":9.9,"B1_2":"9.85"})", {{"B1_1", 9.9}, {"B1_2", 9.85}}},
        {"lower-case key in result as text",
         R"({"success":true,"result":{"b3_5":"9.85"}})",
         {{"B3_5", 9.85}}},
        {"nested position objects in data",
         R"({"code":0,"data":{"B1":{"7":{"odds":9.9},"8":9.8}}})",
         {{"B1_7", 9.9}, {"B1_8", 9.8}}},
        {"lottery-prefixed key kept unchanged", R"({"PK10JSCB1_7":9.9})", {{"PK10JSCB1_7", 9.9}}},
        {"odds object with value fields",
         R"({"odds":{"B2_3":{"rate":"0","price":9.7}}})",
         {{"B2_3", 9.7}}},
        {"list of items searched",
         R"({"result":[{"x":{"B4_4":9.6}},{"B4_5":9.5}]})",
         {{"B4_4", 9.6}, {"B4_5", 9.5}}},
        {"content as JSON text", R"({"content":" {\"B1_1\": 9.91}"})", {{"B1_1", 9.91}}},
        {"not odds: zero, negative, true, words",
         R"({"B1_1":0,"B1_2":-1,"B1_3":true,"B1_4":"abc","B1_5":9.8})",
         {{"B1_5", 9.8}}},
        {"status-like keys skipped", R"({"statusCode":200,"httpStatus":200,"code":1})", {}},
        {"a later duplicate keeps the first place",
         R"({"B1_1":9.1,"B1_2":9.2,"b1_1":9.3})",
         {{"B1_1", 9.3}, {"B1_2", 9.2}}},
        {"a key with odds is not searched further",
         R"({"B1_1":{"odds":9.1,"x":{"B1_2":9.9}}})",
         {{"B1_1", 9.1}}},
        {"other keys with a digit", R"({"odds2024":9.4,"plain":9.0})", {{"odds2024", 9.4}}},
        {"the root's walk reaches nested objects",
         R"({"B1_1":9.0,"result":{"B1_2":9.9}})",
         {{"B1_1", 9.0}, {"B1_2", 9.9}}},
        {"no entries", R"({"success":false,"message":"未登录"})", {}},
        {"a matched key without odds is searched further",
         R"({"B1_1":{"x":{"B1_2":9.9}}})",
         {{"B1_2", 9.9}}},
        {"JSON text with Unicode blanks around it",
         "{\"data\":\"\u00a0{\\\"B1_1\\\": 9.9}\u3000\"}",
         {{"B1_1", 9.9}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_parse_odds_payload(json(c.payload)), c.odds) << c.name;
    }
}

TEST(PlatformReplies, Balances) {
    // Field priority, not order in the text, decides: accountBalance beats an earlier money. An
    // unreadable value such as "n/a" lets the next field be tried. The deep search is bounded: a
    // balance beneath six nested objects is found, one beneath eight is not.
    const struct {
        const char* name;
        const char* payload;
        // Optional, so that a real balance of 0.0 differs from none found.
        std::optional<double> balance;
    } cases[] = {
        {"root field", R"({"balance":12.5})", 12.5},
        {"thousands comma", R"({"balance":"1,234.56"})", 1234.56},
        {"priority order", R"({"money":1,"accountBalance":2})", 2.0},
        {"unreadable key skipped", R"({"balance":"n/a","money":"7"})", 7.0},
        {"result as a bare number", R"({"success":true,"result":88})", 88.0},
        {"result as text", R"({"result":"66.5"})", 66.5},
        {"account object in data", R"({"data":{"account":{"money":"5"}}})", 5.0},
        {"data's result stands as result", R"({"data":{"result":{"credit":3}}})", 3.0},
        {"user object", R"({"result":{"user":{"availableAmount":4}}})", 4.0},
        {"zero is a balance", R"({"balance":0})", 0.0},
        {"deep search", R"({"x":{"y":[{"z":{"totalBalance":"9"}}]}})", 9.0},
        {"six levels deep found", R"({"a":{"b":{"c":{"d":{"e":{"f":{"balance":6}}}}}}})", 6.0},
        {"eight levels deep not found",
         R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"balance":8}}}}}}}}})", std::nullopt},
        {"nothing", R"({"status":"ok"})", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_extract_balance(json(c.payload)), c.balance) << c.name;
    }
    EXPECT_EQ(_extract_balance(std::nullopt), std::nullopt);
}

TEST(PlatformReplies, PlacebetBody) {
    // Stands in for the odds lookup, pricing just code 1 of game B1 and answering 0.0 otherwise.
    const auto odds = [](const std::string& game, int code) {
        return game == "B1" && code == 1 ? 9.9 : 0.0;
    };
    // Codes 0 and 11 fall outside 1-10 and are dropped, while the repeated 1 is kept, giving two
    // identical bets.
    const auto body = build_placebet_payload("PK10JSC", "20240101001", 1, {0, 1, 11, 1}, 2.0, odds);
    ASSERT_TRUE(body);
    // Comparing the serialized text also pins member order and the form of numbers, such as 2.0
    // rather than 2.
    EXPECT_EQ(
        core::dump_json_compact(*body),
        R"({"drawNumber":"20240101001","lottery":"PK10JSC","bets":[)"
        R"({"subGame":"BALL","game":"B1","contents":"1","odds":9.9,"amount":2.0,"selectionStatus":true},)"
        R"({"subGame":"BALL","game":"B1","contents":"1","odds":9.9,"amount":2.0,"selectionStatus":true}],)"
        R"("ignore":false})");

    // With no valid code left the call still succeeds, with an empty bet list, so success alone
    // does not mean there is something to place.
    const auto none = build_placebet_payload("PK10JSC", "1", 1, {11, 12}, 1.0, odds);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->at("bets").empty());

    // Five-digit lotteries take codes 0-9 at five positions; unknown ids bound to 10 and 1-10.
    const auto ssc = build_placebet_payload("SSCJSC", "1", 5, {0, 9, 10}, 1.0, odds);
    ASSERT_TRUE(ssc);
    EXPECT_EQ(ssc->at("bets").size(), 2u);
    const auto bad = build_placebet_payload("SSCJSC", "1", 6, {1}, 1.0, odds);
    // A bad position is an error, unlike a bad code, which is skipped. The check is fatal because
    // error() may be read only when the result holds no body.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "无效投注位置: 6");
    EXPECT_TRUE(build_placebet_payload("NOPE", "1", 10, {10}, 1.0, odds));
}

TEST(PlatformReplies, PlacebetReplies) {
    using Ids = std::optional<std::vector<std::string>>;
    const struct {
        const char* name;
        const char* payload;
        const char* raw;
        bool ok;
        const char* message;
        Ids ids;
    } cases[] = {
        {"absent", nullptr, "", false, "下注响应为空", std::nullopt},
        {"empty object keeps raw", "{}", "{}", false, "{}", std::nullopt},
        {"odds changed", R"({"status":"odds_changed"})", "", false, "赔率已变动，请重试",
         std::nullopt},
        {"odds changed with message", R"({"status":"odds_changed","message":"赔率变了"})", "",
         false, "赔率变了", std::nullopt},
        {"result list", R"({"status":"fail","result":[101,"b2"]})", "", true, "下注成功(2注)",
         Ids{{"101", "b2"}}},
        {"result list with message", R"({"result":[1],"msg":" 成功 "})", "", true, "成功",
         Ids{{"1"}}},
        {"ids inside result object", R"({"result":{"ids":["x"]}})", "", true, "下注成功(1注)",
         Ids{{"x"}}},
        {"success flag", R"({"success":true})", "", true, "下注成功", std::nullopt},
        {"status ok", R"({"status":"OK","message":"好"})", "", true, "好", std::nullopt},
        {"status 1", R"({"status":1})", "", true, "下注成功", std::nullopt},
        {"refused with message", R"({"success":false,"message":"余额不足"})", "", false, "余额不足",
         std::nullopt},
        {"refused without message", R"({"success":false})", R"({"success":false})", false,
         R"({"success":false})", std::nullopt},
        {"empty id list is no bet", R"({"success":false,"message":"余额不足","result":[]})", "",
         false, "余额不足", std::nullopt},
        {"empty ids in the period node", R"({"data":{"drawNumber":"1","ids":[]}})", "x", false, "x",
         std::nullopt},
        {"null result with ids elsewhere",
         R"({"message":"本期已封盘","result":null,"data":{"ids":[7,8]}})", "", false, "本期已封盘",
         std::nullopt},
        {"null result hides the period node's ids",
         R"({"message":"本期已封盘","result":null,"data":{"drawNumber":"1","ids":[7,8]}})", "",
         false, "本期已封盘", std::nullopt},
        {"ids in the period node", R"({"data":{"drawNumber":"1","ids":[7,8]}})", "", true,
         "下注成功(2注)", Ids{{"7", "8"}}},
        {"padded odds_changed", R"({"status":" odds_changed "})", "", false, "赔率已变动，请重试",
         std::nullopt},
        {"a web page", nullptr, "<html><body>请重新登录</body></html>", false,
         "平台返回了网页，而非数据", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto reading =
            _parse_placebet_response(c.payload ? json(c.payload) : std::nullopt, c.raw);
        EXPECT_EQ(reading.ok, c.ok) << c.name;
        EXPECT_EQ(reading.message, c.message) << c.name;
        EXPECT_EQ(reading.ids, c.ids) << c.name;
    }
}

// What a person is shown of a reply: short, one line, never a page or unreadable bytes.
TEST(PlatformReplies, ReplySummary) {
    const struct {
        const char* name;
        const char* payload;
        std::string text;
        const char* summary;
    } cases[] = {
        {"the platform's message", R"({"success":false,"msg":" 限额\n "})", "ignored", "限额"},
        {"a JSON reply without one", R"({"code":7})", R"({"code":7})", R"({"code":7})"},
        {"the text form when no text came", R"({"code":7})", "", R"({"code":7})"},
        {"a page with its title", nullptr,
         "\n<!DOCTYPE html><html><head><title> 502\n Bad Gateway </title>",
         "平台返回了网页「502 Bad Gateway」"},
        {"a page without one", nullptr, "<HTML><BODY>x</BODY></HTML>", "平台返回了网页，而非数据"},
        {"bytes that were not UTF-8", nullptr, "\x1f\x8b\x08 <<garbled>> \xff\xfe",
         "平台回复无法识别"},
        {"bytes replaced on reading", nullptr, "ok \xEF\xBF\xBD\xEF\xBF\xBD", "平台回复无法识别"},
        {"control characters", nullptr, std::string("a\0b", 3), "平台回复无法识别"},
        {"plain text folded", nullptr, "  Service\r\n\tUnavailable ", "Service Unavailable"},
        {"cut to the limit", nullptr, "一二三四五六七八九十一二三四五六七八九十一二",
         "一二三四五六七八九十一二三四五六七八九十"},
        {"nothing", nullptr, " ", "回复为空"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_summary(c.text, c.payload ? json(c.payload) : std::nullopt, 20), c.summary)
            << c.name;
    }
    EXPECT_EQ(reply_summary("<html><title>一二三四五六七八九十</title>", std::nullopt, 5),
              "平台返回了网页「一二三四五」");
}

TEST(PlatformReplies, OpenPeriodAgainstTheDecidedOne) {
    const struct {
        const char* decided;
        const char* open;
        OpenPeriod order;
    } cases[] = {
        {"202701030123", "202701030123", OpenPeriod::SAME},
        {"202701030123", "20270103-0123", OpenPeriod::SAME},
        {"202701030123", "202701030124", OpenPeriod::PAST},
        {"202701030123", "202701040001", OpenPeriod::PAST},
        {"202701030123", "202701030122", OpenPeriod::NOT_YET},
        {"202701030123", "1234567", OpenPeriod::UNRELATED},
        {"feed-1", "202701030123", OpenPeriod::UNRELATED},
        {"", "1", OpenPeriod::UNRELATED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_period_against(c.decided, c.open), c.order) << c.decided << " " << c.open;
    }
}

// HTTP 406 is enough alone, and so is a message saying the period closed. For validation_fail the
// statusCode inside the body matters: under HTTP 200, 406 means ended and 400 does not. With no
// parsed body, finding that word in the raw text of a 400 reply also counts.
TEST(PlatformReplies, PeriodEnded) {
    const struct {
        long status;
        const char* payload;
        const char* raw;
        bool ended;
    } cases[] = {
        {406, nullptr, "", true},
        {200, R"({"message":"本期已封盘"})", "", true},
        {200, R"({"msg":"期间结束"})", "", true},
        {200, R"({"status":"validation_fail","statusCode":406})", "", true},
        {400, nullptr, "error: validation_fail", true},
        {200, R"({"status":"validation_fail","statusCode":400})", "", false},
        {500, R"({"message":"服务器错误"})", "oops", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            _is_period_ended_error(c.status, c.payload ? json(c.payload) : std::nullopt, c.raw),
            c.ended)
            << c.status << " " << (c.payload ? c.payload : c.raw);
    }
}

}  // namespace
}  // namespace zelmoro::platform
