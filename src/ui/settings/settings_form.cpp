#include "ui/settings/settings_form.hpp"

#include <algorithm>
#include <cmath>

#include "core/catalogue.hpp"
#include "core/numbers.hpp"
#include "core/settings_file.hpp"
#include "core/text.hpp"
#include "net/url_encoding.hpp"

namespace zelmoro::ui {

namespace {

constexpr std::string_view FULL_WIDTH_COMMA = "，";

// Length of the separator (comma, full-width comma or white space) at `at`, 0 when none.
std::size_t separator_length(std::string_view text, std::size_t at) {
    if (text[at] == ',') return 1;
    if (text.substr(at, FULL_WIDTH_COMMA.size()) == FULL_WIDTH_COMMA)
        return FULL_WIDTH_COMMA.size();
    // A single code point that trims to nothing is white space.
    std::size_t length = 1;
    // In UTF-8, bytes of the form 10xxxxxx continue a character, so a three-byte character gives a
    // length of 3 and is tested whole, not byte by byte.
    while (at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
        ++length;
    return core::trim(text.substr(at, length)).empty() ? length : 0;
}

std::vector<std::string> split_amount_pieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t sep = separator_length(text, at); sep > 0) {
            // Empty pieces are dropped, so "5,, 10," gives just "5" and "10", and text made of
            // separators alone gives no pieces.
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has no guaranteed content, so it is cleared before the next
            // piece is gathered.
            piece.clear();
            at += sep;
        } else {
            piece += text[at++];
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

}  // namespace

std::optional<int> read_count_box(std::string_view text) {
    const auto value = core::parse_real(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return static_cast<int>(std::clamp(std::trunc(*value), 1.0, 10.0));
}

std::optional<std::vector<double>> _parse_amounts(std::string_view text) {
    const auto pieces = split_amount_pieces(text);
    if (pieces.empty()) return std::nullopt;
    std::vector<double> amounts;
    for (const auto& piece : pieces) {
        const auto value = core::parse_real(piece);
        if (!value) return std::nullopt;
        // A stake of nothing or less is no stake: a negative one would turn losses into profits.
        const double stake = std::trunc(*value);
        if (!core::ladder_holds(stake)) return std::nullopt;
        amounts.push_back(stake);
    }
    return amounts;
}

core::Result<core::AppSettings> read_settings_form(const SettingsForm& form,
                                                   const core::AppSettings& current) {
    using R = core::Result<core::AppSettings>;
    const auto amounts = _parse_amounts(form.martingale_text);
    if (!amounts) return R::failure("单注金额格式不正确，请用逗号分隔数字");
    const auto profit_target = core::parse_real(core::trim(form.profit_target));
    const auto loss_limit = core::parse_real(core::trim(form.loss_limit));
    if (!profit_target || !loss_limit || !std::isfinite(*profit_target) ||
        !std::isfinite(*loss_limit)) {
        return R::failure("盈亏目标请填写有效数字");
    }
    if (std::fabs(*loss_limit) <= 0) return R::failure("止损金额请填写大于 0 的数字");
    const std::string address = core::trim(form.site_url);
    if (address.empty()) return R::failure("请填写投注地址");
    // A count box holding no number leaves the form incomplete.
    const auto code_count = read_count_box(form.bet_code_count);
    if (!code_count) return R::failure("投注码数请填写 1 到 10 的整数");
    const auto ai_code_count = read_count_box(form.ai_plan_code_count);
    const auto ai_periods = read_count_box(form.ai_plan_periods);
    if (!ai_code_count || !ai_periods) return R::failure("AI计划码数和期数请填写 1 到 10 的整数");

    core::AppSettings s = current;
    s.bet_site_url = net::with_https_scheme(address);
    s.platform_username = core::trim(form.platform_user);
    s.platform_password = form.platform_pass;
    s.platform_proxy = core::trim(form.platform_proxy);
    s.martingale_amounts = *amounts;
    s.martingale_strategy = form.martingale_strategy;
    s.profit_target = *profit_target;
    s.loss_limit = std::fabs(*loss_limit);
    s.bet_position = core::normalize_bet_position(core::Json(form.bet_position), current.lot_code);
    s.bet_code_count = *code_count;
    s.bet_mode = form.bet_mode;
    s.bet_strategy = core::normalize_bet_strategy(form.bet_strategy);
    s.expert_plan = form.expert_plan;
    s.ai_plan_code_count = *ai_code_count;
    s.ai_plan_periods = *ai_periods;
    s.guard_loss_streak = std::max(0, form.guard_loss_streak);
    s.guard_stake_cap = std::max(0, form.guard_stake_cap);
    s.guard_drawdown =
        std::isfinite(form.guard_drawdown) ? std::max(0.0, form.guard_drawdown) : 0.0;
    s.guard_cooldown_minutes = std::max(0, form.guard_cooldown_minutes);
    return R::success(std::move(s));
}

std::string profit_target_text(double profit_target) {
    return core::format_real_shortest(profit_target);
}

std::string loss_limit_text(double loss_limit) {
    const double value = std::fabs(loss_limit);
    // Whole amounts are written without a fraction, so -500.0 gives "500". The 1e16 bound keeps
    // the cast well inside `long long`; larger or fractional values take the general format.
    if (std::isfinite(value) && value == std::trunc(value) && value < 1e16) {
        return std::to_string(static_cast<long long>(value));
    }
    return core::format_real_shortest(value);
}

}  // namespace zelmoro::ui
