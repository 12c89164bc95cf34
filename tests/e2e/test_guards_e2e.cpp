// The protections on the engine in simulate mode against the sandbox's draws: three runs side
// by side, each with one guard, each checked against its own day file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "betting/auto_bet_engine.hpp"
#include "betting/stake_ladder.hpp"
#include "core/numbers.hpp"
#include "core/records_store.hpp"
#include "core/text.hpp"
#include "feeds/draw_feed.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {
namespace {

using core::BetStatus;

// The sandbox draws at this pace and the time limit of a run is counted in it, so 4 seconds times
// 45 periods lets a run go on for at most about 180 seconds.
constexpr int PERIOD_SECONDS = 4;
constexpr int MOST_PERIODS = 45;

using core::contains;

// One engine with its own day files, polled on the sandbox's current draw.
struct GuardedRun {
    // The guard is applied after the shared settings and before the store and the engine are
    // built, so it can also replace a default, as the cap's run does with the stake ladder.
    explicit GuardedRun(const std::function<void(core::AppSettings&)>& guard) {
        settings.lot_code = "10037";
        settings.platform_lottery_id = "PK10JSC";
        settings.bet_strategy = "ai";  // a bet every period, codes from the statistics
        settings.bet_code_count = 3;
        settings.martingale_amounts = {1};
        // Both limits lie far beyond what stakes of this size can win or lose in 45 periods, so a
        // stop can only come from the guard under test.
        settings.profit_target = 100000;
        settings.loss_limit = 100000;
        settings.request_timeout = 5;
        guard(settings);
        store = std::make_shared<core::RecordsStore>(dir.path() / "data", clock);
        engine = std::make_unique<betting::AutoBetEngine>(settings, nullptr, store, clock);
    }

    // Ticks until the engine stops itself, `enough` holds, or the time is up.
    void drive(const std::function<bool(const std::vector<core::BetRecord>&)>& enough) {
        // A failed start returns from drive alone. The test body goes on after the joins and
        // reports the rest itself.
        ASSERT_TRUE(engine->start(core::BetMode::SIMULATE).success);
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::seconds(PERIOD_SECONDS * MOST_PERIODS);
        // Running out of time is not reported here. A guard that never acted shows up later, as an
        // engine that is still running.
        while (engine->running() && !enough(oldest_first()) &&
               std::chrono::steady_clock::now() < give_up) {
            if (const auto draw =
                    feeds::fetch_current(settings.lot_code, settings.request_timeout)) {
                // Ticks without a message leave the earlier one in place, so after a stop this
                // still holds the text that came with it.
                if (auto message = engine->tick(draw, std::nullopt)) last_message = *message;
            }
            // Half a second is an eighth of a period, so a draw is normally polled several times
            // before the next one replaces it.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    // The checks replay streaks, totals and ladder steps from the first bet on, so the store's
    // order is turned round here.
    std::vector<core::BetRecord> oldest_first() const {
        auto records = store->load_records(std::nullopt, false);
        std::reverse(records.begin(), records.end());
        return records;
    }

    // Members are destroyed in reverse order: the engine and the store go first, and the directory
    // with their files goes last.
    TempDir dir;
    std::shared_ptr<core::SystemClock> clock = std::make_shared<core::SystemClock>();
    core::AppSettings settings;
    std::shared_ptr<core::RecordsStore> store;
    std::unique_ptr<betting::AutoBetEngine> engine;
    std::string last_message;
};

// A record with another status, such as a bet still waiting for its draw, has no outcome to count.
bool settled(const core::BetRecord& r) {
    return r.status == BetStatus::WON || r.status == BetStatus::LOST;
}

std::vector<core::BetRecord> settled_only(const std::vector<core::BetRecord>& records) {
    std::vector<core::BetRecord> out;
    std::copy_if(records.begin(), records.end(), std::back_inserter(out), settled);
    return out;
}

class GuardsOnTheSandbox : public ::testing::Test {
protected:
    GuardsOnTheSandbox()
        : sandbox_(SandboxProcess::Options{.period_seconds = PERIOD_SECONDS, .seed = 23}),
          api_base_("ZELMORO_API_BASE", sandbox_.draw_origin()) {}

    // The sandbox has to stay declared ahead of the variable below, whose value is the origin of
    // the running process.
    SandboxProcess sandbox_;
    ScopedEnv api_base_;
};

TEST_F(GuardsOnTheSandbox, EachGuardActsExactlyAtItsBoundary) {
    GuardedRun streak([](auto& s) { s.guard_loss_streak = 2; });
    GuardedRun drawdown([](auto& s) { s.guard_drawdown = 6; });  // losses of 3, wins of 6.80
    // Step 0 stakes 1, step 1 stakes 2 and so just meets the cap, and step 2 would stake 4 and is
    // cut to 2.
    GuardedRun cap([](auto& s) {
        s.martingale_amounts = {1, 2, 4};
        s.guard_stake_cap = 2;
    });
    // The cap's run goes on until it has bet at the cap and above it.
    const auto cap_seen = [](const std::vector<core::BetRecord>& records) {
        // The stakes cannot tell step 1 from step 2, as both are 2, so the step is replayed from
        // the outcomes. It is noted before the record's own outcome moves it, so the last record
        // may still be unsettled.
        bool at = false, above = false;
        int step = 0;
        for (const auto& r : records) {
            at = at || step == 1;
            above = above || step == 2;
            if (settled(r))
                step =
                    betting::next_ladder_step({1, 2, 4}, step, "lose", r.status == BetStatus::WON);
        }
        return at && above;
    };
    const auto never = [](const std::vector<core::BetRecord>&) { return false; };
    // Each thread works on its own run, and the records are checked only after the joins, so
    // nothing is read while an engine still ticks.
    std::thread t1([&] { streak.drive(never); });
    std::thread t2([&] { drawdown.drive(never); });
    std::thread t3([&] { cap.drive(cap_seen); });
    t1.join();
    t2.join();
    t3.join();

    {
        SCOPED_TRACE("loss streak of 2");
        const std::string reason = "连输保护：连续未中 2 期，已停止";
        EXPECT_FALSE(streak.engine->running());
        EXPECT_EQ(streak.last_message, reason);
        const auto records = streak.oldest_first();
        ASSERT_FALSE(records.empty());
        // No bet after the stop; the period of the second loss in a row carries the reason.
        EXPECT_TRUE(contains(records.back().remark, "|" + reason)) << records.back().remark;
        const auto outcomes = settled_only(records);
        // Equal sizes mean that no bet was left open when the guard stopped the engine.
        ASSERT_EQ(outcomes.size(), records.size());
        ASSERT_GE(outcomes.size(), 2u);
        // The first two losses in a row are the last two records: one loss never stopped it.
        for (std::size_t i = 0; i + 1 < outcomes.size(); ++i) {
            // For won, lost, won, lost, lost the pair is true only at i = 3, and 3 + 2 is the size
            // 5. An earlier pair would mean the guard acted late.
            const bool two_lost =
                outcomes[i].status == BetStatus::LOST && outcomes[i + 1].status == BetStatus::LOST;
            EXPECT_EQ(two_lost, i + 2 == outcomes.size()) << "at record " << i;
        }
    }
    {
        SCOPED_TRACE("drawdown of 6");
        EXPECT_FALSE(drawdown.engine->running());
        EXPECT_TRUE(contains(drawdown.last_message, "回落 6.00 元，已停止"))
            << drawdown.last_message;
        const auto records = drawdown.oldest_first();
        ASSERT_EQ(settled_only(records).size(), records.size());
        // The peak starts at 0, so losses from the very first bet count as a fall: 0, -3, -6 is
        // already a drawdown of 6.
        double total = 0, peak = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Rounding after each step keeps sums of 6.80 free of binary residue, which the exact
            // comparison with 6.0 below depends on.
            total = core::round_to(total + records[i].profit_loss, 2);
            peak = std::max(peak, total);
            const double fall = core::round_to(peak - total, 2);
            if (i + 1 < records.size()) {
                EXPECT_LT(fall, 6.0) << "the fall reached 6 before the stop, at record " << i;
            } else {
                EXPECT_EQ(fall, 6.0);
                EXPECT_TRUE(contains(records[i].remark, drawdown.last_message));
            }
        }
    }
    {
        SCOPED_TRACE("stake cap of 2");
        // The cap lowers stakes and does not stop the engine; the run ended through cap_seen or
        // the time limit, which the next assertion tells apart.
        EXPECT_TRUE(cap.engine->running());
        const auto records = cap.oldest_first();
        ASSERT_TRUE(cap_seen(records)) << "the run never reached the ladder's third step";
        int step = 0;
        for (const auto& r : records) {
            const double ladder = betting::current_unit_amount({1, 2, 4}, step);
            EXPECT_EQ(r.unit_amount, std::min(ladder, 2.0)) << r.issue;
            // The remark belongs only to stakes that were really cut: a ladder stake of 4 carries
            // it, a stake of exactly 2 does not.
            EXPECT_EQ(contains(r.remark, "|单注封顶2元"), ladder > 2) << r.issue << " " << r.remark;
            if (settled(r)) {
                step =
                    betting::next_ladder_step({1, 2, 4}, step, "lose", r.status == BetStatus::WON);
            }
        }
    }
}

}  // namespace
}  // namespace zelmoro::testing
