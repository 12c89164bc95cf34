// The sandbox world's tipster boards read the way the expert gate reads them: the board's
// leader is hot for long stretches, so a run with the default settings soon follows a plan,
// while most experts stay cold most of the time and the gate refuses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/catalogue.hpp"
#include "draw_world.hpp"

namespace zelmoro::sandbox {
namespace {

constexpr int DEMO_PERIOD_SECONDS = 20;
constexpr std::uint64_t DEFAULT_SEED = 1;
constexpr std::size_t TABLE_ROWS = 30;  // as many rows as the service sends
constexpr int WINDOW = 12;              // the default gate: more than 8 of the last 12
constexpr int MIN_FIRST_WINS = 8;

struct Gate {
    bool armed = false;
    // Armed, the previous plan hit at once and a new plan starts with the next period.
    bool open = false;
};

Gate gate_after(const DrawWorld& world, const core::LotteryDefinition& lottery, int user_id,
                int position, std::int64_t latest) {
    const auto now = world.time_of(latest) + std::chrono::seconds(1);
    const auto table = world.plan_table(lottery, user_id, position, now, TABLE_ROWS, std::nullopt);
    const DrawWorld::PlanRow* previous = nullptr;
    int finished = 0;
    int first_hits = 0;
    for (const auto& row : table) {
        if (!row.finished) continue;
        if (previous == nullptr) previous = &row;
        if (finished++ < WINDOW && row.hit_period == 1) ++first_hits;
    }
    Gate gate;
    gate.armed = first_hits > MIN_FIRST_WINS;
    gate.open = gate.armed && previous != nullptr && previous->hit_period == 1 && !table.empty() &&
                !table.front().finished && table.front().rank == 1 &&
                table.front().start == latest + 1;
    return gate;
}

class SandboxTipsters : public ::testing::Test {
protected:
    DrawWorld world_{DEMO_PERIOD_SECONDS, DEFAULT_SEED};
    std::int64_t first_ = world_.first_period_of(
        core::Day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}});
    std::int64_t two_days_ = 2 * static_cast<std::int64_t>(world_.draws_per_day());
};

TEST_F(SandboxTipsters, DefaultRunFollowsAPlanWithinItsFirstPeriods) {
    const auto& lottery = core::get_lottery(core::DEFAULT_LOT_CODE);
    const int leader = lottery.expert_plans.front().second;
    int starts = 0;
    int followed = 0;
    for (auto start = first_; start < first_ + two_days_; start += 7) {
        ++starts;
        for (std::int64_t latest = start; latest < start + 6; ++latest) {
            if (gate_after(world_, lottery, leader, 1, latest).open) {
                ++followed;
                break;
            }
        }
    }
    // Wherever in the two days the run starts, it nearly always bets within six periods.
    EXPECT_GE(followed, starts * 9 / 10) << followed << " of " << starts;
}

TEST_F(SandboxTipsters, MostExpertsAreColdMostOfTheTime) {
    constexpr int SAMPLES = 60;
    std::vector<double> armed_shares;
    double others_best = 0.0;
    for (const auto& lottery : core::LOTTERIES()) {
        for (const auto& [plan_key, user_id] : lottery.expert_plans) {
            for (int position = 1; position <= lottery.position_count; ++position) {
                int armed = 0;
                for (int i = 0; i < SAMPLES; ++i) {
                    armed += gate_after(world_, lottery, user_id, position,
                                        first_ + two_days_ * i / SAMPLES)
                                 .armed;
                }
                const double share = static_cast<double>(armed) / SAMPLES;
                if (user_id != lottery.expert_plans.front().second) {
                    armed_shares.push_back(share);
                    others_best = std::max(others_best, share);
                }
            }
        }
    }
    std::sort(armed_shares.begin(), armed_shares.end());
    // Beside the leaders, the typical expert is armed a fraction of the time; some get hot.
    EXPECT_LT(armed_shares[armed_shares.size() / 2], 0.3);
    EXPECT_GT(others_best, 0.3);
}

}  // namespace
}  // namespace zelmoro::sandbox
