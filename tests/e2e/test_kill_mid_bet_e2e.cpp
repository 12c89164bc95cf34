// A real run killed (SIGKILL) at each point of a bet's send and started again on the same data
// folder: before the request leaves, while the platform holds it, while its reply is on its
// way, and after the reply but before the record is completed. Each kill point is reached by
// what the platform does to the run's own requests (a held period read, a held bet, a held
// reply, a held balance read after the reply), never by a hook in the program. After the
// restart the run goes on; then the platform's books and the day file agree bet by bet.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/records_store.hpp"
#include "feeds/draw_feed.hpp"
#include "support/sandbox_platform_world.hpp"
#include "support/terminal_process.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;
using core::BetRecord;
using core::BetStatus;
using core::Json;
using Clock = std::chrono::steady_clock;

// Room in one period for a held request, a kill, a restart and the bet the platform takes
// after the restart.
constexpr int PERIOD_SECONDS = 30;
constexpr const char* LOT_CODE = "10037";
constexpr const char* BETS_PATH = "/web/rest/member/placebet";
constexpr const char* PERIOD_PATH = "/member/period";
constexpr const char* BALANCE_PATH = "/web/rest/member/accountbalance";
// The remark of a bet written before it was sent, until its reply completes it.
constexpr const char* INTENT_NOTE = "投注请求已发出";
constexpr const char* PROFILE_IN_USE = "浏览器配置目录正被另一个浏览器窗口使用";

struct LedgerBet {
    std::string lot_code;
    std::string draw_number;
    int code = 0;
    double amount = 0;
    double odds = 0;
};

// The sandbox's world, its platform's books as it keeps them on disk, and the run's program
// in its own home and data folder.
class KillWorld {
public:
    KillWorld() : world(PERIOD_SECONDS, 31) {}

    // The run's program, signed in. Started again just after a kill, it may find the killed
    // run's browser still on its profile and say so; the person tries again a moment later.
    std::unique_ptr<TerminalProcess> start_signed_in() const {
        const std::vector<std::string> args{world.platform_origin(), data().string(),
                                            go().string()};
        for (int attempt = 1;; ++attempt) {
            auto run = std::make_unique<TerminalProcess>(REAL_RUN_PROGRAM, args);
            const auto give_up = Clock::now() + 120s;
            while (Clock::now() < give_up && !run->wait_for_line("已登录", 200ms)) {
                if (run->wait_for_line(PROFILE_IN_USE, 0ms)) break;
            }
            if (attempt == 5 || !run->wait_for_line(PROFILE_IN_USE, 0ms)) return run;
            run->wait_exit();
            std::this_thread::sleep_for(1s);
        }
    }
    std::filesystem::path data() const { return world.app_root() / "data"; }
    std::filesystem::path go() const { return world.app_root() / "go"; }
    void let_it_bet() const { std::ofstream(go()) << "go"; }

    std::vector<BetRecord> records() const {
        core::RecordsStore store(data(), std::make_shared<core::SystemClock>());
        return store.load_records(std::nullopt, false);
    }
    // The one real bet written before its send and not completed yet.
    std::optional<BetRecord> intent() const {
        for (const auto& r : records()) {
            if (r.status == BetStatus::PENDING && r.unconfirmed &&
                r.remark.find(INTENT_NOTE) != std::string::npos) {
                return r;
            }
        }
        return std::nullopt;
    }
    // Every stake the platform holds for the person's account.
    std::vector<LedgerBet> ledger() const {
        const auto text = core::read_file(std::filesystem::path(world.sandbox().data_dir()) /
                                          "platform_ledger.json");
        const auto books = text ? core::parse_json(*text) : std::nullopt;
        std::vector<LedgerBet> bets;
        if (!books || !books->contains("demo")) return bets;
        for (const auto& item : (*books)["demo"].value("bets", Json::array())) {
            bets.push_back({item.value("lot_code", ""), item.value("draw_number", ""),
                            item.value("code", 0), item.value("amount", 0.0),
                            item.value("odds", 0.0)});
        }
        return bets;
    }
    bool ledger_holds(const std::string& issue) const {
        for (const auto& bet : ledger()) {
            if (bet.draw_number == issue) return true;
        }
        return false;
    }

    mutable SandboxPlatformWorld world;
    // A kill point's second fault, armed once the run has reached its first.
    bool follow_up_armed = false;
};

// Where the program is killed: what the platform is told before the first bet, and when the
// run has got there.
struct KillPoint {
    const char* name;
    std::function<void(KillWorld&)> arm;
    // Asked every few milliseconds from the moment the run may bet; may arm further faults.
    std::function<bool(KillWorld&)> reached;
    // Whether the platform holds the bet when the program dies (absent: either may be), and
    // whether it ends up holding it.
    std::optional<bool> held_at_kill;
    bool stands;
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.name; }

std::function<bool(KillWorld&)> once_the_held_fault_is_taken() {
    return [](KillWorld& w) { return w.intent() && w.world.faults_waiting() == 0; };
}

const KillPoint KILL_POINTS[] = {
    // The page's first period read after the intent is held: nothing has left yet.
    {"BeforeTheRequestLeaves",
     [](KillWorld& w) { w.world.add_fault("slow", 1, PERIOD_PATH, 8000); },
     [](KillWorld& w) { return w.intent().has_value(); }, false, false},
    // The platform holds the request before it looks at it, and takes it after the sender died.
    {"WhileThePlatformHoldsTheRequest",
     [](KillWorld& w) { w.world.add_fault("slow", 1, BETS_PATH, 15000); },
     once_the_held_fault_is_taken(), false, true},
    // Taken at once, its reply held.
    {"BeforeTheReplyIsRead",
     [](KillWorld& w) { w.world.add_fault("accept_slow", 1, BETS_PATH, 20000); },
     once_the_held_fault_is_taken(), std::nullopt, true},
    // The reply was read; the balance read that follows it, before the record is completed,
    // is held. It is armed while the page's period read holds the send back.
    {"AfterTheReplyBeforeTheRecord",
     [](KillWorld& w) { w.world.add_fault("slow", 1, PERIOD_PATH, 3000); },
     [](KillWorld& w) {
         if (!w.follow_up_armed && w.intent()) {
             w.world.add_fault("slow", 1, BALANCE_PATH, 20000);
             w.follow_up_armed = true;
         }
         return w.follow_up_armed && w.world.faults_waiting() == 0 && w.intent() &&
                w.ledger_holds(w.intent()->issue);
     },
     true, true},
};

class KillMidBet : public ::testing::TestWithParam<KillPoint> {};

TEST_P(KillMidBet, TheBetIsBookedOnceAndDecidedAfterItsPeriodClosed) {
    const KillPoint& point = GetParam();
    KillWorld w;

    auto run = w.start_signed_in();
    ASSERT_TRUE(run->wait_for_line("已登录", 0s)) << run->transcript();
    w.world.wait_for_betting_window(PERIOD_SECONDS - 10);
    point.arm(w);
    w.let_it_bet();
    const auto give_up = Clock::now() + std::chrono::seconds(3 * PERIOD_SECONDS);
    bool there = false;
    while (!(there = point.reached(w)) && Clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(there) << run->transcript();
    run.reset();  // SIGKILL

    const auto killed = w.intent();
    ASSERT_TRUE(killed) << "the bet is not in the books as sent";
    const std::string issue = killed->issue;
    if (point.held_at_kill) {
        EXPECT_EQ(w.ledger_holds(issue), *point.held_at_kill) << "killed at another point";
    }
    w.world.clear_faults();

    // Started again at once.
    run = w.start_signed_in();
    ASSERT_TRUE(run->wait_for_line("启动：", 30s)) << run->transcript();
    // It runs on until the killed bet is decided and settled and a later bet is settled too;
    // the killed one stays pending while its period is open on the feed.
    const auto run_on = Clock::now() + std::chrono::seconds(7 * PERIOD_SECONDS);
    const auto settled_after = [&] {
        for (const auto& r : w.records()) {
            if (r.issue > issue && r.bet_mode == "real" &&
                (r.status == BetStatus::WON || r.status == BetStatus::LOST)) {
                return true;
            }
        }
        return false;
    };
    const auto killed_now = [&]() -> std::optional<BetRecord> {
        for (const auto& r : w.records()) {
            if (r.id == killed->id) return r;
        }
        return std::nullopt;
    };
    bool decided_while_open = false;
    while (Clock::now() < run_on) {
        // The record first: a feed still open after a decision is the fault, never a race.
        const auto record = killed_now();
        ASSERT_TRUE(record) << "the killed bet left the books\n" << run->transcript();
        const auto open = feeds::fetch_current(LOT_CODE, 5.0);
        if (open && open->next_issue == issue &&
            !(record->status == BetStatus::PENDING && record->unconfirmed)) {
            decided_while_open = true;
        }
        if (record->status != BetStatus::PENDING && !record->unconfirmed && settled_after()) break;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(run->interrupt(), 0) << run->transcript();
    const std::string said = run->transcript();
    EXPECT_FALSE(decided_while_open) << said;

    const auto decided = killed_now();
    ASSERT_TRUE(decided);
    EXPECT_FALSE(decided->unconfirmed) << said;
    if (point.stands) {
        EXPECT_TRUE(decided->status == BetStatus::WON || decided->status == BetStatus::LOST)
            << decided->remark << "\n"
            << said;
    } else {
        EXPECT_EQ(decided->status, BetStatus::FAILED) << decided->remark << "\n" << said;
        EXPECT_FALSE(w.ledger_holds(issue));
    }
    EXPECT_TRUE(settled_after()) << "the run did not go on after the restart\n" << said;

    // The books against the platform's: every period it holds is one record in the day file,
    // with its amount, odds and codes, settled by its own codes; nothing is claimed beyond.
    std::map<std::string, std::vector<LedgerBet>> held;
    for (const auto& bet : w.ledger()) held[bet.draw_number].push_back(bet);
    std::map<std::string, std::vector<BetRecord>> booked;
    for (const auto& r : w.records()) {
        if (r.bet_mode == "real" && r.status != BetStatus::FAILED) booked[r.issue].push_back(r);
    }
    std::map<std::string, std::vector<int>> drawn;
    for (const auto& draw : feeds::fetch_history(LOT_CODE)) drawn[draw.issue] = draw.numbers;
    EXPECT_EQ(held.count(issue), point.stands ? 1u : 0u);
    for (const auto& [draw, stakes] : held) {
        SCOPED_TRACE("period " + draw);
        ASSERT_EQ(booked[draw].size(), 1u) << "not once in the day file\n" << said;
        const BetRecord& r = booked[draw].front();
        std::multiset<int> codes;
        for (const auto& stake : stakes) {
            codes.insert(stake.code);
            EXPECT_EQ(stake.lot_code, r.lottery);
            EXPECT_EQ(stake.amount, r.unit_amount);
            EXPECT_EQ(stake.odds, r.odds);
        }
        EXPECT_EQ(codes, std::multiset<int>(r.codes.begin(), r.codes.end()))
            << "the period was bet twice or with other codes";
        if (r.status != BetStatus::PENDING) {
            ASSERT_TRUE(drawn.count(draw));
            const int at_position = drawn[draw].at(static_cast<std::size_t>(r.position) - 1);
            EXPECT_EQ(r.status, codes.count(at_position) ? BetStatus::WON : BetStatus::LOST);
        }
    }
    for (const auto& [draw, records] : booked) {
        EXPECT_TRUE(held.count(draw))
            << "the day file claims a bet on " << draw << " that the platform lacks\n"
            << said;
    }
}

INSTANTIATE_TEST_SUITE_P(AtEachPointOfTheSend, KillMidBet, ::testing::ValuesIn(KILL_POINTS),
                         [](const ::testing::TestParamInfo<KillPoint>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace zelmoro::testing
