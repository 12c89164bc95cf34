/*
 * Carries replay settings between the dialog's fields, the runner's request and the saved record.
 * Settings become rows of text through `replay_set_row`, which `saved_replay_form` also uses to
 * refill the form from a saved replay. In the other direction `read_replay_request` puts each row
 * through the settings form's reader and then the lottery's own rule, and stops at the first
 * failure. The functions share no state: what they need comes in as arguments, and errors go back
 * as text to show.
 */
#include "ui/replay/replay_setup_rules.hpp"

#include <chrono>

#include "core/catalogue.hpp"
#include "core/settings_file.hpp"
#include "core/text.hpp"
#include "ui/settings/settings_form.hpp"

namespace zelmoro::ui {

// The braces fill `ReplaySetRow` by position, so this order must follow the struct's declaration.
// Neighbouring fields of one type, such as the two `int` guards, would swap without a compile
// error.
ReplaySetRow replay_set_row(const core::AppSettings& settings, std::string label) {
    return {std::move(label),
            core::format_martingale_amounts(settings.martingale_amounts),
            settings.martingale_strategy,
            std::to_string(settings.bet_code_count),
            profit_target_text(settings.profit_target),
            loss_limit_text(settings.loss_limit),
            settings.guard_loss_streak,
            settings.guard_stake_cap,
            settings.guard_drawdown,
            settings.guard_cooldown_minutes};
}

// Takes a count, but a zero-based index works too: `read_replay_request` passes index 1 for the
// second row and gets "方案2".
std::string next_set_label(std::size_t row_count) { return "方案" + std::to_string(row_count + 1); }

ReplayForm saved_replay_form(const replay::ReplayMeta& meta) {
    ReplayForm form;
    form.choices.lot_code = meta.lot_code;
    form.choices.chat_assisted = meta.chat_assisted;
    form.choices.from_day = meta.from_day;
    form.choices.to_day = meta.to_day;
    // Every set of a replay shares its position and strategy.
    if (!meta.sets.empty()) {
        // `front()` needs at least one set. A record without sets keeps the defaults, position 1
        // and "ai", and gives no rows.
        const auto& shared = meta.sets.front().settings;
        form.choices.bet_position = shared.bet_position;
        form.choices.bet_strategy = core::normalize_bet_strategy(shared.bet_strategy);
    }
    for (const auto& set : meta.sets) form.rows.push_back(replay_set_row(set.settings, set.label));
    return form;
}

core::Result<replay::ReplayRequest> read_replay_request(const std::vector<ReplaySetRow>& rows,
                                                        const ReplayChoices& choices,
                                                        const core::AppSettings& form_settings) {
    using R = core::Result<replay::ReplayRequest>;
    const auto from = core::parse_day(choices.from_day);
    const auto to = core::parse_day(choices.to_day);
    if (!from || !to) return R::failure("日期格式应为 YYYY-MM-DD");
    // Equal days pass, which makes a replay of one day; `opening_days` returns such a pair.
    if (*to < *from) return R::failure("开始日期不能晚于结束日期");
    if (rows.empty()) return R::failure("请至少添加一组设置");

    replay::ReplayRequest request;
    request.lot_code = choices.lot_code;
    request.from = *from;
    request.to = *to;
    request.chat_assisted = choices.chat_assisted;
    // A copy that the loop below only reads, so no row inherits values from the row before it.
    core::AppSettings base = form_settings;
    base.lot_code = choices.lot_code;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const std::string label =
            core::trim(row.label).empty() ? next_set_label(i) : core::trim(row.label);
        // The form's own reading, so a set is checked and read exactly as the form would be.
        SettingsForm form;
        form.site_url = base.bet_site_url.empty() ? core::BET_SITE_URL() : base.bet_site_url;
        form.platform_proxy = base.platform_proxy;
        form.martingale_text = row.martingale_text;
        form.martingale_strategy = row.martingale_strategy;
        form.profit_target = row.profit_target;
        form.loss_limit = row.loss_limit;
        form.bet_position = choices.bet_position;
        form.bet_code_count = row.bet_code_count;
        // Fixed for every set, whatever mode `form_settings` holds.
        form.bet_mode = "simulate";
        form.bet_strategy = choices.bet_strategy;
        // Normalized against the lottery chosen for the replay, which may differ from the one in
        // `form_settings`.
        form.expert_plan = core::normalize_expert_plan(base.expert_plan, choices.lot_code);
        form.ai_plan_code_count = std::to_string(base.ai_plan_code_count);
        form.ai_plan_periods = std::to_string(base.ai_plan_periods);
        form.guard_loss_streak = row.guard_loss_streak;
        form.guard_stake_cap = row.guard_stake_cap;
        form.guard_drawdown = row.guard_drawdown;
        form.guard_cooldown_minutes = row.guard_cooldown_minutes;
        // One unreadable row fails the whole request; sets already read are dropped with it.
        const auto read = read_settings_form(form, base);
        if (!read) return R::failure(label + "：" + read.error());
        replay::SettingsSet set{label, *read};
        // A replay never signs in anywhere.
        set.settings.platform_username.clear();
        set.settings.platform_password.clear();
        // The rule the terminal's replay reads its settings files by.
        auto made = replay::settings_for_lottery(set, choices.lot_code);
        if (!made) return R::failure(made.error());
        set.settings = std::move(made.value());
        request.sets.push_back(std::move(set));
    }
    return R::success(std::move(request));
}

std::string expert_span_hint() {
    return "专家计划表只覆盖最近的若干期（通常为今天），更早的日子无法按专家计划回测";
}

std::pair<core::Day, core::Day> opening_days(const std::string& bet_strategy, core::Day today) {
    if (core::normalize_bet_strategy(bet_strategy) == "expert") return {today, today};
    // Stepping back on the day count rather than the calendar fields carries over month ends:
    // 2026-03-01 gives 2026-02-28.
    const core::Day yesterday(std::chrono::sys_days(today) - std::chrono::days(1));
    return {yesterday, yesterday};
}

std::string chat_requests_question(int planned) {
    return "本次回测将调用AI对话服务，最多约 " + std::to_string(planned) + " 次请求，继续吗？";
}

}  // namespace zelmoro::ui
