// The lottery switch's decisions, without a display.
#include <gtest/gtest.h>

#include <string>

#include "core/catalogue.hpp"
#include "core/models.hpp"
#include "ui/main_window/lottery_switch.hpp"

namespace zelmoro::ui {
namespace {

TEST(LotterySwitch, RefusedWhileRunningAndNothingForTheSameOrAnUnknownGame) {
    core::AppSettings settings;  // 极速赛车
    struct Case {
        const char* chosen;
        bool running;
        LotterySwitch::Kind kind;
        std::string lot_code;
    } cases[] = {
        {"澳洲幸运5", true, LotterySwitch::Kind::REFUSED, ""},
        {"极速赛车", true, LotterySwitch::Kind::REFUSED, ""},
        {"极速赛车", false, LotterySwitch::Kind::UNCHANGED, ""},
        {"没有这个彩种", false, LotterySwitch::Kind::UNCHANGED, ""},
        {"澳洲幸运5", false, LotterySwitch::Kind::SWITCHED, "10010"},
    };
    for (const auto& c : cases) {
        const auto decision = decide_lottery_switch(settings, c.chosen, c.running);
        EXPECT_EQ(decision.kind, c.kind) << c.chosen << " running " << c.running;
        EXPECT_EQ(decision.lot_code, c.lot_code) << c.chosen;
        // A refused switch puts the chooser back on the game that goes on.
        if (c.kind == LotterySwitch::Kind::REFUSED) {
            EXPECT_EQ(decision.current_name, "极速赛车");
        }
    }
}

TEST(LotterySwitch, TheNewGameTakesItsIdsAPlanItHasAndAPositionItHas) {
    core::AppSettings settings;
    settings.bet_position = 8;
    settings.loss_limit = 77;
    struct Case {
        const char* lot_code;
        int position_before;
        const char* form_plan;
        int position;
        const char* plan;
        const char* platform_id;
    } cases[] = {
        // A racing position beyond the fifth is held to the five-digit game's last.
        {"10010", 8, "plan3", 5, "plan1", "AULUCKY5"},
        {"10036", 3, "plan3", 3, "plan3", "SSCJSC"},
        // Back on a racing game the position stays where it was held.
        {"10035", 5, "plan2", 5, "plan2", "LUCKYSB"},
        {"10057", 10, "plan9", 10, "plan1", "XYFT"},
    };
    for (const auto& c : cases) {
        settings.bet_position = c.position_before;
        const auto switched = with_lottery(settings, c.lot_code, c.form_plan);
        EXPECT_EQ(switched.lot_code, c.lot_code);
        EXPECT_EQ(switched.platform_lottery_id, c.platform_id) << c.lot_code;
        EXPECT_EQ(switched.bet_position, c.position) << c.lot_code;
        EXPECT_EQ(switched.expert_plan, c.plan) << c.lot_code;
        EXPECT_EQ(switched.loss_limit, 77) << "the rest stays";
    }
}

}  // namespace
}  // namespace zelmoro::ui
