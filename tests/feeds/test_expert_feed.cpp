/*
 * Checks the expert feed in layers: parsing codes and rows, building a snapshot with its gate
 * message, then fetching over HTTP. The first layers run on JSON built in memory, newest row
 * first, since the gate takes the first finished row as the previous plan. The HTTP tests share a
 * fixture whose loopback server picks its reply by userId, and ZELMORO_API_BASE must point at that
 * server before a fetch. The last tests take away threads or the server itself and expect an
 * absent or empty result, not an exception.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <fstream>
#include <stdexcept>
#include <string>

#include "feeds/expert_feed.hpp"
#include "support/loopback_server.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::feeds {
namespace {

using testing::LoopbackServer;
using testing::ScopedEnv;

// Without a pre argument pre_issue equals start_issue, as for a plan still in its first period.
ExpertPlanRow row(std::string start, std::string result, int rank, std::string pre = "") {
    ExpertPlanRow r;
    r.start_issue = start;
    r.pre_issue = pre.empty() ? start : pre;
    r.result = std::move(result);
    r.rank = rank;
    return r;
}

// A plan table's JSON: rows given as (start, result, rank, recommendCode).
core::Json table(std::vector<std::tuple<long long, std::string, int, std::string>> rows,
                 core::Json head = core::Json::object()) {
    core::Json list = core::Json::array();
    for (const auto& [start, result, rank, codes] : rows) {
        // The period is encoded twice, as rank and as the distance from start to preDrawIssue.
        // Rank 3 from 1000 gives 1002; ranks 0 and 1 both give the start, as max() keeps rank 0
        // from pointing one issue before it.
        list.push_back({{"startDrawIssue", std::to_string(start)},
                        {"endDrawIssue", std::to_string(start + 2)},
                        {"preDrawIssue", std::to_string(start + std::max(rank, 1) - 1)},
                        {"result", result},
                        {"rank", rank},
                        {"recommendCode", codes}});
    }
    return {{"head", head}, {"list", list}};
}

// A running row, then `finished` finished rows of which the first `hits` hit in period 1 and
// the rest missed all three periods.
core::Json table_with_first_hits(int finished, int hits, int running_rank = 1) {
    std::vector<std::tuple<long long, std::string, int, std::string>> rows;
    long long start = 1000;
    rows.emplace_back(start, "", running_rank, "02,04,06");
    // Starts fall by 3 because a plan spans three issues: 1000 runs, 997 and 994 are finished. The
    // hits are the newest rows, so a window shorter than the table still sees them: of 14 rows
    // with 9 hits, a window of 12 holds 9 hits and 3 misses.
    for (int i = 0; i < finished; ++i) {
        start -= 3;
        rows.emplace_back(start, i < hits ? "中" : "错", i < hits ? 1 : 0, "01,03");
    }
    // The head's codes differ from the running row's 02,04,06, so a test can tell which of the two
    // a snapshot used.
    return table(rows, {{"userName", "赛车王"}, {"recommendCode", "01,03,05,07,09"}});
}

TEST(ParseRecommendCodes, RangeAndRepeats) {
    // Codes keep their order of first appearance, unsorted: 3 then 0 in the third case. Repeats,
    // out-of-range numbers and non-numbers are dropped without spoiling the rest, and -1 is
    // discarded, not read as a separator and a 1. U+3000 in the last case is the ideographic
    // space.
    const struct {
        std::string raw;
        int code_min;
        int code_max;
        std::vector<int> expected;
    } cases[] = {
        {"01,03,05,07,09", 1, 10, {1, 3, 5, 7, 9}},
        {"3, 3 ,11,0,x", 1, 10, {3}},
        {"3, 3 ,11,0,x", 0, 9, {3, 0}},
        {"10+1 2", 1, 10, {10, 1, 2}},
        {"", 1, 10, {}},
        {"-1,10,10", 1, 10, {10}},
        {"02\u300005\u3000\u300008", 1, 10, {2, 5, 8}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_recommend_codes(c.raw, c.code_min, c.code_max), c.expected) << c.raw;
    }
}

TEST(ExpertPlanRowPeriods, CurrentAndWinPeriod) {
    // win_period() is the period of the hit, and 0 while the plan runs or after a miss.
    // current_period() keeps a value after a miss: with rank 0, start 100 and pre 102 give 102 -
    // 100 + 1 = 3. With unreadable issues and rank 0 it has nothing to go by and is 0.
    const struct {
        ExpertPlanRow row;
        int current;
        int win;
    } cases[] = {
        {row("100", "", 2, "101"), 2, 0},    // running: rank
        {row("100", "", 0, "102"), 3, 0},    // running without rank: from the issues
        {row("100", "中", 2, "101"), 2, 2},  // finished hit in period 2
        {row("100", "错", 0, "102"), 3, 0},  // three misses
        {row("100", "  ", 0, "100"), 1, 0},  // blank result counts as running
        {row("abc", "中", 2, "x"), 2, 2},    // unreadable issues fall back to rank
        {row("abc", "错", 0, "x"), 0, 0},
        {row("0", "错", 3, "2"), 3, 0},                      // issue 0 falls back too
        {row("202412150001", "", 0, "202412150002"), 2, 0},  // 64-bit issues
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.row.current_period(), c.current) << c.row.start_issue << c.row.result;
        EXPECT_EQ(c.row.win_period(), c.win) << c.row.start_issue << c.row.result;
    }
    EXPECT_TRUE(row("1", "中", 1).is_win());
    EXPECT_TRUE(row("1", "错", 0).is_error());
    EXPECT_TRUE(row("1", "", 1).is_in_progress());
    EXPECT_FALSE(row("1", "错", 0).is_in_progress());
}

TEST(ParsePlanRows, KeepsOrderTrimsAndDropsUnusableRows) {
    // Three of the eight entries survive. One without a start issue, with text or a bool as rank,
    // or that is no object is dropped whole, while a missing or null preDrawIssue falls back to
    // the start and a null rank becomes 0.
    const core::Json data = core::Json::parse(R"({"list":[
        {"startDrawIssue":" 300 ","endDrawIssue":302,"result":" ","rank":"1","recommendCode":" 01,03 "},
        {"endDrawIssue":"299"},
        {"startDrawIssue":"","result":"中"},
        {"startDrawIssue":"297","result":"中","rank":"two"},
        {"startDrawIssue":"294","result":"中","rank":true},
        "junk",
        {"startDrawIssue":291,"preDrawIssue":292,"result":"中","rank":2.0,"recommendCode":"11,2,2"},
        {"startDrawIssue":"288","preDrawIssue":null,"result":"错","rank":null,"recommendCode":null}
    ]})");
    const auto rows = parse_plan_rows(data, core::get_lottery("10037"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].start_issue, "300");
    EXPECT_EQ(rows[0].end_issue, "302");
    EXPECT_EQ(rows[0].pre_issue, "300");
    EXPECT_EQ(rows[0].result, "");
    EXPECT_EQ(rows[0].rank, 1);
    // The raw code text stays untrimmed, unlike the issues and the result.
    EXPECT_EQ(rows[0].recommend_code, " 01,03 ");
    EXPECT_EQ(rows[0].codes, (std::vector<int>{1, 3}));
    EXPECT_EQ(rows[1].start_issue, "291");
    EXPECT_EQ(rows[1].pre_issue, "292");
    EXPECT_EQ(rows[1].rank, 2);
    EXPECT_EQ(rows[1].codes, (std::vector<int>{2}));
    EXPECT_EQ(rows[2].pre_issue, "288");
    EXPECT_EQ(rows[2].rank, 0);
    EXPECT_EQ(rows[2].recommend_code, "");

    // A list of the wrong type, or none at all, must give no rows and not throw.
    for (const char* text : {R"({"list":{}})", R"({"list":null})", "{}", "[]"}) {
        EXPECT_TRUE(parse_plan_rows(core::Json::parse(text), core::get_lottery("10037")).empty());
    }
}

TEST(PreviousRowGate, MessageByPreviousRow) {
    const struct {
        // An empty message means the previous row is no obstacle. The first row alone decides: 500
        // hit in period 1, so the miss at 497 does not matter.
        std::vector<ExpertPlanRow> rows;
        std::string expected;
    } cases[] = {
        {{}, "尚无已完成计划，等待专家第1期命中"},
        {{row("500", "中", 1), row("497", "错", 0)}, ""},
        {{row("500", "错", 0)}, "上一行(500)3期全错，等待下一行第1期命中"},
        {{row("500", "中", 3)}, "上一行(500)第3期才中，等待下一行第1期命中"},
        {{row("500", "挂", 0)}, "上一行第1期未中，等待下一行第1期命中"},
        // Won without a usable rank: not a later-period hit.
        {{row("500", "中", 0)}, "上一行第1期未中，等待下一行第1期命中"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(previous_row_gate_message(c.rows), c.expected);
    }
}

TEST(ExpertSnapshotBuild, GateNeedsStrictlyMoreHitsThanTheThreshold) {
    const auto& lottery = core::get_lottery("10035");
    // The last two arguments are window and threshold. recent_rows is cut to the window, while
    // completed_rows keeps all 14.
    const auto armed = build_expert_snapshot(table_with_first_hits(14, 9), 103, lottery, 12, 8);
    EXPECT_TRUE(armed.armed);
    EXPECT_EQ(armed.first_period_wins_in_window, 9);
    EXPECT_EQ(armed.recent_rows.size(), 12u);
    EXPECT_EQ(armed.completed_rows.size(), 14u);
    EXPECT_EQ(armed.user_id, 103);
    EXPECT_EQ(armed.user_name, "赛车王");
    ASSERT_TRUE(armed.active);
    EXPECT_EQ(armed.active->start_issue, "1000");
    EXPECT_EQ(armed.recommend_codes, (std::vector<int>{1, 3, 5, 7, 9}));
    EXPECT_EQ(armed.message, "近12行第1期命中9行；可跟第1期预测 1,3,5,7,9");

    const auto short_of = build_expert_snapshot(table_with_first_hits(14, 8), 103, lottery, 12, 8);
    EXPECT_FALSE(short_of.armed);
    EXPECT_EQ(short_of.message, "近12行第1期命中8行，需>8行才启动");
}

TEST(ExpertSnapshotBuild, MessageVariants) {
    const auto& lottery = core::get_lottery("10037");
    // The threshold is tested before the previous row. A window of 0 is raised to 1, hence 近1行,
    // and a threshold of -1 lets zero hits through (0 > -1), so the last case gets as far as the
    // missing finished plan. With no running row, the third case reports its count alone.
    const struct {
        core::Json data;
        int window;
        int threshold;
        std::string expected;
    } cases[] = {
        {table_with_first_hits(12, 9, 2), 12, 8, "近12行第1期命中9行；当前计划第2期，跳过"},
        {table({{1000, "", 1, "1"}, {997, "错", 0, "1"}, {994, "中", 1, "1"}}), 12, 0,
         "近12行第1期命中1行；上一行(997)3期全错，等待下一行第1期命中"},
        {table({{997, "中", 1, "1"}, {994, "中", 1, "1"}}), 12, 1, "近12行第1期命中2行"},
        {table({{1000, "", 1, "1"}}), 0, 0, "近1行第1期命中0行，需>0行才启动"},
        {table({{1000, "", 1, "1"}}), 5, -1,
         "近5行第1期命中0行；尚无已完成计划，等待专家第1期命中"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_expert_snapshot(c.data, 125, lottery, c.window, c.threshold).message,
                  c.expected);
    }
}

TEST(ExpertSnapshotBuild, EmptyHeadCodesFallBackToTheRunningRow) {
    const auto& lottery = core::get_lottery("10037");
    auto data = table_with_first_hits(3, 1);
    data["head"]["recommendCode"] = "";
    EXPECT_EQ(build_expert_snapshot(data, 125, lottery, 12, 8).recommend_codes,
              (std::vector<int>{2, 4, 6}));
    data["head"] = "not an object";
    const auto snapshot = build_expert_snapshot(data, 125, lottery, 12, 8);
    EXPECT_EQ(snapshot.recommend_codes, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(snapshot.user_name, "");
}

// The expert feed against a loopback server that serves a table per user id.
class ExpertFeedServerTest : public ::testing::Test {
protected:
    // Plan loads fetch from several threads, so this handler may run concurrently; it only reads
    // bodies_, which no test changes. An id not listed there gets a table with 10 hits in 12 rows.
    void SetUp() override {
        server_.http().get("/expertsRecommend/detail.do", [this](const testing::http::Request& req,
                                                                 testing::http::Response& res) {
            const auto user = req.get_param_value("userId");
            if (user == "119") {
                res.status = 500;
                res.set_content("<html>down</html>", "text/html");
                return;
            }
            const auto it = bodies_.find(user);
            res.set_content(
                it == bodies_.end() ? envelope(table_with_first_hits(12, 10)) : it->second,
                "application/json");
        });
        server_.start();
        // The origin is taken from the started server, which is why api_base_ is an optional
        // filled here and not in its initialiser.
        api_base_.emplace("ZELMORO_API_BASE", server_.origin());
    }

    static std::string envelope(const core::Json& data) {
        return core::Json{{"errorCode", 0}, {"result", {{"businessCode", 0}, {"data", data}}}}
            .dump();
    }

    LoopbackServer server_;
    std::optional<ScopedEnv> api_base_;
    ScopedEnv no_proxy_{"http_proxy", std::nullopt};
    // 116 and 110 belong to plans of lottery 10035, and their hit counts, 3 and 7, tell those
    // plans apart. Ids 1 to 8 serve EnvelopeCases: missing or null codes count as success (1 and
    // 7), while a non-zero code, an array as data, or a missing or non-object result gives no
    // detail.
    std::map<std::string, std::string> bodies_ = {
        {"116", envelope(table_with_first_hits(12, 3))},
        {"110", envelope(table_with_first_hits(12, 7))},
        {"1", R"({"errorCode":0,"result":{"data":{"list":[]}}})"},
        {"2", R"({"errorCode":0,"result":{"businessCode":2,"data":{"list":[]}}})"},
        {"3", R"({"errorCode":0,"result":{"businessCode":0,"data":[]}})"},
        {"4", R"({"errorCode":9,"result":{"data":{}}})"},
        {"5", R"({})"},
        {"6", R"([{"result":{"data":{}}}])"},
        {"7", R"({"errorCode":null,"result":{"businessCode":null,"data":{}}})"},
        {"8", R"({"errorCode":0,"result":"x"})"},
    };
};

TEST_F(ExpertFeedServerTest, RequestQueryKeysInOrderAndUserAgent) {
    // Without a group code the request uses the one belonging to the lottery, 2 here; an explicit
    // one replaces it, as the second request shows with 5.
    ASSERT_TRUE(fetch_expert_detail({.lot_code = "10036",
                                     .ranking = 3,
                                     .user_id = 232,
                                     .timeout = 10.0,
                                     .group_code = std::nullopt}));
    auto seen = server_.requests().back();
    EXPECT_EQ(seen.target,
              "/expertsRecommend/detail.do?lotCode=10036&groupCode=2&ranking=3&type=0&userId=232");
    EXPECT_EQ(seen.header("User-Agent"), "vexo/0.1 expert-client");

    ASSERT_TRUE(fetch_expert_detail(
        {.lot_code = "10036", .ranking = 1, .user_id = 232, .timeout = 10.0, .group_code = 5}));
    EXPECT_EQ(server_.requests().back().target,
              "/expertsRecommend/detail.do?lotCode=10036&groupCode=5&ranking=1&type=0&userId=232");
}

TEST_F(ExpertFeedServerTest, EnvelopeCases) {
    const struct {
        int user_id;
        bool present;
    } cases[] = {{1, true},  {2, false}, {3, false}, {4, false},  {5, false},
                 {6, false}, {7, true},  {8, false}, {119, false}};
    for (const auto& c : cases) {
        ExpertDetailRequest request;
        request.lot_code = "10037";
        request.user_id = c.user_id;
        EXPECT_EQ(fetch_expert_detail(request).has_value(), c.present) << c.user_id;
    }
}

TEST_F(ExpertFeedServerTest, SnapshotFollowsTheSettings) {
    core::AppSettings settings;
    settings.lot_code = "10035";
    settings.expert_plan = "plan4";
    settings.bet_position = 6;
    const auto snapshot = load_expert_snapshot(settings);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->user_id, 110);
    EXPECT_EQ(snapshot->first_period_wins_in_window, 7);
    EXPECT_FALSE(snapshot->armed);
    EXPECT_EQ(server_.requests().back().target,
              "/expertsRecommend/detail.do?lotCode=10035&groupCode=1&ranking=6&type=0&userId=110");

    settings.expert_plan = "plan3";  // the 500 page
    EXPECT_FALSE(load_expert_snapshot(settings));
}

TEST_F(ExpertFeedServerTest, AllPlanCountsWithOneFailing) {
    core::AppSettings settings;
    settings.lot_code = "10035";
    settings.expert_history_rows = 12;
    // A plan whose fetch fails keeps its key with an empty value, so that no answer stays distinct
    // from zero hits. Four requests for four plans also show that the failed one is not retried.
    const auto counts = load_all_plan_first_wins(settings);
    const std::map<std::string, std::optional<int>> expected = {
        {"plan1", 3}, {"plan2", 10}, {"plan3", std::nullopt}, {"plan4", 7}};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(server_.requests().size(), 4u);

    settings.lot_code = "10037";  // one plan
    EXPECT_EQ(load_all_plan_first_wins(settings),
              (std::map<std::string, std::optional<int>>{{"plan1", 10}}));
    EXPECT_EQ(count_plan_first_period_wins(settings, "plan9"), 10);  // falls back to plan1
}

// Gives new threads large stacks (so none of the stacks kept from ended threads serves) and
// caps the address space at its present size plus room for `stacks` of them, so that starting
// one thread more fails as it would on a machine out of threads.
#ifndef _WIN32
class ThreadStackRoom {
public:
    explicit ThreadStackRoom(double stacks) {
        // Each stack is 256 MiB. With room for 1.5 of them the cap leaves 384 MiB: one stack fits,
        // and the 128 MiB left over cannot hold a second.
        constexpr std::size_t STACK = std::size_t{256} << 20;
        pthread_getattr_default_np(&old_attr_);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, STACK);
        pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
        // The first field of statm is the total virtual size in pages, the quantity that RLIMIT_AS
        // bounds.
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        ::getrlimit(RLIMIT_AS, &old_limit_);
        rlimit capped = old_limit_;
        // Only the soft limit is lowered, because an unprivileged process can raise that again but
        // not a lowered hard limit.
        capped.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) +
                          static_cast<rlim_t>(stacks * static_cast<double>(STACK));
        ::setrlimit(RLIMIT_AS, &capped);
    }
    ~ThreadStackRoom() {
        ::setrlimit(RLIMIT_AS, &old_limit_);
        pthread_setattr_default_np(&old_attr_);
        pthread_attr_destroy(&old_attr_);
    }
    ThreadStackRoom(const ThreadStackRoom&) = delete;
    ThreadStackRoom& operator=(const ThreadStackRoom&) = delete;

private:
    pthread_attr_t old_attr_{};
    rlimit old_limit_{};
};
#else
class ThreadStackRoom {
public:
    explicit ThreadStackRoom(double) {
        throw std::logic_error("no address-space limit on Windows");
    }
};
#endif

TEST_F(ExpertFeedServerTest, WorkersThatCannotAllStartLoadNothing) {
    core::AppSettings settings;
    settings.lot_code = "10035";
    // A first load also has the server start all of its own threads.
    ASSERT_EQ(load_all_plan_first_wins(settings).size(), 4u);
    // Declared outside the block so that the check runs with the limits restored. An empty map
    // means the whole load was given up, although the first worker did start; a failed fetch would
    // leave its plan's key in place.
    std::map<std::string, std::optional<int>> counts;
    {
        SKIP_ON_WINDOWS("an address-space limit (rlimit) that leaves room for one thread");
        const ThreadStackRoom room(1.5);  // the first worker starts, the second cannot
        counts = load_all_plan_first_wins(settings);
    }
    EXPECT_TRUE(counts.empty());
}

TEST_F(ExpertFeedServerTest, SlowOrRefusedServiceGivesAbsent) {
    // The origin is read before stop(), leaving an address where nothing listens any more. The
    // variable set here overrides the fixture's for this test.
    LoopbackServer closed;
    closed.start();
    ScopedEnv base("ZELMORO_API_BASE", closed.origin());
    closed.stop();
    core::AppSettings settings;
    EXPECT_FALSE(load_expert_snapshot(settings));
    EXPECT_EQ(load_all_plan_first_wins(settings),
              (std::map<std::string, std::optional<int>>{{"plan1", std::nullopt}}));
}

}  // namespace
}  // namespace zelmoro::feeds
