#pragma once

#include <string>
#include <string_view>

#include "core/models.hpp"

// What picking another game in the header's chooser does, without the widgets: refused while a
// run goes, nothing for the game already chosen, else the settings of the new game.
namespace zelmoro::ui {

inline constexpr const char* LOTTERY_SWITCH_REFUSED = "请先停止自动投注再切换彩种";
inline constexpr const char* LOTTERY_SWITCHING = "正在切换彩种...";

struct LotterySwitch {
    enum class Kind { REFUSED, UNCHANGED, SWITCHED };
    Kind kind = Kind::UNCHANGED;
    // REFUSED: the chooser goes back to this name.
    std::string current_name;
    // SWITCHED: the new game's code.
    std::string lot_code;
};

// `chosen_name` is the chooser's text, `running` whether a run goes.
LotterySwitch decide_lottery_switch(const core::AppSettings& current, std::string_view chosen_name,
                                    bool running);

// `settings` on the game `lot_code`: its code and platform id, `plan` (the form's plan choice)
// and the record's own position held to what the game has. The rest stays.
core::AppSettings with_lottery(core::AppSettings settings, std::string_view lot_code,
                               std::string_view plan);

}  // namespace zelmoro::ui
