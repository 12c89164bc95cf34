/*
 * Words the question put before the day's first real-money run, from the account and the settings,
 * leaving the ladder's own figures to ladder_worst_case_text.
 */
#include "ui/main_window/real_start_gate.hpp"

#include <cmath>

#include "core/numbers.hpp"
#include "core/settings_file.hpp"
#include "ui/settings/ladder_preview.hpp"

namespace zelmoro::ui {

std::string real_start_question(const std::string& account, const core::AppSettings& settings) {
    const std::string worst_case = ladder_worst_case_text(
        core::format_martingale_amounts(settings.martingale_amounts), settings.bet_code_count,
        settings.guard_stake_cap, settings.guard_loss_streak);
    // The loss limit loses its sign through fabs, so -500 and 500 give the same sentence.
    return "今天第一次真实投注，使用购彩平台账号 " + account + " 的资金。\n" + worst_case +
           "\n盈利达到 " + core::format_fixed(settings.profit_target, 2) + " 元或亏损达到 " +
           core::format_fixed(std::fabs(settings.loss_limit), 2) +
           " 元时自动停止。\n确定开始真实投注？";
}

}  // namespace zelmoro::ui
