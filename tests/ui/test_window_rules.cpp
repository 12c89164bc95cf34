// The main window's rules without a display: countdown, form reading, header figures,
// geometry, the account's status texts and the desktop's hints.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "net/url_encoding.hpp"
#include "ui/account/account_status.hpp"
#include "ui/account/header_figures.hpp"
#include "ui/main_window/countdown.hpp"
#include "ui/main_window/desktop_hints.hpp"
#include "ui/main_window/real_start_gate.hpp"
#include "ui/main_window/window_geometry.hpp"
#include "ui/settings/settings_form.hpp"

namespace zelmoro::ui {
namespace {

using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so pass a full date and time with seconds.
core::TimePoint at(const char* text) { return *core::parse_local_time(text); }

TEST(Countdown, TextsBeforeAndAfterTheDrawTime) {
    const auto now = at("2026-12-15 10:00:00");
    // now_offset shifts the clock, not the draw time: -900ms puts the clock at 09:59:59.1, which
    // leaves 65.9 s until 10:01:05. Minutes do not roll over into hours, so 100 minutes read
    // "100:00". An empty time or one without seconds gives a dash, and a draw time equal to now
    // already counts as drawing.
    struct Case {
        const char* next_open_time;
        std::chrono::milliseconds now_offset;
        const char* text;
    } cases[] = {
        {"2026-12-15 10:01:05", -900ms, "01:05"},  // 65.9 s: the fraction is dropped
        {"2026-12-15 10:00:01", 0ms, "00:01"},
        {"2026-12-15 11:40:00", 0ms, "100:00"},
        {"", 0ms, "—"},
        {"2026-12-15 10:00", 0ms, "—"},
        {"2026-12-15 10:00:00", 0ms, "开奖中 0s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countdown_step(c.next_open_time, now + c.now_offset, std::nullopt).text, c.text)
            << c.next_open_time;
    }
}

// The caller carries the state between ticks: drawing_since from one step goes into the next. The
// first step gets nullopt and asks for a poll; the later ones get the stored time and must not ask
// again, or the window would poll on every tick.
TEST(Countdown, ReachingTheDrawTimeRequestsOnePollPerPeriod) {
    const char* next = "2026-12-15 10:00:00";
    auto step = countdown_step(next, at("2026-12-15 10:00:00") + 300ms, std::nullopt);
    EXPECT_TRUE(step.request_poll);
    EXPECT_EQ(step.text, "开奖中 0s");
    std::vector<std::string> texts;
    for (int second = 1; second <= 3; ++second) {
        // The 300 ms stay in each tick, so the clock reads 10:00:01.3, 02.3 and 03.3 while the
        // text counts whole seconds.
        step =
            countdown_step(next, at("2026-12-15 10:00:00") + 300ms + std::chrono::seconds(second),
                           step.drawing_since);
        EXPECT_FALSE(step.request_poll);
        texts.push_back(step.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"开奖中 1s", "开奖中 2s", "开奖中 3s"}));
    // A later next draw time ends the drawing phase.
    step = countdown_step("2026-12-15 10:01:00", at("2026-12-15 10:00:05"), step.drawing_since);
    // Clearing drawing_since re-arms the poll for the next period. From 10:00:05 to 10:01:00
    // leaves 55 s, hence "00:55".
    EXPECT_FALSE(step.drawing_since.has_value());
    EXPECT_EQ(step.text, "00:55");
}

// Fractions are cut, not rounded, so 8.9 becomes 8 and 2.9 becomes 2. That is why 0.9 is refused
// although it is positive: it would become a stake of 0. One bad part refuses the whole list
// instead of being skipped, while empty parts between separators are ignored. 2^53 itself,
// 9007199254740992, is still accepted.
TEST(SettingsForm, AmountsSplitAtCommasFullWidthCommasAndBlanks) {
    // nullopt stands for refusal, and text holding no amount at all is refused too rather than
    // read as an empty list.
    struct Case {
        const char* text;
        std::optional<std::vector<double>> amounts;
    } cases[] = {
        {"1,2，4  8.9", std::vector<double>{1, 2, 4, 8}},
        {" 1,,2 ,\t3 ", std::vector<double>{1, 2, 3}},
        {"2.9", std::vector<double>{2}},
        // Stakes of nothing or less are refused, whatever their form.
        {"-5,0", std::nullopt},
        {"1,-2", std::nullopt},
        {"1,0.9", std::nullopt},
        {"-0", std::nullopt},
        {"1.5,2", std::vector<double>{1, 2}},
        {"1;2", std::nullopt},
        {"", std::nullopt},
        {" ，, ", std::nullopt},
        {"1,abc", std::nullopt},
        {"1,inf", std::nullopt},
        // Past 2^53 no whole-number ladder holds it.
        {"1,2,1e308,8", std::nullopt},
        {"9.2e18", std::nullopt},
        {"9007199254740992", std::vector<double>{9007199254740992.0}},
    };
    for (const auto& c : cases) EXPECT_EQ(_parse_amounts(c.text), c.amounts) << c.text;
}

// A form that passes all checks yet needs tidying in many fields: surrounding blanks, a negative
// loss limit, a position and counts outside 1 to 10, a fraction and an upper-case strategy. The
// warning test spoils copies of it, so a change here affects both tests.
SettingsForm valid_form() {
    SettingsForm form;
    form.site_url = " bet.example ";
    form.platform_user = " alice ";
    form.platform_pass = " pw  ";
    form.platform_proxy = " http://127.0.0.1:8800 ";
    form.martingale_text = "1,2,4";
    form.martingale_strategy = "win";
    form.profit_target = "-10";
    form.loss_limit = "-50";
    form.bet_position = 12;
    form.bet_code_count = "12";
    form.bet_mode = "real";
    form.bet_strategy = "AI";
    form.expert_plan = "plan2";
    form.ai_plan_code_count = "0";
    form.ai_plan_periods = "4.7";
    return form;
}

TEST(SettingsForm, ReadsTheFormAndCarriesTheRestOver) {
    core::AppSettings current;
    // These three have no field in the form, so they must come from the current settings;
    // otherwise saving the form would wipe them.
    current.member_token = "kept";
    current.simulate_balance = 500;
    current.deepseek_api_key = "in-memory";
    const auto read = read_settings_form(valid_form(), current);
    ASSERT_TRUE(read) << read.error();
    const auto& s = read.value();
    // Blanks are trimmed before the scheme is added, so " bet.example " gives a usable address.
    EXPECT_EQ(s.bet_site_url, "https://bet.example");
    EXPECT_EQ(s.platform_username, "alice");
    // Unlike the name and the addresses, the password keeps its blanks, since they may be part of
    // it.
    EXPECT_EQ(s.platform_password, " pw  ");
    EXPECT_EQ(s.platform_proxy, "http://127.0.0.1:8800");
    EXPECT_EQ(s.martingale_amounts, (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(s.martingale_strategy, "win");
    EXPECT_EQ(s.profit_target, -10);
    // The loss limit is stored as a size, so "-50" becomes 50, while the profit target above keeps
    // its sign.
    EXPECT_EQ(s.loss_limit, 50);
    EXPECT_EQ(s.bet_position, 10);  // normalised for a ten-position lottery
    // Counts are brought into 1 to 10 rather than refused: "12" becomes 10, "0" becomes 1 below,
    // and "4.7" is cut to 4. Text that is no number is refused, as the next test shows.
    EXPECT_EQ(s.bet_code_count, 10);
    EXPECT_EQ(s.bet_strategy, "ai");
    EXPECT_EQ(s.ai_plan_code_count, 1);
    EXPECT_EQ(s.ai_plan_periods, 4);
    EXPECT_EQ(s.member_token, "kept");
    EXPECT_EQ(s.simulate_balance, 500);
    EXPECT_EQ(s.deepseek_api_key, "in-memory");
}

// Only one warning is returned, so the order of the checks is part of the behaviour: amounts, then
// the profit and loss numbers, then a loss limit above 0, then the site address. Rows that spoil
// two fields pin that order.
TEST(SettingsForm, FirstFailingCheckGivesItsWarning) {
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(SettingsForm&);
        const char* warning;
    } cases[] = {
        {[](SettingsForm& f) { f.martingale_text = "1;2"; },
         "单注金额格式不正确，请用逗号分隔数字"},
        {[](SettingsForm& f) { f.martingale_text = "1,-2"; },
         "单注金额格式不正确，请用逗号分隔数字"},
        // Amounts are checked before the limits.
        {[](SettingsForm& f) {
             // Both fields are bad here, and the warning must be the one about amounts.
             f.martingale_text = "";
             f.loss_limit = "x";
         },
         "单注金额格式不正确，请用逗号分隔数字"},
        {[](SettingsForm& f) { f.profit_target = "ten"; }, "盈亏目标请填写有效数字"},
        {[](SettingsForm& f) { f.loss_limit = ""; }, "盈亏目标请填写有效数字"},
        {[](SettingsForm& f) { f.loss_limit = "0"; }, "止损金额请填写大于 0 的数字"},
        {[](SettingsForm& f) {
             // The loss limit is reported ahead of the missing address. "0" is a valid number but
             // no usable limit, so it gets its own warning instead of the one for unreadable
             // numbers.
             f.loss_limit = "0";
             f.site_url = "";
         },
         "止损金额请填写大于 0 的数字"},
        {[](SettingsForm& f) { f.site_url = "   "; }, "请填写投注地址"},
        {[](SettingsForm& f) { f.bet_code_count = "three"; }, "投注码数请填写 1 到 10 的整数"},
        {[](SettingsForm& f) { f.ai_plan_periods = ""; }, "AI计划码数和期数请填写 1 到 10 的整数"},
    };
    for (const auto& c : cases) {
        // A fresh form for each row keeps one row's damage out of the next.
        SettingsForm form = valid_form();
        c.spoil(form);
        const auto read = read_settings_form(form, core::AppSettings{});
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.warning);
    }
}

TEST(SettingsForm, AddressesAndLimitTexts) {
    EXPECT_EQ(net::with_https_scheme("bet.example/x"), "https://bet.example/x");
    EXPECT_EQ(net::with_https_scheme("http://a"), "http://a");
    EXPECT_EQ(net::with_https_scheme("https://a"), "https://a");
    EXPECT_EQ(net::with_https_scheme(""), "");
    EXPECT_EQ(loss_limit_text(200.0), "200");
    // The sign is dropped, so a limit stored as -200 shows the same as 200. Whole limits show no
    // decimals, whereas a whole profit target keeps one, as in "100.0".
    EXPECT_EQ(loss_limit_text(-200.0), "200");
    EXPECT_EQ(loss_limit_text(150.5), "150.5");
    EXPECT_EQ(profit_target_text(100), "100.0");
    EXPECT_EQ(profit_target_text(12.25), "12.25");
}

// The mode changes the title alone; the sign of the amount picks the colour. Zero is neither gain
// nor loss: it gets a plus sign and grey.
TEST(HeaderFigures, ProfitTitleTextAndColour) {
    struct Case {
        bool simulate;
        double pl;
        ProfitFigure figure;
    } cases[] = {
        {true, 12.5, {"模拟盈亏", "+12.50", "#2ecc71"}},
        {false, -3, {"今日盈亏", "-3.00", "#e74c3c"}},
        {false, 0, {"今日盈亏", "+0.00", "#95a5a6"}},
    };
    for (const auto& c : cases) {
        const auto figure = profit_figure(c.simulate, c.pl);
        EXPECT_EQ(figure.title, c.figure.title);
        EXPECT_EQ(figure.text, c.figure.text);
        EXPECT_EQ(figure.colour, c.figure.colour);
    }
}

// The header follows the mode chosen, or the mode a run goes in; the platform's balance shows
// in the header and on the login panel alike, and "--" while none has come yet.
TEST(HeaderFigures, BalanceForEachAccountState) {
    // Both modes' figures are filled in for every row, so a header that reads the wrong source
    // shows a visibly wrong number. The simulated balance is 10000 - 12.345 = 9987.655, shown as
    // 9987.66, and the loss itself shows as -12.35.
    const auto sources = [](std::string mode_choice, bool running, bool engine_simulating,
                            bool logged_in, std::optional<double> balance, std::string debug = "") {
        HeaderSources in;
        in.mode_choice = std::move(mode_choice);
        in.running = running;
        in.engine_simulating = engine_simulating;
        in.simulate_balance = 10000;
        in.simulate_profit_loss = -12.345;
        in.real_profit_loss = 6.5;
        in.logged_in = logged_in;
        in.platform_balance = balance;
        in.platform_user = "bob";
        in.form_account = "typed";
        in.last_balance_debug = std::move(debug);
        return in;
    };
    // panel is the login panel's text, or nullopt when there is nothing to show there. It does not
    // depend on the mode: the first row has a simulated header beside the platform's 5.00. In the
    // last row a balance of 99.0 is supplied but nobody is logged in, so neither place may show
    // it.
    struct Case {
        HeaderSources in;
        const char* profit;
        const char* account;
        const char* balance;
        const char* colour;
        std::optional<std::string> panel;
    } cases[] = {
        {sources("simulate", false, false, true, 5.0), "-12.35", "模拟账户", "余额 9987.66 元",
         "#3498db", "余额 5.00 元"},
        {sources("real", true, true, false, std::nullopt), "-12.35", "模拟账户", "余额 9987.66 元",
         "#3498db", std::nullopt},
        {sources("real", false, true, true, 1234.5), "+6.50", "账号 bob", "余额 1234.50 元",
         "#2ecc71", "余额 1234.50 元"},
        {sources("real", false, false, true, std::nullopt), "+6.50", "账号 bob", "余额 --",
         "#f39c12", std::nullopt},
        {sources("real", false, false, true, std::nullopt, "timeout"), "+6.50", "账号 bob",
         "余额 --", "#f39c12", "余额获取失败（请点刷新余额）"},
        {sources("", false, false, false, 99.0), "+6.50", "未登录", "余额 —", "#95a5a6",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto figures = header_figures(c.in);
        // Streaming the expected balance text tells which row failed.
        EXPECT_EQ(figures.profit.text, c.profit) << c.balance;
        EXPECT_EQ(figures.balance.account, c.account);
        EXPECT_EQ(figures.balance.balance, c.balance);
        EXPECT_EQ(figures.balance.colour, c.colour);
        EXPECT_EQ(figures.panel_balance, c.panel) << c.balance;
    }
    // Without the platform's name the header names the account typed in the form.
    auto unnamed = sources("real", false, false, true, 1.0);
    unnamed.platform_user.clear();
    EXPECT_EQ(header_figures(unnamed).balance.account, "账号 typed");
    EXPECT_TRUE(show_simulate_header("simulate", false, false));
    EXPECT_TRUE(show_simulate_header("real", true, true));
    // While nothing runs the mode choice decides, so an engine flag that says simulating must not
    // count. During a run the engine's flag wins over the choice, as the lines around this one
    // show.
    EXPECT_FALSE(show_simulate_header("real", false, true));
    EXPECT_FALSE(show_simulate_header("real", true, false));
    EXPECT_EQ(fetched_balance_text(8.5, ""), "余额 8.50 元");
    EXPECT_EQ(fetched_balance_text(std::nullopt, "timeout"), "余额获取失败（请点刷新余额）");
    // With neither a balance nor an error there is no text at all, which differs from the failure
    // message.
    EXPECT_EQ(fetched_balance_text(std::nullopt, ""), std::nullopt);
    // The display name comes first, then the login name, then a generic word, so the label is
    // never left without a name.
    EXPECT_EQ(member_label_text("小明", "ming"), "会员 小明");
    EXPECT_EQ(member_label_text("", "ming"), "会员 ming");
    EXPECT_EQ(member_label_text("", ""), "会员 会员");
}

// The window is centred: on 1920x1080 the left edge is (1920-1280)/2 = 320 and the top
// (1080-920)/2 = 80. On small screens the size stops shrinking at 1080 by 860 and the origin stops
// at 0, so on 1024x600 the window is larger than the screen but its top left corner stays
// reachable.
TEST(WindowGeometry, MainWindowFitsTheScreen) {
    struct Case {
        int screen_width, screen_height;
        StartupGeometry geometry;
    } cases[] = {
        {1920, 1080, {{320, 80, 1280, 920}, 1080, 820}},
        {1328, 992, {{24, 36, 1280, 920}, 1080, 820}},
        {1366, 768, {{43, 0, 1280, 860}, 1080, 820}},
        {1024, 600, {{0, 0, 1080, 860}, 1080, 820}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(main_window_geometry(c.screen_width, c.screen_height), c.geometry)
            << c.screen_width << "x" << c.screen_height;
    }
}

// Relations that hold in both rows: the guide starts 4 pixels past the second argument (700 gives
// 704), its text is 14 narrower than the guide (240 and 226, 160 and 146), and the slots end 8
// short of the form's width (946+246 = 1192 of 1200, 506+206 = 712 of 720).
TEST(WindowGeometry, GuideBoxAndSlotsBesideTheLoginButtons) {
    // Wide form: slots at the right edge, the guide between them and the buttons.
    EXPECT_EQ(guide_layout(1200, 700, 120), (GuideLayout{704, 240, 226, 946, 246, 120}));
    // Narrow form: the guide keeps 160 pixels and its text 146.
    EXPECT_EQ(guide_layout(720, 700, 100), (GuideLayout{704, 160, 146, 506, 206, 100}));
}

TEST(AccountStatus, OddsTextsAndDelays) {
    EXPECT_EQ(odds_refresh_delay_ms(true, 0), 400);
    // The short delay grows with the second argument, from 400 ms at 0 to 1200 ms at 2.
    EXPECT_EQ(odds_refresh_delay_ms(true, 2), 1200);
    EXPECT_EQ(odds_refresh_delay_ms(false, 0), 60000);
    // The two keys are there for the fallback text, which quotes one of them: B1_10 comes before
    // B1_2 in text order, although 10 is the larger number.
    const platform::OddsMap odds{{"B1_2", 9.91}, {"B1_10", 9.8}};
    EXPECT_EQ(odds_loaded_text("bob", 9.9, odds), "已登录：bob · 冠军1号赔率 9.900");
    EXPECT_EQ(odds_loaded_text("bob", std::nullopt, odds), "已登录：bob · 赔率 2 项 (B1_10=9.800)");
    // Odds of 0 count as no odds, and with an empty map as well there is nothing to announce.
    EXPECT_EQ(odds_loaded_text("bob", 0.0, {}), std::nullopt);
    // Of the error only the part after "；" is shown, here "超时", and the default odds print without
    // trailing zeros.
    EXPECT_EQ(odds_failed_text("bob", "第一步；超时", 10.0),
              "已登录：bob · 赔率拉取失败，暂用默认 10 (超时)");
    // Long errors are cut to keep the status line short: 60 characters go in and 48 come out.
    EXPECT_EQ(odds_failed_text("bob", std::string(60, 'x'), 9.8),
              "已登录：bob · 赔率拉取失败，暂用默认 9.8 (" + std::string(48, 'x') + ")");
}

// The question must state the money at risk in figures: one losing round costs 1+2+4 = 7 per code,
// and with 3 codes 7 × 3 = 21. The limit is given as -80 and must read as a loss of 80.00.
TEST(RealStart, TheDaysFirstRealStartAsksWithTheAccountTheWorstCaseAndTheStops) {
    core::AppSettings settings;
    settings.martingale_amounts = {1, 2, 4};
    settings.bet_code_count = 3;
    settings.profit_target = 50;
    settings.loss_limit = -80;
    EXPECT_EQ(real_start_question("demo", settings),
              "今天第一次真实投注，使用购彩平台账号 demo 的资金。\n"
              "一轮连输最多亏 21 元（1+2+4=7 元 × 3 码）\n"
              "盈利达到 50.00 元或亏损达到 80.00 元时自动停止。\n确定开始真实投注？");
    RealStartGate gate;
    // The two times are about three hours apart but on either side of midnight, so the gate is
    // shown to go by calendar day and not by elapsed time.
    const core::Day today = core::local_day(at("2027-01-03 21:00:00"));
    const core::Day tomorrow = core::local_day(at("2027-01-04 00:00:01"));
    EXPECT_TRUE(gate.must_ask(today));
    // A confirmation covers the day it is given for and no other: today stops asking, tomorrow
    // asks again.
    gate.confirmed(today);
    EXPECT_FALSE(gate.must_ask(today));
    EXPECT_TRUE(gate.must_ask(tomorrow));
}

TEST(DesktopHints, TheProxyHintNamesThisSystemsSettings) {
    const std::string hint = system_proxy_hint();
    EXPECT_TRUE(hint.starts_with("② 查看端口：")) << hint;
    EXPECT_NE(hint.find("127.0.0.1:7890、127.0.0.1:8800"), std::string::npos) << hint;
#if defined(_WIN32)
    EXPECT_NE(hint.find("Win+I"), std::string::npos) << hint;
#else
    EXPECT_EQ(hint.find("Win+I"), std::string::npos) << hint;
#endif
}

}  // namespace
}  // namespace zelmoro::ui
