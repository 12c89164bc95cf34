#include "ui/main_window/lottery_switch.hpp"

#include "core/catalogue.hpp"

namespace zelmoro::ui {

LotterySwitch decide_lottery_switch(const core::AppSettings& current, std::string_view chosen_name,
                                    bool running) {
    LotterySwitch decision;
    if (running) {
        decision.kind = LotterySwitch::Kind::REFUSED;
        decision.current_name = core::get_lottery(current.lot_code).name;
        return decision;
    }
    for (const auto& lottery : core::LOTTERIES()) {
        if (lottery.name != chosen_name || lottery.lot_code == current.lot_code) continue;
        decision.kind = LotterySwitch::Kind::SWITCHED;
        decision.lot_code = lottery.lot_code;
    }
    return decision;
}

core::AppSettings with_lottery(core::AppSettings settings, std::string_view lot_code,
                               std::string_view plan) {
    const auto& lottery = core::get_lottery(lot_code);
    settings.lot_code = lottery.lot_code;
    settings.platform_lottery_id = lottery.platform_lottery_id;
    settings.expert_plan = core::normalize_expert_plan(plan, lottery.lot_code);
    // A racing game's sixth to tenth positions do not exist on a five-digit game: the record
    // takes the last one there, as the form's choices do.
    settings.bet_position =
        core::normalize_bet_position(core::Json(settings.bet_position), lottery.lot_code);
    return settings;
}

}  // namespace zelmoro::ui
