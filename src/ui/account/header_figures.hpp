#pragma once

#include <optional>
#include <string>
#include <string_view>

// The header's account, balance and profit figures, without the widgets.
namespace zelmoro::ui {

// The header shows the simulated account when the mode choice is simulate, or while
// auto-betting runs in simulate mode.
bool show_simulate_header(std::string_view bet_mode_choice, bool auto_running,
                          bool engine_simulating);

struct ProfitFigure {
    std::string title;   // "模拟盈亏" or "今日盈亏"
    std::string text;    // with its sign: +12.50
    std::string colour;  // green above zero, red below, grey at zero
};
ProfitFigure profit_figure(bool simulate_header, double profit_loss);

struct HeaderBalance {
    std::string account;
    std::string balance;
    std::string colour;
};

// What the header is drawn from, read at one moment.
struct HeaderSources {
    std::string mode_choice;  // "simulate", "real", or empty while neither is chosen
    bool running = false;
    bool engine_simulating = false;
    double simulate_balance = 0.0;      // settings' starting balance
    double simulate_profit_loss = 0.0;  // today's simulated result
    double real_profit_loss = 0.0;      // today's real result
    bool logged_in = false;
    std::optional<double> platform_balance;
    std::string platform_user;  // the platform's account name
    std::string form_account;   // the account typed in the form, shown when the platform has none
    std::string last_balance_debug;
};

struct HeaderFigures {
    ProfitFigure profit;
    HeaderBalance balance;
    // The login panel's balance text; absent when it stays as it was. It is the header's figure:
    // one balance, from one source.
    std::optional<std::string> panel_balance;
};

// The header's account, balance and today's result, and the login panel's balance: the
// simulated account's figures under a simulate header, else the platform account's.
HeaderFigures header_figures(const HeaderSources& in);

// The login panel's balance text after a fetch; absent when it stays as it was.
std::optional<std::string> fetched_balance_text(std::optional<double> balance,
                                                std::string_view last_balance_debug);

// "会员 {name}": the nickname, else the user name, else "会员".
std::string member_label_text(std::string_view nickname, std::string_view username);

}  // namespace zelmoro::ui
