// The records card's curve of the day's running result, per mode, from the day's records.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ui/records/day_curve_rules.hpp"

namespace zelmoro::ui {
namespace {

using core::BetStatus;

// Checks day_curve against a table of small days, each built by record from a time, an issue, a
// status, a mode and an amount. One parameterised test compares the whole DayCurve at once, so the
// points, the step count and the bounds are pinned together. In record the id is copied from issue
// before issue is moved from; with those two lines swapped the id would come from a moved-from
// string.
core::BetRecord record(std::string time, std::string issue, BetStatus status, std::string mode,
                       double profit_loss) {
    core::BetRecord r;
    r.id = issue;
    r.issue = std::move(issue);
    r.bet_time = "2026-12-15 " + time;
    r.status = status;
    r.bet_mode = std::move(mode);
    r.profit_loss = profit_loss;
    return r;
}

struct CurveCase {
    const char* name;
    std::vector<core::BetRecord> records;  // as the day file holds them: newest first
    // Written as simulated points, real points, last step, lowest and highest result. A mode
    // without settled bets has no points at all, not even the zero at step 0.
    DayCurve expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class DayCurveTable : public ::testing::TestWithParam<CurveCase> {};

TEST_P(DayCurveTable, FollowsTheSettledBetsInTheOrderTheyWerePlaced) {
    EXPECT_EQ(day_curve(GetParam().records), GetParam().expected);
}

// In the interleaving case the settled bets take steps 1 to 3 across both modes: simulated -3.0,
// real -20.0, then simulated -3.0 + 7.8 = 4.8 at step 3. Equal times fall back to the issue, so
// 5.0 comes before 5.0 - 9.0 = -4.0. The last case needs rounding, since 0.1 + 0.2 in doubles is
// not exactly 0.3, and its low of 0.0 is the starting point.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayCurveTable,
    ::testing::Values(CurveCase{"no_records", {}, {}},
                      CurveCase{"pending_and_failed_count_nowhere",
                                {record("10:02:00", "003", BetStatus::PENDING, "simulate", 0.0),
                                 record("10:01:00", "002", BetStatus::FAILED, "real", 0.0)},
                                {}},
                      CurveCase{"simulated_only_oldest_first",
                                {record("10:02:00", "003", BetStatus::LOST, "simulate", -6.0),
                                 record("10:01:00", "002", BetStatus::WON, "simulate", 13.6),
                                 record("10:00:00", "001", BetStatus::LOST, "simulate", -2.0)},
                                {{{0, 0.0}, {1, -2.0}, {2, 11.6}, {3, 5.6}}, {}, 3, -2.0, 11.6}},
                      CurveCase{
                          "modes_interleave_on_one_step_scale",
                          {record("10:04:00", "005", BetStatus::PENDING, "real", 0.0),
                           record("10:03:00", "004", BetStatus::FAILED, "simulate", 0.0),
                           record("10:02:00", "003", BetStatus::WON, "simulate", 7.8),
                           record("10:01:00", "002", BetStatus::LOST, "real", -20.0),
                           record("10:00:00", "001", BetStatus::LOST, "simulate", -3.0)},
                          {{{0, 0.0}, {1, -3.0}, {3, 4.8}}, {{0, 0.0}, {2, -20.0}}, 3, -20.0, 4.8}},
                      CurveCase{"same_time_goes_by_issue_and_unknown_mode_is_simulated",
                                {record("09:00:00", "001", BetStatus::WON, "", 5.0),
                                 record("09:00:00", "002", BetStatus::LOST, "demo", -9.0)},
                                {{{0, 0.0}, {1, 5.0}, {2, -4.0}}, {}, 2, -4.0, 5.0}},
                      CurveCase{"running_sums_round_like_the_statistics",
                                {record("08:00:02", "003", BetStatus::WON, "real", 0.1),
                                 record("08:00:01", "002", BetStatus::WON, "real", 0.2),
                                 record("08:00:00", "001", BetStatus::WON, "real", 0.1)},
                                {{}, {{0, 0.0}, {1, 0.1}, {2, 0.3}, {3, 0.4}}, 3, 0.0, 0.4}}),
    [](const ::testing::TestParamInfo<CurveCase>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace zelmoro::ui
