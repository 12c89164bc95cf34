// The engine in simulate mode against the sandbox world, polled the way the main window polls.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "betting/auto_bet_engine.hpp"
#include "betting/stake_ladder.hpp"
#include "core/numbers.hpp"
#include "core/records_store.hpp"
#include "feeds/draw_feed.hpp"
#include "feeds/expert_feed.hpp"
#include "feeds/poll_schedule.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;
using core::BetStatus;

constexpr int PERIOD_SECONDS = 5;
constexpr const char* SANDBOX_CHAT_KEY = "sk-sandbox-chat";

bool any_starts_with(const std::vector<std::string>& messages, const std::string& prefix) {
    return std::any_of(messages.begin(), messages.end(),
                       [&prefix](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

// The codes came from the sandbox's chat service, not from a statistical fallback.
void expect_chat_answered(const std::string& remark) {
    EXPECT_EQ(remark.find("未配置DeepSeek Key"), std::string::npos) << remark;
    EXPECT_EQ(remark.find("回退"), std::string::npos) << remark;
}

class EngineEndToEnd : public ::testing::Test {
protected:
    EngineEndToEnd()
        : sandbox_(SandboxProcess::Options{.period_seconds = PERIOD_SECONDS, .seed = 11}),
          api_base_("ZELMORO_API_BASE", sandbox_.draw_origin()),
          chat_base_("ZELMORO_CHAT_API_BASE", sandbox_.origin("chat-completion")),
          clock_(std::make_shared<core::SystemClock>()),
          store_(std::make_shared<core::RecordsStore>(dir_.path() / "data", clock_)) {
        settings_.lot_code = "10037";
        settings_.platform_lottery_id = "PK10JSC";
        settings_.bet_position = 1;
        settings_.bet_code_count = 3;
        settings_.martingale_amounts = {1, 2, 4, 8};
        settings_.martingale_strategy = "lose";
        settings_.profit_target = 100000;
        settings_.loss_limit = 100000;
        settings_.deepseek_api_key = SANDBOX_CHAT_KEY;
        settings_.request_timeout = 10;
        settings_.poll_interval_ms = 5000;
    }

    // Polls the sandbox's current draw and ticks the engine until `settled` bets are settled
    // (or a generous number of periods has passed). Returns the engine's messages.
    std::vector<std::string> run_until_settled(betting::AutoBetEngine& engine, std::size_t settled,
                                               bool expert) {
        std::vector<std::string> messages;
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::seconds(PERIOD_SECONDS * 40);
        while (std::chrono::steady_clock::now() < give_up) {
            const auto draw = feeds::fetch_current(settings_.lot_code, settings_.request_timeout);
            std::string next_open;
            if (draw) {
                next_open = draw->next_open_time;
                std::optional<feeds::ExpertSnapshot> snapshot;
                if (expert) {
                    snapshot = feeds::load_expert_snapshot(settings_);
                }
                engine.set_settings(settings_);
                if (const auto message = engine.tick(draw, snapshot)) {
                    messages.push_back(*message);
                }
            }
            if (settled_count() >= settled) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(
                feeds::poll_interval_ms(settings_.poll_interval_ms, next_open, clock_->now())));
        }
        return messages;
    }

    std::size_t settled_count() const {
        const auto records = store_->load_records(std::nullopt, false);
        return static_cast<std::size_t>(
            std::count_if(records.begin(), records.end(), [](const auto& r) {
                return r.status == BetStatus::WON || r.status == BetStatus::LOST;
            }));
    }

    // Every settled record checked against the draw the sandbox published for its issue, and
    // the stake of each bet against the ladder walked over the earlier outcomes.
    void check_settlements_and_ladder() {
        auto records = store_->load_records(std::nullopt, false);
        std::reverse(records.begin(), records.end());  // oldest first
        std::map<std::string, std::vector<int>> drawn;
        for (const auto& d : feeds::fetch_history(
                 settings_.lot_code, core::local_day(clock_->now()), settings_.request_timeout)) {
            drawn[d.issue] = d.numbers;
        }
        int step = 0;
        bool ladder_moved = false;
        for (const auto& r : records) {
            SCOPED_TRACE(r.issue);
            EXPECT_EQ(r.unit_amount,
                      betting::current_unit_amount(settings_.martingale_amounts, step));
            EXPECT_EQ(r.amount, core::round_to(r.unit_amount * r.code_count, 2));
            EXPECT_EQ(r.bet_mode, "simulate");
            if (r.status == BetStatus::PENDING) {
                continue;
            }
            ASSERT_TRUE(drawn.count(r.issue)) << "no published draw for a settled bet";
            const int winning = drawn[r.issue][static_cast<std::size_t>(r.position) - 1];
            const bool won = std::find(r.codes.begin(), r.codes.end(), winning) != r.codes.end();
            EXPECT_EQ(r.status, won ? BetStatus::WON : BetStatus::LOST);
            EXPECT_EQ(r.odds, 9.8);
            const double payout = won ? core::round_to(r.unit_amount * 9.8, 2) : 0.0;
            EXPECT_EQ(r.win_amount, payout);
            EXPECT_EQ(r.profit_loss, core::round_to(payout - r.amount, 2));
            const int next =
                betting::next_ladder_step(settings_.martingale_amounts, step, "lose", won);
            ladder_moved = ladder_moved || next != step;
            step = next;
        }
        EXPECT_TRUE(ladder_moved) << "every settled bet left the ladder where it was";
    }

    // Ends the run with a stop target set just past today's result, as the user would by
    // tightening the form, and checks the engine's message.
    void stop_on_a_target(betting::AutoBetEngine& engine, bool expert) {
        const double today = store_->today_profit_loss(std::nullopt, false, false);
        std::string expected;
        if (today < 0) {
            settings_.loss_limit = -today;
            expected = "已达止损 " + core::format_fixed(-today, 2) + " 元";
        } else {
            settings_.profit_target = today;
            expected = "已达盈利目标 " + core::format_fixed(today, 2) + " 元";
        }
        engine.set_settings(settings_);
        const auto draw = feeds::fetch_current(settings_.lot_code, settings_.request_timeout);
        ASSERT_TRUE(draw.has_value());
        std::optional<feeds::ExpertSnapshot> snapshot;
        if (expert) {
            snapshot = feeds::load_expert_snapshot(settings_);
        }
        EXPECT_EQ(engine.tick(draw, snapshot), expected);
        EXPECT_FALSE(engine.running());
        EXPECT_EQ(engine.message(), expected);
    }

    SandboxProcess sandbox_;
    TempDir dir_;
    ScopedEnv api_base_;
    ScopedEnv chat_base_;
    std::shared_ptr<core::SystemClock> clock_;
    std::shared_ptr<core::RecordsStore> store_;
    core::AppSettings settings_;
};

TEST_F(EngineEndToEnd, AiPlanRunInSimulateMode) {
    settings_.bet_strategy = "ai";
    settings_.ai_plan_code_count = 5;
    settings_.ai_plan_periods = 2;
    betting::AutoBetEngine engine(settings_, nullptr, store_, clock_);
    ASSERT_TRUE(engine.start(core::BetMode::SIMULATE).success);

    const auto messages = run_until_settled(engine, 5, false);
    ASSERT_GE(settled_count(), 5u) << "fewer than five bets settled";
    EXPECT_TRUE(any_starts_with(messages, "模拟：AI计划第"));

    const auto records = store_->load_records(std::nullopt, false);
    const auto today_file =
        dir_.path() / "data" /
        ("records_" + core::format_day(core::local_day(clock_->now())) + ".json");
    EXPECT_TRUE(std::filesystem::exists(today_file));
    EXPECT_EQ(store_->day_file(), today_file);
    // A two-period plan is renewed at least once over five settled bets.
    const auto first_periods = std::count_if(records.begin(), records.end(), [](const auto& r) {
        return r.remark.find("AI计划第1/2期") != std::string::npos;
    });
    EXPECT_GE(first_periods, 2);
    for (const auto& r : records) {
        EXPECT_EQ(r.code_count, 3);
        EXPECT_EQ(r.codes.size(), 3u);
        expect_chat_answered(r.remark);
    }
    check_settlements_and_ladder();
    stop_on_a_target(engine, false);
}

TEST_F(EngineEndToEnd, ExpertRunInSimulateMode) {
    // An expert whose every recent plan hit in its first period: the gate stays open.
    httplib::Client admin(sandbox_.draw_origin());
    const auto queued = admin.Post(
        "/__admin/faults",
        R"({"kind": "expert_hits", "hits": 12, "count": 100000, "path": "/expertsRecommend/detail.do"})",
        "application/json");
    ASSERT_TRUE(queued && queued->status == 200);

    settings_.bet_strategy = "expert";
    // Two codes of the expert's five: the chat service trims every plan, and four straight
    // wins that would leave the ladder still are unlikely enough.
    settings_.bet_code_count = 2;
    settings_.expert_plan = "plan1";
    settings_.expert_history_rows = 12;
    settings_.expert_min_first_wins = 8;
    betting::AutoBetEngine engine(settings_, nullptr, store_, clock_);
    ASSERT_TRUE(engine.start(core::BetMode::SIMULATE).success);

    const auto messages = run_until_settled(engine, 4, true);
    ASSERT_GE(settled_count(), 4u) << "fewer than four expert bets settled";
    EXPECT_TRUE(any_starts_with(messages, "模拟：跟投第1期 "));
    for (const auto& r : store_->load_records(std::nullopt, false)) {
        EXPECT_EQ(r.remark.rfind("模拟|计划1|跟投第1期 " + r.issue, 0), 0u) << r.remark;
        EXPECT_EQ(r.codes.size(), 2u);
        expect_chat_answered(r.remark);
    }
    check_settlements_and_ladder();
    stop_on_a_target(engine, true);
}

TEST_F(EngineEndToEnd, TheLastBetOfAStoppedRunIsSettledOnceItsDrawIsOut) {
    settings_.bet_strategy = "ai";
    settings_.ai_plan_periods = 2;
    betting::AutoBetEngine engine(settings_, nullptr, store_, clock_);
    ASSERT_TRUE(engine.start(core::BetMode::SIMULATE).success);
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(PERIOD_SECONDS * 6);
    std::optional<core::BetRecord> bet;
    while (!bet && std::chrono::steady_clock::now() < give_up) {
        engine.tick(feeds::fetch_current(settings_.lot_code, settings_.request_timeout),
                    std::nullopt);
        const auto records = store_->load_records(std::nullopt, false);
        if (!records.empty()) bet = records.front();
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(bet.has_value()) << "no bet was placed";
    engine.stop("已手动停止");
    const int step = engine.state().martingale_index;

    // The stopped run is not ticked while its draw and the next one come out.
    std::optional<core::CurrentDraw> latest;
    while (std::chrono::steady_clock::now() < give_up + std::chrono::seconds(PERIOD_SECONDS * 3)) {
        latest = feeds::fetch_current(settings_.lot_code, settings_.request_timeout);
        if (latest && latest->last_issue.size() == bet->issue.size() &&
            latest->last_issue > bet->issue) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(latest && latest->last_issue > bet->issue) << "the draw never came out";

    const auto message = engine.tick(latest, std::nullopt);
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->starts_with("期号 " + bet->issue + " 开奖 ")) << *message;
    const auto settled = store_->load_records(std::nullopt, false).front();
    ASSERT_EQ(settled.id, bet->id);
    std::vector<int> drawn;
    for (const auto& d : feeds::fetch_history(settings_.lot_code, core::local_day(clock_->now()),
                                              settings_.request_timeout)) {
        if (d.issue == bet->issue) drawn = d.numbers;
    }
    ASSERT_FALSE(drawn.empty());
    const int winning = drawn[static_cast<std::size_t>(settled.position) - 1];
    const bool won =
        std::find(settled.codes.begin(), settled.codes.end(), winning) != settled.codes.end();
    EXPECT_EQ(settled.status, won ? BetStatus::WON : BetStatus::LOST);
    EXPECT_EQ(settled.profit_loss,
              won ? core::round_to(core::round_to(settled.unit_amount * 9.8, 2) - settled.amount, 2)
                  : core::round_to(-settled.amount, 2));
    EXPECT_NE(settled.remark.find("补结算"), std::string::npos) << settled.remark;
    EXPECT_EQ(engine.state().martingale_index, step);
    EXPECT_EQ(store_->today_profit_loss(), settled.profit_loss);
}

}  // namespace
}  // namespace zelmoro::testing
