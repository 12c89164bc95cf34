#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.hpp"
#include "core/outcome.hpp"

// Reading the settings form into settings, without the widgets: the window copies its fields'
// texts into a SettingsForm and gets a new settings record or the first warning.
namespace zelmoro::ui {

struct SettingsForm {
    std::string site_url;
    std::string platform_user;
    std::string platform_pass;  // as typed, never trimmed
    std::string platform_proxy;
    std::string martingale_text;
    std::string martingale_strategy = "lose";
    std::string profit_target;
    std::string loss_limit;
    int bet_position = 1;
    std::string bet_code_count;
    std::string bet_mode = "simulate";
    std::string bet_strategy = "expert";
    std::string expert_plan = "plan1";
    std::string ai_plan_code_count;
    std::string ai_plan_periods;
    // The guards' boxes, each 0 when off.
    int guard_loss_streak = 0;
    int guard_stake_cap = 0;
    double guard_drawdown = 0.0;
    int guard_cooldown_minutes = 0;
};

// Amounts split at runs of commas, full-width commas and white space, each cut to its whole
// part; absent when there is no piece or a piece is not a finite number.
std::optional<std::vector<double>> _parse_amounts(std::string_view text);

// The new settings from the form, the fields the form does not hold carried over from
// `current`; on the first failing check its warning text.
core::Result<core::AppSettings> read_settings_form(const SettingsForm& form,
                                                   const core::AppSettings& current);

// The form's texts for a settings record: the profit target with at least one decimal
// (100.0), the loss limit's absolute value without decimals when whole (200, 150.5).
std::string profit_target_text(double profit_target);
std::string loss_limit_text(double loss_limit);

}  // namespace zelmoro::ui
