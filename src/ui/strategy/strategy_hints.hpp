#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Texts and choices of the strategy panel, from the lottery and the form's current values.
namespace zelmoro::ui {

// The lottery's name for the position when it has one, else "第{position}名".
std::string _format_position_name(std::string_view lot_code, int position);

// "当前计划2 · 冠军"; a position that cannot be read counts as 1.
std::string _format_expert_plan_hint(std::string_view lot_code, std::string_view expert_plan,
                                     std::optional<int> bet_position);

// "AI计划 · 5码 · 3期 · 冠军", the counts as the two boxes are read (a decimal text cut to its
// whole part, held to 1..10), or as typed when a box holds no number.
std::string _format_ai_plan_hint(std::string_view lot_code, std::string_view code_count_text,
                                 std::string_view periods_text, std::optional<int> bet_position);

// The lottery's plan keys ordered by the number after "plan" (none counts as 0), ties kept.
std::vector<std::string> sorted_plan_keys(std::string_view lot_code);

struct GridCell {
    int row = 0;
    int column = 0;
    bool operator==(const GridCell&) const = default;
};
inline constexpr int POSITIONS_PER_ROW = 5;
// Where the choice of position 1..n sits: five to a row.
GridCell position_grid_cell(int position);

// What the numbers under the plans count, as the terminal says it.
std::string plan_stat_caption(int history_rows);
// A plan's statistic as a whole number, or "—" when it is missing.
std::string plan_stat_text(const std::map<std::string, std::optional<int>>& statistics,
                           const std::string& plan_key);

}  // namespace zelmoro::ui
