#include "ui/account/header_figures.hpp"

#include "core/numbers.hpp"

namespace zelmoro::ui {

bool show_simulate_header(std::string_view bet_mode_choice, bool auto_running,
                          bool engine_simulating) {
    // Choosing simulate is enough even when idle, while the engine's own mode counts only during
    // auto-betting.
    return bet_mode_choice == "simulate" || (auto_running && engine_simulating);
}

ProfitFigure profit_figure(bool simulate_header, double profit_loss) {
    ProfitFigure figure;
    figure.title = simulate_header ? "模拟盈亏" : "今日盈亏";
    figure.text = core::format_signed(profit_loss);
    figure.colour = profit_loss > 0 ? "#2ecc71" : profit_loss < 0 ? "#e74c3c" : "#95a5a6";
    return figure;
}

HeaderFigures header_figures(const HeaderSources& in) {
    HeaderFigures figures;
    const bool simulate = show_simulate_header(in.mode_choice, in.running, in.engine_simulating);
    figures.profit =
        profit_figure(simulate, simulate ? in.simulate_profit_loss : in.real_profit_loss);
    if (in.logged_in) {
        figures.panel_balance = fetched_balance_text(in.platform_balance, in.last_balance_debug);
    }
    const std::string user = in.platform_user.empty() ? in.form_account : in.platform_user;
    if (simulate) {
        figures.balance = {
            "模拟账户",
            "余额 " + core::format_fixed(in.simulate_balance + in.simulate_profit_loss) + " 元",
            "#3498db"};
    } else if (!in.logged_in) {
        figures.balance = {"未登录", "余额 —", "#95a5a6"};
    } else if (in.platform_balance) {
        figures.balance = {"账号 " + user,
                           "余额 " + core::format_fixed(*in.platform_balance) + " 元", "#2ecc71"};
    } else {
        figures.balance = {"账号 " + user, "余额 --", "#f39c12"};
    }
    return figures;
}

std::optional<std::string> fetched_balance_text(std::optional<double> balance,
                                                std::string_view last_balance_debug) {
    if (balance) return "余额 " + core::format_fixed(*balance) + " 元";
    // Debug text is what marks a failed fetch. With neither a balance nor that text, the caller
    // gets nothing to show.
    if (!last_balance_debug.empty()) return "余额获取失败（请点刷新余额）";
    return std::nullopt;
}

std::string member_label_text(std::string_view nickname, std::string_view username) {
    if (!nickname.empty()) return "会员 " + std::string(nickname);
    if (!username.empty()) return "会员 " + std::string(username);
    return "会员 会员";
}

}  // namespace zelmoro::ui
