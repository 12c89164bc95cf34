#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "feeds/draw_feed.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::feeds {
namespace {

using testing::LoopbackServer;
using testing::ScopedEnv;

// Issues and counts come once as a JSON number and once as text, so a single reply covers both
// forms. The server fixture also sends it for lottery codes that have no entry of their own.
const char* const FULL_CURRENT = R"({"errorCode":0,"result":{"businessCode":0,"data":{
    "lotName":"极速赛车","preDrawIssue":33890123,"preDrawCode":"01,02,03,04,05,06,07,08,09,10",
    "preDrawTime":"2024-12-15 10:00:00","drawIssue":"33890124","drawTime":"2024-12-15 10:01:00",
    "drawCount":600,"totalCount":"1440"}}})";

// A piece counts when the whole of it is an integer that fits: "1.5", "07a" and the twenty-digit
// number are dropped while their neighbours stay. A minus sign is kept, and there is no range
// check or removal of repeats here, so "5,5,11,0" comes back unchanged. With the full-width comma,
// "1" and "2" form one unreadable piece, which leaves just 9.
TEST(ParseDrawNumbers, SplitsAtCommasPlusSignsAndBlanks) {
    const struct {
        std::string raw;
        std::vector<int> expected;
    } cases[] = {
        {"", {}},
        {"01,02,03,04,05,06,07,08,09,10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"3+5+7", {3, 5, 7}},
        {"1, 2 ,x,3", {1, 2, 3}},
        {",,+ ,\t\n", {}},
        {"5,5,11,0", {5, 5, 11, 0}},
        {"-3,4", {-3, 4}},
        {"1.5,2", {2}},
        {"99999999999999999999,3", {3}},
        {"07a,08", {8}},
        // Unicode white space splits too; other characters (a full-width comma) do not.
        {"01\u300002", {1, 2}},
        {"03\u00a0\u2003 04\u2028", {3, 4}},
        {"7\x1c"
         "8",
         {7, 8}},
        {"1\uff0c2,9", {9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_draw_numbers(c.raw), c.expected) << c.raw;
    }
}

// Numbers and text are converted to the type of the field: the numeric preDrawIssue becomes
// "33890123" and the text totalCount becomes 1440.
TEST(ParseCurrentReply, ReadsEveryField) {
    const auto draw = parse_current_reply(FULL_CURRENT, "10037");
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->lottery_name, "极速赛车");
    EXPECT_EQ(draw->last_issue, "33890123");
    EXPECT_EQ(draw->next_issue, "33890124");
    EXPECT_EQ(draw->last_open_time, "2024-12-15 10:00:00");
    EXPECT_EQ(draw->next_open_time, "2024-12-15 10:01:00");
    EXPECT_EQ(draw->numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(draw->raw_code, "01,02,03,04,05,06,07,08,09,10");
    EXPECT_EQ(draw->draw_count, 600);
    EXPECT_EQ(draw->total_count, 1440);
}

// A missing or null code counts as success, and so does 0.0, while 1, 500 and "E1" refuse the
// reply. Beyond the codes, a draw needs an object at each level and at least one readable number,
// which is why "  , " gives nothing although the field is present.
TEST(ParseCurrentReply, EnvelopeAndFieldEdgeCases) {
    const struct {
        const char* name;
        std::string body;
        bool present;
    } cases[] = {
        {"business code 1",
         R"({"errorCode":0,"result":{"businessCode":1,"data":{"preDrawCode":"1,2"}}})", false},
        {"business code absent", R"({"errorCode":0,"result":{"data":{"preDrawCode":"1,2"}}})",
         true},
        {"business code null", R"({"result":{"businessCode":null,"data":{"preDrawCode":"1,2"}}})",
         true},
        {"business code 0.0", R"({"result":{"businessCode":0.0,"data":{"preDrawCode":"1,2"}}})",
         true},
        {"error code 500", R"({"errorCode":500,"result":{"data":{"preDrawCode":"1,2"}}})", false},
        {"error code text", R"({"errorCode":"E1","result":{"data":{"preDrawCode":"1,2"}}})", false},
        {"empty draw code", R"({"result":{"data":{"preDrawCode":""}}})", false},
        {"blank draw code", R"({"result":{"data":{"preDrawCode":"  , "}}})", false},
        {"no draw code", R"({"result":{"data":{"preDrawIssue":"1"}}})", false},
        {"no data", R"({"errorCode":0,"result":{"businessCode":0}})", false},
        {"data is an array", R"({"result":{"data":[{"preDrawCode":"1,2"}]}})", false},
        {"result is text", R"({"result":"ok"})", false},
        {"empty object", "{}", false},
        {"top-level array", R"([{"result":{"data":{"preDrawCode":"1,2"}}}])", false},
        {"top-level number", "42", false},
        {"not JSON", "<html>busy</html>", false},
        {"truncated JSON", R"({"result":{"data":{"preDrawCode":"1,)", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_current_reply(c.body, "10037").has_value(), c.present) << c.name;
    }
}

TEST(ParseCurrentReply, MissingOrOddFieldsFallBack) {
    const auto draw = parse_current_reply(
        R"({"result":{"data":{"preDrawCode":" 3+5+7 ","lotName":"","drawCount":"x",
            "totalCount":null,"preDrawIssue":null,"drawIssue":2.5e3}}})",
        "10036");
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->lottery_name, "极速时时彩");  // catalogue name for an empty lotName
    EXPECT_EQ(draw->raw_code, "3+5+7");
    EXPECT_EQ(draw->numbers, (std::vector<int>{3, 5, 7}));
    EXPECT_EQ(draw->draw_count, 0);
    EXPECT_EQ(draw->total_count, 0);
    EXPECT_EQ(draw->last_issue, "");
    EXPECT_EQ(draw->next_issue, "2500.0");
    EXPECT_EQ(draw->last_open_time, "");
}

TEST(ParseCurrentReply, UnknownLotteryTakesTheDefaultName) {
    const auto draw = parse_current_reply(R"({"result":{"data":{"preDrawCode":"1"}}})", "42");
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->lottery_name, "极速赛车");
}

// Unlike the current draw, history is accepted with a business code of 7. Issues are compared as
// text after conversion and trimming, so "101" and 101 are the same draw, and the later time of
// the second entry does not bring it in. Of the nine entries 101, 099, 100 and 098 remain; the
// first three share 10:00:00 once the blanks around the time are trimmed, so they come out as 101,
// 100, 099, with 098 from 09:59:00 last.
TEST(ParseHistoryReply, EdgeCases) {
    const auto draws = parse_history_reply(R"({"errorCode":0,"result":{"businessCode":7,"data":[
        {"preDrawIssue":"101","preDrawCode":"01,02","preDrawTime":"2024-12-15 10:00:00"},
        {"preDrawIssue":101,"preDrawCode":"09,09","preDrawTime":"2024-12-15 10:09:00"},
        {"preDrawIssue":"102","preDrawTime":"2024-12-15 10:01:00"},
        {"preDrawIssue":"","preDrawCode":"3","preDrawTime":"2024-12-15 10:02:00"},
        "not an object",
        {"preDrawIssue":" 099 ","preDrawCode":"4,5","preDrawTime":" 2024-12-15 10:00:00 "},
        {"preDrawIssue":"100","preDrawCode":"6","preDrawTime":"2024-12-15 10:00:00"},
        {"preDrawIssue":"103","preDrawCode":"x,y","preDrawTime":"2024-12-15 10:03:00"},
        {"preDrawIssue":"098","preDrawCode":"7","preDrawTime":"2024-12-15 09:59:00"}]}})");
    // Duplicate 101 keeps the first; missing or unreadable codes and empty issues are left
    // out; equal times order by issue text, descending.
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].issue, "101");
    EXPECT_EQ(draws[0].numbers, (std::vector<int>{1, 2}));
    EXPECT_EQ(draws[1].issue, "100");
    EXPECT_EQ(draws[2].issue, "099");
    EXPECT_EQ(draws[2].open_time, "2024-12-15 10:00:00");
    EXPECT_EQ(draws[2].raw_code, "4,5");
    EXPECT_EQ(draws[3].issue, "098");
}

// A missing array, a wrong container, text that is not JSON and an empty body all end in the same
// empty list, so a caller cannot tell them from a day without draws.
TEST(ParseHistoryReply, NoArrayGivesNothing) {
    for (const char* body : {R"({"result":{"data":[]}})", R"({"result":{"data":{}}})",
                             R"({"result":{}})", R"({"result":[]})", "[]", "nope", ""}) {
        EXPECT_TRUE(parse_history_reply(body).empty()) << body;
    }
}

// Every field the feed reads, given every wrong kind of JSON value: no crash, no throw, and
// nothing made up.
TEST(DrawReplies, EveryFieldWithAWrongType) {
    const char* fields[] = {"preDrawIssue", "preDrawCode", "preDrawTime", "drawIssue",
                            "drawTime",     "lotName",     "drawCount",   "totalCount"};
    const char* values[] = {"null", "true",       "false", "[]", "[1,2]",
                            "{}",   R"({"a":1})", "1.5",   "-7", "\"\""};
    for (const char* field : fields) {
        for (const char* value : values) {
            // The draw code is separated by a blank because the replacement below takes the first
            // comma or brace as the end of a value; a comma inside the code would cut it short.
            std::string data = R"({"preDrawIssue":"5","preDrawCode":"1 2","preDrawTime":"t"})";
            const auto key = std::string("\"") + field + "\":";
            const auto at = data.find(key);
            if (at == std::string::npos) {
                // Fields the base record lacks go in right behind its opening brace, for example
                // {"drawIssue":null,"preDrawIssue":"5",...}.
                data.insert(1, key + value + ",");
            } else {
                const auto end = data.find_first_of(",}", at + key.size());
                // Swaps the old value, quotes included, for the wrong one: with -7 the record
                // reads "preDrawCode":-7 and the rest is untouched.
                data.replace(at + key.size(), end - at - key.size(), value);
            }
            const auto current =
                parse_current_reply(R"({"result":{"data":)" + data + "}}", "10037");
            const auto history = parse_history_reply(R"({"result":{"data":[)" + data + "]}}");
            if (std::string(field) == "preDrawCode") {
                // A bare number is read as its text, so -7 yields one draw number, while 1.5 is no
                // integer. The array [1,2] must not be taken for the numbers 1 and 2.
                const bool has_number = std::string(value) == "-7";
                EXPECT_EQ(current.has_value(), has_number) << field << "=" << value;
                EXPECT_EQ(history.size(), has_number ? 1u : 0u) << field << "=" << value;
            } else {
                // A wrong type in a field other than the code must not cost the draw: the code "1
                // 2" is still read as 1 and 2.
                ASSERT_TRUE(current) << field << "=" << value;
                EXPECT_EQ(current->numbers, (std::vector<int>{1, 2}));
            }
        }
    }
    // Containers in the envelope itself.
    for (const char* body : {R"({"errorCode":[],"result":{"data":{"preDrawCode":"1"}}})",
                             R"({"errorCode":{},"result":{"data":{"preDrawCode":"1"}}})",
                             R"({"result":{"businessCode":"0","data":{"preDrawCode":"1"}}})"}) {
        // A business code given as the text "0" is refused although the number 0.0 passes, and a
        // container as error code counts as an error even when empty.
        EXPECT_FALSE(parse_current_reply(body, "10037")) << body;
    }
}

TEST(DrawReplies, DeepNestingAndInvalidUtf8AreRejectedQuietly) {
    // A parser that recursed once per bracket could exhaust the stack at 100,000 levels, which
    // would end the whole test program instead of failing one check.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(parse_current_reply(deep, "10037"));
    EXPECT_TRUE(parse_history_reply(deep).empty());
    // Here the draw code is fine and the nesting sits in a field of no interest, yet the reply is
    // refused as a whole.
    const std::string deep_inside = R"({"result":{"data":{"preDrawCode":"1","x":)" + deep + "}}}";
    EXPECT_FALSE(parse_current_reply(deep_inside, "10037"));

    // The bytes ff and fe cannot occur in UTF-8. The bad name makes the whole reply unreadable, so
    // the valid code "1,2" beside it is not used.
    const std::string bad_utf8 =
        "{\"result\":{\"data\":{\"preDrawCode\":\"1,2\","
        "\"lotName\":\"\xff\xfe\"}}}";
    EXPECT_FALSE(parse_current_reply(bad_utf8, "10037"));
    EXPECT_TRUE(
        parse_history_reply("{\"result\":{\"data\":[{\"preDrawIssue\":\"\xc3\"}]}}").empty());
}

// The feed against a loopback server standing in for the draw-data service.
class DrawFeedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto answer = [this](const testing::http::Request& req,
                                   testing::http::Response& res) {
            const auto it = replies_.find(req.get_param_value("lotCode"));
            if (it == replies_.end()) {
                res.set_content(FULL_CURRENT, "application/json");
                return;
            }
            if (it->second == "slow") {
                server_.wait_or_release(30);
            }
            res.status = it->second == "html" ? 500 : 200;
            res.set_content(it->second == "html" ? "<html><body>500</body></html>" : it->second,
                            "application/json");
        };
        for (const char* path :
             {"/pks/getLotteryPksInfo.do", "/pks/getPksHistoryList.do",
              "/CQShiCai/getBaseCQShiCai.do", "/CQShiCai/getBaseCQShiCaiList.do"}) {
            server_.http().get(path, answer);
        }
        server_.start();
        // A trailing slash on the base must not double the path's slash.
        api_base_.emplace("ZELMORO_API_BASE", server_.origin() + "/");
    }

    // A slow handler still running reads members declared after the server: end it first.
    void TearDown() override { server_.stop(); }

    LoopbackServer server_;
    // Optional because the address to set is known only once the server has started.
    std::optional<ScopedEnv> api_base_;
    // Cleared during the test so that a proxy configured on the machine does not take the requests
    // meant for the loopback server.
    ScopedEnv no_proxy_{"http_proxy", std::nullopt};
    // The keys are passed as lottery codes. "slow" and "html" are markers the handler acts on,
    // whereas the other values are sent as they stand.
    std::map<std::string, std::string> replies_ = {
        {"slow", "slow"},
        {"html", "html"},
        {"array", R"([{"errorCode":0}])"},
        {"history", R"({"result":{"data":[
            {"preDrawIssue":"7","preDrawCode":"1,2,3,4,5","preDrawTime":"2024-12-15 00:01:00"},
            {"preDrawIssue":"8","preDrawCode":"5,4,3,2,1","preDrawTime":"2024-12-15 00:02:00"}
         ]}})"},
    };
};

TEST_F(DrawFeedServerTest, CurrentDrawRequestAsTheServiceSeesIt) {
    const auto draw = fetch_current("10037");
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->last_issue, "33890123");
    const auto seen = server_.requests().back();
    EXPECT_EQ(seen.target, "/pks/getLotteryPksInfo.do?lotCode=10037");
    EXPECT_EQ(seen.header("User-Agent"), "vexo/0.1 lottery-client");
}

// The month and day are padded, so 2024/12/5 is sent as 2024-12-05, and the reply's issues 7 and 8
// come back newest first.
TEST_F(DrawFeedServerTest, HistoryRequestCarriesTheDayAndTheLotteryPaths) {
    const auto draws = fetch_history("history", core::Day{std::chrono::year(2024) / 12 / 5});
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].issue, "8");
    // An unknown code takes the default lottery's paths but is sent as given.
    EXPECT_EQ(server_.requests().back().target,
              "/pks/getPksHistoryList.do?lotCode=history&date=2024-12-05");

    fetch_history("10036", core::Day{std::chrono::year(2025) / 1 / 31});
    const auto seen = server_.requests().back();
    EXPECT_EQ(seen.target, "/CQShiCai/getBaseCQShiCaiList.do?lotCode=10036&date=2025-01-31");
    EXPECT_EQ(seen.header("User-Agent"), "vexo/0.1 lottery-client");

    // Without a day the request carries today's date in local time.
    fetch_history("10010");
    EXPECT_EQ(server_.requests().back().target,
              "/CQShiCai/getBaseCQShiCaiList.do?lotCode=10010&date=" +
                  core::format_day(core::local_day(std::chrono::system_clock::now())));
}

TEST_F(DrawFeedServerTest, FailuresGiveAbsentOrEmpty) {
    for (const char* lot_code : {"html", "array"}) {
        EXPECT_FALSE(fetch_current(lot_code)) << lot_code;
        EXPECT_TRUE(fetch_history(lot_code).empty()) << lot_code;
    }
}

// Two calls with a limit of half a second each should take about one second together. The bound of
// four leaves room for a loaded machine and still fails if either call sat out the server's delay.
TEST_F(DrawFeedServerTest, SlowServiceGivesAbsentWithinTheLimit) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetch_current("slow", 0.5));
    EXPECT_TRUE(fetch_history("slow", std::nullopt, 0.5).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(DrawFeedServerTest, RefusedConnectionGivesAbsent) {
    // Starting the server first obtains a real port, and stopping it leaves nobody listening
    // there. The address has to be taken in between, and it replaces the fixture's base for this
    // test.
    LoopbackServer closed;
    closed.start();
    ScopedEnv base("ZELMORO_API_BASE", closed.origin());
    closed.stop();
    EXPECT_FALSE(fetch_current("10037"));
    EXPECT_TRUE(fetch_history("10037").empty());
}

TEST(DrawFeedHugeReply, FiftyMegabytesGiveAbsentWithoutHanging) {
    LoopbackServer server;
    server.http().get(".*", [](const testing::http::Request&, testing::http::Response& res) {
        res.set_chunked_content_provider(
            "application/json",
            [sent = std::size_t{0}](std::size_t, testing::http::DataSink& sink) mutable {
                const std::string block = sent == 0
                                              ? R"({"result":{"data":[)" + std::string(65516, ' ')
                                              : std::string(65536, ' ');
                sent += block.size();
                if (!sink.write(block.data(), block.size())) {
                    return false;
                }
                if (sent >= 50u * 1024 * 1024) {
                    sink.done();
                }
                return true;
            });
    });
    server.start();
    ScopedEnv base("ZELMORO_API_BASE", server.origin());
    ScopedEnv no_proxy("http_proxy", std::nullopt);
    EXPECT_FALSE(fetch_current("10037", 60));
    EXPECT_TRUE(fetch_history("10037", std::nullopt, 60).empty());
}

}  // namespace
}  // namespace zelmoro::feeds
