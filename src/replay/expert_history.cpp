/*
 * Keeps the rows of a plan table together with their start and end issues, and rebuilds from them
 * what the table looked like at an earlier period. The constructor does the parsing once;
 * snapshot_at then drops later plans, reopens those that had not ended yet and hands the result to
 * the builder in feeds. A plan counts as finished only for periods after the issue it ended at,
 * and first_full_period relies on the same rule.
 */
#include "replay/expert_history.hpp"

#include <algorithm>

#include "core/numbers.hpp"
#include "core/text.hpp"

namespace zelmoro::replay {
namespace {

std::optional<std::int64_t> member_issue(const core::Json& item, const char* key) {
    const auto* value = core::json_member(item, key);
    if (!value || value->is_null()) return std::nullopt;
    // Taken as text first, so an issue served as a JSON number and one served as a string are read
    // alike.
    return issue_number(core::json_as_text(*value));
}

}  // namespace

std::optional<std::int64_t> issue_number(const std::string& issue) {
    const auto value = core::parse_whole_number(core::trim(issue));
    if (!value || *value <= 0) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// Keeps a pointer to `lottery`, so the definition must outlive this object. Without a usable list
// there are no rows, and every snapshot has an empty table.
ExpertHistory::ExpertHistory(const core::Json& data, int user_id,
                             const core::LotteryDefinition& lottery)
    : user_id_(user_id), lottery_(&lottery) {
    if (const auto* head = core::json_member(data, "head")) {
        user_name_ = core::json_text_member(*head, "userName").value_or("");
    }
    const auto* list = core::json_member(data, "list");
    if (!list || !list->is_array()) return;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        const auto start = member_issue(item, "startDrawIssue");
        if (!start) continue;
        Row row{item, *start, std::nullopt};
        const auto result = core::json_text_member(item, "result").value_or("");
        if (!core::trim(result).empty()) {
            // A non-blank result marks the plan as finished; without a readable end issue it is
            // taken to have ended where it started.
            row.ended = member_issue(item, "preDrawIssue").value_or(*start);
        }
        rows_.push_back(std::move(row));
    }
}

std::optional<std::string> ExpertHistory::first_full_period(int history_rows) const {
    std::vector<std::int64_t> ends;
    for (const auto& row : rows_) {
        if (row.ended) ends.push_back(*row.ended);
    }
    const auto needed = static_cast<std::size_t>(std::max(1, history_rows));
    if (ends.size() < needed) return std::nullopt;
    std::sort(ends.begin(), ends.end());
    // One past the end of the last plan needed. With ends 103, 101, 105 and two rows wanted, the
    // sorted second is 103 and the answer is "104".
    return std::to_string(ends[needed - 1] + 1);
}

feeds::ExpertSnapshot ExpertHistory::snapshot_at(const std::string& next_issue, int history_rows,
                                                 int min_first_wins) const {
    // An unreadable issue becomes 0; every row starts above that, so the table comes out empty.
    const auto next = issue_number(next_issue).value_or(0);
    core::Json list = core::Json::array();
    std::string running_codes;
    for (const auto& row : rows_) {
        if (row.start > next) continue;
        core::Json item = row.item;
        if (!row.ended || *row.ended >= next) {
            // Still running then: in the period that `next` is of the plan.
            item["result"] = "";
            // Counted from 1: a plan that started at 100 is in its third period when `next` is
            // 102.
            item["rank"] = next - row.start + 1;
            item["preDrawIssue"] = "";
            // The first running row that has codes supplies the head, which by the served order is
            // the newest.
            if (running_codes.empty()) {
                running_codes = core::json_text_member(item, "recommendCode").value_or("");
            }
        }
        list.push_back(std::move(item));
    }
    core::Json data = {{"head", {{"userName", user_name_}, {"recommendCode", running_codes}}},
                       {"list", std::move(list)}};
    return feeds::build_expert_snapshot(data, user_id_, *lottery_, history_rows, min_first_wins);
}

}  // namespace zelmoro::replay
