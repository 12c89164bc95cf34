/*
 * Turns lottery data and plain form values into the strategy panel's texts, plan order and grid
 * cells. The functions keep no state and touch no widget, so the panel can call them again
 * whenever a value changes. Both plan hints name the position through _format_position_name, which
 * keeps their wording alike.
 */
#include "ui/strategy/strategy_hints.hpp"

#include <algorithm>

#include "core/catalogue.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "ui/settings/settings_form.hpp"

namespace zelmoro::ui {

namespace {

// "plan12" gives 12; a key without the prefix, or with no readable number after it, gives 0.
long long plan_number(std::string_view plan_key) {
    if (!core::starts_with(plan_key, "plan")) {
        return 0;
    }
    return core::parse_whole_number(plan_key.substr(4)).value_or(0);
}

}  // namespace

std::string _format_position_name(std::string_view lot_code, int position) {
    const auto names = core::position_names_for(lot_code);
    // Positions count from 1 and the names from 0. Zero, negative and too large positions fail
    // this test and get the numbered name instead of indexing outside the list.
    if (position >= 1 && position <= static_cast<int>(names.size())) {
        return names[static_cast<std::size_t>(position - 1)];
    }
    return "第" + std::to_string(position) + "名";
}

std::string _format_expert_plan_hint(std::string_view lot_code, std::string_view expert_plan,
                                     std::optional<int> bet_position) {
    return "当前" + core::expert_plan_label(expert_plan) + " · " +
           _format_position_name(lot_code, bet_position.value_or(1));
}

std::string _format_ai_plan_hint(std::string_view lot_code, std::string_view code_count_text,
                                 std::string_view periods_text, std::optional<int> bet_position) {
    // The counts the run will use; a box that holds no number shows what it holds.
    const auto count_text = [](std::string_view text) {
        const auto count = read_count_box(text);
        return count ? std::to_string(*count) : std::string(text);
    };
    return "AI计划 · " + count_text(code_count_text) + "码 · " + count_text(periods_text) +
           "期 · " + _format_position_name(lot_code, bet_position.value_or(1));
}

std::vector<std::string> sorted_plan_keys(std::string_view lot_code) {
    std::vector<std::string> keys;
    for (const auto& plan : core::get_lottery(lot_code).expert_plans) {
        keys.push_back(plan.first);
    }
    // Comparing numbers puts "plan2" before "plan10"; comparing the texts would turn them round.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return plan_number(a) < plan_number(b);
    });
    return keys;
}

GridCell position_grid_cell(int position) {
    // Position 6 gives 5 / 5 = row 1 and 5 % 5 = column 0, the start of the second row.
    return {(position - 1) / POSITIONS_PER_ROW, (position - 1) % POSITIONS_PER_ROW};
}

std::string plan_stat_caption(int history_rows) {
    return "（数字：近" + std::to_string(history_rows) + "行第1期命中行数）";
}

std::string plan_stat_text(const std::map<std::string, std::optional<int>>& statistics,
                           const std::string& plan_key) {
    const auto it = statistics.find(plan_key);
    // An absent plan and a plan stored without a value look the same, while a stored 0 is shown as
    // "0".
    if (it == statistics.end() || !it->second) {
        return "—";
    }
    return std::to_string(*it->second);
}

}  // namespace zelmoro::ui
