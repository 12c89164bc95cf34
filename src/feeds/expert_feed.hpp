#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue.hpp"
#include "core/json_value.hpp"
#include "core/models.hpp"

// Expert plan tables of the draw-data service, and the snapshot the engine follows.
// Nothing is raised or logged: every failure gives an absent result. No state between calls.
namespace zelmoro::feeds {

inline constexpr const char* EXPERT_USER_AGENT = "vexo/0.1 expert-client";
inline constexpr const char* EXPERT_DETAIL_PATH = "/expertsRecommend/detail.do";

// One row of an expert's plan table.
struct ExpertPlanRow {
    std::string start_issue;
    std::string end_issue;
    std::string pre_issue;
    std::string result;
    int rank = 0;
    std::string recommend_code;
    std::vector<int> codes;

    bool is_win() const;
    bool is_error() const;
    bool is_in_progress() const;
    // The plan's current period: rank for a running row that has one, else from the issues.
    int current_period() const;
    int win_period() const;

    bool operator==(const ExpertPlanRow&) const = default;
};

// One load of the followed expert's table.
struct ExpertSnapshot {
    int user_id = 0;
    std::string user_name;
    std::vector<int> recommend_codes;
    std::optional<ExpertPlanRow> active;
    std::vector<ExpertPlanRow> completed_rows;
    int first_period_wins_in_window = 0;
    int history_window = 12;
    int min_first_wins = 8;
    std::vector<ExpertPlanRow> recent_rows;
    bool armed = false;
    std::string message;
};

struct ExpertDetailRequest {
    std::string lot_code;
    int ranking = 1;
    int user_id = 0;
    double timeout = 10.0;
    // The lottery's expert_group_code when absent.
    std::optional<int> group_code;
};

// The reply's `data` object; absent on any failure.
std::optional<core::Json> fetch_expert_detail(const ExpertDetailRequest& request);

// Distinct whole numbers within the range, in order of first appearance.
std::vector<int> parse_recommend_codes(std::string_view raw, int code_min = 1, int code_max = 10);

using core::resolve_expert_user_id;

// The `list` of a table's data as rows, table order kept; unusable elements dropped.
std::vector<ExpertPlanRow> parse_plan_rows(const core::Json& data,
                                           const core::LotteryDefinition& lottery);

// The first max(1, window) finished rows.
std::vector<ExpertPlanRow> recent_finished_rows(std::span<const ExpertPlanRow> rows, int window);
int count_first_period_wins(std::span<const ExpertPlanRow> rows);

// Why the previous (first finished) row keeps the gate shut; empty when it hit in period 1.
std::string previous_row_gate_message(std::span<const ExpertPlanRow> completed_rows);

// The snapshot of a fetched table's data, without the network.
ExpertSnapshot build_expert_snapshot(const core::Json& data, int user_id,
                                     const core::LotteryDefinition& lottery, int history_rows,
                                     int min_first_wins);

// The followed expert's snapshot for the settings' lottery, plan and position.
std::optional<ExpertSnapshot> load_expert_snapshot(const core::AppSettings& settings);

// First-period hits in the window for one plan of the selected lottery and position.
std::optional<int> count_plan_first_period_wins(const core::AppSettings& settings,
                                                std::string_view plan_key);

// Every plan of the selected lottery to its count, loaded on at most four worker threads;
// nothing (an empty map) when those threads cannot be started.
std::map<std::string, std::optional<int>> load_all_plan_first_wins(
    const core::AppSettings& settings);

}  // namespace zelmoro::feeds
