// The draw and expert feeds against zelmoro-sandbox started as a process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/catalogue.hpp"
#include "feeds/draw_feed.hpp"
#include "feeds/expert_feed.hpp"
#include "net/http_client.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::feeds {
namespace {

using testing::SandboxProcess;
using testing::ScopedEnv;

class DrawFeedsE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sandbox_ = std::make_unique<SandboxProcess>(); }
    static void TearDownTestSuite() { sandbox_.reset(); }

    void SetUp() override { api_base_.emplace("ZELMORO_API_BASE", sandbox_->draw_origin()); }
    // No fault outlives its test.
    void TearDown() override {
        EXPECT_EQ(net::HttpClient().post(admin_url() + "/clear", "", "text/plain").status, 200);
    }

    static std::string admin_url() { return sandbox_->draw_origin() + "/__admin/faults"; }

    // Queues a fault for the next `count` matching replies.
    static void inject(core::Json fault) {
        const auto reply = net::HttpClient().post_json(admin_url(), fault);
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    static std::unique_ptr<SandboxProcess> sandbox_;
    std::optional<ScopedEnv> api_base_;
    ScopedEnv no_proxy_{"http_proxy", std::nullopt};
};

std::unique_ptr<SandboxProcess> DrawFeedsE2E::sandbox_;

TEST_F(DrawFeedsE2E, CurrentDrawAndTodaysHistoryOfEveryLottery) {
    for (const auto& lottery : core::LOTTERIES()) {
        SCOPED_TRACE(lottery.lot_code);
        const auto current = fetch_current(lottery.lot_code);
        ASSERT_TRUE(current);
        EXPECT_EQ(current->lottery_name, lottery.name);
        ASSERT_EQ(current->numbers.size(), static_cast<std::size_t>(lottery.position_count));
        for (const int number : current->numbers) {
            EXPECT_GE(number, lottery.code_min);
            EXPECT_LE(number, lottery.code_max);
        }
        EXPECT_EQ(current->total_count, 1440);
        EXPECT_GE(current->draw_count, 1);
        EXPECT_LT(current->last_issue, current->next_issue);
        EXPECT_LT(current->last_open_time, current->next_open_time);
        ASSERT_TRUE(core::parse_local_time(current->next_open_time));
        const auto until_next =
            *core::parse_local_time(current->next_open_time) - std::chrono::system_clock::now();
        EXPECT_LE(until_next, std::chrono::seconds(61));

        const auto history = fetch_history(lottery.lot_code);
        ASSERT_FALSE(history.empty());
        EXPECT_TRUE(
            std::is_sorted(history.begin(), history.end(),
                           [](const auto& a, const auto& b) { return a.open_time > b.open_time; }));
        // The draw just fetched is in today's history with the same codes (a draw may have
        // come in between the two requests).
        const auto same = std::find_if(history.begin(), history.end(), [&](const auto& draw) {
            return draw.issue == current->last_issue;
        });
        ASSERT_NE(same, history.end());
        EXPECT_EQ(same->numbers, current->numbers);
        EXPECT_LE(std::distance(history.begin(), same), 1);
        EXPECT_LE(history.size(), static_cast<std::size_t>(current->draw_count) + 1);
    }
}

TEST_F(DrawFeedsE2E, PastDayIsCompleteAndTheSameOnEveryAsk) {
    const auto yesterday =
        core::Day(std::chrono::sys_days(core::local_day(std::chrono::system_clock::now())) -
                  std::chrono::days(1));
    const auto first = fetch_history("10057", yesterday);
    EXPECT_EQ(first.size(), 1440u);
    EXPECT_EQ(fetch_history("10057", yesterday), first);
    EXPECT_TRUE(fetch_history("10057", core::Day(std::chrono::year(2999) / 1 / 1)).empty());
}

TEST_F(DrawFeedsE2E, SeedDecidesTheDrawsAndTermStopsCleanly) {
    const auto yesterday =
        core::Day(std::chrono::sys_days(core::local_day(std::chrono::system_clock::now())) -
                  std::chrono::days(1));
    const auto ours = fetch_history("10036", yesterday);
    SandboxProcess twin;
    SandboxProcess other(SandboxProcess::Options{.period_seconds = 60, .seed = 8});
    {
        ScopedEnv base("ZELMORO_API_BASE", twin.draw_origin());
        EXPECT_EQ(fetch_history("10036", yesterday), ours);
    }
    {
        ScopedEnv base("ZELMORO_API_BASE", other.draw_origin());
        EXPECT_NE(fetch_history("10036", yesterday), ours);
    }
    const int status = twin.stop();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DrawFeedsE2E, UnknownLotteryIsRefused) {
    EXPECT_FALSE(fetch_current("99999"));
    EXPECT_TRUE(fetch_history("99999").empty());
    ExpertDetailRequest request;
    request.lot_code = "99999";
    request.user_id = 125;
    EXPECT_FALSE(fetch_expert_detail(request));
}

TEST_F(DrawFeedsE2E, InjectedFaultsGiveAbsentThenTheServiceRecovers) {
    const char* kinds[] = {"http_500", "invalid_json", "json_array", "business_code",
                           "empty_draw_code"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        inject({{"kind", kind}, {"count", 2}});
        EXPECT_FALSE(fetch_current("10037"));
        EXPECT_FALSE(fetch_current("10010"));
        EXPECT_TRUE(fetch_current("10037"));
    }
    // History reads the array whatever the envelope's code says, but not an empty code.
    inject({{"kind", "business_code"}, {"code", 3}});
    EXPECT_FALSE(fetch_history("10037").empty());
    inject({{"kind", "empty_draw_code"}});
    EXPECT_TRUE(fetch_history("10037").empty());
}

TEST_F(DrawFeedsE2E, SlowReplyIsAbsentWithinTheLimit) {
    inject({{"kind", "slow"}, {"delay_ms", 5000}});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetch_current("10035", 1.0));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
}

TEST_F(DrawFeedsE2E, ArmedAndDisarmedExpertSnapshots) {
    core::AppSettings settings;
    settings.lot_code = "10035";
    settings.expert_plan = "plan2";
    settings.bet_position = 4;

    inject({{"kind", "expert_hits"}, {"hits", 9}, {"path", "/expertsRecommend/detail.do"}});
    const auto armed = load_expert_snapshot(settings);
    ASSERT_TRUE(armed);
    EXPECT_TRUE(armed->armed);
    EXPECT_EQ(armed->user_id, 103);
    EXPECT_FALSE(armed->user_name.empty());
    EXPECT_EQ(armed->first_period_wins_in_window, 9);
    ASSERT_TRUE(armed->active);
    EXPECT_EQ(armed->recommend_codes, armed->active->codes);
    const auto period = armed->active->current_period();
    EXPECT_EQ(armed->message,
              period == 1 ? "近12行第1期命中9行；可跟第1期预测 " +
                                [&] {
                                    std::string codes;
                                    for (const int code : armed->recommend_codes) {
                                        codes += (codes.empty() ? "" : ",") + std::to_string(code);
                                    }
                                    return codes;
                                }()
                          : "近12行第1期命中9行；当前计划第" + std::to_string(period) + "期，跳过");

    inject({{"kind", "expert_hits"}, {"hits", 8}, {"path", "/expertsRecommend/detail.do"}});
    const auto disarmed = load_expert_snapshot(settings);
    ASSERT_TRUE(disarmed);
    EXPECT_FALSE(disarmed->armed);
    EXPECT_EQ(disarmed->message, "近12行第1期命中8行，需>8行才启动");

    inject({{"kind", "expert_hits"}, {"hits", 0}, {"path", "/expertsRecommend/detail.do"}});
    const auto missed = load_expert_snapshot(settings);
    ASSERT_TRUE(missed);
    ASSERT_FALSE(missed->completed_rows.empty());
    EXPECT_TRUE(missed->completed_rows.front().is_error());
}

TEST_F(DrawFeedsE2E, NaturalExpertTablesLookLikeATipsters) {
    for (const auto& lottery : core::LOTTERIES()) {
        for (const auto& [plan_key, user_id] : lottery.expert_plans) {
            SCOPED_TRACE(lottery.lot_code + " " + plan_key);
            ExpertDetailRequest request;
            request.lot_code = lottery.lot_code;
            request.ranking = lottery.position_count;
            request.user_id = user_id;
            const auto data = fetch_expert_detail(request);
            ASSERT_TRUE(data);
            const auto rows = parse_plan_rows(*data, lottery);
            ASSERT_GE(rows.size(), 20u);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto& row = rows[i];
                EXPECT_EQ(row.codes.size(), 5u);
                if (i > 0) {
                    EXPECT_FALSE(row.is_in_progress());  // only the newest row runs
                    EXPECT_LT(row.start_issue, rows[i - 1].start_issue);
                }
                if (row.is_win()) {
                    EXPECT_GE(row.win_period(), 1);
                    EXPECT_LE(row.win_period(), 3);
                } else if (!row.is_in_progress()) {
                    EXPECT_TRUE(row.is_error());
                    EXPECT_EQ(row.current_period(), 3);
                }
            }
        }
    }
    core::AppSettings settings;
    settings.lot_code = "10057";
    const auto counts = load_all_plan_first_wins(settings);
    ASSERT_EQ(counts.size(), 4u);
    for (const auto& [plan_key, count] : counts) {
        ASSERT_TRUE(count) << plan_key;
        EXPECT_GE(*count, 0);
        EXPECT_LE(*count, 12);
    }
}

TEST_F(DrawFeedsE2E, AdminRejectsUnknownFaults) {
    const auto reply = net::HttpClient().post_json(admin_url(), {{"kind", "meteor"}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(net::HttpClient().post_json(admin_url(), core::Json::array()).status, 400);
    // Cleared faults no longer apply.
    inject({{"kind", "http_500"}, {"count", 5}});
    EXPECT_EQ(net::HttpClient().post(admin_url() + "/clear", "", "text/plain").status, 200);
    EXPECT_TRUE(fetch_current("10037"));
}

}  // namespace
}  // namespace zelmoro::feeds
