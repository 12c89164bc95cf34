// The engine in real mode: the person signs in in the browser, the engine bets through the real
// client on the sandbox's betting platform, and the platform's ledger, its balance and the day
// file agree; platform faults lead to the engine's reaction for their class.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "betting/auto_bet_engine.hpp"
#include "core/files.hpp"
#include "core/numbers.hpp"
#include "core/records_store.hpp"
#include "core/run_log.hpp"
#include "feeds/draw_feed.hpp"
#include "feeds/poll_schedule.hpp"
#include "support/sandbox_platform_world.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {
namespace {

using core::BetStatus;
using core::Json;

// Long enough for the engine's 10-second buffer before the platform closes a period.
constexpr int PERIOD_SECONDS = 30;
constexpr const char* BETS_PATH = "/web/rest/member/placebet";

class RealBettingEndToEnd : public ::testing::Test {
protected:
    RealBettingEndToEnd()
        : world_(PERIOD_SECONDS, 11),
          clock_(std::make_shared<core::SystemClock>()),
          store_(std::make_shared<core::RecordsStore>(dir_.path() / "data", clock_)),
          settings_(world_.real_run_settings()) {}

    using Done = std::function<bool(const std::vector<std::string>&)>;

    // Ticks the engine on the polled draw, as the main window does, until `done` holds for the
    // messages so far or `periods` periods have passed. Returns the engine's messages.
    std::vector<std::string> tick_until(betting::AutoBetEngine& engine, const Done& done,
                                        int periods) {
        std::vector<std::string> messages;
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::seconds(PERIOD_SECONDS * periods);
        while (!done(messages) && std::chrono::steady_clock::now() < give_up) {
            const auto draw = feeds::fetch_current(settings_.lot_code, settings_.request_timeout);
            engine.set_settings(settings_);
            if (const auto message = engine.tick(draw, std::nullopt)) messages.push_back(*message);
            std::this_thread::sleep_for(std::chrono::milliseconds(
                feeds::poll_interval_ms(1000, draw ? draw->next_open_time : "", clock_->now())));
        }
        return messages;
    }

    std::vector<core::BetRecord> records(BetStatus status) const {
        std::vector<core::BetRecord> out;
        for (auto& r : store_->load_records(std::nullopt, false)) {
            if (r.status == status) out.push_back(r);
        }
        return out;
    }

    std::size_t settled() const {
        return records(BetStatus::WON).size() + records(BetStatus::LOST).size();
    }

    Json ledger() {
        const auto reply = world_.client()->_cookie_request("GET", "/web/rest/member/bets");
        return reply.payload ? reply.payload->value("result", Json::array()) : Json::array();
    }

    SandboxPlatformWorld world_;
    TempDir dir_;
    std::shared_ptr<core::SystemClock> clock_;
    std::shared_ptr<core::RecordsStore> store_;
    core::AppSettings settings_;
};

bool any_starts_with(const std::vector<std::string>& messages, const std::string& prefix) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.starts_with(prefix); });
}

TEST_F(RealBettingEndToEnd, EngineBetsOnThePlatformAndReactsToItsFaults) {
    const auto client = world_.client();
    const auto login = world_.sign_in_as_person(*client);
    ASSERT_TRUE(login.ok()) << login.error();
    ASSERT_TRUE(login->success) << login->message;
    const auto opening_balance = client->fetch_balance();
    ASSERT_TRUE(opening_balance);
    auto session_cookies = client->cookies();

    const auto run_log = core::RunLog::open(dir_.path() / "data" / "logs", clock_);
    ASSERT_TRUE(run_log.ok()) << run_log.error();
    betting::AutoBetEngine engine(settings_, client, store_, clock_, *run_log);
    ASSERT_TRUE(engine.start(core::BetMode::REAL).success);

    // Several periods bet and settled through the real client.
    auto messages = tick_until(
        engine, [this](const auto&) { return settled() >= 3; }, 8);
    ASSERT_GE(settled(), 3u) << "fewer than three real bets settled";
    EXPECT_TRUE(any_starts_with(messages, "真实："));

    const auto saw = [](const char* prefix) {
        return [prefix](const std::vector<std::string>& m) { return any_starts_with(m, prefix); };
    };
    // A closed period is given up without a record.
    const auto recorded = store_->load_records(std::nullopt, false).size();
    world_.add_fault("http_406", 1, BETS_PATH);
    messages = tick_until(engine, saw("真实投注跳过：期间已结束（本期封盘）（等待下一期）"), 3);
    EXPECT_TRUE(any_starts_with(messages, "真实投注跳过：期间已结束（本期封盘）（等待下一期）"));
    EXPECT_EQ(store_->load_records(std::nullopt, false).size(), recorded);

    // A session refused on both tries is retried; the failure is recorded once.
    world_.clear_faults();
    world_.add_fault("http_401", 4, BETS_PATH);
    const char* session_failure = "真实投注未成功：会话已过期，请重新登录（下一期将重试）";
    messages = tick_until(engine, saw(session_failure), 3);
    EXPECT_TRUE(any_starts_with(messages, session_failure));
    EXPECT_TRUE(engine.running());
    EXPECT_EQ(records(BetStatus::FAILED).size(), 1u);

    // A reply the engine cannot classify stops the run.
    world_.clear_faults();
    world_.add_fault("garbage", 1, BETS_PATH);
    (void)tick_until(
        engine, [&engine](const auto&) { return !engine.running(); }, 3);
    EXPECT_FALSE(engine.running());
    EXPECT_TRUE(engine.message().starts_with("真实投注失败：")) << engine.message();
    world_.clear_faults();

    // A stopped engine still settles what is pending.
    (void)tick_until(
        engine, [this](const auto&) { return records(BetStatus::PENDING).empty(); }, 3);
    ASSERT_TRUE(records(BetStatus::PENDING).empty());

    // The ledger, the balance and the day file agree, bet by bet.
    std::map<std::string, std::vector<Json>> by_draw;
    for (const auto& item : ledger()) by_draw[item.value("drawNumber", "")].push_back(item);
    double results = 0;
    for (const auto& r : store_->load_records(std::nullopt, false)) {
        if (r.status == BetStatus::FAILED) continue;
        SCOPED_TRACE(r.issue);
        ASSERT_TRUE(by_draw.count(r.issue)) << "a recorded bet is missing from the ledger";
        const auto& items = by_draw[r.issue];
        ASSERT_EQ(items.size(), r.codes.size());
        // One item per code; a won bet has its winning code's item won, the others lost.
        double payout = 0;
        bool any_won = false;
        for (const auto& item : items) {
            EXPECT_EQ(item.value("amount", 0.0), r.unit_amount);
            EXPECT_NE(item.value("state", ""), "pending");
            if (item.value("state", "") == "won") {
                any_won = true;
                EXPECT_EQ(item.value("odds", 0.0), r.odds);
            }
            payout += item.value("payout", 0.0);
        }
        EXPECT_EQ(any_won, r.status == BetStatus::WON)
            << "the platform settled the same draw differently";
        EXPECT_EQ(core::round_to(payout, 2), r.win_amount);
        results += r.profit_loss;
    }
    EXPECT_EQ(core::round_to(*client->fetch_balance() - *opening_balance, 2),
              core::round_to(results, 2));

    // The run log tells the run and holds none of its secrets: neither the password the person
    // typed, nor the chat key, nor the session's cookies.
    const auto log_file =
        core::RunLog::day_file((*run_log)->folder(), core::local_day(clock_->now()));
    std::string logged;
    for (int i = 0; i < 50 && logged.find(" 停止 真实投注失败：") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        logged = core::read_file(log_file).value_or("");
    }
    for (const char* event : {" 启动 真实运行中", " 投注 期号 ", " 结算 期号 ", "真实投注跳过：",
                              "真实投注未成功：", " 停止 真实投注失败："}) {
        EXPECT_NE(logged.find(event), std::string::npos) << event << " missing from:\n" << logged;
    }
    for (const auto& cookie : client->cookies()) session_cookies.push_back(cookie);
    for (const auto& secret : world_.run_secrets(session_cookies)) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << "the run log holds " << secret;
    }
}

// The platform is slow to process: it takes the bet after the client gave up on the reply,
// while the period is still open, or, once the period has closed, never. The engine decides
// neither before the period is drawn, and the day file then agrees with the ledger.
TEST_F(RealBettingEndToEnd, AnUnansweredBetIsDecidedOnlyOnceItsPeriodIsDrawn) {
    const auto client = world_.client();
    const auto login = world_.sign_in_as_person(*client);
    ASSERT_TRUE(login.ok()) << login.error();
    ASSERT_TRUE(login->success) << login->message;
    const auto opening_balance = client->fetch_balance();
    ASSERT_TRUE(opening_balance);
    betting::AutoBetEngine engine(settings_, client, store_, clock_);
    // Begun at the start of a period, each bet leaves with most of its period ahead.
    const auto first = feeds::fetch_current(settings_.lot_code, settings_.request_timeout);
    ASSERT_TRUE(first);
    for (auto now = first; !now || now->next_issue == first->next_issue;
         now = feeds::fetch_current(settings_.lot_code, settings_.request_timeout)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(engine.start(core::BetMode::REAL).success);

    const auto record_of = [this](const std::string& id) {
        for (const auto& r : store_->load_records(std::nullopt, false)) {
            if (r.id == id) return std::optional(r);
        }
        return std::optional<core::BetRecord>();
    };
    const struct {
        const char* name;
        int delay_ms;  // the client gives up on the reply after 10 s
        bool taken;
    } cases[] = {{"taken late", 13000, true}, {"too late for its period", 40000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world_.add_fault("slow", 1, BETS_PATH, c.delay_ms);
        auto messages = tick_until(
            engine, [](const auto& m) { return any_starts_with(m, "真实投注结果未确认："); }, 4);
        std::string said;
        for (const auto& m : messages) said += m + "\n";
        ASSERT_TRUE(any_starts_with(messages, "真实投注结果未确认：")) << said;
        std::string id;
        for (const auto& r : store_->load_records(std::nullopt, false)) {
            if (r.unconfirmed) id = r.id;
        }
        ASSERT_FALSE(id.empty()) << said;
        (void)tick_until(
            engine, [&](const auto&) { return !record_of(id)->unconfirmed; }, 3);
        const auto decided = record_of(id);
        ASSERT_TRUE(decided && !decided->unconfirmed) << said;
        EXPECT_EQ(decided->status != BetStatus::FAILED, c.taken) << decided->remark;
        EXPECT_TRUE(decided->remark.ends_with(c.taken ? "确认已下注）" : "确认未下注）"))
            << decided->remark;
        const auto items = ledger();
        EXPECT_EQ(std::any_of(items.begin(), items.end(),
                              [&](const Json& item) {
                                  return item.value("drawNumber", "") == decided->issue;
                              }),
                  c.taken);
        EXPECT_TRUE(engine.running()) << engine.message();
    }
    engine.stop("已手动停止");
    (void)tick_until(
        engine, [this](const auto&) { return records(BetStatus::PENDING).empty(); }, 3);
    ASSERT_TRUE(records(BetStatus::PENDING).empty());
    double results = 0;
    for (const auto& r : store_->load_records(std::nullopt, false)) results += r.profit_loss;
    EXPECT_EQ(core::round_to(*client->fetch_balance() - *opening_balance, 2),
              core::round_to(results, 2));
}

}  // namespace
}  // namespace zelmoro::testing
