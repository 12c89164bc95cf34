/*
 * Checks when a bet may follow an expert's plan, which codes it takes, how a lost bet pauses the
 * following, and what hint the user reads. Each test starts from an armed snapshot, or from an
 * empty state, and breaks one thing at a time. The strategy state links the calls: an evaluation
 * stores the snapshot there, and placing or losing a bet then updates the same state. A loss
 * therefore has to come after an evaluation if it is to remember the expert's newest hit. Messages
 * are compared whole, so a change of wording fails here too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "betting/expert_following.hpp"
#include "engine_fixture.hpp"

namespace zelmoro::betting {
namespace {

using testing::armed_snapshot;

// Builds a completed plan row. The rank is the period in which the plan won: 中 with rank 3 reads
// as won only in the third period, 错 with rank 0 as wrong in all three.
feeds::ExpertPlanRow finished(const std::string& start, const char* result, int rank) {
    feeds::ExpertPlanRow row;
    row.start_issue = start;
    row.pre_issue = start;
    row.result = result;
    row.rank = rank;
    return row;
}

// One refusal: the change is applied to a snapshot that would pass for issue 101 and to a fresh
// state, so whatever it breaks is the reason for the expected message.
struct GateCase {
    const char* name;
    std::function<void(std::optional<feeds::ExpertSnapshot>&, ExpertStrategyState&)> change;
    std::string next_issue;
    std::string expected;
};

class ExpertGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(ExpertGate, RefusesWithTheFirstFailingGate) {
    const auto& c = GetParam();
    std::optional<feeds::ExpertSnapshot> snapshot = armed_snapshot("101", {2, 5, 8});
    ExpertStrategyState state;
    c.change(snapshot, state);
    const auto decision = evaluate_expert_bet(core::AppSettings{}, c.next_issue, state, snapshot);
    EXPECT_FALSE(decision.should_bet);
    EXPECT_TRUE(decision.codes.empty());
    EXPECT_EQ(decision.message, c.expected);
}

using Snap = std::optional<feeds::ExpertSnapshot>;

// The cases follow the order of the gates. Where a case breaks two of them, the expected text
// belongs to the earlier one, so swapping gates in the engine shows up here. The names become test
// names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    InOrder, ExpertGate,
    ::testing::Values(
        GateCase{"no_snapshot", [](Snap& s, ExpertStrategyState&) { s.reset(); }, "101",
                 "专家数据获取失败"},
        // Paused and also disarmed: the pause speaks first.
        GateCase{"paused_same_hit",
                 [](Snap& s, ExpertStrategyState& st) {
                     st.paused_after_loss = true;
                     // Equals the start of the snapshot's newest first-period hit, so there is no
                     // newer hit to lift the pause.
                     st.last_seen_p1_win_start = "H101";
                     s->armed = false;
                 },
                 "101", "跟投暂停，等待专家第1期命中（近12行中第1期9行）"},
        GateCase{"paused_no_hit",
                 [](Snap& s, ExpertStrategyState& st) {
                     st.paused_after_loss = true;
                     // The only completed row is a miss, so the pause has no hit to end it, even
                     // with no earlier hit remembered.
                     s->completed_rows = {finished("99", "错", 0)};
                 },
                 "101", "跟投暂停，等待专家第1期命中（近12行中第1期9行）"},
        // Disarmed and also a bad previous row: the arming gate speaks first.
        GateCase{"not_armed",
                 [](Snap& s, ExpertStrategyState&) {
                     s->armed = false;
                     // The count must exceed 8, so exactly 8 is still refused.
                     s->first_period_wins_in_window = 8;
                     s->completed_rows.front().rank = 2;
                 },
                 "101", "近12行第1期命中8行，需>8行"},
        GateCase{
            "previous_won_late",
            [](Snap& s, ExpertStrategyState&) { s->completed_rows = {finished("98", "中", 3)}; },
            "101", "上一行(98)第3期才中，等待下一行第1期命中"},
        GateCase{
            "previous_all_wrong",
            [](Snap& s, ExpertStrategyState&) { s->completed_rows = {finished("98", "错", 0)}; },
            "101", "上一行(98)3期全错，等待下一行第1期命中"},
        GateCase{"no_active", [](Snap& s, ExpertStrategyState&) { s->active.reset(); }, "101",
                 "当前无进行中的专家计划"},
        GateCase{"active_in_period_two", [](Snap& s, ExpertStrategyState&) { s->active->rank = 2; },
                 "101", "专家计划第2期，跳过（只跟第1期）"},
        GateCase{"waiting_for_start", [](Snap&, ExpertStrategyState&) {}, "100",
                 "等待第1期期号 101（下期 100）"},
        GateCase{"already_bet",
                 [](Snap&, ExpertStrategyState& st) { st.last_bet_plan_start = "101"; }, "101",
                 "本期计划 101 已投注"},
        GateCase{"no_codes",
                 [](Snap& s, ExpertStrategyState&) {
                     s->recommend_codes.clear();
                     // Both lists have to be empty, because the active row's codes stand in for
                     // missing recommended ones.
                     s->active->codes.clear();
                 },
                 "101", "专家预测号码为空"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ExpertGate, PassesWithTheRecommendedCodesOrTheActiveRows) {
    ExpertStrategyState state;
    auto snapshot = armed_snapshot("101", {2, 5, 8});
    auto decision = evaluate_expert_bet(core::AppSettings{}, "101", state, snapshot);
    EXPECT_TRUE(decision.should_bet);
    EXPECT_EQ(decision.codes, (std::vector<int>{2, 5, 8}));
    EXPECT_EQ(decision.message, "跟投第1期 101 · 3码");
    EXPECT_EQ(decision.plan_start_issue, "101");
    EXPECT_EQ(state.status_message, snapshot.message);
    ASSERT_TRUE(state.snapshot.has_value());

    // Without recommended codes the active row's are used, in their own order (7 before 1), and
    // the message counts 2 instead of 3.
    snapshot.recommend_codes.clear();
    snapshot.active->codes = {7, 1};
    decision = evaluate_expert_bet(core::AppSettings{}, "101", state, snapshot);
    EXPECT_EQ(decision.codes, (std::vector<int>{7, 1}));
    EXPECT_EQ(decision.message, "跟投第1期 101 · 2码");
}

TEST(ExpertPause, LostBetPausesUntilANewerFirstPeriodHit) {
    ExpertStrategyState state;
    auto snapshot = armed_snapshot("101", {2, 5, 8});
    // This evaluation leaves the snapshot in the state; the loss below receives only an issue and
    // takes the newest hit, H101, from there.
    ASSERT_TRUE(evaluate_expert_bet(core::AppSettings{}, "101", state, snapshot).should_bet);
    on_expert_bet_placed(state, "101");
    EXPECT_EQ(state.last_bet_plan_start, "101");

    on_expert_bet_lost(state, "101");
    EXPECT_TRUE(state.paused_after_loss);
    EXPECT_EQ(state.pause_marker_issue, "101");
    EXPECT_EQ(state.last_seen_p1_win_start, "H101");
    EXPECT_EQ(state.status_message, "本期未中，暂停跟投，等待专家第1期命中");

    // Same newest hit: still paused.
    auto later = armed_snapshot("104", {1, 2, 3});
    // The plan is new but the newest hit is still the one remembered at the loss, and only the hit
    // counts for the pause.
    later.completed_rows.front().start_issue = "H101";
    EXPECT_FALSE(evaluate_expert_bet(core::AppSettings{}, "104", state, later).should_bet);
    EXPECT_TRUE(state.paused_after_loss);

    // A newer hit lifts the pause; the remaining gates still decide (here: not yet its start).
    later.completed_rows.front().start_issue = "H103";
    // The pause is lifted and the marker moves to H103 even though this call refuses the bet: the
    // plan starts at 104 and the next issue is 103. The same state then bets once 104 is next.
    const auto decision = evaluate_expert_bet(core::AppSettings{}, "103", state, later);
    EXPECT_FALSE(state.paused_after_loss);
    EXPECT_EQ(state.last_seen_p1_win_start, "H103");
    EXPECT_EQ(decision.message, "等待第1期期号 104（下期 103）");
    EXPECT_TRUE(evaluate_expert_bet(core::AppSettings{}, "104", state, later).should_bet);
}

// No evaluation ran, so the state holds no snapshot to take a hit from, and the loss must cope
// with that.
TEST(ExpertPause, LossWithoutAnyHitRemembersEmpty) {
    ExpertStrategyState state;
    on_expert_bet_lost(state, "101");
    EXPECT_TRUE(state.last_seen_p1_win_start.empty());
}

TEST(FollowHint, Forms) {
    ExpertStrategyState state;
    auto snapshot = armed_snapshot("101", {2, 5, 8});
    EXPECT_EQ(format_follow_hint(std::nullopt, state, "101"), "等待");
    EXPECT_EQ(format_follow_hint(snapshot, state, "101"), "跟投预测：2,5,8");
    // An unknown next issue skips the comparison with the plan's start, while 100 against 101
    // below gives the waiting text.
    EXPECT_EQ(format_follow_hint(snapshot, state, ""), "跟投预测：2,5,8");
    EXPECT_EQ(format_follow_hint(snapshot, state, "100"), "等待期号 101（当前 100）");

    // A status other than the plain waiting word takes the place of the codes in the hint.
    state.status_message = "平台已封盘";
    EXPECT_EQ(format_follow_hint(snapshot, state, "101"), "平台已封盘");
    state.status_message = "等待";

    // Each variant below changes its own copy, so the intact snapshot can serve the state checks
    // at the end.
    auto empty_codes = snapshot;
    empty_codes.recommend_codes.clear();
    empty_codes.active->codes.clear();
    EXPECT_EQ(format_follow_hint(empty_codes, state, "101"), "等待");

    auto disarmed = snapshot;
    disarmed.armed = false;
    EXPECT_EQ(format_follow_hint(disarmed, state, "101"), "等待");
    auto later_period = snapshot;
    later_period.active->rank = 2;
    EXPECT_EQ(format_follow_hint(later_period, state, "101"), "等待");

    state.last_bet_plan_start = "101";
    EXPECT_EQ(format_follow_hint(snapshot, state, "101"), "等待");
    // Cleared so that the pause alone accounts for the last result, not the plan already bet on.
    state.last_bet_plan_start.clear();
    state.paused_after_loss = true;
    EXPECT_EQ(format_follow_hint(snapshot, state, "101"), "等待");
}

}  // namespace
}  // namespace zelmoro::betting
