#include "ui/settings/ladder_preview.hpp"

#include <algorithm>

#include "betting/run_guards.hpp"
#include "betting/stake_ladder.hpp"
#include "core/numbers.hpp"
#include "ui/settings/settings_form.hpp"

namespace zelmoro::ui {
std::string ladder_worst_case_text(std::string_view amounts_text, int code_count, int stake_cap,
                                   int loss_streak_stop) {
    auto amounts = _parse_amounts(amounts_text);
    if (!amounts) return "一轮连输：单注金额格式不正确";
    // The loss-streak guard ends a losing run before the ladder's end: no more steps are lost.
    const bool stopped_early =
        loss_streak_stop > 0 && static_cast<std::size_t>(loss_streak_stop) < amounts->size();
    if (stopped_early) amounts->resize(static_cast<std::size_t>(loss_streak_stop));
    std::string steps;
    double run = 0.0;
    for (double amount : *amounts) {
        const double stake = betting::cap_stake(amount, stake_cap).unit;
        steps += (steps.empty() ? "" : "+") + core::format_amount(stake);
        run += stake;
    }
    std::string text =
        "一轮连输最多亏 " +
        core::format_amount(betting::ladder_worst_case(*amounts, code_count, stake_cap)) + " 元（" +
        steps + "=" + core::format_amount(core::round_to(run, 2)) + " 元 × " +
        std::to_string(code_count) + " 码";
    if (stake_cap > 0) text += "，单注封顶 " + std::to_string(stake_cap) + " 元";
    if (stopped_early) text += "，连输 " + std::to_string(loss_streak_stop) + " 期即停";
    return text + "）";
}

std::string deepest_step_text(const betting::LadderRule& ladder,
                              const std::vector<core::BetRecord>& today) {
    std::vector<core::BetRecord> staked;
    std::copy_if(today.begin(), today.end(), std::back_inserter(staked),
                 [](const core::BetRecord& r) { return r.status != core::BetStatus::FAILED; });
    if (staked.empty()) return "今日尚未投注";
    if (const auto step = betting::deepest_step_reached(ladder, staked)) {
        const double amount = ladder.amounts[static_cast<std::size_t>(*step)];
        const auto stake = betting::cap_stake(amount, ladder.stake_cap);
        return "今日最深：第 " + std::to_string(*step + 1) + " 步（" + core::format_amount(amount) +
               " 元" + (stake.capped ? "，封顶按 " + core::format_amount(stake.unit) + " 元" : "") +
               "）";
    }
    const auto largest = std::max_element(
        staked.begin(), staked.end(),
        [](const auto& a, const auto& b) { return a.unit_amount < b.unit_amount; });
    return "今日最深：单注 " + core::format_amount(largest->unit_amount) + " 元（不在当前阶梯上）";
}

}  // namespace zelmoro::ui
