/*
 * Decides whether the coming issue should follow the expert's plan, and words the matching panel
 * hint. evaluate_expert_bet runs a chain of gates whose first failure becomes the refusal text;
 * passing them all yields the codes and the plan's start issue. The strategy state ties the calls
 * together: on_expert_bet_placed marks a plan as used, on_expert_bet_lost sets a pause, and a
 * later evaluation lifts that pause once a different first-period hit appears. format_follow_hint
 * only reads this state.
 */
#include "betting/expert_following.hpp"

#include "betting/hint_text.hpp"

namespace zelmoro::betting {

namespace {

using feeds::ExpertPlanRow;
using feeds::ExpertSnapshot;

bool is_first_period_hit(const ExpertPlanRow& row) { return row.is_win() && row.win_period() == 1; }

// The newest finished row that hit in its own first period.
const ExpertPlanRow* newest_first_period_hit(const ExpertSnapshot& snapshot) {
    // completed_rows is taken as newest first, so the first match is the latest hit; another order
    // would break the pause logic.
    for (const auto& row : snapshot.completed_rows) {
        if (is_first_period_hit(row)) {
            return &row;
        }
    }
    return nullptr;
}

bool previous_row_is_first_period_hit(const ExpertSnapshot& snapshot) {
    // The empty test must come first, since front() on an empty vector is undefined.
    return !snapshot.completed_rows.empty() && is_first_period_hit(snapshot.completed_rows.front());
}

// Recommended codes win and the active plan's codes are only the fallback. The reference points
// into the snapshot, so it must not outlive it, and it may refer to an empty list, which callers
// check.
const std::vector<int>& plan_codes(const ExpertSnapshot& snapshot) {
    if (snapshot.recommend_codes.empty() && snapshot.active) {
        return snapshot.active->codes;
    }
    return snapshot.recommend_codes;
}

ExpertBetDecision refuse(std::string message) { return {false, {}, std::move(message), {}}; }

}  // namespace

// Accepting does not mark the plan as bet. Until on_expert_bet_placed is called, the same input is
// accepted again.
ExpertBetDecision evaluate_expert_bet(const core::AppSettings& /*settings*/,
                                      const std::string& next_issue, ExpertStrategyState& strategy,
                                      const std::optional<ExpertSnapshot>& snapshot) {
    if (!snapshot) {
        return refuse("专家数据获取失败");
    }
    // Stored before the gates, so even a refused evaluation leaves the table that
    // on_expert_bet_lost later reads. A missing snapshot keeps the earlier one.
    strategy.snapshot = snapshot;
    strategy.status_message = snapshot->message;
    const auto window = std::to_string(snapshot->history_window);
    const auto hits = std::to_string(snapshot->first_period_wins_in_window);

    if (strategy.paused_after_loss) {
        const ExpertPlanRow* hit = newest_first_period_hit(*snapshot);
        // A hit already known at the loss must not end the pause. With "101" remembered, a table
        // whose newest hit is still 101 stays paused, while a hit at 104 resumes.
        if (hit == nullptr || hit->start_issue == strategy.last_seen_p1_win_start) {
            return refuse("跟投暂停，等待专家第1期命中（近" + window + "行中第1期" + hits + "行）");
        }
        strategy.last_seen_p1_win_start = hit->start_issue;
        // Resuming falls through to the remaining gates, and the pause stays lifted even if one of
        // them refuses.
        strategy.paused_after_loss = false;
        strategy.status_message = "专家第1期已中(" + hit->start_issue + ")，恢复评估";
    }
    if (!snapshot->armed) {
        return refuse("近" + window + "行第1期命中" + hits + "行，需>" +
                      std::to_string(snapshot->min_first_wins) + "行");
    }
    if (!previous_row_is_first_period_hit(*snapshot)) {
        auto gate = feeds::previous_row_gate_message(snapshot->completed_rows);
        return refuse(gate.empty() ? "等待专家下一行第1期命中后再跟投" : gate);
    }
    if (!snapshot->active) {
        return refuse("当前无进行中的专家计划");
    }
    const ExpertPlanRow& active = *snapshot->active;
    if (active.current_period() != 1) {
        return refuse("专家计划第" + std::to_string(active.current_period()) +
                      "期，跳过（只跟第1期）");
    }
    // Issues are compared as text, so both must use the same number format.
    if (next_issue != active.start_issue) {
        return refuse("等待第1期期号 " + active.start_issue + "（下期 " + next_issue + "）");
    }
    if (strategy.last_bet_plan_start == active.start_issue) {
        return refuse("本期计划 " + active.start_issue + " 已投注");
    }
    const auto& codes = plan_codes(*snapshot);
    if (codes.empty()) {
        return refuse("专家预测号码为空");
    }
    return {true, codes,
            "跟投第1期 " + active.start_issue + " · " + std::to_string(codes.size()) + "码",
            active.start_issue};
}

void on_expert_bet_placed(ExpertStrategyState& strategy, const std::string& plan_start_issue) {
    strategy.last_bet_plan_start = plan_start_issue;
}

void on_expert_bet_lost(ExpertStrategyState& strategy, const std::string& settled_issue) {
    strategy.paused_after_loss = true;
    strategy.pause_marker_issue = settled_issue;
    // Remembers the newest hit in the last evaluated table, so only one that appears after it
    // counts as new. Without a snapshot or a hit the marker is empty, and the first hit seen ends
    // the pause.
    const ExpertPlanRow* hit =
        strategy.snapshot ? newest_first_period_hit(*strategy.snapshot) : nullptr;
    strategy.last_seen_p1_win_start = hit ? hit->start_issue : std::string();
    strategy.status_message = "本期未中，暂停跟投，等待专家第1期命中";
}

std::string format_follow_hint(const std::optional<ExpertSnapshot>& snapshot,
                               const ExpertStrategyState& strategy, const std::string& next_issue) {
    // Mirrors the evaluation's gates without changing state, so a pause shows as waiting until an
    // evaluation lifts it. The test for an active plan must precede the reads through it.
    if (!snapshot || strategy.paused_after_loss || !snapshot->armed ||
        !previous_row_is_first_period_hit(*snapshot) || !snapshot->active ||
        snapshot->active->current_period() != 1 ||
        strategy.last_bet_plan_start == snapshot->active->start_issue) {
        return "等待";
    }
    const ExpertPlanRow& active = *snapshot->active;
    if (!next_issue.empty() && next_issue != active.start_issue) {
        return "等待期号 " + active.start_issue + "（当前 " + next_issue + "）";
    }
    const auto& codes = plan_codes(*snapshot);
    if (codes.empty()) {
        return "等待";
    }
    // A status carrying one of these words takes the place of the codes, so the panel shows the
    // obstacle instead of a prediction.
    auto marked =
        marked_status(strategy.status_message, {"平台", "封盘", "期号同步", "投注失败", "余额"});
    if (!marked.empty()) {
        return marked;
    }
    return "跟投预测：" + join_codes(codes);
}

}  // namespace zelmoro::betting
